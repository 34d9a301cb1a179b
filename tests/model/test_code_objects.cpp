// Views, procedures, functions and triggers: their CREATE, ALTER, DROP and
// stub-body texts, and the propagation steps they override.
#include <gtest/gtest.h>

#include <algorithm>

#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Rol.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Trg.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"
#include "tests/model/SidesFixture.h"

using namespace qvr;
using qvr::test::Sides;

namespace {

TFldData* AddParam(TPrcData* p, const std::string& name, std::uint8_t type, int length = 0)
{
    auto f = std::make_unique<TFldData>(p->Objs, p);
    f->SetName(name);
    f->TypeCode = type;
    f->Length = length;
    f->TableName = p->Name;
    const std::string key = f->Name;
    return p->Params.Add(key, std::move(f));
}

TFldData* AddResult(TPrcData* p, std::uint8_t type)
{
    auto f = std::make_unique<TFldData>(p->Objs, p);
    f->TypeCode = type;
    f->TableName = p->Name;
    return p->Results.Add(std::string(), std::move(f));
}

void AddViewColumn(TViwData* v, const std::string& name)
{
    auto f = std::make_unique<TFldData>(v->Objs, v);
    f->SetName(name);
    f->TableName = v->Name;
    const std::string key = f->Name;
    v->Columns.Add(key, std::move(f));
}

bool Contains(const std::vector<std::string>& list, const std::string& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

// ---------------------------------------------------------------------------
// Views

TEST(ViewText, CreateAndDrop)
{
    struct Case {
        const char* name;
        std::vector<const char*> columns;
        bool encryption, schemaBinding, viewMetadata;
        const char* ddl;
    };
    const Case cases[] = {
        {"V", {}, false, false, false, "CREATE VIEW DBO.V\r\n AS \r\nselect 1 as A"},
        {"V", {"A", "B"}, false, false, false, "CREATE VIEW DBO.V(\r\nA,\r\nB)\r\n AS \r\nselect 1 as A"},
        {"V", {}, false, true, true, "CREATE VIEW DBO.V\r\n  WITH SCHEMABINDING, VIEW_METADATA\r\n AS \r\nselect 1 as A"},
        {"V", {}, true, true, false, "CREATE VIEW DBO.V\r\n  WITH ENCRYPTION, SCHEMABINDING\r\n AS \r\nselect 1 as A"},
        {"V", {}, false, false, true, "CREATE VIEW DBO.V\r\n  WITH VIEW_METADATA\r\n AS \r\nselect 1 as A"},
        {"Order View", {"Order"}, true, false, false,
         "CREATE VIEW DBO.[ORDER VIEW](\r\n[ORDER])\r\n  WITH ENCRYPTION\r\n AS \r\nselect 1 as A"},
    };
    for (const auto& c : cases) {
        Sides s;
        auto* v = Sides::Add<TViwData>(s.m, "dbo", c.name);
        for (const char* col : c.columns)
            AddViewColumn(v, col);
        v->Encryption = c.encryption;
        v->SchemaBinding = c.schemaBinding;
        v->ViewMetadata = c.viewMetadata;
        v->SetBody("select 1 as A");
        EXPECT_EQ(v->GetDDL(), c.ddl) << c.name;
        EXPECT_EQ(v->GetCreateSQL(), c.ddl);
    }
    Sides s;
    auto* v = Sides::Add<TViwData>(s.m, "dbo", "Order View");
    EXPECT_EQ(v->GetDropSQL(), "DROP VIEW DBO.[ORDER VIEW]");
    EXPECT_EQ(v->GetColumnListSQL(), "");
    // Not parsed: the catalog text is written as it was read.
    v->Definition = "create view [dbo].[Order View] as select 2 x";
    EXPECT_EQ(v->GetDDL(), v->Definition);
}

TEST(ViewText, NeedsRecreateStaysEqualOnBothSides)
{
    Sides s;
    auto [mv, tv] = s.AddBoth<TViwData>("DBO", "V");
    mv->SetNeedsRecreate(true);
    EXPECT_TRUE(mv->GetNeedsRecreate());
    EXPECT_TRUE(tv->GetNeedsRecreate());
    tv->SetNeedsRecreate(false);
    EXPECT_FALSE(mv->GetNeedsRecreate());
}

// ---------------------------------------------------------------------------
// Procedures and functions

TEST(ProcedureText, HeaderBodyAndStubTexts)
{
    struct Case {
        const char* what;
        void (*setup)(TPrcData*);
        const char* create;
        const char* alter;
        const char* emptyCreate;
        const char* drop;
    };
    const Case cases[] = {
        {"no parameters", [](TPrcData* p) { p->SetBody("AS select 1"); },
         "CREATE PROCEDURE DBO.P \r\n AS select 1", "ALTER PROCEDURE DBO.P \r\n AS select 1",
         "CREATE PROCEDURE DBO.P \r\n AS\r\nbegin Return 0 end", "DROP PROCEDURE DBO.P"},
        {"parameters",
         [](TPrcData* p) {
             AddParam(p, "@A", tc::Integer);
             TFldData* b = AddParam(p, "@Order", tc::VarChar, 10);
             b->DefaultValue = "'x'";
             b->Direction = pdOutput;
             p->SetBody("AS select @A");
         },
         "CREATE PROCEDURE DBO.P @A INTEGER,\r\n@ORDER VARCHAR(10) = 'x' OUTPUT\r\n AS select @A",
         "ALTER PROCEDURE DBO.P @A INTEGER,\r\n@ORDER VARCHAR(10) = 'x' OUTPUT\r\n AS select @A",
         "CREATE PROCEDURE DBO.P @A INTEGER,\r\n@ORDER VARCHAR(10) = 'x' OUTPUT\r\n AS\r\nbegin Return 0 end",
         "DROP PROCEDURE DBO.P"},
        {"group number and options",
         [](TPrcData* p) {
             p->GroupNumber = 2;
             p->WithOptions = "RECOMPILE";
             p->SetBody("AS select 1");
         },
         "CREATE PROCEDURE DBO.P;2 \r\n WITH RECOMPILE\r\n AS select 1",
         "ALTER PROCEDURE DBO.P;2 \r\n WITH RECOMPILE\r\n AS select 1",
         "CREATE PROCEDURE DBO.P \r\n AS\r\nbegin Return 0 end", "DROP PROCEDURE DBO.P"},
        {"body that is the whole CREATE text",
         [](TPrcData* p) { p->SetBody("create procedure dbo.p as select 1"); },
         "CREATE PROCEDURE DBO.P \r\n create procedure dbo.p as select 1", "ALTER procedure dbo.p as select 1",
         "CREATE PROCEDURE DBO.P \r\n AS\r\nbegin Return 0 end", "DROP PROCEDURE DBO.P"},
        {"scalar function",
         [](TPrcData* p) {
             p->IsFunction = true;
             AddParam(p, "@X", tc::Integer);
             AddResult(p, tc::Integer);
             p->SetBody("AS BEGIN RETURN @X END");
         },
         "CREATE FUNCTION DBO.P (@X INTEGER)\r\n RETURNS INTEGER\r\n AS BEGIN RETURN @X END",
         "ALTER FUNCTION DBO.P (@X INTEGER)\r\n RETURNS INTEGER\r\n AS BEGIN RETURN @X END",
         "CREATE FUNCTION DBO.P (@X INTEGER)\r\n RETURNS INTEGER\r\nas\r\nbegin Return 0 end", "DROP FUNCTION DBO.P"},
        {"inline table-valued function",
         [](TPrcData* p) {
             p->IsFunction = true;
             p->IsInlineFunction = true;
             p->SetBody("AS RETURN (SELECT 1 A)");
         },
         "CREATE FUNCTION DBO.P ()\r\n RETURNS TABLE\r\n AS RETURN (SELECT 1 A)",
         "ALTER FUNCTION DBO.P ()\r\n RETURNS TABLE\r\n AS RETURN (SELECT 1 A)",
         "CREATE FUNCTION DBO.P ()\r\n RETURNS TABLE\r\nas\r\nReturn (select 0 as Result)", "DROP FUNCTION DBO.P"},
    };
    for (const auto& c : cases) {
        Sides s;
        auto* p = Sides::Add<TPrcData>(s.m, "dbo", "P");
        c.setup(p);
        EXPECT_EQ(p->GetDDL(), c.create) << c.what;
        EXPECT_EQ(p->GetAlterSQL(), c.alter) << c.what;
        EXPECT_EQ(p->GetEmptyCreateSQL(), c.emptyCreate) << c.what;
        EXPECT_EQ(p->GetDropSQL(), c.drop) << c.what;
    }
}

TEST(ProcedureText, KeyCaptionAndEmptyAlter)
{
    Sides s;
    auto* p = Sides::Add<TPrcData>(s.m, "dbo", "P");
    p->GroupNumber = 3;
    EXPECT_EQ(p->GetKey(), "DBO.P;3");
    EXPECT_EQ(p->GetCaption(), "DBO.P;3");
    EXPECT_EQ(s.m->FindProcedure("DBO.P;3"), nullptr);  // keyed when added, before the group was set
    p->GroupNumber = 0;
    EXPECT_EQ(p->GetEmptyAlterSQL(), "ALTER PROCEDURE DBO.P \r\n AS\r\nbegin Return 0 end");
    // A procedure stubbed by ReplaceBodyWithEmpty is written with " AS " and its stub.
    p->SetBody(p->GetEmptyBody());
    EXPECT_EQ(p->GetAlterSQL(), "ALTER PROCEDURE DBO.P \r\n AS begin Return 0 end");
}

TEST(ProcedureText, StubBodyFitsTheReturnType)
{
    struct Case { bool function; bool inlineFn; int result; const char* body; };
    const Case cases[] = {
        {false, false, -1, "begin Return 0 end"},
        {true, false, -1, "begin Return 0 end"},
        {true, true, -1, "Return (select 0 as Result)"},
        {true, false, tc::Table, "begin Return end"},
        {true, false, tc::Integer, "begin Return 0 end"},
        {true, false, tc::Decimal, "begin Return 0 end"},
        {true, false, tc::NVarChar, "begin Return 0 end"},
        {true, false, tc::DateTime, "begin Return 0 end"},
        {true, false, tc::Bit, "begin Return 0 end"},
        // Types that 0 does not convert to: the stub returns NULL.
        {true, false, tc::UniqueIdentifier, "begin Return Null end"},
        {true, false, tc::Date, "begin Return Null end"},
        {true, false, tc::Time, "begin Return Null end"},
        {true, false, tc::DateTime2, "begin Return Null end"},
        {true, false, tc::DateTimeOffset, "begin Return Null end"},
        {true, false, tc::Xml, "begin Return Null end"},
        {true, false, tc::UserType, "begin Return Null end"},
    };
    for (const auto& c : cases) {
        TPrcData p(nullptr);
        p.IsFunction = c.function;
        p.IsInlineFunction = c.inlineFn;
        if (c.result >= 0)
            AddResult(&p, static_cast<std::uint8_t>(c.result));
        EXPECT_EQ(p.GetEmptyBody(), c.body) << "result type " << c.result;
        EXPECT_EQ(p.ReturnsTable(), c.inlineFn || c.result == tc::Table);
    }
}

TEST(ProcedurePropagation, ReplaceBodyWithEmptyOnce)
{
    Sides s;
    auto [mp, tp] = s.AddBoth<TPrcData>("DBO", "P");
    tp->SetBody("AS select 1");
    auto* tbl = Sides::Add<TTblData>(s.t, "DBO", "T");
    s.t->AddDependency(tp, tbl, "");

    tp->ReplaceBodyWithEmpty(true);
    ASSERT_EQ(s.exec.StatementCount(), 1);
    const TStatement* st = s.exec.GetStatement(0);
    EXPECT_EQ(st->Text(), "ALTER PROCEDURE DBO.P \r\n AS begin Return 0 end");
    EXPECT_EQ(st->Kind, stkProcedureBody);
    EXPECT_EQ(st->Operation, sopEmptyBody);
    EXPECT_EQ(tp->CompareText, tp->GetDDL());
    EXPECT_TRUE(mp->BodyReplaced);
    EXPECT_TRUE(tp->BodyReplaced);
    EXPECT_FALSE(tp->UseOf[0]->Active);

    tp->ReplaceBodyWithEmpty(true);  // already the stub
    EXPECT_EQ(s.exec.StatementCount(), 1);

    // Without any source text there is nothing to put back later: left alone.
    auto [mq, tq] = s.AddBoth<TPrcData>("DBO", "Q");
    tq->ReplaceBodyWithEmpty(true);
    EXPECT_EQ(s.exec.StatementCount(), 1);
    EXPECT_FALSE(mq->BodyReplaced);
}

TEST(ProcedurePropagation, MissingFunctionIsCreatedAsStubFirst)
{
    Sides s;
    auto* f = Sides::Add<TPrcData>(s.m, "DBO", "F");
    f->IsFunction = true;
    AddResult(f, tc::Date);
    f->SetBody("AS BEGIN RETURN GETDATE() END");
    f->SetExists(false);
    auto* p = Sides::Add<TPrcData>(s.m, "DBO", "P");
    p->SetBody("AS select DBO.F()");
    p->SetExists(false);
    s.m->AddDependency(p, f, "");

    p->CreateDependDef();
    const auto st = s.Statements();
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0], "CREATE FUNCTION DBO.F ()\r\n RETURNS DATE\r\nas\r\nbegin Return Null end");
    EXPECT_EQ(st[1], "CREATE PROCEDURE DBO.P \r\n AS select DBO.F()");
    EXPECT_TRUE(f->BodyReplaced);
    EXPECT_TRUE(p->GetExists());
}

