#pragma once
// Small text helpers shared by the table, constraint, ALTER TABLE and index
// readers of the T-SQL parser.
#include <string>
#include <vector>

#include "framework/qvrClasses.h"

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

// Visit(Obj) for every object of List in list order, with the objects a
// few steps ahead already asked of the memory, and Ahead(Obj) called a few
// steps before Visit(Obj) to ask for what the visit reads through the
// object (its names). A walk over a large model in key order otherwise
// meets every object cold.
inline std::size_t CountOf(const TObjList& List) { return static_cast<std::size_t>(List.Count()); }
template <class T>
std::size_t CountOf(const std::vector<T*>& List) { return List.size(); }

template <class T, class TList, class FAhead, class FVisit>
void WalkAhead(const TList& List, FAhead&& Ahead, FVisit&& Visit)
{
    constexpr std::size_t kObjectAhead = 8, kNamesAhead = 4;
    const std::size_t n = CountOf(List);
    auto at = [&List](std::size_t I) { return static_cast<T*>(List[static_cast<int>(I)]); };
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kObjectAhead < n) {
            const auto* p = reinterpret_cast<const char*>(at(i + kObjectAhead));
            __builtin_prefetch(p);
            __builtin_prefetch(p + 64);
            __builtin_prefetch(p + 128);
        }
        if (i + kNamesAhead < n) Ahead(*at(i + kNamesAhead));
        Visit(at(i));
    }
}

// Asks the memory for the text of a shared name, without reading it.
inline void PrefetchName(const TSharedName& Name)
{
    if (!Name.empty()) __builtin_prefetch(&Name.str());
}

}  // namespace parser_detail
}  // namespace qvr
