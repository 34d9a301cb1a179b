// The database extractor: driver, shared query operations, database header,
// schemas, rules, bound defaults, user types, XML schema collections, tables
// and columns.
#include "extract/qvrMSSQLDatabaseExtract.h"

#include <cstdlib>
#include <map>
#include <unordered_map>
#include <vector>

#include "access/qvrDBEngine.h"
#include "extract/qvrMSSQLExtractUtil.h"
#include "framework/qvrDBOptions.h"
#include "model/qvrCompColumn.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Def.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Rul.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"

namespace qvr {

using namespace extract_detail;

// ---------------------------------------------------------------------------
// Shared text operations

std::string NormalizeSourceLines(const std::string& Text)
{
    std::string s = Trim(NormalizeLineBreaks(Text));
    if (s.empty())
        return s;
    std::string out;
    for (const std::string& line : SplitLines(s)) {
        out += TrimRight(line);
        out += "\r\n";
    }
    return Trim(out);
}

std::string StripDoubleParens(const std::string& Text)
{
    // Only a pair that encloses the whole text is taken off: "((1))+((2))"
    // stays as it is.
    return StripOuterParens(Text, false);
}

// ---------------------------------------------------------------------------
// Component

TMSSQLDBExtract::TMSSQLDBExtract(TComponent* AOwner) : TCustomExtract(AOwner)
{
    ServerKind = skMSSQL;
    StepCount = 16;
    StepIndex = 0;
}

TMSSQLDBExtract::~TMSSQLDBExtract()
{
    Query.reset();
    SetQVRConnection(nullptr);
}

void TMSSQLDBExtract::SetQVRConnection(TQVRCustomConnection* Value)
{
    if (Value == QVRConnection)
        return;
    if (QVRConnection)
        QVRConnection->RemoveFreeNotification(this);
    QVRConnection = Value;
    if (QVRConnection)
        QVRConnection->FreeNotification(this);
}

void TMSSQLDBExtract::Notification(TComponent* AComponent, TOperation Operation)
{
    TCustomExtract::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == QVRConnection) {
        Query.reset();
        QVRConnection = nullptr;
    }
}

void TMSSQLDBExtract::DoErrorMessage(const std::string& ErrText)
{
    ++RunErrors;
    TCustomExtract::DoErrorMessage(ErrText);
}

TObjs* TMSSQLDBExtract::GetObjs() const { return ObjsOf(DBStructure); }

TDBStructure* TMSSQLDBExtract::GetStructure() const { return dynamic_cast<TDBStructure*>(DBStructure); }

TMSSQLServerVersionType TMSSQLDBExtract::GetServerVersion() const
{
    TObjs* o = GetObjs();
    return o ? o->MSSQLServerOptions.SQLServerVersion : st_MSSQL2000;
}

int TMSSQLDBExtract::GetCompatibilityLevel() const
{
    TObjs* o = GetObjs();
    return o ? o->MSSQLServerOptions.DatabaseOptions.CompatibilityLevel : 0;
}

bool TMSSQLDBExtract::CaseSensitive() const
{
    TObjs* o = GetObjs();
    return o && o->MSSQLServerOptions.MSSQLCompareOptions.CaseSensitiveIdentifiers;
}

std::string TMSSQLDBExtract::ColumnCase(const std::string& Name) const
{
    return CaseSensitive() ? Name : UpperCase(Name);
}

void TMSSQLDBExtract::SetQueryLines(TQVRQuery& Q, const TQueryLine* Lines, std::size_t Count) const
{
    const bool level90 = UsesLevel90();
    const bool since2008 = GetServerVersion() >= st_MSSQL2008;
    const bool level130 = IsLevel130();
    const bool since2014 = GetServerVersion() >= st_MSSQL2014;
    TQVRSQLText& sql = Q.GetSQL();
    sql.Clear();
    for (std::size_t i = 0; i < Count; ++i) {
        const TQueryLine& l = Lines[i];
        const TMSSQLServerVersionType v = GetServerVersion();
        bool on = l.Cond == lcAlways || (l.Cond == lcLevel90 && level90) || (l.Cond == lcSince2008 && since2008) ||
                  (l.Cond == lcLevel130 && level130) || (l.Cond == lcSince2012 && v >= st_MSSQL2012) ||
                  (l.Cond == lcSince2014 && since2014) ||
                  (l.Cond == lcSince2016 && v >= st_MSSQL2016) || (l.Cond == lcSince2017 && v >= st_MSSQL2017) ||
                  (l.Cond == lcSince2019 && v >= st_MSSQL2019) || (l.Cond == lcSince2022 && v >= st_MSSQL2022);
        if (on)
            sql.Add(l.Text);
    }
}

void TMSSQLDBExtract::ForEachRow(TQVRQuery& Q, const TCatalogQuery& Query,
                                 const std::function<void(TQVRQuery&)>& Row, bool StopOnRequest)
{
    const std::span<const TQueryLine> lines =
        UsesSysObjects() && !Query.SysObjects.empty() ? Query.SysObjects : Query.CatalogViews;
    SetQueryLines(Q, lines.data(), lines.size());
    if (lines.data() == Query.CatalogViews.data())
        for (const std::string& l : Query.Filter)
            Q.GetSQL().Add(l);
    Q.Open();
    for (; !Q.Eof(); Q.Next()) {
        Row(Q);
        ProcessMessages();
        if (StopOnRequest && StopRequested)
            break;
    }
    Q.Close();
    Q.GetSQL().Clear();
}

std::unique_ptr<TQVRQuery> TMSSQLDBExtract::NewQuery()
{
    std::unique_ptr<TQVRQuery> q = QVRConnection ? QVRConnection->CreateQuery(this) : nullptr;
    if (!q)
        throw EQVRDatabaseError(std::string(ClassName()) + ": the connection cannot create a query.");
    return q;
}

void TMSSQLDBExtract::LogObject(const std::string& Text)
{
    if (ShowFullLog)
        DoLogNextLine("---" + Text);
}

void TMSSQLDBExtract::ApplyFlags(TDbObj& Obj, const TQVRQuery& Q) const
{
    Obj.QuotedIdentifier = Int(Q, "QI") != 0;
    Obj.AnsiNulls = Int(Q, "AN") != 0;
}

// ---------------------------------------------------------------------------
// Driver

bool TMSSQLDBExtract::ExtractDatabase()
{
    TCustomExtract::ExtractDatabase();
    RunErrors = 0;
    StoppedEarly = false;
    StepCount = 16;
    StepIndex = 0;
    DoProgressUpdate(0, 16);
    DoExtractStage(0, "Starting", 0, 16);
    const std::string cls = ClassName();
    if (!QVRConnection) {
        DoErrorMessage(cls + ".ExtractDatabase(): Connection property not assigned.");
        return false;
    }
    if (QVRConnection->ConnectionType == 0 || !QVRConnection->ConnectionOptions) {
        DoErrorMessage(cls + ".ExtractDatabase(): ConnectionType in Connection not specified.");
        return false;
    }
    if (!DBStructure || !DBStructure->Objs) {
        DoErrorMessage(cls + ".ExtractDatabase(): DBStructure not assigned.");
        return false;
    }

    TObjs* objs = GetObjs();
    DBStructure->Clear();
    const TArenaScope arena(&objs->Arena);
    objs->SetServerKind(skMSSQL);
    objs->ConnectionOptions.Assign(*QVRConnection->ConnectionOptions);

    bool failed = false;
    try {
        Query = NewQuery();
        ProcessMessages();
        QVRConnection->SetConnected(false);
        QVRConnection->SetConnected(true);
        // The connection has reported why it could not open; the run ends here.
        if (!QVRConnection->GetConnected())
            throw EQVRDatabaseError(cls + ".ExtractDatabase(): the connection to the database could not be opened.");
        LogServerVersion();
        ProcessMessages();
        RunExtractionSteps();
        CheckCatalogNames();
        StepIndex = 16;
        DoProgressUpdate(16, 16);
        if (StoppedEarly)
            DoLogNextLine("Extraction stopped before its end: the structure is incomplete.");
    } catch (const std::exception& e) {
        DoErrorMessage(e.what());
        failed = true;
    }
    IdIndex.clear();
    try {
        QVRConnection->SetConnected(false);
    } catch (const std::exception& e) {
        DoErrorMessage(e.what());
        failed = true;
    }
    Query.reset();
    // A step that reported an error and let the run go on (a unique-key read,
    // an unknown privilege code) still leaves the structure short, and so
    // does a stop request: a comparison against a half-read side would drop
    // what was not read.
    return !failed && RunErrors == 0 && !StoppedEarly;
}

void TMSSQLDBExtract::CheckCatalogNames()
{
    TObjs* objs = GetObjs();
    auto refuse = [&](const TDbObj& Obj, const char* What, const std::string& Problem) {
        const std::string name = Obj.Schema.empty() ? Obj.GetKey() : Obj.Schema + "." + Obj.Name;
        DoErrorMessage("The catalog gives " + std::string(What) + " of " + EscapeControls(name) +
                       " (" + Obj.ClassName() + ") that cannot be written: " + Problem);
    };
    auto checkName = [&](const TDbObj& Obj, const TDbObj& Owner) {
        if (!Obj.Name.empty()) {
            const std::string p = IdentifierProblem(Obj.Name);
            if (!p.empty())
                refuse(Owner, &Obj == &Owner ? "a name" : "a column name", p);
        }
        if (!Obj.Schema.empty()) {
            const std::string p = IdentifierProblem(Obj.Schema);
            if (!p.empty())
                refuse(Owner, "a schema name", p);
        }
    };
    auto checkColumn = [&](const TFldData& F, const TDbObj& Owner) {
        checkName(F, Owner);
        if (!F.Collation.empty() && !IsCollationName(F.Collation))
            refuse(Owner, "a collation", "letters, digits and underscores only");
    };
    for (TObjList* list : {&objs->SchList, &objs->DmnList, &objs->TblList, &objs->ViwList, &objs->PrcList,
                           &objs->TrgList, &objs->IdxList, &objs->CtrList, &objs->RolList, &objs->RulList,
                           &objs->DefList}) {
        for (TDbObj* o : *list) {
            if (!o)
                continue;
            checkName(*o, *o);
            if (auto* t = dynamic_cast<TTblData*>(o))
                for (int i = 0; i < t->Fields.Count(); ++i)
                    if (t->Fields[i])
                        checkColumn(*t->Fields[i], *o);
            if (auto* d = dynamic_cast<TDmnData*>(o); d && d->BaseColumn)
                checkColumn(*d->BaseColumn, *o);
        }
    }
}

