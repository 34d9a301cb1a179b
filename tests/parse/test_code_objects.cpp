// Views, procedures, functions and triggers read from T-SQL: header fields,
// body text, dependencies, and the text the model writes back.
#include <gtest/gtest.h>

#include <algorithm>

#include "ParseTestUtil.h"
#include "model/qvrCompColumn.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Trg.h"
#include "model/qvrComp_Viw.h"

using namespace qvr;
using namespace qvr::test;

namespace {

struct Code : ::testing::Test {
    TObjs Objs;
    TMSSQLParser P;
    void Parse(const std::string& Sql)
    {
        ParseText(P, Objs, Sql);
        P.LinkDependencies();
    }
    static std::string Names(const TNamedList<TFldData>& L)
    {
        std::string s;
        for (const auto& e : L) s += (s.empty() ? "" : ",") + e.Name;
        return s;
    }
    static std::string Uses(const TDbObj* O)
    {
        std::vector<std::string> v;
        for (const auto& e : O->UseOf)
            if (e.Obj->Target) v.push_back(e.Obj->Target->Name);
        std::sort(v.begin(), v.end());
        std::string s;
        for (const auto& n : v) s += (s.empty() ? "" : ",") + n;
        return s;
    }
};

TEST_F(Code, ViewHeaderAndBody)
{
    Parse("CREATE TABLE T1 (A int)\nGO\n"
          "CREATE VIEW dbo.V (X, Y) WITH SCHEMABINDING, VIEW_METADATA AS\n"
          "SELECT A, A + 1   \n  FROM dbo.T1\nGO\n"
          "CREATE VIEW S.W WITH ENCRYPTION AS SELECT 1 AS One\n");
    EXPECT_EQ(ErrorsText(P), "");
    TViwData* v = Objs.FindView("DBO.V");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(Names(v->Columns), "X,Y");
    EXPECT_TRUE(v->SchemaBinding);
    EXPECT_TRUE(v->ViewMetadata);
    EXPECT_FALSE(v->Encryption);
    EXPECT_EQ(v->Body, "SELECT A, A + 1\r\n  FROM dbo.T1");
    EXPECT_EQ(Uses(v), "T1");
    TViwData* w = Objs.FindView("S.W");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Encryption);
    EXPECT_TRUE(w->Columns.Empty());
    EXPECT_EQ(w->Body, "SELECT 1 AS One");
}

TEST_F(Code, UnknownViewOptionIsReportedAndTheViewKept)
{
    Parse("CREATE VIEW V WITH FOO AS SELECT 1\nGO\nCREATE TABLE T (A int)\n");
    EXPECT_NE(ErrorsText(P).find("Unknown view option: "), std::string::npos);
    TViwData* v = Objs.FindView("DBO.V");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Body, "");
    EXPECT_EQ(v->GetDDL(), "CREATE VIEW V WITH FOO AS SELECT 1");
    EXPECT_NE(Objs.FindTable("DBO.T"), nullptr);
}

