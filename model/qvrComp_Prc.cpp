#include "model/qvrComp_Prc.h"

namespace qvr {

TPrcData::TPrcData(TObjs* AObjs) : TDbObj(AObjs) { Kind = dboProcedure; }
TPrcData::~TPrcData() = default;

void TPrcData::SetBodyReplaced(bool Value)
{
    BodyReplaced = Value;
    if (auto* c = dynamic_cast<TPrcData*>(Counterpart))
        c->BodyReplaced = Value;
}

bool TPrcData::ReturnsTable() const
{
    return IsInlineFunction || (!Results.Empty() && Results[0]->TypeCode == 84);
}

std::string TPrcData::GetEmptyBody() const
{
    if (IsInlineFunction)
        return "Return (select 0 as Result)";
    if (Results.Count() == 1 && Results[0]->TypeCode == 84)
        return "begin Return end";
    if (Results.Count() == 1 && Results[0]->TypeCode == 79)
        return "begin Return Null end";
    return "begin Return 0 end";
}

std::string TPrcData::GetEmptyCreateSQL() const { return std::string(); }

void TPrcData::ReplaceBodyWithEmpty(bool) {}

}  // namespace qvr