void TMSSQLDBExtract::RunExtractionSteps()
{
    const TCmpObjSetType what = GetExtractObjects();
    auto caption = [&](const char* Text) { DoExtractStage(0, Text, StepIndex, 16); };
    // Progress n; true when the run is to end here.
    auto progress = [&](int n) {
        StepIndex = n;
        DoProgressUpdate(n, 16);
        StoppedEarly = StopRequested;
        return StoppedEarly;
    };

    ExtractDatabaseHeader();
    caption("Schemas");
    ExtractSchemas();
    caption("Types");
    if (InSet(what, coDomain)) {
        ExtractRules();
        ExtractDefaults();
        ExtractTypes();
    }
    if (InSet(what, coGenerator))
        ExtractSequences();
    if (progress(1) || progress(2))
        return;
    // The steps after the types: each is a progress point of its own.
    using Step = void (TMSSQLDBExtract::*)();
    struct Stage {
        const char* Caption;
        TCmpObjType Member;
        Step First, Second;
    };
    static const Stage stages[] = {
        {"Tables", coTable, &TMSSQLDBExtract::ExtractTables, &TMSSQLDBExtract::ExtractBindings},
        {"Views", coView, &TMSSQLDBExtract::ExtractViews, nullptr},
        {"Procedures", coProcedure, &TMSSQLDBExtract::ExtractProcedures, nullptr},
        {"Triggers", coTrigger, &TMSSQLDBExtract::ExtractTriggers, nullptr},
        {"Indexes", coIndex, &TMSSQLDBExtract::ExtractIndexes, &TMSSQLDBExtract::ExtractFullTextIndexes},
        {"Primary keys", coPrimaryKey, &TMSSQLDBExtract::ExtractPrimaryKeys, nullptr},
        {"Unique's", coUnique, &TMSSQLDBExtract::ExtractUniques, nullptr},
        {"Foreign keys", coForeignKey, &TMSSQLDBExtract::ExtractForeignKeys, nullptr},
        {"Checks", coCheck, &TMSSQLDBExtract::ExtractChecks, &TMSSQLDBExtract::ExtractDefaultConstraints},
        {"Roles", coRole, &TMSSQLDBExtract::ExtractRolesAndUsers, nullptr},
        {"Grants", coGrant, &TMSSQLDBExtract::ExtractPrivileges, nullptr},
    };
    int point = 3;
    for (const Stage& st : stages) {
        caption(st.Caption);
        if (InSet(what, st.Member)) {
            (this->*st.First)();
            if (st.Second)
                (this->*st.Second)();
        }
        if (progress(point++))
            return;
    }
    if (InSet(what, coTable))
        ExtractLedger();
    if (InSet(what, coDescription))
        ExtractExtendedProperties();
    caption("Dependencies");
    ExtractDependencies();
    ParseBodies();
    StepIndex = 16;
    DoExtractStage(0, "Finished", 16, 16);
    DoProgressUpdate(16, 16);
}

// ---------------------------------------------------------------------------
// Shared lookups

void TMSSQLDBExtract::ReadCommentText(TDbObj* Obj)
{
    if (!Obj)
        return;
    auto q = NewQuery();
    TQVRSQLText& sql = q->GetSQL();
    sql.Add("Select c.id, c.colid, c.text");
    sql.Add("from syscomments c");
    auto* field = dynamic_cast<TFldData*>(Obj);
    if (field) {
        sql.Add("where c.id = " + std::to_string(field->Parent ? field->Parent->ObjectId : 0));
        sql.Add("and c.number = " + std::to_string(field->ObjectId));
    } else {
        sql.Add("where c.id = " + std::to_string(Obj->ObjectId));
    }
    sql.Add("order by c.colid");
    q->Open();
    std::string text;
    for (; !q->Eof(); q->Next())
        text += Str(*q, "TEXT");
    q->Close();
    text = Trim(NormalizeLineBreaks(text));
    if (field)
        field->SetBody(text);
    else
        Obj->Definition = text;
}

namespace {

std::string PropertyArg(const std::string& Value) { return Value.empty() ? std::string("null") : NSQLString(Value); }

std::string ExtendedPropertyQuery(const char* Property, const std::string& L0T, const std::string& L0N,
                                  const std::string& L1T, const std::string& L1N, const std::string& L2T,
                                  const std::string& L2N)
{
    return "select value from ::fn_listextendedproperty(" + SQLString(Property) + ", " + PropertyArg(L0T) + ", " +
           PropertyArg(L0N) + ", " + PropertyArg(L1T) + ", " + PropertyArg(L1N) + ", " + PropertyArg(L2T) + ", " +
           PropertyArg(L2N) + ")";
}

}  // namespace

std::optional<std::string> TMSSQLDBExtract::ReadFirstValue(const std::string& Sql)
{
    auto q = NewQuery();
    q->SetParamCheck(false);
    q->GetSQL().Add(Sql);
    q->Open();
    std::optional<std::string> value;
    if (!q->Eof() && !q->GetFields().empty() && !q->GetFields()[0].IsNull())
        value = q->GetFields()[0].AsString();
    q->Close();
    return value;
}

std::string TMSSQLDBExtract::ReadDescription(const std::string& Level0Type, const std::string& Level0Name,
                                             const std::string& Level1Type, const std::string& Level1Name,
                                             const std::string& Level2Type, const std::string& Level2Name)
{
    return ReadFirstValue(ExtendedPropertyQuery("MS_Description", Level0Type, Level0Name, Level1Type, Level1Name,
                                                Level2Type, Level2Name))
        .value_or(std::string());
}

bool TMSSQLDBExtract::ReadToolsFlag(const std::string& Level0Type, const std::string& Level0Name,
                                    const std::string& Level1Type, const std::string& Level1Name,
                                    const std::string& Level2Type, const std::string& Level2Name)
{
    std::optional<std::string> v = ReadFirstValue(ExtendedPropertyQuery(
        "microsoft_database_tools_support", Level0Type, Level0Name, Level1Type, Level1Name, Level2Type, Level2Name));
    if (!v)
        return false;
    // Read as the query layer reads a Boolean field.
    const std::string t = UpperCase(Trim(*v));
    if (t == "TRUE" || t == "YES")
        return true;
    if (t == "FALSE" || t == "NO" || t.empty())
        return false;
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    return end && *end == '\0' ? d != 0 : false;
}

std::string TMSSQLDBExtract::ToolsFilterClause(const std::string& TableAlias, const std::string& SchemaAlias) const
{
    if (GetCompatibilityLevel() < 90)
        return std::string();
    return "AND (isnull((select value from [fn_listextendedproperty] ('microsoft_database_tools_support', 'SCHEMA', " +
           SchemaAlias + ".name," + " 'TABLE', " + TableAlias + ".name, null, null))" + ", 0) = 0)";
}

void TMSSQLDBExtract::SetTypeFromName(TFldData* Field, const std::string& TypeName, int Length, int Precision,
                                      int Scale, bool Nullable)
{
    if (!Field)
        return;
    static const struct {
        const char* Name;
        std::uint8_t Code;
    } kTypes[] = {
        {"bigint", tc::BigInt},       {"binary", tc::Binary},
        {"bit", tc::Bit},             {"char", tc::Char},
        {"datetime", tc::DateTime},   {"datetime2", tc::DateTime2},
        {"datetimeoffset", tc::DateTimeOffset},
        {"decimal", tc::Decimal},     {"float", tc::Float},
        {"image", tc::Image},         {"int", tc::Integer},
        {"money", tc::Money},         {"nchar", tc::NChar},
        {"ntext", tc::NText},         {"numeric", tc::Numeric},
        {"nvarchar", tc::NVarChar},   {"real", tc::Real},
        {"smalldatetime", tc::SmallDateTime},
        {"smallint", tc::SmallInt},   {"smallmoney", tc::SmallMoney},
        {"sql_variant", tc::SqlVariant},
        {"sysname", tc::SysName},     {"text", tc::Text},
        {"timestamp", tc::Timestamp}, {"tinyint", tc::TinyInt},
        {"uniqueidentifier", tc::UniqueIdentifier},
        {"varbinary", tc::VarBinary}, {"varchar", tc::VarChar},
        {"xml", tc::Xml},             {"time", tc::Time},
        {"date", tc::Date},
    };
    bool found = false;
    for (const auto& t : kTypes)
        if (TypeName == t.Name) {
            Field->TypeCode = t.Code;
            found = true;
            break;
        }
    if (!found) {
        TObjs* objs = GetObjs();
        if (objs && objs->FindDomain(KeyPart(TypeName))) {
            Field->TypeCode = tc::UserType;
            Field->UserTypeName = TypeName;
        }
    }
    switch (Field->TypeCode) {
    case tc::VarChar:
    case tc::Char:
    case tc::Binary:
    case tc::VarBinary: Field->Length = Length; break;
    case tc::NChar:
    case tc::NVarChar: Field->Length = Length == -1 ? -1 : Length / 2; break;
    case tc::Time:
    case tc::DateTime2:
    case tc::DateTimeOffset: Field->Precision = Scale; break;
    case tc::Float:
    case tc::Numeric:
    case tc::Decimal:
        Field->Precision = Precision;
        Field->Scale = Scale;
        break;
    default: break;
    }
    Field->Nullable = Nullable;
}