// ---------------------------------------------------------------------------
// Triggers

TEST(TriggerText, HeaderForEveryTarget)
{
    struct Case {
        const char* what;
        const char* table;
        std::uint8_t timing, events;
        bool append, notForReplication;
        const char* eventText;
        const char* create;
        const char* drop;
    };
    const Case cases[] = {
        {"table, after", "T", trgAfter, trgInsert | trgUpdate, false, false, "",
         "CREATE TRIGGER DBO.TR1 ON DBO.T\r\n AFTER INSERT, UPDATE\r\n AS\r\nselect 1", "DROP TRIGGER DBO.TR1"},
        {"table, for, all events", "Order", trgFor, trgInsert | trgUpdate | trgDelete, true, true, "",
         "CREATE TRIGGER DBO.TR1 ON DBO.[ORDER]\r\n FOR INSERT, UPDATE, DELETE\r\n WITH APPEND\r\n"
         " NOT FOR REPLICATION\r\n AS\r\nselect 1",
         "DROP TRIGGER DBO.TR1"},
        {"table, timing not read", "T", 0, trgDelete, false, false, "",
         "CREATE TRIGGER DBO.TR1 ON DBO.T\r\n FOR DELETE\r\n AS\r\nselect 1", "DROP TRIGGER DBO.TR1"},
        {"view, instead of", "V", trgInsteadOf, trgDelete, false, false, "",
         "CREATE TRIGGER DBO.TR1 ON DBO.V\r\n INSTEAD OF DELETE\r\n AS\r\nselect 1", "DROP TRIGGER DBO.TR1"},
        {"database", "DATABASE", trgFor, 0, false, false, "CREATE_TABLE, DROP_TABLE",
         "CREATE TRIGGER TR1 ON DATABASE\r\n FOR CREATE_TABLE, DROP_TABLE\r\n AS\r\nselect 1",
         "DROP TRIGGER TR1 ON DATABASE"},
        {"server", "ALL SERVER", trgAfter, 0, false, false, "CREATE_LOGIN",
         "CREATE TRIGGER TR1 ON ALL SERVER\r\n AFTER CREATE_LOGIN\r\n AS\r\nselect 1",
         "DROP TRIGGER TR1 ON ALL SERVER"},
    };
    for (const auto& c : cases) {
        Sides s;
        const bool ddl = std::string(c.table) == "DATABASE" || std::string(c.table) == "ALL SERVER";
        auto* t = Sides::Add<TTrgData>(s.m, ddl ? "" : "dbo", "TR1");
        t->SetTableName(t->StoredName(c.table));
        t->Timing = c.timing;
        t->Events = c.events;
        t->WithAppend = c.append;
        t->NotForReplication = c.notForReplication;
        t->EventText = c.eventText;
        t->SetBody("select 1");
        EXPECT_EQ(t->GetDDL(), c.create) << c.what;
        std::string alter = c.create;
        alter.replace(0, 6, "ALTER");
        EXPECT_EQ(t->GetAlterSQL(), alter) << c.what;
        EXPECT_EQ(t->GetDropSQL(), c.drop) << c.what;
        EXPECT_EQ(t->IsDDLTrigger(), ddl);
    }
}

