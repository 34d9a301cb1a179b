#include "model/qvrComp_Dmn.h"

#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"

namespace qvr {

// ===========================================================================
// TDmnData

TDmnData::TDmnData(TObjs* AObjs) : TDbObj(AObjs), BaseColumn(std::make_unique<TFldData>(AObjs))
{
    Kind = dboDomain;
    BaseColumn->Parent = this;
}
TDmnData::~TDmnData() = default;

std::string TDmnData::GetCaption() const { return Name; }

std::string TDmnData::GetDDL() const
{
    if (CreateTypeForm) {
        std::string s = "CREATE TYPE ";
        if (!Schema.empty())
            s += QuoteName(Schema) + ".";
        // The base column's type with its nullability.
        return s + QuoteName(Name) + " FROM " + BaseColumn->GetColumnText();
    }
    if (!IsXmlSchemaCollection())
        return "EXEC sp_addtype N" + SQLString(Name) + ", N" + SQLString(BaseTypeText) + ", N" +
               SQLString(BaseColumn->Nullable ? "NULL" : "NOT NULL");
    return "CREATE " + BaseTypeText + " " + GetQualifiedName() + " AS N" + SQLString(Body);
}

std::string TDmnData::GetDropSQL() const
{
    if (Objs && Objs->MSSQLServerOptions.SQLServerVersion == st_MSSQL2000)
        return "exec sp_droptype " + SQLString(Name);
    if (!IsXmlSchemaCollection())
        return "DROP TYPE " + GetQualifiedName();
    return "DROP " + BaseTypeText + " " + GetQualifiedName();
}

void TDmnData::CreateRequired()
{
    TDbObj::CreateRequired();
    for (int i = 0; i < UseOf.Count(); ++i) {
        TDependObj* e = UseOf[i];
        if (e->Active && e->Target != this && dynamic_cast<TDmnData*>(e->Target)) {
            e->Active = false;
            e->Target->CreateDependDef();
        }
    }
}

void TDmnData::DropDependents()
{
    TDbObj::DropDependents();
    for (int i = 0; i < UseIn.Count(); ++i) {
        TDependObj* e = UseIn[i];
        TDbObj* t = e->Target;
        if (!e->Active || !t || t == this)
            continue;
        if (dynamic_cast<TDmnData*>(t) || dynamic_cast<TViwData*>(t)) {
            e->Active = false;
            t->Drop();
        } else if (auto* tbl = dynamic_cast<TTblData*>(t); tbl && !e->ColumnName.empty()) {
            TObjs* target = Objs ? Objs->GetTargetObjs() : nullptr;
            if (TFldData* f = target ? target->FindField(tbl->GetKey(), e->ColumnName) : nullptr)
                f->DropDependents();
        } else if (auto* f = dynamic_cast<TFldData*>(t)) {
            f->DropDependents();
        }
    }
}

// ===========================================================================
// TSchData

std::string TSchData::GetDDL() const
{
    std::string s = "CREATE SCHEMA " + QuoteName(Name);
    if (!Owner.empty() && Owner != Name)
        s += " AUTHORIZATION " + QuoteName(Owner);
    return s;
}

std::string TSchData::GetDropSQL() const { return "DROP SCHEMA " + QuoteName(Name); }

TDbObj::TDescriptionLevels TDmnData::GetDescriptionLevels() const
{
    return TDescriptionLevels{"SCHEMA", Schema, IsXmlSchemaCollection() ? "XML SCHEMA COLLECTION" : "TYPE", Name, "", ""};
}

TDbObj::TDescriptionLevels TSchData::GetDescriptionLevels() const { return TDescriptionLevels{"SCHEMA", Name, "", "", "", ""}; }

}  // namespace qvr