// ---------------------------------------------------------------------------
// Database header

void TMSSQLDBExtract::ExtractDatabaseHeader()
{
    TObjs* objs = GetObjs();
    TConnectionOptions& co = *QVRConnection->ConnectionOptions;
    TQVRQuery& q = *Query;
    std::string D = co.DatabaseName;
    if (D.empty()) {
        // A connection string that names the database (or the login's
        // default database) leaves the option empty: the session's own
        // database is the one read.
        q.GetSQL().Clear();
        q.GetSQL().Add("select db_name() as DBNAME");
        q.Open();
        if (!q.Eof())
            D = Str(q, "DBNAME");
        q.Close();
        q.GetSQL().Clear();
    }
    objs->ConnectionOptions.DatabaseName = D;
    objs->ConnectionOptions.HostName = co.HostName;
    objs->ConnectionOptions.Port = co.Port;
    objs->ConnectionOptions.UserName = co.UserName;
    objs->ConnectionOptions.Password = co.Password;
    TMSSQLServerOptions& so = objs->MSSQLServerOptions;
    TMSSQLDatabaseOptions& dbo = so.DatabaseOptions;

    q.GetSQL().Clear();
    q.GetSQL().Add("select DEFAULT_CHARACTER_SET_NAME");
    q.GetSQL().Add("from INFORMATION_SCHEMA.SCHEMATA");
    q.GetSQL().Add("where CATALOG_NAME = " + NSQLString(D));
    q.Open();
    if (q.Eof() || q.FieldByName("DEFAULT_CHARACTER_SET_NAME").IsNull())
        so.DBCharSet.clear();
    else
        so.DBCharSet = UpperCase(Str(q, "DEFAULT_CHARACTER_SET_NAME"));
    q.Close();
    q.GetSQL().Clear();

    const std::string db = NSQLString(D);
    std::string text = "SELECT\r\nCast(DATABASEPROPERTYEX(" + db + ", " + SQLString("Collation") +
                       ") as nvarchar(128)) Collation," + "\r\n";
    static const char* const kFlags[][2] = {
        {"IsAnsiNullDefault", ") as Integer) AnsiNullDefault,"},
        {"IsAnsiNullsEnabled", ") as Integer) AnsiNullsEnabled,"},
        {"IsQuotedIdentifiersEnabled", ") as Integer) QuotedIdentifiersEnabled,"},
        {"IsRecursiveTriggersEnabled", ") as Integer) RecursiveTriggersEnabled,"},
    };
    for (const auto& f : kFlags)
        text += "Cast(DATABASEPROPERTYEX(" + db + ", " + SQLString(f[0]) + f[1] + "\r\n";
    text += "Cast(DATABASEPROPERTYEX(" + db + ", " + SQLString("Version") + ") as Integer) Version";
    q.GetSQL().Add(text);
    q.Open();
    if (!q.Eof()) {
        if (q.FieldByName("COLLATION").IsNull())
            so.Collation.clear();
        else
            so.Collation = UpperCase(Str(q, "COLLATION"));
        dbo.Collation = so.Collation;
        dbo.AnsiNullDefault = Int(q, "ANSINULLDEFAULT") != 0;
        dbo.AnsiNullsEnabled = Int(q, "ANSINULLSENABLED") != 0;
        dbo.QuotedIdentifiersEnabled = Int(q, "QUOTEDIDENTIFIERSENABLED") != 0;
        dbo.RecursiveTriggersEnabled = Int(q, "RECURSIVETRIGGERSENABLED") != 0;
        dbo.DatabaseVersion = static_cast<int>(Int(q, "VERSION"));
    }
    q.Close();
    q.GetSQL().Clear();

    q.GetSQL().Add("select cmptlevel from master.dbo.sysdatabases where name = :NAME");
    q.ParamByName("NAME").SetAsString(objs->ConnectionOptions.DatabaseName);
    q.Open();
    dbo.CompatibilityLevel = 0;
    if (!q.Eof() && !q.GetFields().empty())
        dbo.CompatibilityLevel = static_cast<int>(q.GetFields()[0].AsInteger());
    q.Close();
    q.GetSQL().Clear();

    std::string product;
    q.GetSQL().SetText("master.dbo.xp_msver " + SQLString("ProductName"));
    q.Open();
    if (!q.Eof())
        product = Str(q, "CHARACTER_VALUE");
    q.Close();
    q.GetSQL().Clear();

    q.GetSQL().SetText("Select ServerProperty('Edition') Edition, ServerProperty('ProductLevel') ProductLevel, "
                       "ServerProperty('ProductVersion') ProductVersion");
    q.Open();
    if (!q.Eof()) {
        product += " [" + Str(q, "EDITION") + "] v." + Str(q, "PRODUCTVERSION");
        std::string level = Str(q, "PRODUCTLEVEL");
        if (!level.empty())
            product += " (" + level + ")";
    }
    q.Close();
    q.GetSQL().Clear();
    DoLogNextLine(product + ", " + "CompatibilityLevel = " + std::to_string(dbo.CompatibilityLevel));
}

// ---------------------------------------------------------------------------
// Schemas, rules, defaults, types

void TMSSQLDBExtract::ExtractSchemas()
{
    if (UsesSysObjects() || GetCompatibilityLevel() < 90)
        return;
    static const TQueryLine kSql[] = {
        {"select s.name, s.schema_id, s.principal_id,"},
        {"(select value from [fn_listextendedproperty] ('MS_Description', 'SCHEMA', s.name,"},
        {" null, null, null, null)) as description,"},
        {"p.name pname"},
        {"from sys.schemas s"},
        {"left join sys.database_principals p on p.principal_id = s.principal_id"},
    };
    ForEachRow(*Query, {.CatalogViews = kSql}, [&](TQVRQuery& q) {
        auto s = std::make_unique<TSchData>(GetObjs());
        s->SetName(Str(q, "NAME"));
        s->ObjectId = Int(q, "SCHEMA_ID");
        s->Owner = Str(q, "PNAME");
        s->SetDescription(Str(q, "DESCRIPTION"));
        const std::string lower = LowerCase(Str(q, "NAME"));
        if (Int(q, "PRINCIPAL_ID") >= 16384 || lower == "dbo" || lower == "guest" || lower == "information_schema" ||
            lower == "sys")
            s->SystemName = s->Name;
        AddExtractedObject(std::move(s));
    });
}