TEST(TriggerText, StubSourceAndTableLookup)
{
    Sides s;
    auto* tbl = Sides::Add<TTblData>(s.m, "DBO", "T");
    auto* v = Sides::Add<TViwData>(s.m, "DBO", "V");
    auto* t = Sides::Add<TTrgData>(s.m, "DBO", "TR1");
    t->SetTableName("T");
    EXPECT_EQ(t->Table, tbl);
    t->SetTableName("V");
    EXPECT_EQ(t->Table, v);
    t->SetTableName("NONE");
    EXPECT_EQ(t->Table, nullptr);
    t->SetTableName("T");
    t->Timing = trgAfter;
    t->Events = trgInsert;
    t->SetBody("select 1");
    EXPECT_EQ(t->GetEmptyCreateSQL(),
              "CREATE TRIGGER DBO.TR1 ON DBO.T\r\n AFTER INSERT\r\n AS\r\ndeclare @i integer;\r\nbegin set @i = 0; end");
    EXPECT_EQ(t->Body, "select 1");  // the stub does not stick
    // The source text keeps the body it first saw.
    EXPECT_EQ(t->GetSourceSQL(), t->GetDDL());
    t->SetBody("select 2");
    EXPECT_NE(t->GetSourceSQL(), t->GetDDL());
    EXPECT_EQ(t->GetSourceSQL(), "CREATE TRIGGER DBO.TR1 ON DBO.T\r\n AFTER INSERT\r\n AS\r\nselect 1");
}

