#include "model/qvrComp_Def.h"

namespace qvr {

TDefData::TDefData(TCustomObjs* AObjs) : TDbObj(AObjs) { Kind = dboDefault; }

std::string TDefData::GetDDL() const
{
    if (Expression.empty())
        return Definition;
    // Always bracketed (a "]" in the name doubled), never with a schema.
    return "CREATE DEFAULT " + BracketName(Name) + " AS " + Expression;
}

std::string TDefData::GetCreateSQL() const { return GetDDL(); }

}  // namespace qvr
