#include "model/qvrComp_Dmn.h"

#include <algorithm>
#include <cctype>

#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"

namespace qvr {

namespace {

// True when Text[0] is "(" and its match is the last character.
bool Enclosed(std::string_view Text)
{
    if (Text.size() < 2 || Text.front() != '(' || Text.back() != ')')
        return false;
    int depth = 0;
    bool quote = false;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '\'')
            quote = !quote;
        else if (!quote && c == '(')
            ++depth;
        else if (!quote && c == ')' && --depth == 0)
            return i + 1 == Text.size();
    }
    return false;
}

// An expression as compared: the server keeps a check, default or computed
// column as ([Qty]>(0)) where a script says Qty > 0. Blanks outside string
// literals, the brackets of names, the parentheses of a lone number and
// those around the whole expression are left out, and the letter case
// outside literals is ignored; literals stay as written.
std::string ExpressionKey(std::string_view Text)
{
    std::string s;
    s.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '\'') {
            std::size_t j = i + 1;
            while (j < Text.size() && !(Text[j] == '\'' && !(j + 1 < Text.size() && Text[j + 1] == '\'')))
                j += Text[j] == '\'' ? 2 : 1;
            s.append(Text.substr(i, std::min(j + 1, Text.size()) - i));
            i = j;
        } else if (c == '[') {
            std::size_t j = i + 1;
            for (; j < Text.size(); ++j) {
                if (Text[j] == ']' && j + 1 < Text.size() && Text[j + 1] == ']')
                    s += Text[++j];
                else if (Text[j] == ']')
                    break;
                else
                    s += static_cast<char>(std::toupper(static_cast<unsigned char>(Text[j])));
            }
            i = j;
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] != '(')
                continue;
            std::size_t j = i + 1;
            if (j < s.size() && (s[j] == '-' || s[j] == '+'))
                ++j;
            const std::size_t digits = j;
            while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.'))
                ++j;
            // A number in parentheses, not the argument list of a function.
            const bool call = i > 0 && (std::isalnum(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '_');
            if (j > digits && j < s.size() && s[j] == ')' && !call) {
                s.erase(j, 1);
                s.erase(i, 1);
                changed = true;
            }
        }
    }
    while (Enclosed(s))
        s = s.substr(1, s.size() - 2);
    return s;
}

}  // namespace

// ===========================================================================
// TDmnData

TDmnData::TDmnData(TCustomObjs* AObjs) : TDbObj(AObjs), BaseColumn(std::make_unique<TFldData>(AObjs))
{
    Kind = dboDomain;
    BaseColumn->Parent = this;
}
TDmnData::~TDmnData() = default;

std::string TDmnData::GetCaption() const { return Name; }

TTblData* TDmnData::MakeTableType()
{
    if (!TableType) {
        TableType = std::make_unique<TTblData>(Objs);
        TableType->Name = Name;
        TableType->Schema = Schema;
    }
    return TableType.get();
}

void TDmnData::AddTableConstraint(std::unique_ptr<TCtrData> Constraint)
{
    if (!Constraint)
        return;
    // The server names a table type's constraints itself: a name read
    // from one database means nothing in another.
    Constraint->Name.clear();
    Constraint->SystemName.clear();
    Constraint->TableName = Name;
    Constraint->Schema = Schema;
    TableConstraints.push_back(std::move(Constraint));
}

void TDmnData::AddTableIndex(std::unique_ptr<TIdxData> Index)
{
    if (!Index)
        return;
    Index->TableName = Name;
    Index->Schema = Schema;
    TableIndexes.push_back(std::move(Index));
}

bool TDmnData::UsedInHeaderOf(const TDbObj& Proc) const
{
    const auto* p = ObjCast<TPrcData>(&Proc);
    if (!p)
        return false;
    auto names = [&](const TNamedList<TFldData>& List) {
        for (const auto& e : List) {
            const TFldData* f = e.Obj.get();
            if (!f || f->TypeCode != tc::UserType || !SameText(f->UserTypeName, Name))
                continue;
            if (f->UserTypeSchema.empty() || SameText(f->UserTypeSchema, Schema))
                return true;
        }
        return false;
    };
    return names(p->Params) || names(p->Results);
}

