#include "model/qvrComp_Def.h"
#include "model/qvrComp_Rul.h"

namespace qvr {

TDefData::TDefData(TCustomObjs* AObjs) : TDbObj(AObjs) { Kind = dboDefault; }

std::string TDefData::GetDDL() const
{
    if (Expression.empty())
        return Definition;
    // Always bracketed (a "]" in the name doubled); the schema only when it
    // is not the default one, which a name without schema goes to.
    return "CREATE DEFAULT " + BoundName(*this) + " AS " + Expression;
}

std::string TDefData::GetCreateSQL() const { return GetDDL(); }

std::string TDefData::GetDropSQL() const { return BoundDropSQL(*this, "DEFAULT"); }

TDbObj::TDescriptionLevels TDefData::GetDescriptionLevels() const
{
    return TDescriptionLevels{"SCHEMA", Schema, "DEFAULT", Name, "", ""};
}

void TDefData::AddCreateDescriptions()
{
    if (HasDescriptions())
        GetSQLExec()->AddDescription(this);
}

}  // namespace qvr