TEST_F(Code, ProcedureParametersGroupsAndOptions)
{
    Parse("CREATE PROCEDURE dbo.P @A int = 5, @B varchar(10) OUTPUT, @C nvarchar(20) = N'x', @D int = -1 OUT\n"
          "AS\nBEGIN\n  SELECT @A\nEND\nGO\n"
          "CREATE PROC P2;2 (@X datetime = NULL) WITH RECOMPILE, EXECUTE AS OWNER AS SELECT 1\nGO\n"
          "CREATE PROC P3 WITH ENCRYPTION FOR REPLICATION AS RETURN 0\n");
    EXPECT_EQ(ErrorsText(P), "");
    TPrcData* p = Objs.FindProcedure("DBO.P");
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->IsFunction);
    ASSERT_EQ(p->Params.Count(), 4);
    struct Case { const char* Name; const char* Default; std::uint8_t Dir; std::uint8_t Type; };
    const Case cases[] = {{"@A", "5", 0, tc::Integer},
                          {"@B", "", pdOutput, tc::VarChar},
                          {"@C", "N'x'", 0, tc::NVarChar},
                          {"@D", "-1", pdOutput, tc::Integer}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].Name);
        TFldData* f = p->Params[i];
        EXPECT_TRUE(SameText(f->Name, cases[i].Name));
        EXPECT_EQ(f->DefaultValue, cases[i].Default);
        EXPECT_EQ(f->Direction, cases[i].Dir);
        EXPECT_EQ(f->TypeCode, cases[i].Type);
        EXPECT_EQ(f->Parent, p);
    }
    EXPECT_EQ(p->Params[1]->Length, 10);
    EXPECT_EQ(p->Body, "AS\r\nBEGIN\r\n  SELECT @A\r\nEND");
    TPrcData* p2 = Objs.FindProcedure("DBO.P2;2");
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(p2->GroupNumber, 2);
    EXPECT_EQ(p2->Params.Count(), 1);
    EXPECT_EQ(p2->Params[0]->DefaultValue, "NULL");
    EXPECT_EQ(p2->WithOptions, "RECOMPILE, EXECUTE AS OWNER");
    EXPECT_EQ(p2->Body, "AS SELECT 1");
    TPrcData* p3 = Objs.FindProcedure("DBO.P3");
    ASSERT_NE(p3, nullptr);
    EXPECT_EQ(p3->WithOptions, "ENCRYPTION");
    EXPECT_EQ(p3->Body, "FOR REPLICATION AS RETURN 0");
}

TEST_F(Code, FunctionsScalarInlineAndMultiStatement)
{
    Parse("CREATE FUNCTION dbo.F (@X int, @Y int = 2) RETURNS decimal(10, 2) WITH SCHEMABINDING AS\n"
          "BEGIN RETURN @X * @Y END\nGO\n"
          "CREATE FUNCTION dbo.I (@X int) RETURNS TABLE AS RETURN (SELECT @X AS X)\nGO\n"
          "CREATE FUNCTION dbo.M (@X int) RETURNS @T TABLE (ID int NOT NULL, N varchar(5)) AS\n"
          "BEGIN INSERT @T VALUES (@X, 'a') RETURN END\nGO\n"
          "CREATE FUNCTION dbo.C (@S nvarchar(max)) RETURNS TABLE (N int) AS EXTERNAL NAME A.[B.C].D\nGO\n");
    EXPECT_EQ(ErrorsText(P), "");
    TPrcData* f = Objs.FindProcedure("DBO.F");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->IsFunction);
    EXPECT_FALSE(f->IsInlineFunction);
    EXPECT_EQ(Names(f->Params), "@X,@Y");
    ASSERT_EQ(f->Results.Count(), 1);
    EXPECT_EQ(f->Results[0]->TypeCode, tc::Decimal);
    EXPECT_EQ(f->Results[0]->Precision, 10);
    EXPECT_EQ(f->WithOptions, "SCHEMABINDING");
    EXPECT_EQ(f->Body, "AS\r\nBEGIN RETURN @X * @Y END");

    TPrcData* i = Objs.FindProcedure("DBO.I");
    ASSERT_NE(i, nullptr);
    EXPECT_TRUE(i->IsInlineFunction);
    EXPECT_TRUE(i->ReturnsTable());
    EXPECT_EQ(i->Body, "AS RETURN (SELECT @X AS X)");

    TPrcData* m = Objs.FindProcedure("DBO.M");
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->IsInlineFunction);
    ASSERT_EQ(m->Results.Count(), 1);
    TFldData* r = m->Results[0];
    EXPECT_EQ(r->Name, "@T");
    EXPECT_EQ(r->TypeCode, tc::Table);
    ASSERT_TRUE(r->TableType);
    EXPECT_EQ(Names(r->TableType->Fields), "ID,N");
    EXPECT_FALSE(r->TableType->Fields[0]->Nullable);
    // The AS after the returned table is the function's, not a table kind.
    EXPECT_EQ(m->Body.substr(0, 9), "AS\r\nBEGIN");
    TPrcData* c = Objs.FindProcedure("DBO.C");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Body, "AS EXTERNAL NAME A.[B.C].D");
}

