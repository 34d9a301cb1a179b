#include "model/qvrComp_Rul.h"

namespace qvr {

TRulData::TRulData(TCustomObjs* AObjs) : TDbObj(AObjs) { Kind = dboRule; }

std::string TRulData::GetDDL() const
{
    if (Expression.empty())
        return Definition;
    // Always bracketed (a "]" in the name doubled), never with a schema.
    return "CREATE RULE " + BracketName(Name) + " AS " + Expression;
}

std::string TRulData::GetCreateSQL() const { return GetDDL(); }

std::string TRulData::GetDropSQL() const { return TDbObj::GetDropSQL(); }

}  // namespace qvr
