#include "model/qvrComp_Trg.h"

namespace qvr {

TTrgData::TTrgData(TObjs* AObjs) : TDbObj(AObjs) { Kind = dboTrigger; }
TTrgData::~TTrgData() = default;

void TTrgData::SetBodyReplaced(bool Value)
{
    BodyReplaced = Value;
    if (auto* c = dynamic_cast<TTrgData*>(Counterpart))
        c->BodyReplaced = Value;
}

std::string TTrgData::GetEmptyBody() const { return " declare @i integer;\r\nbegin set @i = 0; end"; }

std::string TTrgData::GetEmptyCreateSQL() const { return std::string(); }

void TTrgData::ReplaceBodyWithEmpty() {}

}  // namespace qvr
