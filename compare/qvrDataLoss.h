// How a column change or a statement of an update script can lose data:
// the classification the comparer applies while it writes the script, and
// the one the update command applies to a script read from a file.
#pragma once

#include <string>
#include <vector>

#include "compare/qvrDifferences.h"

namespace qvr {

class TFldData;
class TStatement;

// What ALTER COLUMN from T (the target column) to M (the master column)
// does to the values the column holds.
enum class TColumnChange : std::uint8_t {
    Lossless,  // every value converts: widenings, implicit lossless conversions
    Lossy,     // the statement runs, but values may be cut, rounded or fail to convert
    Refused,   // not a conversion the comparer writes unless lossy conversions are allowed
};

struct TColumnChangeRisk {
    TColumnChange Change = TColumnChange::Lossless;
    TDataLossKind Kind = TDataLossKind::LossyConversion;  // for Lossy and Refused
    std::string Reason;
};

// Type changes only (type, length, precision, scale, collation); a change
// of nullability is judged by ColumnNullRisk.
TColumnChangeRisk ClassifyColumnChange(const TFldData& M, const TFldData& T);

// The type as the reasons spell it: "varchar(50)", "decimal(10,2)".
std::string ColumnTypeWords(const TFldData& F);

// The value a temporary default gives a NOT NULL column added to a table
// that has rows; empty when the type has none the comparer can write.
std::string ZeroValueOf(const TFldData& F);

// A statement of a script read from a file: the flags its text alone shows
// (DROP TABLE, DROP COLUMN, DROP SEQUENCE, DROP TYPE, the row copy of a
// rebuild), and the reasons written in the data-loss header of a script
// written by the compare command.
struct TScriptLossItem {
    TDataLossKind Kind;
    std::string Object;   // as the statement names it
    std::string Reason;
    int Statement = -1;   // index of the statement, -1 for a header line
};
std::vector<TScriptLossItem> ClassifyScriptStatements(const std::vector<const TStatement*>& Statements);

// Lines of the data-loss header the compare command writes above a script
// that can lose data, and reads back. Each line is "-- " + kDataLossMarker
// + " " + object + ": " + reason.
extern const char* const kDataLossMarker;
std::string DataLossHeaderLine(const std::string& Object, const std::string& Reason);
// The object and reason of a header line; false when Line is not one.
bool ParseDataLossHeaderLine(const std::string& Line, std::string& Object, std::string& Reason);

}  // namespace qvr