TEST_F(Code, TriggersTimingEventsAndTargets)
{
    Parse("CREATE TABLE T (A int)\nGO\nCREATE VIEW V AS SELECT A FROM T\nGO\n"
          "CREATE TRIGGER TA ON dbo.T AFTER INSERT, DELETE AS SELECT 1\nGO\n"
          "CREATE TRIGGER TF ON T FOR UPDATE NOT FOR REPLICATION AS\n  PRINT 'x'\nGO\n"
          "CREATE TRIGGER TI ON V INSTEAD OF INSERT, UPDATE, DELETE AS BEGIN SELECT 2 END\nGO\n"
          "CREATE TRIGGER TD ON DATABASE FOR CREATE_TABLE, ALTER_TABLE AS PRINT 'd'\nGO\n"
          "CREATE TRIGGER TS ON ALL SERVER AFTER LOGON AS PRINT 's'\n");
    EXPECT_EQ(ErrorsText(P), "");
    struct Case { const char* Key; const char* Table; std::uint8_t Timing; std::uint8_t Events; const char* EventText; const char* Body; };
    const Case cases[] = {
        {"DBO.TA", "T", trgAfter, trgInsert | trgDelete, "", "SELECT 1"},
        {"DBO.TF", "T", trgFor, trgUpdate, "", "PRINT 'x'"},
        {"DBO.TI", "V", trgInsteadOf, trgInsert | trgUpdate | trgDelete, "", "BEGIN SELECT 2 END"},
        {"TD", "DATABASE", trgFor, 0, "CREATE_TABLE, ALTER_TABLE", "PRINT 'd'"},
        {"TS", "ALL SERVER", trgAfter, 0, "LOGON", "PRINT 's'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key);
        TTrgData* t = Objs.FindTrigger(c.Key);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->TableName, c.Table);
        EXPECT_EQ(t->Timing, c.Timing);
        EXPECT_EQ(t->Events, c.Events);
        EXPECT_EQ(t->EventText, c.EventText);
        EXPECT_EQ(t->Body, c.Body);
    }
    EXPECT_TRUE(Objs.FindTrigger("DBO.TF")->NotForReplication);
    EXPECT_EQ(Objs.FindTrigger("DBO.TA")->Table, Objs.FindTable("DBO.T"));
    EXPECT_EQ(Uses(Objs.FindTrigger("DBO.TA")), "T");
    EXPECT_EQ(Uses(Objs.FindTrigger("DBO.TI")), "V");
    EXPECT_TRUE(Objs.FindTrigger("TS")->IsDDLTrigger());
}

TEST_F(Code, MissingTimingIsReported)
{
    Parse("CREATE TRIGGER TX ON T INSERT AS SELECT 1\n");
    EXPECT_NE(ErrorsText(P).find("Must be: FOR / AFTER / INSTEAD OF"), std::string::npos);
    ASSERT_NE(Objs.FindTrigger("DBO.TX"), nullptr);
    EXPECT_EQ(Objs.FindTrigger("DBO.TX")->GetDDL(), "CREATE TRIGGER TX ON T INSERT AS SELECT 1");
}

