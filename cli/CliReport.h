// What the compare command tells about a comparison besides the script:
// the list of statements that can lose data, the summary per object kind,
// the data-loss header above the script, and the JSON report.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qvr {
class TDifferences;
class TSQLExec;
struct TObjectDifference;
}

namespace qvr::cli {

// "DBO.T" or, for what lives on a table, "DBO.T.C".
std::string DifferenceLabel(const TObjectDifference& D);

// The flags of the last comparison, by object; nothing when there are none.
// Returns the number of flags that lose data.
int PrintDataLossList(const TDifferences& Q, std::FILE* To);

// Objects added, dropped, changed and rebuilt per kind.
void PrintSummary(const TDifferences& Q, std::FILE* To);

// Comment lines for the top of a script that can lose data; empty when it
// cannot. quarvex update refuses a script that carries them.
std::vector<std::string> DataLossHeader(const TDifferences& Q);

// The JSON report of the last comparison (format in docs/report-format.md).
// Statement lines are those of the script text as written, whose first
// HeaderLines lines come before the statements; Exec's ScriptLine values
// must come from GetScriptText(true).
std::string JsonReport(const TDifferences& Q, const TSQLExec& Exec, int HeaderLines);

}  // namespace qvr::cli
