#include "model/qvrComp_Rul.h"

#include "framework/qvrText.h"

namespace qvr {

std::string BoundName(const TDbObj& O)
{
    if (O.Schema.empty() || SameText(O.Schema, "dbo"))
        return BracketName(O.Spelled(O.Name));
    return BracketName(O.Spelled(O.Schema)) + "." + BracketName(O.Spelled(O.Name));
}

std::string BoundDropSQL(const TDbObj& O, const char* Word)
{
    std::string name = O.QuoteName(O.Name);
    if (!O.Schema.empty() && !SameText(O.Schema, "dbo"))
        name = O.QuoteName(O.Schema) + "." + name;
    return "/* Drop: " + CommentSafe(O.Name) + " (" + O.ClassName() + ") */\r\nDROP " + Word + " " + name;
}

TRulData::TRulData(TCustomObjs* AObjs) : TDbObj(AObjs) { Kind = dboRule; }

std::string TRulData::GetDDL() const
{
    if (Expression.empty())
        return Definition;
    // Always bracketed (a "]" in the name doubled); the schema only when it
    // is not the default one, which a name without schema goes to.
    return "CREATE RULE " + BoundName(*this) + " AS " + Expression;
}

std::string TRulData::GetCreateSQL() const { return GetDDL(); }

std::string TRulData::GetDropSQL() const { return BoundDropSQL(*this, "RULE"); }

}  // namespace qvr