TEST(TriggerPropagation, ReplaceBodyWithEmptyOnce)
{
    Sides s;
    auto [mt, tt] = s.AddBoth<TTrgData>("DBO", "TR1");
    tt->SetTableName("T");
    tt->Timing = trgAfter;
    tt->Events = trgInsert;
    tt->SetBody("select 1");
    tt->ReplaceBodyWithEmpty();
    ASSERT_EQ(s.exec.StatementCount(), 1);
    const TStatement* st = s.exec.GetStatement(0);
    EXPECT_EQ(st->Text(), "ALTER TRIGGER DBO.TR1 ON DBO.T\r\n AFTER INSERT\r\n AS\r\ndeclare @i integer;\r\nbegin set @i = 0; end");
    EXPECT_EQ(st->Kind, stkTriggerBody);
    EXPECT_EQ(st->Operation, sopAlter);
    EXPECT_TRUE(mt->BodyReplaced);
    tt->ReplaceBodyWithEmpty();  // already the stub
    EXPECT_EQ(s.exec.StatementCount(), 1);
}

// ---------------------------------------------------------------------------
// View propagation

TEST(ViewPropagation, RecreatedViewBringsItsInsteadOfTriggerAsStub)
{
    Sides s;
    auto* v = Sides::Add<TViwData>(s.m, "DBO", "V");
    v->SetBody("select 1 as A");
    v->SetExists(false);
    auto [mt, tt] = s.AddBoth<TTrgData>("DBO", "TR1");
    mt->SetTableName("V");
    mt->Timing = trgInsteadOf;
    mt->Events = trgInsert;
    mt->SetBody("select 1");
    mt->SetExists(false);
    ASSERT_EQ(mt->Table, v);

    v->CreateDependDef();
    ASSERT_EQ(s.exec.StatementCount(), 3);
    EXPECT_EQ(s.exec.GetStatement(0)->Text(), "/* Create view: V (ViwData.CreateDependDef) */");
    EXPECT_EQ(s.exec.GetStatement(1)->Text(), v->GetDDL());
    EXPECT_EQ(s.exec.GetStatement(1)->Operation, sopCreate);
    EXPECT_EQ(s.exec.GetStatement(2)->Text(), mt->GetEmptyCreateSQL());
    EXPECT_EQ(s.exec.GetStatement(2)->Operation, sopCreateEmpty);
    EXPECT_EQ(s.exec.GetStatement(2)->Kind, stkTriggerBody);
    EXPECT_TRUE(mt->BodyReplaced);
    EXPECT_TRUE(mt->GetExists());
    EXPECT_EQ(tt->CompareText, mt->GetEmptyCreateSQL());
    EXPECT_TRUE(v->GetExists());

    v->CreateDependDef();  // exists now: nothing more
    EXPECT_EQ(s.exec.StatementCount(), 3);
}