void TMSSQLDBExtract::ExtractExtendedProperties()
{
    if (!UsesLevel90())
        return;
    // The levels sp_addextendedproperty names each property by: level 0
    // SCHEMA (or TRIGGER for a database trigger, FILEGROUP, USER for a role
    // or user), level 1 the
    // object (a constraint or trigger: its table), level 2 the column,
    // parameter, index, constraint or trigger.
    static const TQueryLine kSql[] = {
        {"select ep.class, ep.name, ep.value,"},
        {"case when tr.object_id is not null then 'TRIGGER' when ep.class = 20 then 'FILEGROUP'"},
        {" when ep.class = 4 then 'USER' when ep.class <> 0 then 'SCHEMA' end as l0type,"},
        {"case when tr.object_id is not null then tr.name when ep.class = 20 then ds.name when ep.class = 4 then dp.name"},
        {" when ep.class = 3 then schema_name(ep.major_id) when ep.class = 6 then schema_name(t.schema_id)"},
        {" when ep.class = 10 then schema_name(x.schema_id) else schema_name(coalesce(po.schema_id, o.schema_id))"},
        {" end as l0name,"},
        {"case when tr.object_id is not null then null when ep.class = 6 then 'TYPE'"},
        {" when ep.class = 10 then 'XML SCHEMA COLLECTION' when ep.class in (1, 2, 7) then"},
        {" case coalesce(po.type, o.type) when 'U' then 'TABLE' when 'V' then 'VIEW' when 'P' then 'PROCEDURE'"},
        {" when 'PC' then 'PROCEDURE' when 'X' then 'PROCEDURE' when 'FN' then 'FUNCTION' when 'IF' then 'FUNCTION'"},
        {" when 'TF' then 'FUNCTION' when 'FS' then 'FUNCTION' when 'FT' then 'FUNCTION' when 'AF' then 'AGGREGATE'"},
        {" when 'SO' then 'SEQUENCE' when 'R' then 'RULE' when 'D' then 'DEFAULT' when 'SN' then 'SYNONYM' end"},
        {" end as l1type,"},
        {"case when tr.object_id is not null then null when ep.class = 6 then t.name when ep.class = 10 then x.name"},
        {" when ep.class in (1, 2, 7) then coalesce(po.name, o.name) end as l1name,"},
        {"case when ep.class = 1 and po.object_id is not null then"},
        {" case when o.type = 'TR' then 'TRIGGER' else 'CONSTRAINT' end"},
        {" when ep.class = 1 and ep.minor_id > 0 then 'COLUMN' when ep.class = 2 then 'PARAMETER'"},
        {" when ep.class = 7 then 'INDEX' end as l2type,"},
        {"case when ep.class = 1 and po.object_id is not null then o.name"},
        {" when ep.class = 1 and ep.minor_id > 0 then col_name(ep.major_id, ep.minor_id)"},
        {" when ep.class = 2 then pa.name when ep.class = 7 then i.name end as l2name"},
        {"from sys.extended_properties ep"},
        {"left join sys.objects o on ep.class in (1, 2, 7) and o.object_id = ep.major_id"},
        {"left join sys.objects po on po.object_id = o.parent_object_id"},
        {"left join sys.triggers tr on ep.class = 1 and tr.object_id = ep.major_id and tr.parent_class = 0"},
        {"left join sys.parameters pa on ep.class = 2 and pa.object_id = ep.major_id and pa.parameter_id = ep.minor_id"},
        {"left join sys.indexes i on ep.class = 7 and i.object_id = ep.major_id and i.index_id = ep.minor_id"},
        {"left join sys.types t on ep.class = 6 and t.user_type_id = ep.major_id"},
        {"left join sys.xml_schema_collections x on ep.class = 10 and x.xml_collection_id = ep.major_id"},
        {"left join sys.data_spaces ds on ep.class = 20 and ds.data_space_id = ep.major_id and ds.type = 'FG'"},
        {"left join sys.database_principals dp on ep.class = 4 and dp.principal_id = ep.major_id"},
        {"where ep.class in (0, 1, 2, 3, 4, 6, 7, 10, 20) and ep.name <> 'microsoft_database_tools_support'"},
        {"order by ep.class, ep.major_id, ep.minor_id, ep.name"},
    };
    TObjs* objs = GetObjs();
    const bool cs = CaseSensitive();
    auto stored = [cs](const std::string& Text) { return cs ? Text : UpperCase(Text); };
    ForEachRow(*Query, {.CatalogViews = kSql}, [&](TQVRQuery& q) {
        const std::string name = Str(q, "NAME"), value = Str(q, "VALUE");
        TDbObj::TDescriptionLevels L;
        L.Type0 = Str(q, "L0TYPE");
        L.Name0 = stored(Str(q, "L0NAME"));
        L.Type1 = Str(q, "L1TYPE");
        L.Name1 = stored(Str(q, "L1NAME"));
        L.Type2 = Str(q, "L2TYPE");
        L.Name2 = stored(Str(q, "L2NAME"));
        if (Int(q, "CLASS") == 0) {
            objs->LevelProperties[{std::string(), std::string()}][name] = Trim(NormalizeLineBreaks(value));
            return;
        }
        if (L.Name0.empty())
            return;  // a property of something this reader does not name (a system object, ...)
        if (L.Type0 == "FILEGROUP") {
            objs->LevelProperties[{L.Type0, L.Name0}][name] = Trim(NormalizeLineBreaks(value));
            return;
        }
        bool known = true;
        if (TDbObj* target = objs->FindByPropertyLevels(L, known))
            target->SetProperty(name, value);
    });
}

void TMSSQLDBExtract::ReadBoundObjectRow(TDbObj& Obj, TQVRQuery& Q)
{
    Obj.ObjectId = Int(Q, "ID");
    Obj.SetName(Str(Q, "NAME"));
    Obj.SetSchema(Str(Q, "SCH_NAME"));
    ApplyFlags(Obj, Q);
    ReadCommentText(&Obj);
}

void TMSSQLDBExtract::ExtractRules()
{
    DoLogNextLine("Extracting rules...");
    static const TQueryLine kSql[] = {
        {"select o.id, o.name, u.name as sch_name,"},
        {"objectproperty(o.id, 'ExecIsQuotedIdentOn') QI,"},
        {"objectproperty(o.id, 'ExecIsAnsiNullsOn') AN"},
        {"from dbo.sysobjects o"},
        {"left join dbo.sysusers u on u.uid = o.uid"},
        {"where o.xtype = 'R'"},
        {"order by o.name"},
    };
    ForEachRow(*Query, {.CatalogViews = kSql}, [&](TQVRQuery& q) {
        auto r = std::make_unique<TRulData>(GetObjs());
        ReadBoundObjectRow(*r, q);
        AddExtractedObject(std::move(r));
    });
}

void TMSSQLDBExtract::ExtractBindings()
{
    DoLogNextLine("Extracting bound rules and defaults...");
    // One row per bound column (col_name set) or alias type (col_name null);
    // a bound default is a default object of no parent, unlike a default
    // constraint.
    static const TQueryLine kSql[] = {
        {"select s.name as sch_name, o.name as obj_name, c.name as col_name,"},
        {"rs.name as rule_sch, r.name as rule_name, ds.name as def_sch, d.name as def_name"},
        {"from sys.columns c"},
        {"join sys.objects o on o.object_id = c.object_id and o.type = 'U'"},
        {"join sys.schemas s on s.schema_id = o.schema_id"},
        {"left join sys.objects r on r.object_id = c.rule_object_id and r.type = 'R'"},
        {"left join sys.schemas rs on rs.schema_id = r.schema_id"},
        {"left join sys.objects d on d.object_id = c.default_object_id and d.type = 'D' and d.parent_object_id = 0"},
        {"left join sys.schemas ds on ds.schema_id = d.schema_id"},
        {"where r.object_id is not null or d.object_id is not null"},
        {"union all"},
        {"select s.name, t.name, null, rs.name, r.name, ds.name, d.name"},
        {"from sys.types t"},
        {"join sys.schemas s on s.schema_id = t.schema_id"},
        {"left join sys.objects r on r.object_id = t.rule_object_id and r.type = 'R'"},
        {"left join sys.schemas rs on rs.schema_id = r.schema_id"},
        {"left join sys.objects d on d.object_id = t.default_object_id and d.type = 'D'"},
        {"left join sys.schemas ds on ds.schema_id = d.schema_id"},
        {"where t.is_user_defined = 1 and (r.object_id is not null or d.object_id is not null)"},
    };
    static const TQueryLine kSql2000[] = {
        {"select u.name as sch_name, o.name as obj_name, c.name as col_name,"},
        {"ru.name as rule_sch, r.name as rule_name, du.name as def_sch, d.name as def_name"},
        {"from dbo.syscolumns c"},
        {"join dbo.sysobjects o on o.id = c.id and o.xtype = 'U'"},
        {"left join dbo.sysusers u on u.uid = o.uid"},
        {"left join dbo.sysobjects r on r.id = c.domain and r.xtype = 'R'"},
        {"left join dbo.sysusers ru on ru.uid = r.uid"},
        {"left join dbo.sysobjects d on d.id = c.cdefault and d.xtype = 'D' and d.parent_obj = 0"},
        {"left join dbo.sysusers du on du.uid = d.uid"},
        {"where r.id is not null or d.id is not null"},
        {"union all"},
        {"select u.name, t.name, null, ru.name, r.name, du.name, d.name"},
        {"from dbo.systypes t"},
        {"left join dbo.sysusers u on u.uid = t.uid"},
        {"left join dbo.sysobjects r on r.id = t.domain and r.xtype = 'R'"},
        {"left join dbo.sysusers ru on ru.uid = r.uid"},
        {"left join dbo.sysobjects d on d.id = t.tdefault and d.xtype = 'D'"},
        {"left join dbo.sysusers du on du.uid = d.uid"},
        {"where t.xtype <> t.xusertype and (r.id is not null or d.id is not null)"},
    };
    TObjs* objs = GetObjs();
    const TRulData probe(objs);  // names stored as SetName stores them
    auto StoredCase = [&](const std::string& Text) { return probe.StoredName(Text); };
    ForEachRow(*Query, {.CatalogViews = kSql, .SysObjects = kSql2000}, [&](TQVRQuery& q) {
        auto key = [&](TObjList& List, const char* Schema, const char* Name) -> std::string {
            const std::string name = Str(q, Name);
            if (name.empty())
                return std::string();
            TDbObj* o = List.Find(QualifyName(StoredCase(Str(q, Schema)), StoredCase(name)));
            return o ? o->GetKey() : std::string();
        };
        const std::string rule = key(objs->RulList, "RULE_SCH", "RULE_NAME");
        const std::string def = key(objs->DefList, "DEF_SCH", "DEF_NAME");
        const std::string owner = QualifyName(StoredCase(Str(q, "SCH_NAME")), StoredCase(Str(q, "OBJ_NAME")));
        const std::string column = Str(q, "COL_NAME");
        if (column.empty()) {
            if (TDmnData* d = objs->FindDomain(owner); d && d->BaseColumn) {
                d->BaseColumn->RuleName = rule;
                d->BaseColumn->BoundDefault = def;
            }
            return;
        }
        TFldData* f = objs->FindField(owner, StoredCase(column));
        if (!f)
            return;
        // A column takes its type's bindings when it is created: those are
        // the type's, not the column's own.
        const TDmnData* type = f->GetUserType();
        const TFldData* inherited = type ? type->BaseColumn.get() : nullptr;
        if (!(inherited && SameText(inherited->RuleName, rule)))
            f->RuleName = rule;
        if (!(inherited && SameText(inherited->BoundDefault, def)))
            f->BoundDefault = def;
    });
}

