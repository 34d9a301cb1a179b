// Sub-commands of the quarvex program. Each returns the process exit code:
// 0 success, 1 (with --exit-code) the update script has statements,
// 2 usage error, 3 input error, 4 execution errors, 5 refused because the
// script can lose data.
#pragma once

namespace qvr::cli {

enum ExitCode { exitOk = 0, exitDifferences = 1, exitUsage = 2, exitInput = 3, exitExecution = 4, exitDataLoss = 5 };

int RunCompare(int argc, char** argv);  // argv[0] is "compare"
int RunExtract(int argc, char** argv);  // argv[0] is "extract"
int RunUpdate(int argc, char** argv);   // argv[0] is "update"

}  // namespace qvr::cli
