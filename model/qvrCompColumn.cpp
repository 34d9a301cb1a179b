#include "model/qvrCompColumn.h"

#include <cctype>
#include <string>

#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"

namespace qvr {

namespace {

// Codes 0 to 96. The codes that MS SQL does not use name the types of other
// server kinds; they are kept so that every code stays stable.
const char* const TypeNames[TypeNameCount] = {
    "? DataType",        // 0
    "INTEGER",           // 1
    "BIGINT",            // 2
    "FLOAT",             // 3
    "DOUBLE PRECISION",  // 4
    "INT64",             // 5
    "QUAD",              // 6
    "D_FLOAT",           // 7
    "TINYINT",           // 8
    "REAL",              // 9
    "DOUBLE",            // 10
    "NUMBER",            // 11
    "BINARY_FLOAT",      // 12
    "BINARY_DOUBLE",     // 13
    "VARCHAR",           // 14
    "CHAR",              // 15
    "CHARACTER VARYING", // 16
    "VARCHAR2",          // 17
    "DATE",              // 18
    "TIME",              // 19
    "TIMESTAMP",         // 20
    "TIMESTAMP WITH TIME ZONE",        // 21
    "TIMESTAMP WITH LOCAL TIME ZONE",  // 22
    "DATETIME",          // 23
    "DATETIME2",         // 24
    "SMALLDATETIME",     // 25
    "DATETIMEOFFSET",    // 26
    "INTERVAL",          // 27
    "INTERVAL YEAR TO MONTH",  // 28
    "INTERVAL DAY TO SECOND",  // 29
    "YEAR",              // 30
    "MEDIUMINT",         // 31
    "SERIAL",            // 32
    "BIGSERIAL",         // 33
    "BOOLEAN",           // 34
    "ENUM",              // 35
    "SET",               // 36
    "TINYTEXT",          // 37
    "MEDIUMTEXT",        // 38
    "LONGTEXT",          // 39
    "CLOB",              // 40
    "BLOB",              // 41
    "NCLOB",             // 42
    "BFILE",             // 43
    "BINARY",            // 44
    "LONG BINARY",       // 45
    "NUMERIC",           // 46
    "DECIMAL",           // 47
    "TEXT",              // 48
    "NCHAR",             // 49
    "NVARCHAR",          // 50
    "NVARCHAR2",         // 51
    "NTEXT",             // 52
    "LONG VARCHAR",      // 53
    "SMALLINT",          // 54
    "LONG",              // 55
    "CSTRING",           // 56
    "RAW",               // 57
    "LONG RAW",          // 58
    "ROWID",             // 59
    "UROWID",            // 60
    "XMLTYPE",           // 61
    "TINYBLOB",          // 62
    "MEDIUMBLOB",        // 63
    "LONGBLOB",          // 64
    "BYTEA",             // 65
    "OID",               // 66
    "INET",              // 67
    "CIDR",              // 68
    "MACADDR",           // 69
    "UUID",              // 70
    "BIT",               // 71
    "BIT VARYING",       // 72
    "MONEY",             // 73
    "SMALLMONEY",        // 74
    "LONG VARBINARY",    // 75
    "VARBINARY",         // 76
    "IMAGE",             // 77
    "GRAPHIC",           // 78
    "UNIQUEIDENTIFIER",  // 79
    "sysname",           // 80
    "SQL_VARIANT",       // 81
    "CURSOR",            // 82
    "CURSOR VARYING",    // 83
    "TABLE",             // 84
    "XML",               // 85
    "VARGRAPHIC",        // 86
    "DBCLOB",            // 87
    "DECFLOAT",          // 88
    "JSON",              // 89
    "JSONB",             // 90
    "POINT",             // 91
    "LINE",              // 92
    "POLYGON",           // 93
    "INTERVAL DAY",      // 94
    "TSVECTOR",          // 95
    "TSQUERY",           // 96
};

bool IsLengthType(int Code)
{
    return Code == tc::VarChar || Code == tc::Char || Code == tc::Binary || Code == tc::NChar || Code == tc::NVarChar ||
           Code == tc::VarBinary;
}

bool IsFractionalSecondsType(int Code)
{
    return Code == tc::Time || Code == tc::DateTime2 || Code == tc::DateTimeOffset;
}

// "(p)" or "(p,s)" for the TIME family; nothing for the default precision 7.
std::string FractionalSecondsText(int Precision, int Scale)
{
    if (Scale == 0 && Precision == 7)
        return std::string();
    if (Scale != 0)
        return "(" + std::to_string(Precision) + "," + std::to_string(Scale) + ")";
    return "(" + std::to_string(Precision) + ")";
}

std::string PrecisionScaleText(int Precision, int Scale)
{
    if (Precision == 0)
        return std::string();
    if (Scale == 0)
        return "(" + std::to_string(Precision) + ")";
    return "(" + std::to_string(Precision) + "," + std::to_string(Scale) + ")";
}

}  // namespace

const char* GetTypeCodeName(int Code)
{
    switch (Code) {
    case tc::Geography: return "geography";
    case tc::Geometry: return "geometry";
    case tc::HierarchyId: return "hierarchyid";
    default: break;
    }
    if (Code < 0 || Code >= TypeNameCount)
        return TypeNames[0];
    return TypeNames[Code];
}

std::uint8_t BuiltInTypeCode(std::string_view Name)
{
    static const struct {
        const char* Name;
        std::uint8_t Code;
    } kWords[] = {
        {"INT", tc::Integer}, {"INTEGER", tc::Integer}, {"BIGINT", tc::BigInt}, {"SMALLINT", tc::SmallInt},
        {"TINYINT", tc::TinyInt}, {"BIT", tc::Bit}, {"DECIMAL", tc::Decimal}, {"DEC", tc::Decimal},
        {"NUMERIC", tc::Numeric}, {"MONEY", tc::Money}, {"SMALLMONEY", tc::SmallMoney}, {"FLOAT", tc::Float},
        {"REAL", tc::Real}, {"DATE", tc::Date}, {"DATETIME", tc::DateTime}, {"TIME", tc::Time},
        {"SMALLDATETIME", tc::SmallDateTime}, {"DATETIME2", tc::DateTime2}, {"DATETIMEOFFSET", tc::DateTimeOffset},
        {"CHAR", tc::Char}, {"CHARACTER", tc::Char}, {"VARCHAR", tc::VarChar}, {"TEXT", tc::Text},
        {"NCHAR", tc::NChar}, {"NCHARACTER", tc::NChar}, {"NVARCHAR", tc::NVarChar}, {"NTEXT", tc::NText},
        {"BINARY", tc::Binary}, {"VARBINARY", tc::VarBinary}, {"IMAGE", tc::Image}, {"TIMESTAMP", tc::Timestamp},
        {"ROWVERSION", tc::Timestamp}, {"UNIQUEIDENTIFIER", tc::UniqueIdentifier}, {"SYSNAME", tc::SysName},
        {"SQL_VARIANT", tc::SqlVariant}, {"XML", tc::Xml}, {"GEOGRAPHY", tc::Geography},
        {"GEOMETRY", tc::Geometry}, {"HIERARCHYID", tc::HierarchyId},
    };
    for (const auto& w : kWords)
        if (SameText(Name, w.Name))
            return w.Code;
    return 0;
}

std::string CanonicalMaskingFunction(std::string_view Text)
{
    std::string out;
    bool quoted = false;
    for (char c : Text) {
        if (c == '"')
            quoted = !quoted;
        if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n'))
            continue;
        out += quoted ? c : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string EncryptionText(const std::string& KeyName, const std::string& Type, const std::string& Algorithm)
{
    return "COLUMN_ENCRYPTION_KEY = " + BracketName(KeyName) + ", ENCRYPTION_TYPE = " + UpperCase(Type) +
           ", ALGORITHM = " + SQLString(UpperCase(Algorithm));
}

TColumnExtras& TColumnExtrasRef::Make()
{
    if (!P)
        P = new TColumnExtras();
    return *P;
}

void TColumnExtrasRef::Free() noexcept
{
    delete P;
    P = nullptr;
}

TColumnTable& TColumnTable::operator=(std::unique_ptr<TTblData>&& Table)
{
    if (Table || Ref().P)
        Ref().Make().TableType = std::move(Table);
    return *this;
}

TFldData::TFldData(TCustomObjs* AObjs, TDbObj* AParent) : TDbObj(AObjs), Parent(AParent) { Kind = dboField; }
TFldData::~TFldData()
{
    Extras.Free();
    ColumnTexts.Free();
}

std::string TFldData::GetCaption() const { return Name; }

std::string TFldData::GetMessagePrefix() const { return "Field " + (Parent ? Parent->Name : TableName) + "/"; }

bool TFldData::IsParameter() const { return ObjCast<TPrcData>(Parent) != nullptr; }

std::string TFldData::ParameterName() const
{
    if (Name.empty() || Name[0] != '<')
        return Spelled(Name);
    std::string s;
    AppendTemplateText(s, Spelled(Name));
    return s;
}

std::string TFldData::GetDefaultText() const
{
    if (DefaultValue.size() >= 2 && DefaultValue.front() == '"' && DefaultValue.back() == '"')
        return SQLString(std::string_view(DefaultValue).substr(1, DefaultValue.size() - 2), GetServerKind());
    return DefaultValue;
}

namespace {

void AppendNumber(std::string& Out, long long N)
{
    char buf[24];
    char* e = buf + sizeof buf;
    char* p = e;
    const bool negative = N < 0;
    unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(N) : static_cast<unsigned long long>(N);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (negative)
        *--p = '-';
    Out.append(p, static_cast<std::size_t>(e - p));
}

// "(p)" or "(p,s)"
void AppendPrecisionScale(std::string& Out, int Precision, int Scale)
{
    Out.push_back('(');
    AppendNumber(Out, Precision);
    if (Scale != 0) {
        Out.push_back(',');
        AppendNumber(Out, Scale);
    }
    Out.push_back(')');
}

}  // namespace

void TFldData::AppendSizeText(std::string& Out) const
{
    if (IsLengthType(TypeCode)) {
        if (Length > 0) {
            Out.push_back('(');
            AppendNumber(Out, Length);
            Out.push_back(')');
        } else if (Length == -1) {
            Out += "(MAX)";
        }
    } else if (IsFractionalSecondsType(TypeCode)) {
        // nothing for the default precision 7
        if (Scale != 0 || Precision != 7)
            AppendPrecisionScale(Out, Precision, Scale);
    } else if (TypeCode == tc::Float || TypeCode == tc::Numeric || TypeCode == tc::Decimal) {
        if (Precision != 0)
            AppendPrecisionScale(Out, Precision, Scale);
    }
}

std::string TFldData::GetColumnText() const
{
    std::string s;
    AppendColumnText(s);
    return s;
}

void TFldData::AppendColumnText(std::string& s) const
{
    const bool param = IsParameter();
    if (TypeCode == tc::UserType && !TypePlaceholder.empty()) {
        AppendTemplateText(s, TypePlaceholder);
    } else if (TypeCode == tc::UserType) {
        if (!UserTypeSchema.empty()) {
            AppendQuoted(s, UserTypeSchema);
            s.push_back('.');
        }
        AppendQuoted(s, UserTypeName);
    } else if (IsComputed()) {
        s += "AS ";
        s += Body;
        if (Persisted)
            s += Nullable ? " PERSISTED" : " PERSISTED NOT NULL";
    } else if (TypeCode == tc::Xml) {
        s += "XML";
        if (!XmlCollection.empty()) {
            s.push_back(' ');
            s += XmlCollection;
        }
    } else if (TypeCode == tc::Table) {
        if (TableType && !TableType->Definition.empty()) {
            s += "TABLE ";
            s += TableType->Definition;
        } else {
            s += TableType ? TableType->GetTableText() : std::string("TABLE");
        }
        return;
    } else {
        s += GetTypeCodeName(TypeCode);
        if (TypePlaceholder.empty())
            AppendSizeText(s);
        else
            AppendTemplateText(s, TypePlaceholder);
        if (FileStream)
            s += " FILESTREAM";
    }
    if (DefaultValue.size() >= 2 && DefaultValue.str().front() == '"' && DefaultValue.str().back() == '"') {
        s += param ? " = " : " DEFAULT ";
        s += GetDefaultText();
    } else if (!DefaultValue.empty()) {
        s += param ? " = " : " DEFAULT ";
        s += DefaultValue;
    }
    if (Direction == pdOutput)
        s += " OUTPUT";
    if (!Collation.empty() && !ObjCast<TDmnData>(Parent)) {
        s += " COLLATE ";
        s += CollationText(Collation);
    }
    if (Identity) {
        s += " IDENTITY";
        if (IdentityIncrement != 0) {
            s += " (";
            AppendNumber(s, IdentitySeed);
            s += ", ";
            AppendNumber(s, IdentityIncrement);
            s.push_back(')');
        }
        // Kept, so that a rebuilt table replicates as before.
        if (NotForReplication)
            s += " NOT FOR REPLICATION";
    }
    if (RowGuidCol)
        s += " ROWGUIDCOL";
    if (Sparse && !param)
        s += " SPARSE";
    if (ColumnSet && !param)
        s += " COLUMN_SET FOR ALL_SPARSE_COLUMNS";
    if (!MaskingFunction.empty() && !param) {
        s += " MASKED WITH (FUNCTION = ";
        s += SQLString(MaskingFunction);
        s.push_back(')');
    }
    const auto* table = ObjCast<TTblData>(Parent);
    // A period column of a table written without its period is a plain one.
    const bool plainPeriod = table && (table->PlainPeriod || table->OmitOptions) && GeneratedAlways <= 2;
    if (GeneratedAlways != 0 && !param && !plainPeriod) {
        s.push_back(' ');
        s += GeneratedText();
        if (Hidden)
            s += " HIDDEN";
    }
    if (!Encryption.empty() && !param) {
        s += " ENCRYPTED WITH (";
        s += Encryption;
        s.push_back(')');
    }
    if (!NullPlaceholder.empty() && !param)
        AppendTemplateText(s += " ", NullPlaceholder);
    else if (!IsComputed() && !param && !ColumnSet)
        s += Nullable ? " NULL" : " NOT NULL";
    if (ReadOnly && param)
        s += " READONLY";
}

std::string TFldData::GeneratedText() const
{
    switch (GeneratedAlways) {
    case 1: return "GENERATED ALWAYS AS ROW START";
    case 2: return "GENERATED ALWAYS AS ROW END";
    case 7: return "GENERATED ALWAYS AS TRANSACTION_ID START";
    case 8: return "GENERATED ALWAYS AS TRANSACTION_ID END";
    case 9: return "GENERATED ALWAYS AS SEQUENCE_NUMBER START";
    case 10: return "GENERATED ALWAYS AS SEQUENCE_NUMBER END";
    default: return std::string();
    }
}

std::string TFldData::GetDDL() const
{
    std::string s;
    AppendDDL(s);
    return s;
}

void TFldData::AppendDDL(std::string& Out) const
{
    if (!Name.empty()) {
        if (IsParameter())
            Out += ParameterName();
        else
            AppendQuoted(Out, Name);
        Out.push_back(' ');
    }
    AppendColumnText(Out);
}

void TFldData::AppendDDL(std::string& Out, const TSharedName& ListedName) const
{
    if (Name.empty() || IsParameter() || ListedName != std::string_view(Name))
        return AppendDDL(Out);
    AppendQuoted(Out, ListedName);
    Out.push_back(' ');
    AppendColumnText(Out);
}

std::string TFldData::GetTypeText() const
{
    if (!TypePlaceholder.empty()) {
        std::string s = TypeCode == tc::UserType ? std::string() : GetTypeCodeName(TypeCode);
        AppendTemplateText(s, TypePlaceholder);
        return s;
    }
    if (TypeCode == tc::UserType) {
        // The schema is part of the type: two types of one name in two
        // schemas are different types. A name written without schema
        // stands for the type it resolves to.
        std::string schema = UserTypeSchema;
        if (schema.empty())
            if (TDmnData* d = GetUserType())
                schema = d->Schema;
        return (schema.empty() ? std::string() : QuoteName(schema) + ".") + QuoteName(UserTypeName);
    }
    if (IsComputed())
        return "AS " + Body + (Persisted ? (Nullable ? " PERSISTED" : " PERSISTED NOT NULL") : "");
    std::string s = GetTypeCodeName(TypeCode);
    switch (TypeCode) {
    case tc::VarChar: case tc::Char: case tc::VarChar2: case tc::Binary: case tc::NChar: case tc::NVarChar: case tc::CString:
    case tc::VarBinary:
        if (Length > 1)
            s += "(" + std::to_string(Length) + ")";
        else if (Length == -1)
            s += "(MAX)";
        break;
    case tc::Number: case tc::Numeric: case tc::Decimal:
        s += PrecisionScaleText(Precision, Scale);
        break;
    case tc::Time: case tc::DateTime2: case tc::DateTimeOffset:
        // ALTER COLUMN is written from this text: leaving out the precision
        // would turn TIME(0) into TIME(7).
        s += FractionalSecondsText(Precision, Scale);
        break;
    case tc::Xml:
        if (!XmlCollection.empty())
            s += " " + XmlCollectionText();
        break;
    default: break;
    }
    return s;
}

std::string TFldData::XmlCollectionText() const
{
    // "(S.C)" is the same type as "(CONTENT S.C)"; names follow the name rule.
    std::string t = Trim(XmlCollection);
    if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
        std::string inner = Trim(std::string_view(t).substr(1, t.size() - 2));
        if (!StartsWithText(inner, "DOCUMENT ") && !StartsWithText(inner, "CONTENT "))
            inner = "CONTENT " + inner;
        t = "(" + inner + ")";
    }
    return CaseSensitiveNames() ? t : UpperCase(t);
}

TDmnData* TFldData::FindUserTypeIn(const TObjs* Container) const
{
    if (TypeCode != tc::UserType || !Container)
        return nullptr;
    if (!UserTypeSchema.empty())
        return Container->FindDomain(QualifyName(UserTypeSchema, UserTypeName));
    if (TDmnData* d = Container->FindDomain(KeyPart(UserTypeName)))
        return d;
    // Without a schema SQL Server takes the type from the default schema.
    return Container->FindDomain(QualifyName(StoredName("dbo"), UserTypeName));
}

TDmnData* TFldData::GetUserType() const { return FindUserTypeIn(ObjsOf(Objs)); }

bool TFldData::IsCharacterType() const
{
    switch (TypeCode) {
    case tc::VarChar: case tc::Char: case tc::VarChar2: case tc::NChar: case tc::NVarChar: case tc::CString: return true;
    default: break;
    }
    if (TDmnData* d = GetUserType())
        if (d->BaseColumn && d->BaseColumn.get() != this && d->BaseColumn->TypeCode != tc::UserType)
            return d->BaseColumn->IsCharacterType();
    return false;
}

void TFldData::Assign(const TFldData& Source)
{
    if (&Source == this)
        return;
    SetName(Source.Name);
    DefaultValue = Source.DefaultValue;
    TypeCode = Source.TypeCode;
    Length = Source.Length;
    Precision = Source.Precision;
    Scale = Source.Scale;
    Nullable = Source.Nullable;
    Position = Source.Position;
    UserTypeName = Source.UserTypeName;
    UserTypeSchema = Source.UserTypeSchema;
    RuleName = Source.RuleName;
    BoundDefault = Source.BoundDefault;
    Collation = Source.Collation;
    Direction = Source.Direction;
    SortOrder = Source.SortOrder;
    Identity = Source.Identity;
    IdentitySeed = Source.IdentitySeed;
    IdentityIncrement = Source.IdentityIncrement;
    NotForReplication = Source.NotForReplication;
    RowGuidCol = Source.RowGuidCol;
    Persisted = Source.Persisted;
    Sparse = Source.Sparse;
    FileStream = Source.FileStream;
    ReadOnly = Source.ReadOnly;
    XmlCollection = Source.XmlCollection;
    GeneratedAlways = Source.GeneratedAlways;
    Hidden = Source.Hidden;
    ColumnSet = Source.ColumnSet;
    MaskingFunction = Source.MaskingFunction;
    Encryption = Source.Encryption;
    TypePlaceholder = Source.TypePlaceholder;
    NullPlaceholder = Source.NullPlaceholder;
    Description = Source.Description;
    Properties = Source.Properties;
    Body = Source.Body;
    Definition = Source.Definition;
    ObjectId = Source.ObjectId;
}

std::string TFldData::TargetParentName() const
{
    std::string n = Parent->Name;
    if (!Objs || !Objs->Structure)
        return n;
    const std::string& own = Objs->Structure->NamePrefix;
    const std::string other = (Objs->Pair && Objs->Pair->Structure) ? Objs->Pair->Structure->NamePrefix : std::string();
    if (!own.empty() && StartsWith(n, own))
        return other + n.substr(own.size());
    return n;
}

std::string TFldData::GetCreateSQL() const
{
    std::string s = "ALTER TABLE ";
    if (!Parent)
        s += QuoteName(TableName);
    else if (!Parent->Schema.empty())
        s += QuoteName(Parent->Schema) + "." + QuoteName(TargetParentName());
    else
        s += QuoteName(TargetParentName());
    s += " ADD " + GetDDL();
    if (!Nullable) {
        for (const auto& e : UseIn) {
            auto* c = ObjCast<TCtrData>(e.Obj->Target);
            if (!c || c->ConstraintType != ctDefault || c->Columns.Count() != 1 || !SameText(c->Columns.Names(0), Name))
                continue;
            s += " " + c->GetDefinition(true);
            c->SetExists(true);
            break;  // a column has one default
        }
    }
    return s;
}

std::string TFldData::GetDropSQL() const
{
    return "ALTER TABLE " + (Parent ? Parent->GetQualifiedName() : QuoteName(TableName)) + " DROP COLUMN " +
           QuoteName(Name);
}

void TFldData::MarkDropped()
{
    SetExists(false);
    if (auto* t = ObjCast<TTblData>(Parent))
        t->SetColumnsChanged(true);
}

void TFldData::CreateRequired()
{
    TDbObj::CreateRequired();
    if (TypeCode != tc::UserType || !Objs)
        return;
    TDmnData* d = FindUserTypeIn(ObjsOf(Objs)->GetMasterObjs());
    if (d && !d->GetExists())
        d->CreateDependDef();
}

void TFldData::DropDependents()
{
    TCustomSQLExec* exec = GetSQLExec();
    const std::string self = Spelled(TableName) + "(" + Spelled(Name) + ")";
    for (int i = 0; i < UseIn.Count(); ++i) {
        TDependObj* e = UseIn[i];
        TDbObj* t = e->Target;
        if (!e->Active || !t)
            continue;
        if (auto* prc = ObjCast<TPrcData>(t)) {
            if (prc->Body != prc->GetEmptyBody()) {
                if (exec)
                    exec->AddComment(prc->CommentSQL("Empty " + prc->Spelled(prc->Name) + " for drop " + self));
                prc->ReplaceBodyWithEmpty(true);
                e->Active = false;
            }
        } else if (auto* f = ObjCast<TFldData>(t); f && f->IsComputed()) {
            if (f->GetExists()) {
                if (exec)
                    exec->AddComment(f->CommentSQL("Drop " + f->Spelled(f->TableName) + "(" + f->Spelled(f->Name) + ") for drop " + self));
                f->Drop();
            }
            e->Active = false;
        } else if (ObjCast<TIdxData>(t) || ObjCast<TCtrData>(t)) {
            t->Drop();
            e->Active = false;
        }
    }
    // Indexes and constraints the name filter keeps aside that use the
    // column (or refer to it) go first as well: SQL Server changes no column
    // they stand on. They are created again once the column is back.
    if (TObjs* own = ObjsOf(Objs); own && !own->FilteredOut.Empty() && ObjCast<TTblData>(Parent)) {
        auto names = [&](const TNamedList<TFldData>& List) {
            return List.IndexOf(Name, CaseSensitiveNames()) >= 0;
        };
        for (TDbObj* o : own->FilteredOutOn(Parent->Schema, Parent->Name)) {
            auto* i = ObjCast<TIdxData>(o);
            auto* k = ObjCast<TCtrData>(o);
            const bool uses = (i && (names(i->Columns) || names(i->IncludedColumns))) ||
                              (k && k->ConstraintType != ctDefault && names(k->Columns));
            if (o->GetExists() && uses)
                o->Drop();
        }
        for (TCtrData* fk : own->FilteredOutReferencing(Parent->Schema, Parent->Name))
            if (fk->GetExists() && names(fk->RefColumns))
                fk->Drop();
    }
    if (TObjs* target = TargetContainer(ObjsOf(Objs))) {
        const std::vector<TDbObj*> views = target->ViewsOnTableNamed(TableName);
        for (TDbObj* o : views) {
            for (auto& u : o->UseOf) {
                TDependObj* e = u.Obj;
                if (e->Active && ObjCast<TTblData>(e->Target) && e->Target->Name == TableName) {
                    e->Active = false;
                    o->Drop();
                    break;
                }
            }
        }
    }
    TDbObj::DropDependents();
}

TDbObj::TDescriptionLevels TFldData::GetDescriptionLevels() const
{
    if (!Parent)
        return {};
    if (Parent->IsA(dboTable))
        return TDescriptionLevels{"SCHEMA", Parent->Schema, "TABLE", Parent->Name, "COLUMN", Name};
    if (Parent->IsA(dboView))
        return TDescriptionLevels{"SCHEMA", Parent->Schema, "VIEW", Parent->Name, "COLUMN", Name};
    if (auto* p = ObjCast<TPrcData>(Parent))
        return TDescriptionLevels{"SCHEMA", Parent->Schema, p->IsFunction ? "FUNCTION" : "PROCEDURE", Parent->Name, "PARAMETER", Name};
    return {};
}

void TFldData::DependencyDropping(TDbObj& Used, TDependObj& Edge)
{
    // A computed column of a view that is dropped goes with it.
    if (Used.IsA(dboView) && !Body.empty()) {
        Drop();
        Edge.Active = false;
    }
}

void TFldData::DependencyNeeded(TDbObj& User, TDependObj& Edge)
{
    if (GetExists())
        return;
    if (Parent && Parent->IsA(dboTable)) {
        CreateDependDef();
        Edge.Active = false;
    } else if (User.IsA(dboTable) && TableName == User.Name) {
        Edge.Active = false;
    }
}

void TFldData::AddCreateDescriptions()
{
    if (HasDescriptions())
        GetSQLExec()->AddDescription(this);
}

}  // namespace qvr