void TMSSQLDBExtract::ExtractLedger()
{
    if (UsesSysObjects() || GetServerVersion() < st_MSSQL2022)
        return;
    DoLogNextLine("Extracting ledger tables...");
    static const TQueryLine kSql[] = {
        {"select t.object_id id, t.ledger_type, cast(t.is_dropped_ledger_table as integer) is_dropped,", lcSince2022},
        {"vs.name view_schema, v.name view_name, hs.name history_schema, ht.name history_name", lcSince2022},
        {"from sys.tables t", lcSince2022},
        {"left join sys.views v on v.object_id = t.ledger_view_id", lcSince2022},
        {"left join sys.schemas vs on vs.schema_id = v.schema_id", lcSince2022},
        {"left join sys.objects ht on ht.object_id = t.history_table_id", lcSince2022},
        {"left join sys.schemas hs on hs.schema_id = ht.schema_id", lcSince2022},
        {"where t.ledger_type <> 0", lcSince2022},
    };
    TObjs* objs = GetObjs();
    std::unordered_map<long long, TTblData*> byId;
    for (TDbObj* o : objs->TblList)
        byId[o->ObjectId] = static_cast<TTblData*>(o);
    std::vector<TDbObj*> leave;
    ForEachRow(*Query, {.CatalogViews = kSql}, [&](TQVRQuery& q) {
        auto it = byId.find(Int(q, "ID"));
        if (it == byId.end())
            return;
        TTblData& t = *it->second;
        const std::string viewName = Str(q, "VIEW_NAME");
        TViwData* view = viewName.empty()
                             ? nullptr
                             : objs->FindView(QualifyName(t.StoredName(Str(q, "VIEW_SCHEMA")), t.StoredName(viewName)));
        if (view)
            leave.push_back(view);
        if (Int(q, "IS_DROPPED") != 0) {
            leave.push_back(&t);
            return;
        }
        switch (Int(q, "LEDGER_TYPE")) {
        case 1:  // the history table of an updatable ledger table
            t.IsHistoryTable = true;
            break;
        case 2:
        case 3:
            t.Ledger = true;
            t.AppendOnly = Int(q, "LEDGER_TYPE") == 3;
            t.LedgerViewSchema = t.StoredName(Str(q, "VIEW_SCHEMA"));
            t.LedgerView = t.StoredName(viewName);
            if (!t.AppendOnly && !Str(q, "HISTORY_NAME").empty()) {
                t.SystemVersioning = true;
                t.HistorySchema = t.StoredName(Str(q, "HISTORY_SCHEMA"));
                t.HistoryTable = t.StoredName(Str(q, "HISTORY_NAME"));
            }
            break;
        default: break;
        }
    });
    for (TDbObj* o : leave)
        objs->RemoveObject(o);
}

void TMSSQLDBExtract::ExtractDefaults()
{
    DoLogNextLine("Extracting defaults...");
    static const TQueryLine kSql[] = {
        {"select o.id, o.name, u.name as sch_name,"},
        {"objectproperty(o.id, 'ExecIsQuotedIdentOn') QI,"},
        {"objectproperty(o.id, 'ExecIsAnsiNullsOn') AN"},
        {"from dbo.sysobjects o"},
        {"left join dbo.sysusers u on u.uid = o.uid"},
        {"where (o.xtype = 'D')"},
        {"and o.id not in (select c.constid from sysconstraints c)"},
        {"order by o.name"},
    };
    ForEachRow(*Query, {.CatalogViews = kSql}, [&](TQVRQuery& q) {
        auto d = std::make_unique<TDefData>(GetObjs());
        ReadBoundObjectRow(*d, q);
        d->SetBody(d->Definition);
        AddExtractedObject(std::move(d));
    });
}

void TMSSQLDBExtract::ExtractTypes()
{
    TObjs* objs = GetObjs();
    if (UsesSysObjects()) {
        DoLogNextLine("Extracting user datatypes...");
        static const TQueryLine kSql[] = {
            {"select u.name, u.xtype, u.xusertype, t.xtype type_xtype, t.name type_name,"},
            {"u.length, u.prec, u.scale, u.allownulls nullable, s.name as sch_name"},
            {"from dbo.systypes u"},
            {"left join dbo.systypes t on t.xtype = u.xtype and t.xtype=t.xusertype"},
            {"left join dbo.sysusers s on s.uid = u.uid"},
            {"where u.xtype <> u.xusertype and u.name <> 'sysname'"},
            {"order by u.name"},
        };
        ForEachRow(*Query, {.CatalogViews = kSql}, [&](TQVRQuery& q) {
            auto t = std::make_unique<TDmnData>(objs);
            t->SetName(Str(q, "NAME"));
            t->SetSchema(Str(q, "SCH_NAME"));
            const std::string base = Str(q, "TYPE_NAME");
            SetTypeFromName(t->BaseColumn.get(), base, Int32(q, "LENGTH"), Int32(q, "PREC"), Int32(q, "SCALE"),
                            Int(q, "NULLABLE") != 0);
            TFldData& c = *t->BaseColumn;
            t->BaseTypeText = UpperCase(base);
            if (c.Length != 0)
                t->BaseTypeText += "(" + std::to_string(c.Length) + ")";
            if ((c.TypeCode == tc::Numeric || c.TypeCode == tc::Decimal) && c.Precision != 0)
                t->BaseTypeText += "(" + std::to_string(c.Precision) + "," + std::to_string(c.Scale) + ")";
            AddExtractedObject(std::move(t));
        });
        return;
    }

    DoLogNextLine("Extracting types...");
    static const TQueryLine kTypes[] = {
        {"select t.user_type_id, t.name, s.name as sch_name,"},
        {"cast(t.is_nullable as integer) is_nullable,"},
        {"st.name as sys_name, t.max_length, t.precision, t.scale,"},
        {"(select value from [fn_listextendedproperty] ('MS_Description', 'SCHEMA', s.name,", lcLevel90},
        {" 'TYPE', t.name, null, null)) as description,", lcLevel90},
        {"t.collation_name"},
        {"from sys.types t"},
        {"left join sys.types st on st.system_type_id = t.system_type_id"},
        {"and st.user_type_id = t.system_type_id"},
        {"left join sys.schemas s on s.schema_id = t.schema_id"},
        {"where t.is_user_defined = 1"},
        {"and t.is_assembly_type = 0"},
        {"and t.is_table_type = 0", lcSince2008},
    };
    ForEachRow(*Query, {.CatalogViews = kTypes}, [&](TQVRQuery& q) {
        auto t = std::make_unique<TDmnData>(objs);
        t->ObjectId = Int(q, "USER_TYPE_ID");
        t->SetName(Str(q, "NAME"));
        t->SetSchema(Str(q, "SCH_NAME"));
        t->CreateTypeForm = true;
        SetTypeFromName(t->BaseColumn.get(), Str(q, "SYS_NAME"), Int32(q, "MAX_LENGTH"), Int32(q, "PRECISION"),
                        Int32(q, "SCALE"), Int(q, "IS_NULLABLE") != 0);
        // Collation names are compared as the script reader stores them: upper case.
        std::string coll = UpperCase(Str(q, "COLLATION_NAME"));
        if (SameText(coll, objs->MSSQLServerOptions.Collation))
            coll.clear();
        t->BaseColumn->Collation = coll;
        if (UsesLevel90())
            t->SetDescription(Str(q, "DESCRIPTION"));
        else
            t->SetDescription(ReadDescription("SCHEMA", Str(q, "SCH_NAME"), "TYPE", Str(q, "NAME"), "", ""));
        AddExtractedObject(std::move(t));
    });

    DoLogNextLine("Extracting xml schema collections...");
    static const TQueryLine kXml[] = {
        {"select c.xml_collection_id as id, c.name, s.name as sch_name,"},
        {"(select value from [fn_listextendedproperty] ('MS_Description', 'SCHEMA', s.name,", lcLevel90},
        {" 'XML SCHEMA COLLECTION', c.name, null, null)) as description,", lcLevel90},
        {"(select xml_schema_namespace(s.name,c.name)) as xml_expr"},
        {"from sys.xml_schema_collections c"},
        {"left join sys.schemas s on s.schema_id = c.schema_id"},
        {"where (not (c.name = 'sys' and s.name = 'sys'))"},
    };
    ForEachRow(*Query, {.CatalogViews = kXml}, [&](TQVRQuery& q) {
        auto x = std::make_unique<TDmnData>(objs);
        x->ObjectId = Int(q, "ID");
        x->SetName(Str(q, "NAME"));
        x->SetSchema(Str(q, "SCH_NAME"));
        x->BaseTypeText = "XML SCHEMA COLLECTION";
        if (UsesLevel90())
            x->SetDescription(Str(q, "DESCRIPTION"));
        else
            x->SetDescription(
                ReadDescription("SCHEMA", Str(q, "SCH_NAME"), "XML SCHEMA COLLECTION", Str(q, "NAME"), "", ""));
        x->SetBody(ReplaceAll(Str(q, "XML_EXPR"), "/>", " />"));
        AddExtractedObject(std::move(x));
    }, true);
    ExtractClrTypes();
    ExtractTableTypes();
}

void TMSSQLDBExtract::ExtractClrTypes()
{
    DoLogNextLine("Extracting CLR types...");
    TObjs* objs = GetObjs();
    static const TQueryLine kSql[] = {
        {"select t.user_type_id, t.name, s.name as sch_name, a.name as assembly_name,"},
        {"(select value from [fn_listextendedproperty] ('MS_Description', 'SCHEMA', s.name,", lcLevel90},
        {" 'TYPE', t.name, null, null)) as description,", lcLevel90},
        {"t.assembly_class"},
        {"from sys.assembly_types t"},
        {"join sys.assemblies a on a.assembly_id = t.assembly_id"},
        {"left join sys.schemas s on s.schema_id = t.schema_id"},
        {"where t.is_user_defined = 1"},
        {"order by s.name, t.name"},
    };
    ForEachRow(*Query, {.CatalogViews = kSql}, [&](TQVRQuery& q) {
        auto t = std::make_unique<TDmnData>(objs);
        t->ObjectId = Int(q, "USER_TYPE_ID");
        t->SetName(Str(q, "NAME"));
        t->SetSchema(Str(q, "SCH_NAME"));
        t->AssemblyName = t->StoredName(Str(q, "ASSEMBLY_NAME"));
        t->AssemblyClass = Str(q, "ASSEMBLY_CLASS");
        if (UsesLevel90())
            t->SetDescription(Str(q, "DESCRIPTION"));
        else
            t->SetDescription(ReadDescription("SCHEMA", Str(q, "SCH_NAME"), "TYPE", Str(q, "NAME"), "", ""));
        AddExtractedObject(std::move(t));
    });
}