TEST_F(Code, BodiesRecordTheObjectsTheyName)
{
    // The objects a body names may come later in the script.
    Parse("CREATE VIEW V AS SELECT * FROM T1 a JOIN dbo.T2 b ON a.ID = b.ID, #tmp CROSS APPLY dbo.TF(a.ID) x\nGO\n"
          "CREATE PROCEDURE P1 AS BEGIN EXEC dbo.P2 1; EXEC @rc = P3; SELECT dbo.F(1), COUNT(*) FROM V END\nGO\n"
          "CREATE PROCEDURE P2 @A int AS DELETE T1 WHERE ID = @A\nGO\n"
          "CREATE PROCEDURE P3 AS INSERT INTO T2 SELECT * FROM Missing\nGO\n"
          "CREATE FUNCTION F (@X int) RETURNS int AS BEGIN RETURN dbo.F(@X - 1) END\nGO\n"
          "CREATE FUNCTION TF (@X int) RETURNS TABLE AS RETURN SELECT ID FROM T1 WHERE ID = @X\nGO\n"
          "CREATE TABLE T1 (ID int)\nCREATE TABLE T2 (ID int)\n");
    EXPECT_EQ(ErrorsText(P), "");
    EXPECT_EQ(Uses(Objs.FindView("DBO.V")), "T1,T2,TF");
    EXPECT_EQ(Uses(Objs.FindProcedure("DBO.P1")), "F,V");  // EXEC calls are not dependencies
    EXPECT_EQ(Uses(Objs.FindProcedure("DBO.P2")), "T1");
    EXPECT_EQ(Uses(Objs.FindProcedure("DBO.P3")), "");  // an INSERT target is not a dependency
    EXPECT_EQ(Uses(Objs.FindProcedure("DBO.F")), "");   // no edge to itself
    EXPECT_EQ(Uses(Objs.FindProcedure("DBO.TF")), "T1");
    // a text with a GO line in it (a catalog text kept as it is) is scanned to its end
    TPrcData* p2 = Objs.FindProcedure("DBO.P2");
    P.ScanBodyDependencies(p2, "AS SELECT 1\r\nGO\r\nSELECT * FROM V");
    EXPECT_EQ(Uses(p2), "T1,V");
}

TEST_F(Code, AlterFillsTheObjectReadBefore)
{
    Parse("CREATE PROCEDURE P @A int AS SELECT 1\nGO\n"
          "ALTER PROCEDURE P @B int OUTPUT AS SELECT 2\nGO\n"
          "ALTER VIEW V AS SELECT 3\nGO\n"
          "CREATE OR ALTER VIEW V (C) AS SELECT 4\n");
    EXPECT_EQ(ErrorsText(P), "");
    EXPECT_EQ(Objs.PrcList.Count(), 1);
    TPrcData* p = Objs.FindProcedure("DBO.P");
    EXPECT_EQ(Names(p->Params), "@B");
    EXPECT_EQ(p->Body, "AS SELECT 2");
    EXPECT_EQ(Objs.ViwList.Count(), 1);
    TViwData* v = Objs.FindView("DBO.V");
    EXPECT_EQ(Names(v->Columns), "C");
    EXPECT_EQ(v->Body, "SELECT 4");
}

TEST_F(Code, UnreadableBodyKeepsTheObjectAndTheNextBatchIsRead)
{
    Parse("CREATE PROCEDURE P AS\nBEGIN\n  SELECT ((( FROM WHERE )) 'unterminated\n  FOO BAR BAZ\nEND\nGO\n"
          "CREATE TABLE T (A int)\nGO\n"
          "CREATE TRIGGER TR ON T AFTER INSERT AS\n  MERGE INTO x USING ??? ON ;;\nGO\n"
          "CREATE VIEW V AS SELECT A FROM T\n");
    TPrcData* p = Objs.FindProcedure("DBO.P");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Body.substr(0, 12), "AS\r\nBEGIN\r\n ");
    EXPECT_NE(p->Body.find("FOO BAR BAZ\r\nEND"), std::string::npos);
    ASSERT_NE(Objs.FindTable("DBO.T"), nullptr);
    TTrgData* t = Objs.FindTrigger("DBO.TR");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Body, "MERGE INTO x USING ??? ON ;;");
    ASSERT_NE(Objs.FindView("DBO.V"), nullptr);
    EXPECT_EQ(Uses(Objs.FindView("DBO.V")), "T");
}

// A header part the model has no field for is not dropped: the object keeps
// its statement (in CREATE form) and writes it as read.
TEST_F(Code, HeaderPartsWithoutAFieldKeepTheStatementAsRead)
{
    Parse("CREATE TABLE T (A int)\nGO\n"
          "CREATE OR ALTER TRIGGER TR ON T WITH EXECUTE AS OWNER AFTER INSERT AS\n  SELECT 1   \nGO\n"
          "CREATE PROCEDURE Q @A int AS SELECT 1\n");
    EXPECT_EQ(ErrorsText(P), "");
    TTrgData* t = Objs.FindTrigger("DBO.TR");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Body, "");
    EXPECT_EQ(t->Definition, "CREATE TRIGGER TR ON T WITH EXECUTE AS OWNER AFTER INSERT AS\r\n  SELECT 1");
    EXPECT_EQ(t->Timing, trgAfter);
    // the next object is read with its own fields again
    EXPECT_EQ(Objs.FindProcedure("DBO.Q")->Body, "AS SELECT 1");
    EXPECT_EQ(Objs.FindProcedure("DBO.Q")->Definition, "");
}

