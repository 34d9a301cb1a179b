// The texts a comparison renders of its objects to tell whether two of them
// differ. Each is rendered once per comparison: where more than one step
// compares them (a key's compare text in DropConstraints and AlterKeyOptions,
// a table's options in AlterTableOptionsBefore and After), it is kept until
// the comparison ends and a later step reads the text kept instead of
// rendering it again.
//
// The objects themselves do not change while they are compared (the steps
// write statements, they do not alter the master or the target; a table
// being rebuilt wears its temporary name only while its copy's CREATE TABLE
// is written), so a kept text stays the text the object would render now.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace qvr {

class TDbObj;
class TCtrData;
class TFldData;
class TIdxData;
class TTblData;

class TCompareTexts {
public:
    // TCtrData::GetCompareSQL
    const std::string& ConstraintCompare(const TCtrData& C);
    // TTblData::GetOptionsKey
    const std::string& TableOptions(const TTblData& T);

    // Texts compared once: rendered into two buffers kept for the purpose,
    // so that no string is made for a comparison.
    // SameSQLText of the compare texts (kept for keys, which are compared
    // again).
    bool SameConstraint(const TCtrData& A, const TCtrData& B);
    // SameText of GetStructureDDL and of GetDDL, from one rendering of
    // each index.
    struct TIndexSame {
        bool Structure = false, DDL = false;
    };
    TIndexSame SameIndexTexts(const TIdxData& A, const TIdxData& B);
    // GetDDL, byte for byte.
    bool SameColumnDDL(const TFldData& A, const TFldData& B);

    void Clear();
    std::size_t Size() const { return Texts.size(); }

private:
    enum class TKind : std::uint8_t { ConstraintCompare, ConstraintBody, TableOptions };
    struct TKey {
        const TDbObj* Obj;
        TKind Kind;
        bool operator==(const TKey& O) const { return Obj == O.Obj && Kind == O.Kind; }
    };
    struct TKeyHash {
        std::size_t operator()(const TKey& K) const
        {
            return std::hash<const void*>()(K.Obj) * 4 + static_cast<std::size_t>(K.Kind);
        }
    };
    template <class TRender>
    const std::string& Kept(const TDbObj* Obj, TKind Kind, TRender&& Render);

    std::unordered_map<TKey, std::string, TKeyHash> Texts;
    std::string First, Second, FirstPart, SecondPart;
};

}  // namespace qvr