bool TMSSQLDBExtract::IsTableTypeTable(const std::string& Schema, const std::string& Name) const
{
    (void)Schema;  // the server's names of these tables are unique in the database
    return !TableTypeTables.empty() && TableTypeTables.count(UpperCase(Name)) != 0;
}

void TMSSQLDBExtract::ExtractTableTypes()
{
    TableTypeTables.clear();
    if (UsesSysObjects() || GetServerVersion() < st_MSSQL2008)
        return;
    DoLogNextLine("Extracting table types...");
    TObjs* objs = GetObjs();
    static const TQueryLine kTypes[] = {
        {"select tt.user_type_id, tt.name, s.name as sch_name, tt.type_table_object_id as table_id,"},
        {"o.name as table_name,"},
        {"(select value from [fn_listextendedproperty] ('MS_Description', 'SCHEMA', s.name,", lcLevel90},
        {" 'TYPE', tt.name, null, null)) as description,", lcLevel90},
        {"tt.is_memory_optimized,", lcSince2014},
        {"tt.schema_id"},
        {"from sys.table_types tt"},
        {"left join sys.schemas s on s.schema_id = tt.schema_id"},
        {"left join sys.objects o on o.object_id = tt.type_table_object_id"},
        {"where tt.is_user_defined = 1"},
        {"order by s.name, tt.name"},
    };
    struct TRead {
        std::unique_ptr<TDmnData> Type;
        std::string RawSchema, RawName;
    };
    std::vector<TRead> types;
    std::unordered_map<std::int64_t, TDmnData*> byTable;
    ForEachRow(*Query, {.CatalogViews = kTypes}, [&](TQVRQuery& q) {
        TRead r{std::make_unique<TDmnData>(objs), Str(q, "SCH_NAME"), Str(q, "NAME")};
        TDmnData& t = *r.Type;
        t.ObjectId = Int(q, "USER_TYPE_ID");
        t.SetName(r.RawName);
        t.SetSchema(r.RawSchema);
        TTblData* tbl = t.MakeTableType();
        tbl->ObjectId = Int(q, "TABLE_ID");
        if (GetServerVersion() >= st_MSSQL2014)
            t.MemoryOptimized = Bool(q, "IS_MEMORY_OPTIMIZED");
        if (UsesLevel90())
            t.SetDescription(Str(q, "DESCRIPTION"));
        else
            t.SetDescription(ReadDescription("SCHEMA", r.RawSchema, "TYPE", r.RawName, "", ""));
        TableTypeTables.insert(UpperCase(Str(q, "TABLE_NAME")));
        byTable[tbl->ObjectId] = &t;
        types.push_back(std::move(r));
    });
    if (types.empty())
        return;
    auto typeOf = [&](const TQVRQuery& q) -> TDmnData* {
        auto it = byTable.find(Int(q, "TABLE_ID"));
        return it == byTable.end() ? nullptr : it->second;
    };

    // Columns: the query of the tables, by the id of the type's table.
    auto cols = NewQuery();
    SetColumnsQuery(*cols);
    for (TRead& r : types) {
        TTblData& tbl = *r.Type->TableType;
        cols->ParamByName("ID").SetAsInteger(tbl.ObjectId);
        if (UsesLevel90()) {
            cols->ParamByName("SNAME").SetAsString(r.RawSchema);
            cols->ParamByName("TNAME").SetAsString(r.RawName);
        }
        cols->Open();
        for (; !cols->Eof(); cols->Next())
            tbl.AddField(ReadColumnRow(*cols, tbl, false, r.RawSchema, r.RawName));
        cols->Close();
    }

    // Keys and indexes, one row per key column.
    static const TQueryLine kKeys[] = {
        {"select i.object_id as table_id, i.index_id, i.name, i.is_primary_key, i.is_unique_constraint,"},
        {"h.bucket_count,", lcSince2014},
        {"i.is_unique, i.type, i.ignore_dup_key, c.name as column_name, ic.is_descending_key"},
        {"from sys.table_types tt"},
        {"join sys.indexes i on i.object_id = tt.type_table_object_id"},
        {"join sys.index_columns ic on ic.object_id = i.object_id and ic.index_id = i.index_id"},
        {"join sys.columns c on c.object_id = ic.object_id and c.column_id = ic.column_id"},
        {"left join sys.hash_indexes h on h.object_id = i.object_id and h.index_id = i.index_id", lcSince2014},
        {"where i.type > 0 and ic.key_ordinal > 0"},
        {"order by i.object_id, i.index_id, ic.key_ordinal"},
    };
    std::int64_t lastTable = -1, lastIndex = -1;
    TCtrData* key = nullptr;
    TIdxData* index = nullptr;
    ForEachRow(*Query, {.CatalogViews = kKeys}, [&](TQVRQuery& q) {
        TDmnData* d = typeOf(q);
        if (!d)
            return;
        if (Int(q, "TABLE_ID") != lastTable || Int(q, "INDEX_ID") != lastIndex) {
            lastTable = Int(q, "TABLE_ID");
            lastIndex = Int(q, "INDEX_ID");
            key = nullptr;
            index = nullptr;
            // Type 1 is the clustered index; 2 (and 7, a hash index) are not.
            const bool clustered = Int(q, "TYPE") == 1;
            const bool hash = Int(q, "TYPE") == 7 && GetServerVersion() >= st_MSSQL2014;
            const std::int64_t buckets = hash ? Int(q, "BUCKET_COUNT") : 0;
            if (Bool(q, "IS_PRIMARY_KEY") || Bool(q, "IS_UNIQUE_CONSTRAINT")) {
                auto k = std::make_unique<TCtrData>(objs);
                k->SetConstraintType(Bool(q, "IS_PRIMARY_KEY") ? ctPrimaryKey : ctUnique);
                k->Clustered = clustered;
                k->Hash = hash;
                k->BucketCount = buckets;
                k->IndexOptions.Mutable().IgnoreDupKey = Bool(q, "IGNORE_DUP_KEY");
                key = k.get();
                d->AddTableConstraint(std::move(k));
            } else {
                auto x = std::make_unique<TIdxData>(objs);
                x->SetName(Str(q, "NAME"));
                x->Unique = Bool(q, "IS_UNIQUE");
                x->Clustered = clustered;
                x->Hash = hash;
                x->BucketCount = buckets;
                index = x.get();
                d->AddTableIndex(std::move(x));
            }
        }
        const std::string column = Str(q, "COLUMN_NAME");
        const bool descending = Bool(q, "IS_DESCENDING_KEY");
        if (key)
            key->AddColumn(column, descending);
        else if (index)
            index->AddColumn(column, descending);
    });

    static const TQueryLine kChecks[] = {
        {"select k.parent_object_id as table_id, k.definition"},
        {"from sys.table_types tt"},
        {"join sys.check_constraints k on k.parent_object_id = tt.type_table_object_id"},
        {"order by k.parent_object_id, k.name"},
    };
    ForEachRow(*Query, {.CatalogViews = kChecks}, [&](TQVRQuery& q) {
        if (TDmnData* d = typeOf(q)) {
            auto k = std::make_unique<TCtrData>(objs);
            k->SetConstraintType(ctCheck);
            k->SetBody(StripDoubleParens(Trim(NormalizeLineBreaks(Str(q, "DEFINITION")))));
            d->AddTableConstraint(std::move(k));
        }
    });

    static const TQueryLine kDefaults[] = {
        {"select d.parent_object_id as table_id, c.name as column_name, d.definition"},
        {"from sys.table_types tt"},
        {"join sys.default_constraints d on d.parent_object_id = tt.type_table_object_id"},
        {"join sys.columns c on c.object_id = d.parent_object_id and c.column_id = d.parent_column_id"},
        {"order by d.parent_object_id, c.column_id"},
    };
    ForEachRow(*Query, {.CatalogViews = kDefaults}, [&](TQVRQuery& q) {
        if (TDmnData* d = typeOf(q)) {
            auto k = std::make_unique<TCtrData>(objs);
            k->SetConstraintType(ctDefault);
            k->AddColumn(Str(q, "COLUMN_NAME"));
            k->SetBody(StripDoubleParens(Trim(NormalizeLineBreaks(Str(q, "DEFINITION")))));
            d->AddTableConstraint(std::move(k));
        }
    });

    for (TRead& r : types) {
        LogObject(r.Type->GetQualifiedName());
        AddExtractedObject(std::move(r.Type));
    }
}

// ---------------------------------------------------------------------------
// Tables and columns