TEST(ViewPropagation, UsedViewIsCreatedFirst)
{
    Sides s;
    auto* a = Sides::Add<TViwData>(s.m, "DBO", "A");
    auto* b = Sides::Add<TViwData>(s.m, "DBO", "B");
    a->SetBody("select X from DBO.B");
    b->SetBody("select 1 as X");
    a->SetExists(false);
    b->SetExists(false);
    s.m->AddDependency(a, b, "");
    a->CreateDependDef();
    const auto st = s.Statements();
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0], b->GetDDL());
    EXPECT_EQ(st[1], a->GetDDL());
}

TEST(ViewPropagation, ChangedUsedViewIsDroppedAndCreatedAgain)
{
    Sides s;
    auto* a = Sides::Add<TViwData>(s.m, "DBO", "A");
    a->SetBody("select X from DBO.B");
    a->SetExists(false);
    auto [mb, tb] = s.AddBoth<TViwData>("DBO", "B");
    mb->SetBody("select 2 as X");
    tb->SetBody("select 1 as X");
    mb->CompareText = mb->GetDDL();
    tb->CompareText = tb->GetDDL();
    s.m->AddDependency(a, mb, "");
    a->CreateDependDef();
    const auto texts = s.Texts();
    EXPECT_TRUE(Contains(texts, "/* Alter view (drop/create): B for view: A */"));
    const auto st = s.Statements();
    ASSERT_EQ(st.size(), 3u);
    EXPECT_EQ(st[0], "DROP VIEW DBO.B");
    EXPECT_EQ(st[1], mb->GetDDL());
    EXPECT_EQ(st[2], a->GetDDL());
    EXPECT_EQ(tb->CompareText, mb->CompareText);
}