// CREATE TYPE ... AS TABLE: the columns in their order, each with its
// default; then the keys, checks and indexes in an order of their own (the
// order they were declared in is no part of the type), so that two equal
// types give equal text.
std::string TDmnData::GetTableTypeDDL(bool ForCompare) const
{
    auto expression = [&](const std::string& Text) { return ForCompare ? "(" + ExpressionKey(Text) + ")" : Text; };
    std::string s = "CREATE TYPE ";
    if (!Schema.empty())
        s += QuoteName(Schema) + ".";
    s += QuoteName(Name) + " AS TABLE (";
    std::vector<std::string> parts;
    for (const auto& e : TableType->Fields) {
        const TFldData* f = e.Obj.get();
        std::string c = ForCompare && f->IsComputed()
                            ? QuoteName(f->Name) + " AS " + expression(f->Body) + (f->Persisted ? " PERSISTED" : "")
                            : f->GetDDL();
        for (const auto& k : TableConstraints)
            if (k->ConstraintType == ctDefault && k->Columns.Count() == 1 &&
                SameText(k->Columns.Names(0), f->Name) && !k->Body.empty())
                c += " DEFAULT " + expression(k->Body);
        parts.push_back(std::move(c));
    }
    std::vector<std::string> keys, checks, indexes;
    for (const auto& k : TableConstraints) {
        if (k->ConstraintType == ctPrimaryKey || k->ConstraintType == ctUnique) {
            std::string d = k->GetDefinition(true);
            // The primary key first, then the unique keys.
            keys.push_back((k->ConstraintType == ctPrimaryKey ? "0" : "1") + d);
        } else if (k->ConstraintType == ctCheck && !k->Body.empty()) {
            checks.push_back(ForCompare ? "CHECK" + expression(k->Body) : k->GetDefinition(true));
        }
    }
    // HASH with its BUCKET_COUNT (a memory-optimized type) included.
    for (const auto& i : TableIndexes)
        indexes.push_back(i->GetInlineDefinition());
    std::sort(keys.begin(), keys.end());
    std::sort(checks.begin(), checks.end());
    std::sort(indexes.begin(), indexes.end());
    for (auto& k : keys)
        parts.push_back(k.substr(1));
    parts.insert(parts.end(), checks.begin(), checks.end());
    parts.insert(parts.end(), indexes.begin(), indexes.end());
    for (std::size_t i = 0; i < parts.size(); ++i)
        s += (i == 0 ? "\r\n    " : ",\r\n    ") + parts[i];
    s += "\r\n)";
    if (MemoryOptimized)
        s += "\r\nWITH (MEMORY_OPTIMIZED = ON)";
    return s;
}

std::string TDmnData::GetDDL() const
{
    if (TableType)
        return GetTableTypeDDL(false);
    if (IsClrType()) {
        std::string s = "CREATE TYPE ";
        if (!Schema.empty())
            s += QuoteName(Schema) + ".";
        return s + QuoteName(Name) + " EXTERNAL NAME " + QuoteName(AssemblyName) + "." +
               BracketName(AssemblyClass);
    }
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

std::string TDmnData::GetCompareDDL() const { return TableType ? GetTableTypeDDL(true) : GetDDL(); }

std::string TDmnData::GetDropSQL() const
{
    if (TableType || IsClrType())
        return "DROP TYPE " + GetQualifiedName();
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
        if (e->Active && e->Target != this && ObjCast<TDmnData>(e->Target)) {
            e->Active = false;
            e->Target->CreateDependDef();
        }
    }
}

void TDmnData::DropDependents()
{
    // A procedure or function that names the type for a parameter holds
    // it: emptying its body does not free the type, the procedure goes
    // (and its master twin is created again in full later).
    for (int i = 0; i < UseIn.Count(); ++i) {
        TDependObj* e = UseIn[i];
        TDbObj* t = e->Target;
        if (!e->Active || !t || t == this || !UsedInHeaderOf(*t))
            continue;
        e->Active = false;
        // Procedures left out of the comparison stay as they are (the
        // server then refuses the drop of the type, and says why).
        if (!t->GetExists() || !InSet(GetCompareObjects(), coProcedure))
            continue;
        t->Drop();
        t->CompareText.clear();
    }
    TDbObj::DropDependents();
    for (int i = 0; i < UseIn.Count(); ++i) {
        TDependObj* e = UseIn[i];
        TDbObj* t = e->Target;
        if (!e->Active || !t || t == this)
            continue;
        if (ObjCast<TDmnData>(t) || ObjCast<TViwData>(t)) {
            e->Active = false;
            t->Drop();
        } else if (auto* f = ObjCast<TFldData>(t)) {
            f->DropDependents();
        }
    }
}

// ===========================================================================
// TSchData

std::string TSchData::GetDDL() const
{
    std::string s = "CREATE SCHEMA " + QuoteName(Name);
    // A schema owned by a principal of its own name gets no AUTHORIZATION clause.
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