// What the model writes for an object read from a script reads back to the same fields.
TEST_F(Code, WrittenTextReadsBackToTheSameObject)
{
    const std::string script =
        "CREATE TABLE T (A int)\nGO\n"
        "CREATE VIEW V (X) WITH SCHEMABINDING AS SELECT A FROM dbo.T\nGO\n"
        "CREATE PROCEDURE P;3 (@A int = ((5)), @B varchar(10) OUTPUT) WITH RECOMPILE AS SELECT @A\nGO\n"
        "CREATE FUNCTION M (@X int) RETURNS @T TABLE (ID int NOT NULL PRIMARY KEY, Q int DEFAULT (0) CHECK (Q >= 0))"
        " WITH SCHEMABINDING AS BEGIN RETURN END\nGO\n"
        "CREATE FUNCTION I () RETURNS TABLE AS RETURN SELECT 1 AS One\nGO\n"
        "CREATE FUNCTION S (@X int) RETURNS int AS BEGIN RETURN @X END\nGO\n"
        "CREATE TRIGGER TR ON T INSTEAD OF UPDATE, DELETE AS SELECT 1\nGO\n"
        "CREATE TRIGGER TD ON DATABASE FOR CREATE_TABLE, DROP_TABLE AS PRINT 1\n";
    Parse(script);
    ASSERT_EQ(ErrorsText(P), "");
    std::string written = Objs.FindTable("DBO.T")->GetDDL() + "\r\nGO\r\n";
    for (TDbObj* o : Objs.ViwList) written += o->GetDDL() + "\r\nGO\r\n";
    for (TDbObj* o : Objs.PrcList) written += o->GetDDL() + "\r\nGO\r\n";
    for (TDbObj* o : Objs.TrgList) written += o->GetDDL() + "\r\nGO\r\n";
    TObjs back;
    TMSSQLParser q;
    ParseText(q, back, written);
    ASSERT_EQ(ErrorsText(q), "") << written;
    for (TDbObj* o : Objs.ViwList) {
        TViwData* a = static_cast<TViwData*>(o);
        TViwData* b = back.FindView(a->GetKey());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Body, a->Body);
        EXPECT_EQ(Names(b->Columns), Names(a->Columns));
        EXPECT_EQ(b->SchemaBinding, a->SchemaBinding);
    }
    for (TDbObj* o : Objs.PrcList) {
        TPrcData* a = static_cast<TPrcData*>(o);
        TPrcData* b = back.FindProcedure(a->GetKey());
        ASSERT_NE(b, nullptr) << a->GetKey();
        EXPECT_EQ(b->GetDDL(), a->GetDDL());
        EXPECT_EQ(b->Body, a->Body);
        EXPECT_EQ(b->GroupNumber, a->GroupNumber);
        EXPECT_EQ(b->WithOptions, a->WithOptions);
        EXPECT_EQ(b->IsInlineFunction, a->IsInlineFunction);
    }
    // the return table keeps its key, default and check, the options their WITH
    const std::string m = Objs.FindProcedure("DBO.M")->GetDDL();
    EXPECT_NE(m.find("TABLE (ID int NOT NULL PRIMARY KEY, Q int DEFAULT (0) CHECK (Q >= 0))"), std::string::npos) << m;
    EXPECT_NE(m.find(" WITH SCHEMABINDING"), std::string::npos) << m;
    for (TDbObj* o : Objs.TrgList) {
        TTrgData* a = static_cast<TTrgData*>(o);
        TTrgData* b = back.FindTrigger(a->GetKey());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetDDL(), a->GetDDL());
    }
}