TEST(ViewPropagation, DroppingAViewMarksItsPermissionsForGrantingAgain)
{
    Sides s;
    auto* v = Sides::Add<TViwData>(s.m, "DBO", "V");
    v->SetBody("select 1 as A");
    auto grant = [&](const char* object) {
        auto g = std::make_unique<TGntData>(s.m);
        g->Grantee = "U";
        g->ObjectName = object;
        g->ObjectKind = dboView;
        g->AddPrivilege(prSelect);
        return s.m->AddGrant(g);
    };
    TGntData* onV = grant("V");
    TGntData* onW = grant("W");
    v->Drop();
    EXPECT_EQ(s.Statements(), std::vector<std::string>{"DROP VIEW DBO.V"});
    EXPECT_FALSE(v->GetExists());
    EXPECT_FALSE(onV->GetExists());
    EXPECT_TRUE(onW->GetExists());
}

TEST(ViewPropagation, DroppingAViewStubsTheProcedureThatUsesIt)
{
    Sides s;
    auto* v = Sides::Add<TViwData>(s.t, "DBO", "V");
    v->SetBody("select 1 as A");
    auto* p = Sides::Add<TPrcData>(s.t, "DBO", "P");
    p->SetBody("AS select A from DBO.V");
    s.t->AddDependency(p, v, "");
    v->Drop();
    const auto st = s.Statements();
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0], "ALTER PROCEDURE DBO.P \r\n AS begin Return 0 end");
    EXPECT_EQ(st[1], "DROP VIEW DBO.V");
    EXPECT_TRUE(p->GetExists());
}

// ---------------------------------------------------------------------------
// Objects without source text (read encrypted)

TEST(CodeObjects, NoSourceTextIsAnErrorNotAnEmptyCreate)
{
    struct Case { const char* kind; TDbObj* (*make)(TObjs*); };
    const Case cases[] = {
        {"view", [](TObjs* o) -> TDbObj* { return Sides::Add<TViwData>(o, "DBO", "X"); }},
        {"procedure", [](TObjs* o) -> TDbObj* { return Sides::Add<TPrcData>(o, "DBO", "X"); }},
        {"trigger", [](TObjs* o) -> TDbObj* {
             auto* t = Sides::Add<TTrgData>(o, "DBO", "X");
             t->SetTableName("T");
             return t;
         }},
    };
    for (const auto& c : cases) {
        Sides s;
        TDbObj* obj = c.make(s.m);
        obj->SetExists(false);
        obj->CreateDependDef();
        EXPECT_TRUE(s.Statements().empty()) << c.kind;
        EXPECT_FALSE(obj->GetExists()) << c.kind;
        ASSERT_EQ(s.errors.size(), 1u) << c.kind;
        EXPECT_NE(s.errors[0].find(std::string(c.kind) + " DBO.X"), std::string::npos) << s.errors[0];
        ASSERT_EQ(s.exec.StatementCount(), 1) << c.kind;
        EXPECT_EQ(s.exec.GetStatement(0)->Kind, stkComment);
    }
}
