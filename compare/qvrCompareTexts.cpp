#include "compare/qvrCompareTexts.h"

#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Tbl.h"

namespace qvr {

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

void TCompareTexts::Clear()
{
    // The next comparison starts with an empty table of its own size.
    std::unordered_map<TKey, std::string, TKeyHash>().swap(Texts);
}

}  // namespace qvr