TEST_F(Code, SplitModeReportsCodeObjectsWithTheirWholeBatch)
{
    struct St { std::string Text; TStatementOperation Operation; TDbObject ObjType; std::string Name; };
    std::vector<St> st;
    TMSSQLParser s;
    s.OnErrorMessage = [](TObject*, const std::string&) {};
    s.OnStatement = [&](TCustomParser*, const std::string& Text, TStatement*&, const std::string&, TStatementOperation Op,
                        TDbObject Type, const std::string& Name, TStatementKind) { st.push_back({Text, Op, Type, Name}); };
    TStringList lines;
    for (const char* l : {"CREATE PROCEDURE P AS", "SELECT 1", "SELECT 2", "GO", "ALTER TRIGGER TR ON T AFTER INSERT AS",
                          "PRINT 1", "GO"})
        lines.push_back(l);
    s.ParseScript(lines, nullptr);
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0].ObjType, dboProcedure);
    EXPECT_EQ(st[0].Operation, sopCreate);
    EXPECT_EQ(st[0].Name, "P");
    EXPECT_NE(st[0].Text.find("SELECT 2"), std::string::npos);
    EXPECT_EQ(st[1].ObjType, dboTrigger);
    EXPECT_EQ(st[1].Operation, sopAlter);
}

}  // namespace

namespace {

// Objects read from a database: the catalog definition fills the header fields and the body.
TEST_F(Code, CatalogDefinitionsFillTheObject)
{
    P.Objs = &Objs;
    P.OnErrorMessage = [](TObject*, const std::string&) {};
    TViwData v(&Objs);
    v.SetName("V");
    v.Definition = "/* header */\r\ncreate view dbo.V (A) with schemabinding as\r\nselect 1 as A";
    P.ParseObjectBody(&v);
    EXPECT_EQ(Names(v.Columns), "A");
    EXPECT_TRUE(v.SchemaBinding);
    EXPECT_EQ(v.Body, "select 1 as A");
    EXPECT_EQ(v.Definition, "/* header */\r\ncreate view dbo.V (A) with schemabinding as\r\nselect 1 as A");

    TPrcData f(&Objs);
    f.SetName("F");
    f.IsFunction = true;
    f.Definition = "CREATE OR ALTER FUNCTION dbo.F(@X int = 1) RETURNS int AS BEGIN RETURN @X END";
    P.ParseObjectBody(&f);
    EXPECT_EQ(Names(f.Params), "@X");
    EXPECT_EQ(f.Params[0]->DefaultValue, "1");
    EXPECT_EQ(f.Results.Count(), 1);
    EXPECT_EQ(f.Body, "AS BEGIN RETURN @X END");

    // The catalog's table and schema stay.
    TTrgData t(&Objs);
    t.SetName("TRC");
    t.SetSchema("SALES");
    t.TableName = "CUSTOMERS";
    t.Definition = "CREATE TRIGGER trC ON Customers FOR DELETE AS RETURN";
    P.ParseObjectBody(&t);
    EXPECT_EQ(t.Schema, "SALES");
    EXPECT_EQ(t.TableName, "CUSTOMERS");
    EXPECT_EQ(t.Timing, trgFor);
    EXPECT_EQ(t.Events, trgDelete);
    EXPECT_EQ(t.Body, "RETURN");
}

// A table-valued parameter keeps READONLY, also in the empty stub that
// stands in for the procedure while its dependencies are rebuilt.
TEST_F(Code, TableValuedParameterKeepsReadOnly)
{
    Parse("CREATE PROCEDURE R @L dbo.IdList READONLY, @N int = 1 OUTPUT AS SELECT 1\n");
    EXPECT_EQ(ErrorsText(P), "");
    TPrcData* p = Objs.FindProcedure("DBO.R");
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->Body, "");
    EXPECT_EQ(p->GetEmptyCreateSQL(), "CREATE PROCEDURE DBO.R @L DBO.IDLIST READONLY,\r\n@N INTEGER = 1 OUTPUT\r\n AS\r\nbegin Return 0 end");
    EXPECT_NE(p->GetDDL().find("@L DBO.IDLIST READONLY,"), std::string::npos) << p->GetDDL();
}

