#pragma once
// Small text helpers shared by the table, constraint, ALTER TABLE and index
// readers of the T-SQL parser.
#include <string>

namespace qvr {

class TFldData;
class TTblData;

namespace parser_detail {

// Removes pairs of doubled outer parentheses, "((x))" -> "(x)", but only
// while the outermost pair really encloses the whole text.
std::string StripOuterDoubleParens(std::string Text);

// The column named Name in Table (names compare without case), or nullptr.
TFldData* FindColumn(const TTblData* Table, const std::string& Name);

}  // namespace parser_detail
}  // namespace qvr