void TMSSQLDBExtract::ReadTableOptions(TTblData& T, const TQVRQuery& Q)
{
    const TMSSQLServerVersionType v = GetServerVersion();
    const TObjs* objs = GetObjs();
    if (!objs->MSSQLServerOptions.MSSQLCompareOptions.IgnoreFileGroup) {
        const std::string data = Str(Q, "DATA_SPACE");
        if (Trim(Str(Q, "DATA_SPACE_TYPE")) == "PS") {
            T.PartitionScheme = T.StoredName(data);
            T.PartitionColumn = T.StoredName(Str(Q, "PARTITION_COLUMN"));
        } else {
            T.FileGroup = T.StoredName(data);
            // As the script reader keeps them: only where they differ from the data.
            const std::string lob = Str(Q, "LOB_SPACE");
            if (!lob.empty() && !SameText(lob, data.empty() ? std::string("PRIMARY") : data))
                T.TextImageOn = T.StoredName(lob);
            const std::string fs = v >= st_MSSQL2008 ? Str(Q, "FILESTREAM_SPACE") : std::string();
            if (!fs.empty() && !SameText(fs, data.empty() ? std::string("PRIMARY") : data))
                T.FileStreamOn = T.StoredName(fs);
        }
    }
    if (v >= st_MSSQL2008) {
        const std::string lock = UpperCase(Str(Q, "LOCK_ESCALATION_DESC"));
        T.LockEscalation = lock == "TABLE" ? std::string() : lock;
        const std::string low = UpperCase(Str(Q, "COMPRESSION_MIN")), high = UpperCase(Str(Q, "COMPRESSION_MAX"));
        if (low == high && low != "NONE") {
            T.DataCompression = low;
        } else if (low != high) {
            // Partitions compressed in different ways: each partition's kind.
            std::map<std::string, std::vector<int>> byKind;
            auto parts = NewQuery();
            TQVRSQLText& sql = parts->GetSQL();
            sql.Add("select p.partition_number, p.data_compression_desc from sys.partitions p");
            sql.Add("where p.object_id = " + std::to_string(T.ObjectId) + " and p.index_id < 2");
            sql.Add("order by p.partition_number");
            parts->Open();
            for (; !parts->Eof(); parts->Next())
                byKind[UpperCase(Str(*parts, "DATA_COMPRESSION_DESC"))].push_back(
                    static_cast<int>(Int(*parts, "PARTITION_NUMBER")));
            parts->Close();
            T.DataCompression = CompressionText(byKind);
        }
    }
    if (v >= st_MSSQL2014) {
        T.MemoryOptimized = Bool(Q, "IS_MEMORY_OPTIMIZED");
        const std::string d = UpperCase(Str(Q, "DURABILITY_DESC"));
        if (T.MemoryOptimized && d != "SCHEMA_AND_DATA")
            T.Durability = d;
    }
    if (v >= st_MSSQL2016) {
        const int temporal = static_cast<int>(Int(Q, "TEMPORAL_TYPE"));
        T.IsHistoryTable = temporal == 1;
        T.PeriodStart = T.StoredName(Str(Q, "PERIOD_START"));
        T.PeriodEnd = T.StoredName(Str(Q, "PERIOD_END"));
        if (temporal == 2) {
            T.SystemVersioning = true;
            T.HistorySchema = T.StoredName(Str(Q, "HISTORY_SCHEMA"));
            T.HistoryTable = T.StoredName(Str(Q, "HISTORY_NAME"));
            if (v >= st_MSSQL2017)
                T.HistoryRetention =
                    RetentionText(Int(Q, "HISTORY_RETENTION_PERIOD"), Str(Q, "HISTORY_RETENTION_PERIOD_UNIT_DESC"));
        }
    }
}

std::unique_ptr<TFldData> TMSSQLDBExtract::ReadColumnRow(const TQVRQuery& c, TTblData& Table, bool HasRowGuid,
                                                        const std::string& RawSchema, const std::string& RawName)
{
    TObjs* objs = GetObjs();
    const bool sysobjects = UsesSysObjects();
    const bool level90 = UsesLevel90();
    const std::string& dbCollation = objs->MSSQLServerOptions.Collation;
    auto f = std::make_unique<TFldData>(objs, &Table);
    f->TableName = Table.Name;
    f->ObjectId = Int(c, "COLID");
    const std::string rawColumn = Str(c, "COLUMN_NAME");
    f->SetName(rawColumn);
    std::string T = Str(c, "TYPE_NAME");
    const std::string ts = Str(c, "TYPE_SCHEMA");
    // sysname and the CLR system types (geography, geometry,
    // hierarchyid) have a user type id of their own, but are
    // built-in types of schema sys, not types of the database.
    const std::uint8_t sysType = BuiltInTypeCode(T);
    const bool systemAlias = (sysType == tc::SysName || sysType == tc::Geography ||
                              sysType == tc::Geometry || sysType == tc::HierarchyId) &&
                             (sysobjects || SameText(ts, "sys"));
    if (systemAlias) {
        f->TypeCode = sysType;
        f->Nullable = Int(c, "NULLABLE") != 0;
    } else if (Int(c, "SYSTEM_TYPE_ID") == Int(c, "USER_TYPE_ID")) {
        SetTypeFromName(f.get(), T, Int32(c, "LENGTH"), Int32(c, "CPREC"), Int32(c, "CSCALE"),
                        Int(c, "NULLABLE") != 0);
    } else {
        f->TypeCode = tc::UserType;
        // Type names follow the name rule, as the script reader stores them.
        f->UserTypeName = f->StoredName(T);
        if (LowerCase(ts) != "sys")
            f->UserTypeSchema = f->StoredName(ts);
        f->Nullable = Int(c, "NULLABLE") != 0;
    }
    // A collation other than the database's belongs to the column's definition.
    std::string coll = UpperCase(Str(c, "COLLATION_NAME"));
    if (!coll.empty() && !SameText(coll, dbCollation) && f->TypeCode != tc::UserType)
        f->Collation = coll;
    if (!sysobjects) {
        f->RowGuidCol = Bool(c, "IS_ROWGUIDCOL");
        if (Int(c, "IS_IDENTITY") != 0) {
            f->Identity = true;
            f->IdentitySeed = Int(c, "SEED");
            f->IdentityIncrement = Int(c, "INCR");
            f->NotForReplication = Bool(c, "IS_NOT_FOR_REPLICATION");
        }
        if (Int(c, "XML_COLLECTION_ID") != 0) {
            std::string s;
            const std::string xs = Str(c, "XML_SCHEMA");
            if (!xs.empty())
                s = f->QuoteName(xs) + ".";
            s += f->QuoteName(Str(c, "XML_COL_NAME"));
            s = (Bool(c, "IS_XML_DOCUMENT") ? "DOCUMENT " : "CONTENT ") + s;
            f->XmlCollection = "(" + s + ")";
        }
        if (Bool(c, "IS_COMPUTED")) {
            f->SetBody(StripDoubleParens(Trim(NormalizeLineBreaks(Str(c, "COMPUTED_EXPR")))));
            f->Persisted = Bool(c, "IS_PERSISTED");
        }
        if (GetServerVersion() >= st_MSSQL2008) {
            f->Sparse = Bool(c, "IS_SPARSE");
            f->ColumnSet = Bool(c, "IS_COLUMN_SET");
            f->FileStream = Bool(c, "IS_FILESTREAM");
        }
        if (GetServerVersion() >= st_MSSQL2016) {
            f->GeneratedAlways = static_cast<std::uint8_t>(Int(c, "GENERATED_ALWAYS_TYPE"));
            f->Hidden = Bool(c, "IS_HIDDEN");
            f->MaskingFunction = CanonicalMaskingFunction(Str(c, "MASKING_FUNCTION"));
            if (!Str(c, "CEK_NAME").empty())
                f->Encryption = EncryptionText(f->StoredName(Str(c, "CEK_NAME")), Str(c, "ENCRYPTION_TYPE_DESC"),
                                               Str(c, "ENCRYPTION_ALGORITHM_NAME"));
        }
        if (level90)
            f->SetDescription(Str(c, "DESCRIPTION"));
        else
            f->SetDescription(ReadDescription("SCHEMA", RawSchema, "TABLE", RawName, "COLUMN", rawColumn));
    } else {
        if (f->TypeCode == tc::UniqueIdentifier && HasRowGuid)
            f->RowGuidCol = true;
        if ((Int(c, "STATUS") & 0x80) != 0) {
            f->Identity = true;
            f->IdentitySeed = Int(c, "SEED");
            f->IdentityIncrement = Int(c, "INCR");
        }
        if (Bool(c, "IS_COMPUTED"))
            ReadCommentText(f.get());
    }
    return f;
}

// The columns of one table (or of the table of a table type) by its object id.
void TMSSQLDBExtract::SetColumnsQuery(TQVRQuery& Q) const
{
    static const TQueryLine kColumns[] = {
        {"select c.column_id as colid, c.name COLUMN_NAME, t.name TYPE_NAME, "},
        {"cast(c.is_nullable as integer) NULLABLE, c.max_length as length,"},
        {"c.collation_name, c.is_rowguidcol, t.system_type_id, t.user_type_id, ts.name type_schema,"},
        {"(select value from [fn_listextendedproperty] ('MS_Description', 'SCHEMA', :SNAME,", lcLevel90},
        {" 'TABLE', :TNAME, 'COLUMN', c.name)) as description,", lcLevel90},
        {"cast(c.is_identity as integer) is_identity, c.is_computed,"},
        {"t.precision as t_prec, t.scale as t_scale, ic.is_not_for_replication,"},
        {"ic.seed_value as SEED, ic.increment_value as INCR,"},
        {"c.precision cprec, c.scale cscale, c.is_xml_document,"},
        {"c.xml_collection_id, x.name as xml_col_name, xs.name xml_schema,"},
        {"c.is_computed, cc.definition as computed_expr, cc.is_persisted,"},
        {"c.is_sparse, c.is_column_set, c.is_filestream,", lcSince2008},
        {"c.generated_always_type, c.is_hidden, mc.masking_function,", lcSince2016},
        {"c.encryption_type_desc, c.encryption_algorithm_name, cek.name cek_name,", lcSince2016},
        {"cc.uses_database_collation"},
        {"from sys.columns c"},
        {"left join sys.types t on t.user_type_id = c.user_type_id"},
        {"left join sys.schemas ts on ts.schema_id = t.schema_id"},
        {"left join sys.identity_columns ic on ic.object_id = c.object_id and ic.column_id = c.column_id"},
        {"left join sys.xml_schema_collections x on x.xml_collection_id = c.xml_collection_id"},
        {"left join sys.schemas xs on xs.schema_id = x.schema_id"},
        {"left join sys.computed_columns cc on cc.object_id = c.object_id and cc.column_id = c.column_id"},
        {"left join sys.masked_columns mc on mc.object_id = c.object_id and mc.column_id = c.column_id", lcSince2016},
        {"left join sys.column_encryption_keys cek on cek.column_encryption_key_id = c.column_encryption_key_id", lcSince2016},
        {"where c.object_id = :ID"},
        {"order by c.column_id"},
    };
    SetQuery(Q, kColumns);
}

