#include "model/qvrComp_Prc.h"

#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"

namespace qvr {

namespace {

// Scalar return types that accept the integer 0 by implicit conversion; a
// stub body of a function returning any other type returns NULL instead.
bool AcceptsZero(std::uint8_t TypeCode)
{
    switch (TypeCode) {
    case tc::Integer: case tc::BigInt: case tc::SmallInt: case tc::TinyInt: case tc::Bit:
    case tc::Float: case tc::Real: case tc::Numeric: case tc::Decimal: case tc::Money: case tc::SmallMoney:
    case tc::VarChar: case tc::Char: case tc::NChar: case tc::NVarChar: case tc::SysName:
    case tc::DateTime: case tc::SmallDateTime:
    case tc::Binary: case tc::VarBinary:
    case tc::SqlVariant:
        return true;
    default:
        return false;
    }
}

}  // namespace

TPrcData::TPrcData(TCustomObjs* AObjs) : TDbObj(AObjs) { Kind = dboProcedure; }
TPrcData::~TPrcData() = default;

std::string TPrcData::GetKey() const
{
    std::string key = TDbObj::GetKey();
    if (GroupNumber != 0)
        key += ";" + std::to_string(GroupNumber);
    return key;
}

std::string TPrcData::GetCaption() const { return GetKey(); }

void TPrcData::SetBodyReplaced(bool Value)
{
    BodyReplaced = Value;
    if (auto* c = ObjCast<TPrcData>(Counterpart))
        c->BodyReplaced = Value;
}

bool TPrcData::ReturnsTable() const
{
    return IsInlineFunction || (!Results.Empty() && Results[0]->TypeCode == tc::Table);
}

std::string TPrcData::GetEmptyBody() const
{
    if (IsInlineFunction)
        return "Return (select 0 as Result)";
    if (Results.Count() == 1) {
        const std::uint8_t code = Results[0]->TypeCode;
        if (code == tc::Table)
            return "begin Return end";
        if (!AcceptsZero(code))
            return "begin Return Null end";
    }
    return "begin Return 0 end";
}

std::string TPrcData::GetParamsSQL() const
{
    std::string s = " ";
    if (IsFunction)
        s += "(";
    for (int i = 0; i < Params.Count(); ++i) {
        if (i > 0)
            s += ",\r\n";
        s += Params[i]->GetDDL();
    }
    if (IsFunction)
        s += ")";
    s += "\r\n";
    if (IsInlineFunction)
        s += " RETURNS TABLE\r\n";
    else if (Results.Count() == 1)
        s += " RETURNS " + Results[0]->GetDDL() + "\r\n";
    return s;
}

std::string TPrcData::GetHeaderSQL(const std::string& BodyText) const
{
    std::string s = IsFunction ? "FUNCTION " : "PROCEDURE ";
    s += GetQualifiedName();
    if (GroupNumber != 0)
        s += ";" + std::to_string(GroupNumber);
    s += GetParamsSQL();
    if (!WithOptions.empty())
        s += " WITH " + WithOptions + "\r\n";
    if (BodyText != GetEmptyBody())
        s += " " + BodyText;
    else
        s += " AS " + Trim(BodyText);
    return s;
}

std::string TPrcData::GetDDL() const
{
    if (Body.empty())
        return Definition;
    return "CREATE " + GetHeaderSQL(Body);
}

std::string TPrcData::GetAlterSQL() const
{
    if (Body.empty()) {
        // Only the catalog text is known: alter with it when it is a CREATE.
        return AlterFromDefinition(Definition);
    }
    if (UpperCase(std::string_view(Body).substr(0, 6)) != "CREATE")
        return "ALTER " + GetHeaderSQL(Body);
    return "ALTER" + Body.substr(6);
}

std::string TPrcData::GetDropSQL() const
{
    std::string s = IsFunction ? "DROP FUNCTION " : "DROP PROCEDURE ";
    if (!Schema.empty())
        s += QuoteName(Schema) + ".";
    return s + QuoteName(Name);
}

std::string TPrcData::GetEmptyCreateSQL() const
{
    if (IsFunction)
        return "CREATE FUNCTION " + GetQualifiedName() + GetParamsSQL() + "as" + "\r\n" + GetEmptyBody();
    return "CREATE PROCEDURE " + GetQualifiedName() + GetParamsSQL() + " AS" + "\r\n" + GetEmptyBody();
}

std::string TPrcData::GetEmptyAlterSQL() const
{
    return std::string(IsFunction ? "ALTER FUNCTION " : "ALTER PROCEDURE ") + GetQualifiedName() + GetParamsSQL() +
           " AS" + "\r\n" + GetEmptyBody();
}

void TPrcData::ReplaceBodyWithEmpty(bool WriteStatement)
{
    // Without a body the real text could never be put back: leave it.
    if (!GetExists() || Body.empty() || Body == GetEmptyBody())
        return;
    SetBody(GetEmptyBody());
    for (auto& e : UseOf)
        e.Obj->Active = false;
    if (TObjs* master = Objs ? ObjsOf(Objs)->GetMasterObjs() : nullptr)
        if (TPrcData* m = master->FindProcedure(GetKey()))
            m->SetBodyReplaced(true);
    if (WriteStatement) {
        AddStatement(GetAlterSQL(), stkProcedureBody, Name, dboProcedure, sopEmptyBody);
        CompareText = GetDDL();
    }
}

void TPrcData::CreateDependDef()
{
    if (!GetExists() && HasNoSourceText(*this)) {
        ReportNoSourceText(*this, IsFunction ? "function" : "procedure");
        return;
    }
    TDbObj::CreateDependDef();
}

void TPrcData::DropDependents()
{
    HandleDependents();
    if (Body != GetEmptyBody()) {
        Body = GetEmptyBody();
        for (auto& u : UseOf)
            u.Obj->Active = false;
    }
    DropActiveDependents();
    for (int i = 0; i < UseIn.Count(); ++i) {
        TDependObj* e = UseIn[i];
        if (!e->Active || !e->Target)
            continue;
        if (auto* f = ObjCast<TFldData>(e->Target); f && !f->Body.empty()) {
            f->Drop();
            e->Active = false;
        }
    }
}

void TPrcData::CreateRequired()
{
    TDbObj::CreateRequired();
    for (int i = 0; i < UseOf.Count(); ++i)
        if (auto* v = ObjCast<TViwData>(UseOf[i]->Target))
            TViwData::CreateUsedView(v, " for procedure: " + Name);
}

TDbObj::TDescriptionLevels TPrcData::GetDescriptionLevels() const
{
    return TDescriptionLevels{"SCHEMA", Schema, IsFunction ? "FUNCTION" : "PROCEDURE", Name, "", ""};
}

void TPrcData::DependencyDropping(TDbObj& Used, TDependObj& Edge)
{
    if (Used.GetServerKind() != skASE && Body != GetEmptyBody())
        ReplaceBodyWithEmpty(true);
    Edge.Active = false;
}

void TPrcData::DependencyNeeded(TDbObj& User, TDependObj& Edge)
{
    if (GetExists())
        return;
    TObjs* tgt = User.Objs ? ObjsOf(User.Objs)->GetTargetObjs() : nullptr;
    if (tgt && tgt->PrcList.Find(GetKey()))
        return;
    if (HasNoSourceText(*this)) {
        // No stub for a procedure whose text is unknown: the real body could
        // never replace it.
        ReportNoSourceText(*this, IsFunction ? "function" : "procedure");
    } else if (User.GetServerKind() == skMSSQL && ReturnsTable()) {
        CreateDependDef();
    } else {
        AddStatement(GetEmptyCreateSQL(), stkProcedureBody, Name, dboProcedure, sopCreateEmpty);
        SetBodyReplaced(true);
        SetExists(true);
    }
    Edge.Active = false;
}

void TPrcData::AddCreateStatement() { AddStatement(GetCreateSQL(), stkProcedureBody, Name, dboProcedure, sopCreate); }

void TPrcData::AddCreateDescriptions()
{
    TCustomSQLExec* exec = GetSQLExec();
    if (HasDescriptions())
        exec->AddDescription(this);
    for (auto& p : Params)
        if (p.Obj->HasDescriptions())
            exec->AddDescription(p.Obj.get());
    for (auto& p : Results)
        if (p.Obj->HasDescriptions())
            exec->AddDescription(p.Obj.get());
}

}  // namespace qvr
