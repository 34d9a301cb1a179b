// Code objects, security, types, defaults, rules and sequences: the exact
// statements the comparison writes for differences built in code, and the
// order that lets the script run (differences a script states plainly are
// SQL cases in cases/).
#include <gmock/gmock.h>

#include <algorithm>

#include "CompareFixture.h"
#include "model/qvrComp_Def.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Gnr.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Rol.h"
#include "model/qvrComp_Rul.h"
#include "model/qvrComp_Trg.h"

namespace qvr::test {
namespace {

using ::testing::ElementsAreArray;

// Code objects and the rest of one side, built in code.
struct Objects {
    // The only member. The helpers add straight to this side, so a temporary such as Objects{M}
    // does as well as a named one, and the pointers they return stay good after it is gone.
    Side& S;

    // Builds a procedure, or a function when the flag is set. The raw pointer is taken before the
    // move because the structure then owns the object; callers use it to add parameters, a
    // description or dependencies.
    TPrcData* Proc(const std::string& Name, const std::string& Body, bool Function = false)
    {
        auto p = std::make_unique<TPrcData>(S.O());
        p->SetSchema("dbo");
        p->SetName(Name);
        p->IsFunction = Function;
        p->SetBody(Body);
        TPrcData* raw = p.get();
        EXPECT_NE(S.O()->AddObject(std::move(p)), nullptr);
        return raw;
    }
    TFldData* Param(TPrcData* P, const std::string& Name, std::uint8_t Type = tc::Integer)
    {
        auto f = std::make_unique<TFldData>(S.O(), P);
        f->SetName(Name);
        f->TypeCode = Type;
        f->TableName = P->Name;
        // The key is the name as SetName left it, copied before f is moved from. Read inside the
        // call to Add, it could come after the move, since the order in which arguments are
        // evaluated is not fixed.
        const std::string key = f->Name;
        return P->Params.Add(key, std::move(f));
    }
    // The return value of a scalar function. It has no name, so it is stored under an empty key.
    TFldData* Returns(TPrcData* P, std::uint8_t Type)
    {
        auto f = std::make_unique<TFldData>(S.O(), P);
        f->TypeCode = Type;
        f->TableName = P->Name;
        return P->Results.Add(std::string(), std::move(f));
    }
    // Adds a trigger on a table or view, AFTER INSERT unless told otherwise. The name "DATABASE"
    // makes a database trigger instead: it has no schema and fires on the event CREATE_TABLE, so
    // callers pass 0 for timing and events.
    TTrgData* Trigger(const std::string& Name, const std::string& On, const std::string& Body,
                      std::uint8_t Timing = trgAfter, std::uint8_t Events = trgInsert)
    {
        auto t = std::make_unique<TTrgData>(S.O());
        t->SetSchema(On == "DATABASE" ? "" : "dbo");
        t->SetName(Name);
        t->SetTableName(On);
        t->Timing = Timing;
        t->Events = Events;
        if (On == "DATABASE")
            t->EventText = "CREATE_TABLE";
        t->SetBody(Body);
        TTrgData* raw = t.get();
        EXPECT_NE(S.O()->AddObject(std::move(t)), nullptr);
        // Asked only after AddObject. A trigger without a Table, as one on the database, gets no
        // dependency.
        if (raw->Table)
            S.O()->AddDependency(raw, raw->Table, "");
        return raw;
    }
    // Over is the object the view reads from, and the dependency is recorded from it and not taken
    // from the body, so the two have to be kept in step by the caller. With a null Over the view
    // gets no dependency.
    TViwData* View(const std::string& Name, TDbObj* Over, const std::string& Body)
    {
        auto v = std::make_unique<TViwData>(S.O());
        v->SetSchema("dbo");
        v->SetName(Name);
        v->SetBody(Body);
        TViwData* raw = v.get();
        EXPECT_NE(S.O()->AddObject(std::move(v)), nullptr);
        if (Over)
            S.O()->AddDependency(raw, Over, "");
        return raw;
    }
    // The order counts: the first object depends on the second. The links decide what has to be
    // emptied, dropped or created first in the cases below.
    void Uses(TDbObj* User, TDbObj* Used) { S.O()->AddDependency(User, Used, ""); }
    TRolData* Role(const std::string& Name, std::uint8_t Kind = rkRole)
    {
        auto r = std::make_unique<TRolData>(S.O());
        r->SetName(Name);
        r->RoleKind = Kind;
        TRolData* raw = r.get();
        EXPECT_NE(S.O()->AddObject(std::move(r)), nullptr);
        return raw;
    }
    // Makes a grant on a table in dbo. For a view or a role the caller changes ObjectKind on the
    // returned object afterwards.
    TGntData* Grant(const std::string& Object, const std::string& Grantee, TPrivilegeSet Privileges)
    {
        auto g = std::make_unique<TGntData>(S.O());
        g->ObjectName = g->StoredName(Object);
        g->ObjectSchema = g->StoredName("dbo");
        g->ObjectKind = dboTable;
        g->Grantee = g->StoredName(Grantee);
        g->Privileges = Privileges;
        // The grant is named by its own statement, so this comes after all the fields that go into
        // the text. Whoever changes such a field later has to set the name again.
        g->SetName(g->GetDDL());
        TGntData* raw = g.get();
        EXPECT_NE(S.O()->AddObject(std::move(g)), nullptr);
        return raw;
    }
    // Serves defaults and rules alike, since both are a name in dbo with an expression; T is
    // TDefData or TRulData.
    template <class T>
    T* Bound(const std::string& Name, const std::string& Expression)
    {
        auto d = std::make_unique<T>(S.O());
        d->SetSchema("dbo");
        d->SetName(Name);
        d->Expression = Expression;
        T* raw = d.get();
        EXPECT_NE(S.O()->AddObject(std::move(d)), nullptr);
        return raw;
    }
    // A user type is described by a column that belongs to it. For VarChar with length 20 the type
    // text becomes VARCHAR(20), and Nullable shows up as N'NULL' in the sp_addtype call.
    TDmnData* Type(const std::string& Name, std::uint8_t Base, int Length = 0)
    {
        auto d = std::make_unique<TDmnData>(S.O());
        d->SetSchema("dbo");
        d->SetName(Name);
        d->BaseColumn = std::make_unique<TFldData>(S.O(), d.get());
        d->BaseColumn->TypeCode = Base;
        d->BaseColumn->Length = Length;
        d->BaseColumn->Nullable = true;
        // Read from the column, so type code and length have to be set before it.
        d->BaseTypeText = d->BaseColumn->GetTypeText();
        TDmnData* raw = d.get();
        EXPECT_NE(S.O()->AddObject(std::move(d)), nullptr);
        return raw;
    }
    TGnrData* Sequence(const std::string& Name, const std::string& Start)
    {
        auto g = std::make_unique<TGnrData>(S.O());
        g->SetSchema("dbo");
        g->SetName(Name);
        g->StartWith = Start;
        TGnrData* raw = g.get();
        EXPECT_NE(S.O()->AddObject(std::move(g)), nullptr);
        return raw;
    }
};

struct ObjectCase {
    const char* Name;
    // Gets two empty sides, M the master and T the target. A side the case leaves empty makes
    // everything on the other one new or surplus.
    std::function<void(Side& M, Side& T)> Setup;
    std::vector<std::string> Expected;  // script lines without GO and empty lines
};

class ObjectDifference : public ::testing::TestWithParam<ObjectCase> {};

TEST_P(ObjectDifference, WritesExactlyTheseStatements)
{
    const ObjectCase& c = GetParam();
    Side m, t;
    c.Setup(m, t);
    // Built only after Setup has filled both sides; Lines then runs the comparison.
    CompareRun r(m, t);
    const auto lines = Statements(r.Lines());
    EXPECT_THAT(lines, ElementsAreArray(c.Expected));
    // GoogleTest evaluates the message only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(r.Errors.empty()) << r.Errors.front();
    // A second comparison of the same structures writes the same script.
    EXPECT_EQ(Statements(r.Lines()), lines);
}

const ObjectCase kCases[] = {
    {"IdenticalObjectsWriteNothing",
     [](Side& M, Side& T) {
         // Each side gets objects of its own with the same content, so the empty script shows that
         // they are matched by what they hold and not by identity.
         for (Side* s : {&M, &T}) {
             Objects o{*s};
             TTblData* tb = s->Table("T", {{"A", tc::Integer}});
             o.View("V", tb, "SELECT A FROM dbo.T");
             o.Proc("P", "AS BEGIN SELECT 1 END");
             o.Trigger("TR", "T", "BEGIN SET NOCOUNT ON END");
             o.Role("R");
             o.Grant("T", "R", PrivilegeBit(prSelect));
         }
     },
     {}},
    {"MasterOnlyViewCreatedAfterItsTable",
     [](Side& M, Side&) {
         Objects o{M};
         TTblData* tb = M.Table("T", {{"A", tc::Integer}});
         // The description becomes an extended property, and its statement comes after the CREATE
         // VIEW because the property needs an existing object.
         o.View("V", tb, "SELECT A FROM dbo.T")->SetDescription("All of T");
     },
     {
         "/* Create Table... */",
         "CREATE TABLE DBO.T(A INTEGER NULL)",
         "/* Create Views... */",
         "/* Create view: V (ViwData.CreateDependDef) */",
         "CREATE VIEW DBO.V",
         " AS ",
         "SELECT A FROM dbo.T",
         "exec sys.sp_addextendedproperty @name=N'MS_Description', @value=N'All of T', @level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'VIEW', @level1name=N'V';",
     }},
    {"MasterOnlyTableFunctionCreatedInFull",
     [](Side& M, Side&) {
         Objects o{M};
         TPrcData* f = o.Proc("F", "AS RETURN (SELECT 1 AS X)", true);
         // Turns the function into one that returns a table: the header says RETURNS TABLE
         // although no result was added through Returns.
         f->IsInlineFunction = true;
     },
     {
         "/* Create Procedure (returns table)... */",
         "CREATE FUNCTION DBO.F ()",
         " RETURNS TABLE",
         " AS RETURN (SELECT 1 AS X)",
     }},
    {"ChangedParamsOfCalledProcedureEmptyTheCallerFirst",
     [](Side& M, Side& T) {
         Objects om{M}, ot{T};
         // The callee gains @Y while the caller is the same on both sides and already passes two
         // values. The caller still appears in the script: it is emptied first, then the callee
         // gets its new parameters with an empty body, and after that both get their real bodies,
         // the callee before the caller.
         TPrcData* mc = om.Proc("CALLEE", "AS BEGIN SELECT @X, @Y END");
         om.Param(mc, "@X");
         om.Param(mc, "@Y");
         TPrcData* mu = om.Proc("CALLER", "AS BEGIN EXEC dbo.CALLEE 1, 2 END");
         om.Uses(mu, mc);
         TPrcData* tc_ = ot.Proc("CALLEE", "AS BEGIN SELECT @X END");
         ot.Param(tc_, "@X");
         TPrcData* tu = ot.Proc("CALLER", "AS BEGIN EXEC dbo.CALLEE 1, 2 END");
         ot.Uses(tu, tc_);
     },
     {
         "/*  Empty CALLER for CALLEE(param list change)  */",
         "ALTER PROCEDURE DBO.CALLER ",
         " AS begin Return 0 end",
         "/* Alter empty procedure CALLEE with new param-list */",
         "ALTER PROCEDURE DBO.CALLEE @X INTEGER,",
         "@Y INTEGER",
         " AS",
         "begin Return 0 end",
         "/* Alter Procedure... */",
         "/* Alter (CALLEE) */",
         "ALTER PROCEDURE DBO.CALLEE @X INTEGER,",
         "@Y INTEGER",
         " AS BEGIN SELECT @X, @Y END",
         "/* Alter (CALLER) */",
         "ALTER PROCEDURE DBO.CALLER ",
         " AS BEGIN EXEC dbo.CALLEE 1, 2 END",
     }},
    {"TargetOnlyProcedureUsingATableEmptiedThenDropped",
     [](Side& M, Side& T) {
         M.Table("T", {{"A", tc::Integer}});
         TTblData* tt = T.Table("T", {{"A", tc::Integer}});
         Objects ot{T};
         TPrcData* p = ot.Proc("OLD", "AS BEGIN SELECT A FROM dbo.T END");
         // This link is what the case is about. OLD is first altered to a stub that no longer
         // reads T, and only then dropped.
         ot.Uses(p, tt);
     },
     {
         "/* Alter Procedure (Before Drop)... */",
         "ALTER PROCEDURE DBO.OLD ",
         " AS begin Return 0 end",
         "/* Drop Procedure... */",
         "DROP PROCEDURE DBO.OLD",
     }},
    {"DatabaseTriggers",
     [](Side& M, Side& T) {
         // The name DATABASE leaves out the schema, so the expected lines say NEWDDL and not
         // DBO.NEWDDL. The surplus trigger goes before the new one is created.
         Objects{M}.Trigger("NEWDDL", "DATABASE", "BEGIN PRINT 1 END", 0, 0);
         Objects{T}.Trigger("OLDDDL", "DATABASE", "BEGIN PRINT 1 END", 0, 0);
     },
     {
         "/* Drop Trigger... */",
         "DROP TRIGGER OLDDDL ON DATABASE",
         "/* Create trigger... */",
         "CREATE TRIGGER NEWDDL ON DATABASE",
         " FOR CREATE_TABLE",
         " AS",
         "BEGIN PRINT 1 END",
     }},
    {"InsteadOfTriggerOnTargetOnlyViewEmptiedBeforeDrop",
     [](Side&, Side& T) {
         // The master is empty, so everything has to go, in the reverse order of dependency: the
         // trigger, emptied first, then the view it is on, then the table under the view.
         TTblData* tt = T.Table("T", {{"A", tc::Integer}});
         Objects ot{T};
         ot.View("V", tt, "SELECT A FROM dbo.T");
         ot.Trigger("TRV", "V", "BEGIN INSERT INTO dbo.T SELECT A FROM inserted END", trgInsteadOf, trgInsert);
     },
     {
         "/* Empty trigger body before drop... */",
         "ALTER TRIGGER DBO.TRV ON DBO.V",
         " INSTEAD OF INSERT",
         " AS",
         "declare @i integer;",
         "begin set @i = 0; end",
         "/* Drop Trigger... */",
         "DROP TRIGGER DBO.TRV",
         "/* Drop View... */",
         "DROP VIEW DBO.V",
         "/* Drop tables... */",
         "DROP TABLE DBO.T",
     }},
    {"MasterOnlyViewWithInsteadOfTrigger",
     [](Side& M, Side&) {
         TTblData* mt = M.Table("T", {{"A", tc::Integer}});
         Objects om{M};
         om.View("V", mt, "SELECT A FROM dbo.T");
         // The trigger is expected in two steps, created with a stub body right after its view and
         // given the real body by an ALTER in a later part of the script.
         om.Trigger("TRV", "V", "BEGIN INSERT INTO dbo.T SELECT A FROM inserted END", trgInsteadOf, trgInsert);
     },
     {
         "/* Create Table... */",
         "CREATE TABLE DBO.T(A INTEGER NULL)",
         "/* Create Views... */",
         "/* Create view: V (ViwData.CreateDependDef) */",
         "CREATE VIEW DBO.V",
         " AS ",
         "SELECT A FROM dbo.T",
         "CREATE TRIGGER DBO.TRV ON DBO.V",
         " INSTEAD OF INSERT",
         " AS",
         "declare @i integer;",
         "begin set @i = 0; end",
         "/* Alter created trigger... */",
         "ALTER TRIGGER DBO.TRV ON DBO.V",
         " INSTEAD OF INSERT",
         " AS",
         "BEGIN INSERT INTO dbo.T SELECT A FROM inserted END",
     }},
    {"RolesUsersAndLogins",
     [](Side& M, Side& T) {
         Objects om{M}, ot{T};
         om.Role("READERS");
         // The doubled backslash is a single one in the script. The name is a Windows account, so
         // its login is created first if the server does not know it.
         om.Role("CORP\\ALICE", rkUser);
         ot.Role("BOB", rkUser);
         // No expected line names OLDROLE: a role only the target has is left alone, whereas the
         // surplus user BOB loses access to the database.
         ot.Role("OLDROLE");
     },
     {
         "/* Creating roles */",
         "exec sp_addrole N'READERS'",
         "/* Creating users */",
         "IF SUSER_SID(N'CORP\\ALICE') IS NULL CREATE LOGIN [CORP\\ALICE] FROM WINDOWS",
         "exec sp_grantdbaccess @loginame = N'CORP\\ALICE', @name_in_db = N'CORP\\ALICE'",
         "/* Dropping users */",
         "exec sp_revokedbaccess @name_in_db = N'BOB'",
     }},
    {"ChangedPermissionRevokedThenGranted",
     [](Side& M, Side& T) {
         M.Table("T", {{"A", tc::Integer}});
         T.Table("T", {{"A", tc::Integer}});
         Objects om{M}, ot{T};
         om.Role("R");
         ot.Role("R");
         // The master adds INSERT to the target's SELECT. The target's permission is revoked as a
         // whole and the master's granted as a whole, so SELECT appears in both statements.
         om.Grant("T", "R", PrivilegeBit(prSelect) | PrivilegeBit(prInsert));
         ot.Grant("T", "R", PrivilegeBit(prSelect));
     },
     {
         "/* DROP: -- GRANT SELECT ON DBO.T TO R */",
         "REVOKE SELECT ON DBO.T FROM R",
         "/* Create(Add) Crant */",
         "GRANT INSERT, SELECT ON DBO.T TO R",
     }},
    {"DefaultsAndRules",
     [](Side& M, Side& T) {
         Objects om{M}, ot{T};
         // The suffixes tell the state: NEW is only in the master, OLD only in the target, and CHG
         // is in both with different values. T-SQL has no ALTER DEFAULT, so the changed one is
         // dropped and created again.
         om.Bound<TDefData>("D_NEW", "0");
         om.Bound<TDefData>("D_CHG", "1");
         ot.Bound<TDefData>("D_CHG", "2");
         ot.Bound<TDefData>("D_OLD", "3");
         om.Bound<TRulData>("R_NEW", "@v > 0");
         ot.Bound<TRulData>("R_OLD", "@v < 0");
     },
     {
         "/* Create Rule... */",
         "CREATE RULE [R_NEW] AS @v > 0",
         "/* Create Default... */",
         "CREATE DEFAULT [D_NEW] AS 0",
         "/* Alter Default... */",
         "/* Drop: D_CHG (TDefData) */",
         "DROP DEFAULT D_CHG",
         "CREATE DEFAULT [D_CHG] AS 1",
         "/* Drop Default... */",
         "/* Drop: D_OLD (TDefData) */",
         "DROP DEFAULT D_OLD",
         "/* Drop Rule... */",
         "/* Drop: R_OLD (TRulData) */",
         "DROP RULE R_OLD",
     }},
    {"UserTypes",
     [](Side& M, Side& T) {
         Objects om{M}, ot{T};
         om.Type("PHONE", tc::VarChar, 20)->SetDescription("A phone number");
         ot.Type("FAX", tc::VarChar, 20);
     },
     {
         "/* Create User datatypes... */",
         "EXEC sp_addtype N'PHONE', N'VARCHAR(20)', N'NULL'",
         "exec sys.sp_addextendedproperty @name=N'MS_Description', @value=N'A phone number', @level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'TYPE', @level1name=N'PHONE';",
         "/* Drop user datatypes... */",
         "DROP TYPE DBO.FAX",
     }},
    {"TargetOnlyTypeUnderAViewTheMasterKeeps",
     [](Side& M, Side& T) {
         TTblData* mt = M.Table("T", {{"A", tc::Integer}});
         TTblData* tt = T.Table("T", {{"A", tc::Integer}});
         Objects om{M}, ot{T};
         om.View("V", mt, "SELECT A FROM dbo.T");
         TViwData* tv = ot.View("V", tt, "SELECT A FROM dbo.T");
         TDmnData* fax = ot.Type("FAX", tc::VarChar, 20);
         // Makes the target's view depend on the surplus type. The view is alike in text on both
         // sides but has to step aside for the DROP TYPE and is created again afterwards.
         ot.Uses(tv, fax);
     },
     {
         "/* Drop user datatypes... */",
         "DROP VIEW DBO.V",
         "DROP TYPE DBO.FAX",
         "/* Create view: V (ViwData.CreateDependDef) */",
         "CREATE VIEW DBO.V",
         " AS ",
         "SELECT A FROM dbo.T",
     }},
    {"Sequences",
     [](Side& M, Side& T) {
         Objects om{M}, ot{T};
         om.Sequence("S_NEW", "1");
         // The start values 10 and 20 differ, yet no statement is expected: a different start
         // alone does not touch a sequence both sides have.
         om.Sequence("S_BOTH", "10");
         ot.Sequence("S_BOTH", "20");
         ot.Sequence("S_OLD", "1");
     },
     {
         "CREATE SEQUENCE DBO.S_NEW",
         "    START WITH 1",
         "    CACHE 20",
         "DROP SEQUENCE DBO.S_OLD",
     }},
    {"Schemas",
     [](Side& M, Side& T) {
         auto schema = [](Side& S, const std::string& Name) {
             auto s = std::make_unique<TSchData>(S.O());
             s->SetName(Name);
             S.O()->AddObject(std::move(s));
         };
         schema(M, "SALES");
         schema(T, "OLDAPP");
         // Schemas every database has are never created or dropped.
         schema(M, "dbo");
         schema(T, "guest");
     },
     {
         "CREATE SCHEMA SALES",
         "DROP SCHEMA OLDAPP",
     }},
    {"DescriptionsOfMatchedObjects",
     [](Side& M, Side& T) {
         TTblData* mt = M.Table("T", {{"A", tc::Integer}});
         TTblData* tt = T.Table("T", {{"A", tc::Integer}});
         // The views differ in nothing but their description. The target already has one, so the
         // property is updated, where a new view has it added.
         Objects{M}.View("V", mt, "SELECT A FROM dbo.T")->SetDescription("new");
         Objects{T}.View("V", tt, "SELECT A FROM dbo.T")->SetDescription("old");
     },
     {
         "exec sys.sp_updateextendedproperty @name=N'MS_Description', @value=N'new', @level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'VIEW', @level1name=N'V';",
     }},
};

// The case name becomes part of the test name, so each has to be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Objects, ObjectDifference, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Compares whole lines, not parts of them, so a trailing blank in the script has to be in the
// searched text too.
int Count(const std::vector<std::string>& Lines, const std::string& Line)
{
    return static_cast<int>(std::count(Lines.begin(), Lines.end(), Line));
}

// Returns an index that can be compared with others to check the order, or -1 when the line is
// absent. The signed counter lets the loop end below zero; for an empty list it starts at -1 and
// does not run.
int Last(const std::vector<std::string>& Lines, const std::string& Line)
{
    for (int i = static_cast<int>(Lines.size()) - 1; i >= 0; --i)
        if (Lines[i] == Line)
            return i;
    return -1;
}

// A table rebuilt for its column order takes its views, triggers and the
// bodies of procedures that use it down with it; each comes back once.
TEST(CompareObjects, TableRebuildBringsBackViewsTriggersAndProcedureBodiesOnce)
{
    Side m, t;
    for (Side* s : {&m, &t}) {
        const bool master = s == &m;
        // The same two columns in opposite order, so the table differs in nothing but column
        // position.
        TTblData* tb = s->Table("T", master ? std::vector<ColSpec>{{"A"}, {"B"}} : std::vector<ColSpec>{{"B"}, {"A"}});
        Objects o{*s};
        o.View("V", tb, "SELECT A, B FROM dbo.T");
        o.Trigger("TR", "T", "BEGIN SET NOCOUNT ON END");
        // TR is alike on both sides and appears only because of the rebuild. TR2 also has a
        // changed body, so it has a reason of its own to be written.
        o.Trigger("TR2", "T", master ? "BEGIN PRINT 2 END" : "BEGIN PRINT 1 END");
        o.Uses(o.Proc("P", "AS BEGIN SELECT A FROM dbo.T END"), tb);
    }
    CompareRun r(m, t);
    // Has to be set before Lines, which runs the comparison. Without it the column order would not
    // lead to a rebuild.
    r.Q.MSSQLCompareOptions->UpdateColumnPosition = true;
    const auto lines = Statements(r.Lines());
    const int drop = Last(lines, "DROP TABLE DBO.T");
    ASSERT_GE(drop, 0);
    EXPECT_EQ(Count(lines, "CREATE VIEW DBO.V"), 1);
    // A view created before the old table is dropped would be bound to the table that goes away,
    // so its position counts as much as its number.
    EXPECT_GT(Last(lines, "CREATE VIEW DBO.V"), drop);
    EXPECT_EQ(Count(lines, "CREATE TRIGGER DBO.TR ON DBO.T"), 1);
    EXPECT_GT(Last(lines, "CREATE TRIGGER DBO.TR ON DBO.T"), drop);
    // The changed trigger is written before the rebuild and once after it.
    EXPECT_EQ(Count(lines, "CREATE TRIGGER DBO.TR2 ON DBO.T"), 2);
    const int tr2 = Last(lines, "CREATE TRIGGER DBO.TR2 ON DBO.T");
    EXPECT_GT(tr2, drop);
    // The CREATE line is followed by the event line and AS, which puts the body three lines
    // further on. It has to be the master's PRINT 2.
    EXPECT_EQ(lines[tr2 + 3], "BEGIN PRINT 2 END");
    // The procedure ends with its real body.
    const int p = Last(lines, "ALTER PROCEDURE DBO.P ");
    ASSERT_GT(p, drop);
    EXPECT_EQ(lines[p + 1], " AS BEGIN SELECT A FROM dbo.T END");
    EXPECT_TRUE(r.Errors.empty());
}

// Objects whose source text is unknown (encrypted) are reported, never
// written as an empty stub that would pass for the real thing.
TEST(CompareObjects, CodeWithoutSourceTextIsReportedNotCreated)
{
    Side m, t;
    Objects om{m}, ot{t};
    // An empty body stands for source text that is not known. SECRET is missing from the target,
    // while HIDDEN is there with a readable body.
    om.Proc("SECRET", "");
    TTblData* mt = m.Table("T", {{"A"}});
    TTblData* tt = t.Table("T", {{"A"}});
    om.View("HIDDEN", mt, "");
    // This view must survive: once dropped, it could not be created from a master without text, so
    // the loop below also looks for DROP VIEW.
    ot.View("HIDDEN", tt, "SELECT A FROM dbo.T");
    CompareRun r(m, t);
    // Collects the text of each message and ignores the object it is about. It has to be in place
    // before Lines runs, and r has to outlive it.
    r.Exec.OnErrorMessage = [&r](TObject*, const std::string& Text) { r.Errors.push_back(Text); };
    const auto lines = Statements(r.Lines());
    for (const auto& l : lines) {
        EXPECT_EQ(l.find("CREATE PROCEDURE"), std::string::npos) << l;
        EXPECT_EQ(l.find("DROP VIEW"), std::string::npos) << l;
    }
    // Stops the test here if the number is wrong, since the next lines index both entries.
    ASSERT_EQ(r.Errors.size(), 2u);
    EXPECT_NE(r.Errors[0].find("Cannot create procedure DBO.SECRET"), std::string::npos) << r.Errors[0];
    EXPECT_NE(r.Errors[1].find("Cannot create view DBO.HIDDEN"), std::string::npos) << r.Errors[1];
}

// A check constraint that calls a changed function keeps the function from
// being altered: it goes first and comes back after the ALTER.
TEST(CompareObjects, ConstraintUsingAChangedFunctionIsDroppedAndCreatedAgain)
{
    Side m, t;
    for (Side* s : {&m, &t}) {
        Objects o{*s};
        TTblData* tb = s->Table("T", {{"A"}});
        // Only the function's body differs; the table and its constraint are the same on both
        // sides.
        TPrcData* f = o.Proc("ISPOS", s == &m ? "AS BEGIN RETURN CASE WHEN @V > 0 THEN 1 ELSE 0 END END"
                                               : "AS BEGIN RETURN 1 END",
                             true);
        o.Param(f, "@V");
        o.Returns(f, tc::Integer);
        // The constraint is recorded as a user of the function. Equal on both sides, it gets into
        // the script through this link alone.
        o.Uses(s->Constraint(ctCheck, "CK_A", tb, {"A"}, "([dbo].[ISPOS]([A])=(1))"), f);
    }
    CompareRun r(m, t);
    const auto lines = Statements(r.Lines());
    const int drop = Last(lines, "ALTER TABLE DBO.T DROP CONSTRAINT CK_A");
    const int alter = Last(lines, "ALTER FUNCTION DBO.ISPOS (@V INTEGER)");
    const int add = Last(lines, "ALTER TABLE DBO.T ADD CONSTRAINT CK_A CHECK([dbo].[ISPOS]([A])=(1))");
    ASSERT_GE(drop, 0);
    ASSERT_GE(alter, 0);
    ASSERT_GE(add, 0);
    // SQL Server refuses to alter a function that a check constraint refers to, so the constraint
    // has to be gone before the ALTER and may return only after it.
    EXPECT_LT(drop, alter);
    EXPECT_LT(alter, add);
    EXPECT_EQ(Count(lines, "ALTER TABLE DBO.T ADD CONSTRAINT CK_A CHECK([dbo].[ISPOS]([A])=(1))"), 1);
}

// Routines that run more than once (the views after a rebuild, procedures
// on every pass) write a description change only once.
TEST(CompareObjects, DescriptionChangesAreWrittenOnce)
{
    Side m, t;
    for (Side* s : {&m, &t}) {
        const bool master = s == &m;
        // Opposite column order again, so the table is rebuilt and the view's part of the
        // comparison runs more than once. The procedure's body differs too, so it is written as
        // well.
        TTblData* tb = s->Table("T", master ? std::vector<ColSpec>{{"A"}, {"B"}} : std::vector<ColSpec>{{"B"}, {"A"}});
        Objects o{*s};
        TViwData* v = o.View("V", tb, "SELECT A FROM dbo.T");
        (void)v;
        TPrcData* p = o.Proc("P", master ? "AS BEGIN SELECT @X END" : "AS BEGIN SELECT 1 END");
        // The parameter exists on both sides with different descriptions, which calls for an
        // update; @Y of NEWP is only in the master and has its description added.
        o.Param(p, "@X")->SetDescription(master ? "new" : "old");
    }
    TPrcData* np = Objects{m}.Proc("NEWP", "AS BEGIN SELECT @Y END");
    Objects{m}.Param(np, "@Y")->SetDescription("why");
    CompareRun r(m, t);
    r.Q.MSSQLCompareOptions->UpdateColumnPosition = true;
    const auto lines = Statements(r.Lines());
    int paramUpdates = 0, newParam = 0;
    for (const auto& l : lines) {
        // A line that meets both conditions adds 1. The search for @X ties the statement to the
        // parameter and not just to the value "new".
        paramUpdates += StartsWith(l, "exec sys.sp_updateextendedproperty @name=N'MS_Description', @value=N'new'") &&
                        l.find("@X") != std::string::npos;
        newParam += StartsWith(l, "exec sys.sp_addextendedproperty @name=N'MS_Description', @value=N'why'");
    }
    EXPECT_EQ(paramUpdates, 1);
    EXPECT_EQ(newParam, 1);
}

// A permission on a view the script drops and creates again is granted
// again; role memberships are compared only with their member of the set.
TEST(CompareObjects, PermissionsFollowRecreatedViewsAndTheCompareSet)
{
    Side m, t;
    for (Side* s : {&m, &t}) {
        Objects o{*s};
        TTblData* tb = s->Table("T", {{"A"}, {"B"}});
        // The view's text differs, so it is dropped and created again. The permission on it is the
        // same on both sides but is lost with the drop, so it has to be granted once more.
        o.View("V", tb, s == &m ? "SELECT A, B FROM dbo.T" : "SELECT A FROM dbo.T");
        o.Role("R");
        TGntData* g = o.Grant("V", "R", PrivilegeBit(prSelect));
        g->ObjectKind = dboView;
        // U belongs to R in the master and to OLDROLE in the target, so one membership has to be
        // added and the other dropped.
        TGntData* member = o.Grant(s == &m ? "R" : "OLDROLE", "U", 0);
        member->ObjectKind = dboRole;
        member->GrantType = 11;
        // Kind and grant type were changed after Grant had set the name from the statement, so the
        // name is made again from the new values.
        member->SetName(member->GetDDL());
    }
    {
        CompareRun r(m, t);
        const auto lines = Statements(r.Lines());
        const int create = Last(lines, "CREATE VIEW DBO.V");
        const int grant = Last(lines, "GRANT SELECT ON DBO.V TO R");
        ASSERT_GE(create, 0);
        // A GRANT before the CREATE would be lost with the old view, so the last one has to follow
        // it.
        EXPECT_GT(grant, create);
        EXPECT_GE(Last(lines, "exec sp_droprolemember N'OLDROLE', N'U'"), 0);
        EXPECT_GE(Last(lines, "exec sp_addrolemember N'R', N'U'"), 0);
    }
    CompareRun r(m, t);
    // Takes only role memberships out of the set. The word searched for below is part of both
    // sp_addrolemember and sp_droprolemember, so neither may appear.
    r.Q.CompareObjects = coAllObjects & ~CmpSet(coRoleGrant);
    for (const auto& l : Statements(r.Lines()))
        EXPECT_EQ(l.find("rolemember"), std::string::npos) << l;
}

}  // namespace
}  // namespace qvr::test