void TMSSQLDBExtract::ExtractTables()
{
    DoLogNextLine("Extracting tables...");
    TObjs* objs = GetObjs();
    const bool sysobjects = UsesSysObjects();
    const bool level90 = UsesLevel90();
    const bool ignoreFileGroup = objs->MSSQLServerOptions.MSSQLCompareOptions.IgnoreFileGroup;
    const std::string dbCollation = objs->MSSQLServerOptions.Collation;
    auto cols = NewQuery();
    auto fg = NewQuery();

    static const TQueryLine kTables[] = {
        {"Select o.object_id as id, o.name, s.name schemaname, o.schema_id,"},
        {"(select value from [fn_listextendedproperty] ('MS_Description', 'SCHEMA', s.name,", lcLevel90},
        {" 'TABLE', o.name, null, null)) as description,", lcLevel90},
        {"(select value from [fn_listextendedproperty] ('microsoft_database_tools_support', 'SCHEMA', s.name,",
         lcLevel90},
        {" 'TABLE', o.name, null, null)) as ms_tools,", lcLevel90},
        {"objectproperty(o.object_id, 'ExecIsQuotedIdentOn') QI,"},
        {"objectproperty(o.object_id, 'ExecIsAnsiNullsOn') AN,"},
        {"ds.name data_space, ds.type data_space_type, lds.name lob_space,"},
        {"(select pcol.name from sys.index_columns ic join sys.columns pcol on pcol.object_id = ic.object_id"},
        {" and pcol.column_id = ic.column_id where ic.object_id = o.object_id and ic.index_id = di.index_id"},
        {" and ic.partition_ordinal = 1) partition_column,"},
        {"tb.lock_escalation_desc, fds.name filestream_space,", lcSince2008},
        {"(select min(p.data_compression_desc) from sys.partitions p where p.object_id = o.object_id and p.index_id < 2) compression_min,", lcSince2008},
        {"(select max(p.data_compression_desc) from sys.partitions p where p.object_id = o.object_id and p.index_id < 2) compression_max,", lcSince2008},
        {"tb.is_memory_optimized, tb.durability_desc,", lcSince2014},
        {"tb.temporal_type, hs.name history_schema, ht.name history_name,", lcSince2016},
        {"(select pc.name from sys.periods p join sys.columns pc on pc.object_id = p.object_id", lcSince2016},
        {" and pc.column_id = p.start_column_id where p.object_id = o.object_id) period_start,", lcSince2016},
        {"(select pc.name from sys.periods p join sys.columns pc on pc.object_id = p.object_id", lcSince2016},
        {" and pc.column_id = p.end_column_id where p.object_id = o.object_id) period_end,", lcSince2016},
        {"tb.history_retention_period, tb.history_retention_period_unit_desc,", lcSince2017},
        {"objectproperty(o.object_id, 'TableHasRowGuidCol') RG"},
        {"from sys.objects o"},
        {"left join sys.schemas s on s.schema_id = o.schema_id"},
        {"left join sys.tables tb on tb.object_id = o.object_id"},
        {"left join sys.indexes di on di.object_id = o.object_id and di.index_id < 2"},
        {"left join sys.data_spaces ds on ds.data_space_id = di.data_space_id"},
        {"left join sys.data_spaces lds on lds.data_space_id = tb.lob_data_space_id"},
        {"left join sys.data_spaces fds on fds.data_space_id = tb.filestream_data_space_id", lcSince2008},
        {"left join sys.objects ht on ht.object_id = tb.history_table_id", lcSince2016},
        {"left join sys.schemas hs on hs.schema_id = ht.schema_id", lcSince2016},
        {"where o.type = 'U '"},
        {"and o.is_ms_shipped = 0"},
        {"order by s.name, o.name"},
    };
    static const TQueryLine kTables2000[] = {
        {"Select o.id, o.name, u.name as schemaname, u.uid schema_id,"},
        {"objectproperty(o.id, 'ExecIsQuotedIdentOn') QI,"},
        {"objectproperty(o.id, 'ExecIsAnsiNullsOn') AN,"},
        {"objectproperty(o.id, 'TableHasRowGuidCol') RG"},
        {"from dbo.sysobjects o"},
        {"left join dbo.sysusers u on u.uid = o.uid"},
        {"where o.xtype = 'U '"},
        {"and isnull(objectproperty(o.id, 'ISMSShipped'), 1) <> 1"},
        {"order by o.name"},
    };
    static const TQueryLine kColumns2000[] = {
        {"select c.colid, c.name COLUMN_NAME, t.name TYPE_NAME, c.isnullable NULLABLE, c.length,"},
        {"collation_name = BCPCollationName(c.tdscollation, c.xtype),"},
        {"c.status, c.xprec, c.xscale, t.prec, t.scale,"},
        {"IDENT_SEED(:NAME1) SEED,"},
        {"IDENT_INCR(:NAME2) INCR, u.name as type_schema,"},
        {"c.prec cprec, c.scale cscale, t.xusertype as user_type_id, t.xtype as system_type_id,"},
        {"(select cast(1 as bit) where exists(select sc.colid from dbo.syscomments sc"},
        {"where sc.id = c.id and sc.colid = 1 and sc.number = c.colid)) as is_computed"},
        {"from syscolumns c"},
        {"left join systypes t on t.xusertype=c.xusertype"},
        {"left join dbo.sysusers u on u.uid = t.uid"},
        {"where c.id = :ID"},
        {"order by c.colorder"},
    };
    if (sysobjects)
        SetQuery(*cols, kColumns2000);
    else
        SetColumnsQuery(*cols);

    ForEachRow(*Query, {.CatalogViews = kTables, .SysObjects = kTables2000}, [&](TQVRQuery& q) {
        auto t = std::make_unique<TTblData>(objs);
        const std::string rawName = Str(q, "NAME");
        const std::string rawSchema = Str(q, "SCHEMANAME");
        t->ObjectId = Int(q, "ID");
        t->SetName(rawName);
        t->SetSchema(rawSchema);
        ApplyFlags(*t, q);
        if (!sysobjects)
            ReadTableOptions(*t, q);
        const bool hasRowGuid = Int(q, "RG") != 0;
        bool toolsTable = false;
        if (!sysobjects) {
            if (level90) {
                t->SetDescription(Str(q, "DESCRIPTION"));
                if (!q.FieldByName("MS_TOOLS").IsNull())
                    toolsTable = q.FieldByName("MS_TOOLS").AsBoolean();
            } else {
                t->SetDescription(ReadDescription("SCHEMA", rawSchema, "TABLE", rawName, "", ""));
                toolsTable = ReadToolsFlag("SCHEMA", rawSchema, "TABLE", rawName, "", "");
            }
        }
        // The catalog views give the data space with the table (ReadTableOptions).
        if (!ignoreFileGroup && sysobjects) {
            TQVRSQLText& f = fg->GetSQL();
            f.Clear();
            f.Add("SELECT FILEGROUP_NAME( i.groupid ) AS FileGroupName,");
            f.Add("       OBJECT_NAME( i.\"id\" ) AS TableName,");
            f.Add("       i.\"name\" AS IndexName");
            f.Add("FROM sysindexes AS i");
            f.Add("WHERE ( i.indid IN ( 0 , 1 ) Or i.indid < 255 ) And");
            f.Add("i.id = " + std::to_string(t->ObjectId));
            f.Add("ORDER BY FileGroupName , TableName , IndexName");
            fg->Open();
            if (!fg->Eof())
                t->FileGroup = UpperCase(Str(*fg, "FILEGROUPNAME"));
            fg->Close();
            f.Clear();
        }

        cols->ParamByName("ID").SetAsInteger(t->ObjectId);
        if (sysobjects) {
            // The owner keeps the lookup on this table whatever the login's default schema.
            const std::string qualified = rawSchema.empty() ? BracketName(rawName)
                                                            : BracketName(rawSchema) + "." + BracketName(rawName);
            cols->ParamByName("NAME1").SetAsString(qualified);
            cols->ParamByName("NAME2").SetAsString(qualified);
        } else if (level90) {
            cols->ParamByName("SNAME").SetAsString(rawSchema);
            cols->ParamByName("TNAME").SetAsString(rawName);
        }
        cols->Open();
        for (; !cols->Eof(); cols->Next()) {
            t->AddField(ReadColumnRow(*cols, *t, hasRowGuid, rawSchema, rawName));
        }
        cols->Close();
        if (!toolsTable) {
            LogObject(t->GetQualifiedName());
            AddExtractedObject(std::move(t));
        }
    }, true);
    Query->SetParamCheck(true);
}

}  // namespace qvr
