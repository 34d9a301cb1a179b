#pragma once
// Small text helpers shared by the table, constraint, ALTER TABLE and index
// readers of the T-SQL parser.
#include <string>

namespace qvr {

class TFldData;
class TTblData;
class TSharedName;

namespace parser_detail {

// Removes pairs of doubled outer parentheses, "((x))" -> "(x)", but only
// while the outermost pair really encloses the whole text.
std::string StripOuterDoubleParens(std::string Text);

// The column named Name in Table (names compare without case), or nullptr.
TFldData* FindColumn(const TTblData* Table, const std::string& Name);

// Target = Table's name, shared with the table's first column when that
// column holds it already (no look-up of the text among the shared names).
void ShareTableName(TSharedName& Target, const TTblData& Table);

}  // namespace parser_detail
}  // namespace qvr
