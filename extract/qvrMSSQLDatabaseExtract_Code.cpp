// The database extractor: views, procedures and functions, triggers, catalog
// dependencies, and the parse of every extracted source text.
#include "access/qvrDBEngine.h"
#include "extract/qvrMSSQLDatabaseExtract.h"
#include "extract/qvrMSSQLExtractUtil.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Def.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Rul.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Trg.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"
#include "parse/qvrMSSQLParser.h"

namespace qvr {

using namespace extract_detail;

// ---------------------------------------------------------------------------
// Views

void TMSSQLDBExtract::ExtractViews()
{
    // One callback turns the rows of two statements into view objects: kSql reads the sys catalog
    // views, kSql2000 the older dbo.sysobjects. The shared columns have the same aliases in both,
    // and where the forms differ the callback branches on sysobjects, so that flag has to agree
    // with the statement that ForEachRow runs.
    DoLogNextLine("Extracting views...");
    TObjs* objs = GetObjs();
    const bool sysobjects = UsesSysObjects();
    const bool level90 = UsesLevel90();
    // The DESCRIPTION column comes from the lines tagged lcLevel90, and the callback reads it
    // under level90 alone. Tag and test have to change together, or a column is asked for that the
    // statement does not have. The left join to sys.sql_modules keeps a view even when no module
    // row matches it.
    static const TQueryLine kSql[] = {
        {"Select o.object_id id, o.name, s.name as sch_name, m.definition,"},
        {"(select value from [fn_listextendedproperty] ('MS_Description', 'SCHEMA', s.name,", lcLevel90},
        {" 'VIEW', o.name, null, null)) as description,", lcLevel90},
        {"objectproperty(o.object_id, 'ExecIsQuotedIdentOn') QI,"},
        {"objectproperty(o.object_id, 'ExecIsAnsiNullsOn') AN"},
        {"from sys.views o"},
        {"left join sys.schemas s on s.schema_id = o.schema_id"},
        {"left join sys.sql_modules m on m.object_id = o.object_id"},
        {"where o.is_ms_shipped = 0"},
        {"order by o.name"},
    };
    // There is no definition column here, so the text comes from ReadCommentText. A null from
    // objectproperty counts as 1 through isnull, which drops the row as if it were shipped with
    // the server.
    static const TQueryLine kSql2000[] = {
        {"Select o.id, o.name, u.name as sch_name,"},
        {"objectproperty(o.id, 'ExecIsQuotedIdentOn') QI,"},
        {"objectproperty(o.id, 'ExecIsAnsiNullsOn') AN"},
        {"from dbo.sysobjects o"},
        {"left join dbo.sysusers u on u.uid = o.uid"},
        {"where o.xtype = 'V '"},
        {"and isnull(objectproperty([id], 'ISMSShipped'), 1) <> 1"},
        {"order by o.name"},
    };
    ForEachRow(*Query, {.CatalogViews = kSql, .SysObjects = kSql2000}, [&](TQVRQuery& q) {
        auto v = std::make_unique<TViwData>(objs);
        v->ObjectId = Int(q, "ID");
        v->SetName(Str(q, "NAME"));
        v->SetSchema(Str(q, "SCH_NAME"));
        ApplyFlags(*v, q);
        if (!sysobjects) {
            // With level90 the description is already in the row. Otherwise it costs one lookup
            // per view, by the schema and view names as the catalog has them.
            if (level90)
                v->SetDescription(Str(q, "DESCRIPTION"));
            else
                v->SetDescription(ReadDescription("SCHEMA", Str(q, "SCH_NAME"), "VIEW", Str(q, "NAME"), "", ""));
            v->Definition = NormalizeSourceLines(Str(q, "DEFINITION"));
        } else {
            // ReadCommentText leaves the text in Definition, and the next line normalizes it in
            // place, so both forms end with the same line layout.
            ReadCommentText(v.get());
            v->Definition = NormalizeSourceLines(v->Definition);
        }
        // The name is logged before the move, since v is empty once AddExtractedObject has taken
        // ownership.
        LogObject(v->GetQualifiedName());
        AddExtractedObject(std::move(v));
    }, true);
}

// ---------------------------------------------------------------------------
// Procedures and functions

void TMSSQLDBExtract::ExtractProcedures()
{
    // Procedures and functions share one list and one class, told apart by the type column.
    // Objects marked with the microsoft_database_tools_support property are read like the others
    // and then dropped at the end of the callback, before they are logged or added.
    DoLogNextLine("Extracting procedures...");
    TObjs* objs = GetObjs();
    const bool sysobjects = UsesSysObjects();
    const bool level90 = UsesLevel90();
    // The halves of the union must yield the same columns in the same order, so a column or tag
    // added to one half has to be added to the other. The first half keeps a procedure without a
    // module row through its left join; the second takes the three function types and needs a
    // module row. No order by closes the statement.
    static const TQueryLine kSql[] = {
        {"Select o.object_id as id, o.name, o.type, m.definition, s.name as sch_name,"},
        {"(select value from [fn_listextendedproperty] ('MS_Description', 'SCHEMA', s.name,", lcLevel90},
        {" 'PROCEDURE', o.name, null, null)) as description,", lcLevel90},
        {"(select value from [fn_listextendedproperty] ('microsoft_database_tools_support', 'SCHEMA', s.name,",
         lcLevel90},
        {" 'PROCEDURE', o.name, null, null)) as MS_Tools,", lcLevel90},
        {"cast(m.uses_quoted_identifier as integer) QI,"},
        {"cast(m.uses_ansi_nulls as integer) AN"},
        {"from sys.procedures o"},
        {"left join sys.schemas s on s.schema_id = o.schema_id"},
        {"left join sys.sql_modules m on m.object_id = o.object_id"},
        {"where o.is_ms_shipped = 0"},
        {"union all"},
        {"select o.object_id as id, o.name, o.type, m.definition, s.name as sch_name,"},
        {"(select value from [fn_listextendedproperty] ('MS_Description', 'SCHEMA', s.name,", lcLevel90},
        {" 'FUNCTION', o.name, null, null)) as description,", lcLevel90},
        {"(select value from [fn_listextendedproperty] ('microsoft_database_tools_support', 'SCHEMA', s.name,",
         lcLevel90},
        {" 'FUNCTION', o.name, null, null)) as MS_Tools,", lcLevel90},
        {"cast(m.uses_quoted_identifier as integer) QI,"},
        {"cast(m.uses_ansi_nulls as integer) AN"},
        {"from sys.objects o"},
        {"left join sys.schemas s on s.schema_id = o.schema_id"},
        {"join sys.sql_modules m on m.object_id = o.object_id"},
        {"where o.type in('FN', 'TF', 'IF')"},
        {"and o.is_ms_shipped = 0"},
    };
    static const TQueryLine kSql2000[] = {
        {"Select o.id, o.name, o.xtype as type, u.name as sch_name,"},
        {"objectproperty(o.id, 'ExecIsQuotedIdentOn') QI,"},
        {"objectproperty(o.id, 'ExecIsAnsiNullsOn') AN"},
        {"from dbo.sysobjects o"},
        {"left join dbo.sysusers u on u.uid = o.uid"},
        {"where o.xtype in ('P ','FN', 'TF', 'IF')"},
        {"and isnull(objectproperty(o.id, 'ISMSShipped'), 1) <> 1"},
        {"order by o.name"},
    };
    ForEachRow(*Query, {.CatalogViews = kSql, .SysObjects = kSql2000}, [&](TQVRQuery& q) {
        auto p = std::make_unique<TPrcData>(objs);
        // The names as the catalog has them are kept aside, because the extended-property lookups
        // below need them.
        const std::string rawName = Str(q, "NAME");
        const std::string rawSchema = Str(q, "SCH_NAME");
        p->ObjectId = Int(q, "ID");
        p->SetName(rawName);
        p->SetSchema(rawSchema);
        const std::string type = Str(q, "TYPE");
        // An inline function sets both flags: type IF gives IsFunction and IsInlineFunction, FN
        // and TF give IsFunction alone, and a procedure's P gives neither.
        p->IsFunction = type == "FN" || type == "TF" || type == "IF";
        p->IsInlineFunction = type == "IF";
        // This stays false for the sysobjects form, where no such property is read, so nothing is
        // dropped there.
        bool toolsObject = false;
        if (!sysobjects) {
            p->Definition = Trim(NormalizeLineBreaks(Str(q, "DEFINITION")));
            if (level90) {
                p->SetDescription(Str(q, "DESCRIPTION"));
                // A null means that the object does not carry the property, which is the normal
                // case, so the value is converted only after this test.
                if (!IsNull(q, "MS_TOOLS"))
                    toolsObject = Bool(q, "MS_TOOLS");
            } else {
                // An extended property is found by the kind of its object as well as by its name.
                // Asking for a function under PROCEDURE would return no row.
                const char* kind = p->IsFunction ? "FUNCTION" : "PROCEDURE";
                p->SetDescription(ReadDescription("SCHEMA", rawSchema, kind, rawName, "", ""));
                toolsObject = ReadToolsFlag("SCHEMA", rawSchema, kind, rawName, "", "");
            }
        } else {
            ReadCommentText(p.get());
        }
        p->Definition = NormalizeSourceLines(p->Definition);
        ApplyFlags(*p, q);
        // An object of the database tools is neither logged nor added, and p frees it when the
        // callback returns.
        if (!toolsObject) {
            LogObject(p->GetQualifiedName());
            AddExtractedObject(std::move(p));
        }
    });
}

// ---------------------------------------------------------------------------
// Triggers

void TMSSQLDBExtract::ExtractTriggers()
{
    // Table, view and database triggers come from one statement. The aim of the callback is to
    // link each trigger to its table, which takes more work in the sysobjects form because that
    // one has no schema to search with.
    DoLogNextLine("Extracting triggers...");
    TObjs* objs = GetObjs();
    const bool sysobjects = UsesSysObjects();
    const bool level90 = UsesLevel90();
    // A trigger takes its schema from its parent, so a database trigger, which has no parent
    // object, gets null table and schema names through the left joins. The where clauses in the
    // description's union exclude each other by parent_class, so the subquery yields one value at
    // most.
    static const TQueryLine kSql[] = {
        {"select o.object_id id, o.name TRG_NAME, t.name TBL_NAME, o.parent_class, s.name as sch_name,"},
        {"(select value from [fn_listextendedproperty] ('MS_Description', 'SCHEMA', s.name,", lcLevel90},
        {" 'TABLE', t.name, 'TRIGGER', o.name) where o.parent_class = 1", lcLevel90},
        {"union", lcLevel90},
        {"select value from [fn_listextendedproperty] ('MS_Description', 'TRIGGER', o.name,", lcLevel90},
        {" Null, Null, Null, Null) where o.parent_class = 0) as description,", lcLevel90},
        {"cast(o.is_disabled as integer) is_disabled, m.definition,"},
        {"cast(o.is_not_for_replication as integer) NR,"},
        {"cast(o.is_instead_of_trigger as integer) is_instead_of_trigger,"},
        {"cast(m.uses_quoted_identifier as integer) QI,"},
        {"cast(m.uses_ansi_nulls as integer) AN"},
        {"from sys.triggers o"},
        {"left join sys.objects t on t.object_id = o.parent_id"},
        {"left join sys.schemas s on s.schema_id = t.schema_id"},
        {"left join sys.sql_modules m on m.object_id = o.object_id"},
        {"where o.type = 'TR'"},
        {"and o.is_ms_shipped = 0"},
        {"order by o.name"},
    };
    static const TQueryLine kSql2000[] = {
        {"select o.id, o.name TRG_NAME, t.name TBL_NAME,"},
        {"objectproperty(o.id, 'ExecIsQuotedIdentOn') QI,"},
        {"objectproperty(o.id, 'ExecIsAnsiNullsOn') AN,"},
        {"objectproperty(o.id, 'ExecIsTriggerNotForRepl') NR"},
        {"from sysobjects o"},
        {"left join sysobjects t on t.id = o.parent_obj"},
        {"where o.xtype = 'TR'"},
        {"and isnull(objectproperty(o.id, 'ISMSShipped'), 1) <> 1"},
        {"order by o.name"},
    };
    ForEachRow(*Query, {.CatalogViews = kSql, .SysObjects = kSql2000}, [&](TQVRQuery& q) {
        auto t = std::make_unique<TTrgData>(objs);
        const std::string rawName = Str(q, "TRG_NAME");
        const std::string rawTable = Str(q, "TBL_NAME");
        // The sysobjects form has no schema column: such triggers stay without one.
        const std::string rawSchema = sysobjects ? std::string() : Str(q, "SCH_NAME");
        t->ObjectId = Int(q, "ID");
        t->SetName(rawName);
        ApplyFlags(*t, q);
        t->NotForReplication = Int(q, "NR") != 0;
        if (!sysobjects) {
            const bool database = Int(q, "PARENT_CLASS") == 0;
            // The schema is set before the table name, so that it is already known when the table
            // is looked up, and t->Table is used right below.
            t->SetSchema(rawSchema);
            // A database trigger has no table, so the fixed word DATABASE stands in its place and
            // does not go through StoredName.
            t->SetTableName(database ? std::string("DATABASE") : t->StoredName(rawTable));
            t->Definition = Trim(NormalizeLineBreaks(Str(q, "DEFINITION")));
            // Without level90 the lookup path depends on the parent: a database trigger is named
            // at the top level, any other below its schema and its table or view. A parent that
            // was not found leaves t->Table null, the cast yields null too, and TABLE is used.
            if (level90)
                t->SetDescription(Str(q, "DESCRIPTION"));
            else if (database)
                t->SetDescription(ReadDescription("TRIGGER", rawName, "", "", "", ""));
            else
                t->SetDescription(ReadDescription("SCHEMA", rawSchema,
                                                  dynamic_cast<TViwData*>(t->Table) ? "VIEW" : "TABLE", rawTable,
                                                  "TRIGGER", rawName));
        } else {
            t->SetTableName(t->StoredName(rawTable));
            // Without the owner the lookup by name alone finds the table
            // when no other owner has one of that name.
            if (!t->Table) {
                // With dbo.Orders and sales.Orders in the list, the first match sets Table and the
                // second clears it again, so an ambiguous name stays unlinked. The break matters:
                // a third Orders would otherwise find Table null and be taken as the match.
                for (TDbObj* o : objs->TblList)
                    if (SameText(o->Name, t->TableName)) {
                        if (t->Table) {
                            t->Table = nullptr;
                            break;
                        }
                        t->Table = o;
                    }
            }
            // A trigger belongs to its table's owner.
            if (t->Table && t->Schema.empty())
                t->Schema = t->Table->Schema;
            ReadCommentText(t.get());
        }
        t->Definition = NormalizeSourceLines(t->Definition);
        LogObject(t->GetQualifiedName());
        AddExtractedObject(std::move(t));
    });
}

// ---------------------------------------------------------------------------
// Dependencies

TDbObj* TMSSQLDBExtract::FindObjectById(std::int64_t Id)
{
    // Zero is the id of an object that was given none. The index below leaves such objects out as
    // well, so a zero id matches nothing.
    if (Id == 0)
        return nullptr;
    TObjs* objs = GetObjs();
    if (!objs)
        return nullptr;
    // The index is built on the first lookup and then reused. It holds plain pointers into the
    // lists, so it must be cleared once objects are added or freed. With emplace, a later object
    // with an id already present does not replace the earlier one.
    if (IdIndex.empty()) {
        // First object per id in the lists' search order.
        for (TObjList* l : {&objs->RulList, &objs->DefList, &objs->DmnList, &objs->TblList, &objs->IdxList,
                            &objs->ViwList, &objs->PrcList, &objs->TrgList, &objs->CtrList})
            for (TDbObj* o : *l)
                if (o->ObjectId != 0)
                    IdIndex.emplace(o->ObjectId, o);
        if (IdIndex.empty())
            return nullptr;
    }
    auto it = IdIndex.find(Id);
    return it == IdIndex.end() ? nullptr : it->second;
}

// Each sysdepends row gives two ids, and both are turned into extracted objects through
// FindObjectById. The lists must therefore be filled before this runs; a row whose either end was
// not extracted adds nothing.
void TMSSQLDBExtract::ExtractDependencies()
{
    DoLogNextLine("Extracting dependencies...");
    // The server keeps a row per referenced column, so the same pair can arrive more than once and
    // AddDependency may be called again with it. The callback-free loop below reads just ID and
    // DEPID.
    static const TQueryLine kSql[] = {
        {"select d.id, d.depid, o1.xtype, o2.xtype, o1.name o1name, o2.name o2name"},
        {"from sysdepends d"},
        {"left join sysobjects o1 on o1.id = d.id"},
        {"left join sysobjects o2 on o2.id = d.depid"},
        {"where isnull(objectproperty(d.id, 'ISMSShipped'), 1) <> 1"},
        {"and isnull(objectproperty(d.depid, 'ISMSShipped'), 1) <> 1"},
    };
    TObjs* objs = GetObjs();
    // An index left from earlier lookups could lack newer objects, so the first FindObjectById
    // call has to build it afresh.
    IdIndex.clear();
    TQVRQuery& q = *Query;
    SetQuery(q, kSql);
    q.Open();
    for (; !q.Eof(); q.Next()) {
        TDbObj* user = FindObjectById(Int(q, "ID"));
        TDbObj* used = FindObjectById(Int(q, "DEPID"));
        // A recursive procedure refers to itself; such a row is skipped, so no object depends on
        // itself here.
        if (user && used && user != used)
            objs->AddDependency(user, used, "");
    }
    q.Close();
    q.GetSQL().Clear();
    // The pointers are dropped as soon as the rows are done, so that later changes to the lists
    // cannot leave the index pointing at freed objects.
    IdIndex.clear();
}

// ---------------------------------------------------------------------------
// Parsing of the source texts

namespace {

// The parser's body parse, once it offers one; until then the catalog
// texts stay as read (the model writes them as they are).
template <class P>
void ParseBody(P& Parser, TDbObj* Obj)
{
    // The test depends on the template parameter, so a parser class without ParseObjectBody makes
    // it false instead of failing the build. The same code in a plain function would not compile.
    if constexpr (requires { Parser.ParseObjectBody(Obj); })
        Parser.ParseObjectBody(Obj);
    else
        (void)Parser, (void)Obj;
}

}  // namespace

// Runs after extraction, over the filled lists. Each list is parsed in turn, constraints get new
// keys on the way, and dependencies are linked at the end, once the bodies they come from have
// been through the parser.
void TMSSQLDBExtract::ParseBodies()
{
    DoLogNextLine("Parsing bodies...");
    TObjs* objs = GetObjs();
    TMSSQLParser parser(this);
    parser.Objs = objs;
    parser.LoadSettings();
    parser.OnErrorMessage = [this](TObject*, const std::string& Text) { DoLogNextLine(Text); };
    // Set after LoadSettings, so that true holds whatever the settings contain.
    parser.QuotedIdentifier = true;

    // With NeedsDefinition an object without source text is passed over. Indexes are parsed
    // regardless, because ExtractIndexes fills their fields from catalog columns and leaves
    // Definition unset.
    auto parseList = [&](TObjList& List, bool NeedsDefinition) {
        for (TDbObj* o : List) {
            if (!NeedsDefinition || !o->Definition.empty())
                ParseBody(parser, o);
            ProcessMessages();
        }
    };
    parseList(objs->RulList, true);
    parseList(objs->DefList, true);
    parseList(objs->IdxList, false);

    // A constraint's key may change with its columns: the list is re-keyed.
    objs->CtrList.SetSorted(false);
    // The loop goes by position, which holds because the list is unsorted meanwhile. In a sorted
    // list SetKey could move an entry, and the loop would then miss one constraint and parse
    // another twice.
    for (int i = 0; i < objs->CtrList.Count(); ++i) {
        auto* c = static_cast<TCtrData*>(objs->CtrList.Objects(i));
        // A foreign key is made of names and actions and has no expression to parse, so it keeps
        // its key as well.
        if (c->ConstraintType != ctForeignKey) {
            ParseBody(parser, c);
            objs->CtrList.SetKey(i, c->GetKey());
        }
        ProcessMessages();
    }
    objs->CtrList.SetSorted(true);

    parseList(objs->ViwList, true);
    parseList(objs->PrcList, true);
    parseList(objs->TrgList, true);

    DoLogNextLine("Linking dependencies...");
    // This comes after the last list, since a view or procedure can refer to an object that is
    // parsed later than itself.
    parser.LinkDependencies();
    Messages.AddMessages(parser.Messages);
}

}  // namespace qvr