TEST_F(Code, CatalogDefinitionsThatCannotBeRebuiltKeepTheirText)
{
    P.Objs = &Objs;
    P.OnErrorMessage = [](TObject*, const std::string&) {};
    struct Case { const char* Definition; };
    const Case cases[] = {
        {"CREATE TRIGGER TX ON T BOGUS INSERT AS RETURN"},             // unreadable header
        {"CREATE TRIGGER TY ON T WITH EXECUTE AS OWNER FOR INSERT AS RETURN"},
        {"EXEC('CREATE PROCEDURE P AS RETURN')"},                       // no CREATE at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Definition);
        std::unique_ptr<TDbObj> o;
        if (std::string(c.Definition).find("TRIGGER") != std::string::npos) o = std::make_unique<TTrgData>(&Objs);
        else o = std::make_unique<TPrcData>(&Objs);
        o->SetName("X");
        o->Definition = c.Definition;
        P.ParseObjectBody(o.get());
        EXPECT_EQ(o->Body, "");
        EXPECT_EQ(o->Definition, c.Definition);
        EXPECT_EQ(o->GetDDL(), c.Definition);
    }
}

}  // namespace

// A code object's body runs to the end of its batch; what must start a
// batch of its own inside it is an error where it stands, and the ordinary
// statements of a body (temporary and even permanent tables, indexes,
// permissions, dynamic SQL) stay part of the body.
TEST(CodeBodies, ObjectsThatMustStartABatchAreErrorsInsideABody)
{
    struct Case {
        const char* Sql;
        const char* Errors;
    };
    const Case cases[] = {
        {"create procedure p as\nselect 1\ncreate view v as select 1 as x\ngo\n",
         "3:1 CREATE VIEW inside the body of DBO.P: it must start a batch of its own (a GO line is missing before "
         "it)\n"},
        {"create function f() returns int as begin return 1 end\n create or alter procedure q as select 1\ngo\n",
         "2:2 CREATE OR ALTER PROCEDURE inside the body of DBO.F: it must start a batch of its own (a GO line is "
         "missing before it)\n"},
        {"create table t (a int)\ngo\ncreate trigger tr on t for insert as\nselect 1\nalter view v as select 2 as y\n",
         "5:1 ALTER VIEW inside the body of DBO.TR: it must start a batch of its own (a GO line is missing before "
         "it)\n"},
        {"create view v as select 1 as x\ncreate table t (a int)\ngo\n",
         "2:1 CREATE TABLE inside the body of DBO.V: it must start a batch of its own (a GO line is missing before "
         "it)\n"},
        {"create procedure p as\nbegin\n create table #t (a int)\n create index ix on #t (a)\n"
         " create table dbo.work (a int)\n exec('create view w as select 1 as y')\n"
         " grant create view, create procedure to someone\n deny alter on dbo.work to someone\nend\ngo\n",
         ""},
        {"create procedure p as select 1\ngo\ncreate view v as select 1 as x\ngo\n", ""},
    };
    for (const Case& c : cases) {
        TObjs objs;
        TMSSQLParser p;
        ParseText(p, objs, c.Sql);
        EXPECT_EQ(ErrorsText(p), c.Errors) << c.Sql;
    }
}

TEST(CodeBodies, KeysWithoutColumnsAreErrorsOnlyAtTableLevel)
{
    struct Case {
        const char* Sql;
        const char* Errors;
    };
    const Case cases[] = {
        {"create table u (a int primary key)\ngo\n"
         "create table t (a int, constraint fk foreign key references u (a))\ngo\n",
         "3:38 FOREIGN KEY constraint without columns\n"},
        {"create table t (a int, constraint pk primary key)\n", "1:38 PRIMARY KEY constraint without columns\n"},
        {"create table t (a int)\ngo\nalter table t add unique\n", "3:19 UNIQUE constraint without columns\n"},
        {"create table u (a int primary key)\ngo\n"
         "create table t (a int foreign key references u (a), b int primary key, c int unique, "
         "d int references u (a))\n",
         ""},
    };
    for (const Case& c : cases) {
        TObjs objs;
        TMSSQLParser p;
        ParseText(p, objs, c.Sql);
        EXPECT_EQ(ErrorsText(p), c.Errors) << c.Sql;
    }
}
