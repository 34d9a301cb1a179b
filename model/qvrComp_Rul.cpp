#include "model/qvrComp_Rul.h"

#include "framework/qvrText.h"
#include "model/qvrCompColumn.h"
#include "model/qvrComp_Dmn.h"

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
    return "/* Drop: " + CommentSafe(O.Spelled(O.Name)) + " (" + O.ClassName() + ") */\r\nDROP " + Word + " " + name;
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

namespace {

std::string SchemaPrefix(const TDbObj& O, const std::string& Schema)
{
    return BracketName(O.Spelled(Schema.empty() ? std::string("dbo") : Schema)) + ".";
}

}  // namespace

std::string BindTarget(const TFldData& Column, const std::string& TableSchema, const std::string& TableName)
{
    return SchemaPrefix(Column, TableSchema) + BracketName(Column.Spelled(TableName)) + "." +
           BracketName(Column.Spelled(Column.Name));
}

std::string BindTarget(const TDmnData& Type)
{
    // A one-part name is looked up as a type; two parts as a column first.
    if (Type.Schema.empty() || SameText(Type.Schema, "dbo"))
        return BracketName(Type.Spelled(Type.Name));
    return SchemaPrefix(Type, Type.Schema) + BracketName(Type.Spelled(Type.Name));
}

std::string BindSQL(const TCustomObjs* Objs, bool Default, const std::string& Key, const std::string& Target)
{
    if (Key.empty())
        return std::string("EXEC sp_unbind") + (Default ? "efault" : "rule") + " N" + SQLString(Target);
    std::string name = Key;
    if (Objs)
        if (const TDbObj* o = (Default ? Objs->DefList : Objs->RulList).Find(Key))
            name = BoundName(*o);
    return std::string("EXEC sp_bind") + (Default ? "efault" : "rule") + " N" + SQLString(name) + ", N" +
           SQLString(Target);
}

TDbObj::TDescriptionLevels TRulData::GetDescriptionLevels() const
{
    return TDescriptionLevels{"SCHEMA", Schema, "RULE", Name, "", ""};
}

void TRulData::AddCreateDescriptions()
{
    if (HasDescriptions())
        GetSQLExec()->AddDescription(this);
}

}  // namespace qvr
