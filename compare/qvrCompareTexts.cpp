#include "compare/qvrCompareTexts.h"

#include "framework/qvrClasses.h"
#include "framework/qvrText.h"
#include "model/qvrCompColumn.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Tbl.h"

namespace qvr {

namespace {

// Of one name on one table, spelled alike on both sides.
template <class TData>
bool SameNameOnTable(const TData& A, const TData& B)
{
    return A.Name == B.Name && A.TableName == B.TableName && A.Schema == B.Schema && SpellAlike(A.Objs, B.Objs);
}

}  // namespace

template <class TRender>
const std::string& TCompareTexts::Kept(const TDbObj* Obj, TKind Kind, TRender&& Render)
{
    auto [it, added] = Texts.try_emplace(TKey{Obj, Kind});
    if (added)
        it->second = Render();
    return it->second;
}

const std::string& TCompareTexts::ConstraintCompare(const TCtrData& C)
{
    return Kept(&C, TKind::ConstraintCompare, [&] { return C.GetCompareSQL(); });
}

const std::string& TCompareTexts::TableOptions(const TTblData& T)
{
    return Kept(&T, TKind::TableOptions, [&] { return T.GetOptionsKey(); });
}

bool TCompareTexts::SameConstraint(const TCtrData& A, const TCtrData& B)
{
    // Of one table and name, spelled alike, both texts open with the same
    // head, which leaves the rest to be compared as it stands: its names are
    // bracketed, so a quote in them opens no literal for SameSQLText.
    const bool sameHead = SameNameOnTable(A, B);
    if (A.IsKey()) {
        if (!sameHead)
            return SameSQLText(ConstraintCompare(A), ConstraintCompare(B));
        auto body = [this](const TCtrData& C) -> const std::string& {
            return Kept(&C, TKind::ConstraintBody, [&] {
                std::string s;
                C.AppendCompareSQL(s, false);
                return s;
            });
        };
        return SameSQLText(body(A), body(B));
    }
    First.clear();
    Second.clear();
    A.AppendCompareSQL(First, !sameHead);
    B.AppendCompareSQL(Second, !sameHead);
    return SameSQLText(First, Second);
}

TCompareTexts::TIndexSame TCompareTexts::SameIndexTexts(const TIdxData& A, const TIdxData& B)
{
    First.clear();
    Second.clear();
    FirstPart.clear();
    SecondPart.clear();
    // Of one name and table, spelled alike, both texts hold the same name
    // and table after the same words when they agree up to there: the rest
    // tells them apart.
    const bool withNames = !SameNameOnTable(A, B);
    A.AppendDDLAndStructure(First, FirstPart, withNames);
    B.AppendDDLAndStructure(Second, SecondPart, withNames);
    TIndexSame same;
    same.Structure = SameText(FirstPart, SecondPart);
    same.DDL = SameText(First, Second);
    return same;
}

bool TCompareTexts::SameColumnDDL(const TFldData& A, const TFldData& B)
{
    First.clear();
    Second.clear();
    // The same name spelled alike is the same text on both sides: only what
    // follows it can differ.
    if (A.Name == B.Name && !A.IsParameter() && !B.IsParameter() && SpellAlike(A.Objs, B.Objs)) {
        A.AppendColumnText(First);
        B.AppendColumnText(Second);
        return First == Second;
    }
    A.AppendDDL(First);
    B.AppendDDL(Second);
    return First == Second;
}

void TCompareTexts::Clear()
{
    // The next comparison starts with an empty table of its own size.
    std::unordered_map<TKey, std::string, TKeyHash>().swap(Texts);
    std::string().swap(First);
    std::string().swap(Second);
    std::string().swap(FirstPart);
    std::string().swap(SecondPart);
}

}  // namespace qvr
