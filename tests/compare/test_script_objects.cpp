// Types, XML schema collections, schemas, sequences, rules, defaults,
// permissions, principals and descriptions read from scripts reach the model
// and the update script: created when only the master has them, in the order
// SQL Server needs, dropped or revoked when only the target has them, changed
// when both differ.
#include <gtest/gtest.h>

#include <random>

#include "compare/qvrQuarvex.h"
#include "exec/qvrSQL_Exec.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Gnr.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Rol.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Trg.h"
#include "model/qvrDBStructure.h"
#include "parse/ParseTestUtil.h"

namespace qvr::test {
namespace {

// One side of a comparison, built in its constructor: the script is parsed into the objects of S
// and then linked, so a finished TSide is ready to be compared. S is declared before P, which
// means the parser is destroyed before the model it filled.
struct TSide {
    TDBStructure S;
    TMSSQLParser P;
    explicit TSide(const std::string& Script)
    {
        // Both sides get the same server kind and version, so whatever the update script holds
        // comes from the difference between the two scripts and not from their settings.
        S.GetObjs()->SetServerKind(skMSSQL);
        S.GetObjs()->MSSQLServerOptions.SQLServerVersion = st_MSSQL2019;
        ParseText(P, *S.GetObjs(), Script);
        // Linking runs once, after the whole script is read, because a statement may name an
        // object that comes later in the text. UpdateScript collects the parser's messages only
        // after this, so messages from linking would count as errors too.
        P.LinkDependencies();
    }
};

// Parses both scripts, compares the two models and returns the text gathered in a TSQLExec that is
// given nothing but a server kind, so the cases are checked on text alone. Errors is overwritten
// with the messages of both parsers, the master's first, and stays empty when neither has any.
std::string UpdateScript(const std::string& Master, const std::string& Target, std::string& Errors)
{
    TSide m(Master), t(Target);
    Errors = ErrorsText(m.P) + ErrorsText(t.P);
    TSQLExec exec;
    exec.ServerKind = skMSSQL;
    TQuarvex q;
    // Messages of the comparison itself are swallowed here and don't get into Errors. A case
    // notices such a failure only when a text it expects is absent from the returned script.
    q.OnErrorMessage = [](TObject*, const std::string&) {};
    // The comparer is handed the addresses of exec, m.S and t.S. It is declared after all three,
    // so it is destroyed first and they outlive it; keep that order when moving these lines.
    q.SetSQLExec(&exec);
    q.SetDBStructureMaster(&m.S);
    q.SetDBStructureTarget(&t.S);
    q.CompareDatabases();
    return exec.GetScriptText();
}

// One comparison and what must come of it. The expected texts are matched exactly, case included,
// so they carry names as the generated script writes them: Sales.Orders in a case's script is
// SALES.ORDERS in its expectation.
struct TObjectCase {
    const char* Name;
    const char* Master;
    const char* Target;
    std::vector<const char*> InOrder;  // texts the update script holds, in this order
};

class ScriptObjects : public ::testing::TestWithParam<TObjectCase> {};

// Serves as the master in one case and as the target in another, so the same objects are tested
// for being created and for being dropped. The table needs the type through its column Active and
// the sequence through the default DF_N, and all but the type live in the schema Sales; these ties
// are what make the expected order matter.
const char* kShop =
    "CREATE SCHEMA Sales AUTHORIZATION dbo;\n"
    "CREATE TYPE dbo.Flag FROM bit NOT NULL;\n"
    "CREATE XML SCHEMA COLLECTION Sales.Survey AS N'<schema/>';\n"
    "CREATE SEQUENCE Sales.OrderNo AS bigint START WITH 1000 INCREMENT BY 5;\n"
    "CREATE TABLE Sales.Orders (ID int NOT NULL, Active dbo.Flag,\n"
    "  N bigint CONSTRAINT DF_N DEFAULT (NEXT VALUE FOR Sales.OrderNo));\n"
    "GRANT SELECT, INSERT ON Sales.Orders TO public;\n"
    "EXEC sp_addextendedproperty N'MS_Description', N'Orders', N'SCHEMA', N'Sales', N'TABLE', N'Orders';\n";

}  // namespace

// Takes one case, requires that both scripts parse without messages, and then walks through the
// generated script once, looking for the expected texts from front to back. Text between two hits
// is ignored, so a case lists only the statements it cares about.
TEST_P(ScriptObjects, ReachTheUpdateScript)
{
    const TObjectCase& c = GetParam();
    std::string errors;
    const std::string s = UpdateScript(c.Master, c.Target, errors);
    EXPECT_EQ(errors, "");
    std::size_t at = 0;
    for (const char* text : c.InOrder) {
        // The search starts behind the previous hit, so a text that occurs only earlier in the
        // script counts as not found. That is how one find checks both presence and order.
        const std::size_t found = s.find(text, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text << "\n" << s;
        // Moves one character past the start of the hit, not past its end: after a hit at 40 the
        // next search begins at 41. The next text may overlap this one, but it must start later,
        // and a text listed twice must occur twice.
        at = found + 1;
    }
}

// The case name becomes part of the test name, so it must be unique and hold no spaces. Some
// expectations differ from their scripts on purpose: SELECT, INSERT comes out as INSERT, SELECT;
// Unit is added as kg and updated to g within the master, so one add with g is expected; the
// nested view is written before the table but created after it; and the default with NEXT VALUE
// FOR follows the table and its description. Where rules, roles and users are alike on both sides,
// only their descriptions may lead to statements.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptObjects,
    ::testing::Values(
        TObjectCase{"MasterOnlyInDependencyOrder", kShop, "",
                    {"CREATE SCHEMA SALES AUTHORIZATION DBO", "CREATE TYPE DBO.FLAG FROM BIT NOT NULL",
                     "CREATE XML SCHEMA COLLECTION SALES.SURVEY", "CREATE SEQUENCE SALES.ORDERNO",
                     "CREATE TABLE SALES.ORDERS", "@level1name=N'ORDERS'", "NEXT VALUE FOR",
                     "GRANT INSERT, SELECT ON SALES.ORDERS TO [PUBLIC]"}},
        TObjectCase{"TargetOnlyIsDropped", "", kShop,
                    {"DROP TABLE SALES.ORDERS", "DROP TYPE DBO.FLAG", "DROP XML SCHEMA COLLECTION SALES.SURVEY",
                     "DROP SCHEMA SALES"}},
        TObjectCase{"ChangedDescriptionAndGrant",
                    "CREATE TABLE dbo.T (ID int)\nGRANT SELECT ON dbo.T TO u1 WITH GRANT OPTION\n"
                    "EXEC sp_addextendedproperty N'MS_Description', N'new', N'SCHEMA', N'dbo', N'TABLE', N'T'\n",
                    "CREATE TABLE dbo.T (ID int)\nGRANT SELECT ON dbo.T TO u1\n"
                    "EXEC sp_addextendedproperty N'MS_Description', N'old', N'SCHEMA', N'dbo', N'TABLE', N'T'\n",
                    {"N'new'", "GRANT SELECT ON DBO.T TO U1 WITH GRANT OPTION"}},
        TObjectCase{"ExtendedPropertiesOfAnyNameComparedByName",
                    "CREATE TABLE dbo.T (ID int, N int)\n"
                    "EXEC sp_addextendedproperty N'MS_Description', N'T', N'SCHEMA', N'dbo', N'TABLE', N'T'\n"
                    "EXEC sp_addextendedproperty N'Caption', N'Tee', N'SCHEMA', N'dbo', N'TABLE', N'T'\n"
                    "EXEC sp_addextendedproperty @name = N'Unit', @value = N'kg', @level0type = N'SCHEMA',\n"
                    "  @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'T', @level2type = N'COLUMN',\n"
                    "  @level2name = N'N'\n"
                    "EXEC sp_updateextendedproperty N'Unit', N'g', N'SCHEMA', N'dbo', N'TABLE', N'T', N'COLUMN', N'N'\n"
                    "EXEC sp_addextendedproperty N'Version', N'2'\n"
                    "EXEC sys.sp_addextendedproperty N'MS_Description', N'Main', N'FILEGROUP', [PRIMARY]\n",
                    "CREATE TABLE dbo.T (ID int, N int)\n"
                    "EXEC sp_addextendedproperty N'Caption', N'Old', N'SCHEMA', N'dbo', N'TABLE', N'T'\n"
                    "EXEC sp_addextendedproperty N'Obsolete', N'1', N'SCHEMA', N'dbo', N'TABLE', N'T'\n"
                    "EXEC sp_addextendedproperty N'Version', N'1'\n"
                    "EXEC sp_addextendedproperty N'Gone', N'x'\n",
                    {"sp_addextendedproperty @name=N'MS_Description', @value=N'T', @level0type=N'SCHEMA'",
                     "sp_updateextendedproperty @name=N'Caption', @value=N'Tee', @level0type=N'SCHEMA'",
                     "sp_dropextendedproperty @name=N'Obsolete', @level0type=N'SCHEMA'",
                     "sp_addextendedproperty @name=N'Unit', @value=N'g', @level0type=N'SCHEMA', @level0name=N'DBO', "
                     "@level1type=N'TABLE', @level1name=N'T', @level2type=N'COLUMN', @level2name=N'N'",
                     "sp_updateextendedproperty @name=N'Version', @value=N'2';",
                     "sp_dropextendedproperty @name=N'Gone';",
                     "sp_addextendedproperty @name=N'MS_Description', @value=N'Main', @level0type=N'FILEGROUP', "
                     "@level0name=N'PRIMARY'"}},
        TObjectCase{"DescriptionsOfConstraintsSequencesRulesDefaultsAndPrincipals",
                    "CREATE RULE R1 AS @v > 0\nGO\nCREATE DEFAULT D1 AS 0\nGO\nCREATE SEQUENCE dbo.S\n"
                    "CREATE TABLE dbo.T (ID int CONSTRAINT CK_T CHECK (ID > 0))\nCREATE ROLE Readers\n"
                    "CREATE USER Bot WITHOUT LOGIN\n"
                    "EXEC sp_addextendedproperty N'MS_Description', N'r', N'SCHEMA', N'dbo', N'RULE', N'R1'\n"
                    "EXEC sp_addextendedproperty N'MS_Description', N'd', N'SCHEMA', N'dbo', N'DEFAULT', N'D1'\n"
                    "EXEC sp_addextendedproperty N'MS_Description', N'new', N'SCHEMA', N'dbo', N'TABLE', N'T',"
                    " N'CONSTRAINT', N'CK_T'\n"
                    "EXEC sp_addextendedproperty N'MS_Description', N's', N'SCHEMA', N'dbo', N'SEQUENCE', N'S'\n"
                    "EXEC sp_addextendedproperty N'MS_Description', N'role', N'USER', N'Readers'\n"
                    "EXEC sp_addextendedproperty N'MS_Description', N'user', N'USER', N'Bot'\n",
                    "CREATE RULE R1 AS @v > 0\nGO\nCREATE DEFAULT D1 AS 0\nGO\nCREATE SEQUENCE dbo.S\n"
                    "CREATE TABLE dbo.T (ID int CONSTRAINT CK_T CHECK (ID > 0))\nCREATE ROLE Readers\n"
                    "CREATE USER Bot WITHOUT LOGIN\n"
                    "EXEC sp_addextendedproperty N'MS_Description', N'old', N'SCHEMA', N'dbo', N'TABLE', N'T',"
                    " N'CONSTRAINT', N'CK_T'\n",
                    {"sp_addextendedproperty @name=N'MS_Description', @value=N'r', @level0type=N'SCHEMA', "
                     "@level0name=N'DBO', @level1type=N'RULE', @level1name=N'R1'",
                     "@value=N'd', @level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'DEFAULT'",
                     "sp_updateextendedproperty @name=N'MS_Description', @value=N'new', @level0type=N'SCHEMA', "
                     "@level0name=N'DBO', @level1type=N'TABLE', @level1name=N'T', @level2type=N'CONSTRAINT', "
                     "@level2name=N'CK_T'",
                     "@value=N's', @level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'SEQUENCE'",
                     "@value=N'role', @level0type=N'USER', @level0name=N'READERS'",
                     "@value=N'user', @level0type=N'USER', @level0name=N'BOT'"}},
        TObjectCase{"RulesDefaultsAndOldStyleTypes",
                    "CREATE RULE R1 AS @v > 0\nGO\nCREATE DEFAULT D1 AS 0\nGO\n"
                    "EXEC sp_addtype N'SSN', N'varchar (11)', N'NOT NULL'\n",
                    "", {"CREATE RULE [R1] AS @v > 0", "CREATE DEFAULT [D1] AS 0",
                         "EXEC sp_addtype N'SSN', N'VARCHAR(11)', N'NOT NULL'"}},
        TObjectCase{"RolesUsersAndMembers",
                    "CREATE ROLE Readers AUTHORIZATION dbo\nCREATE USER Ann FOR LOGIN AnnLogin\n"
                    "CREATE USER Bot WITHOUT LOGIN\nALTER ROLE Readers ADD MEMBER Ann\n",
                    "", {"sp_addrole N'READERS'", "@name_in_db = N'ANN'", "CREATE USER BOT WITHOUT LOGIN",
                         "sp_addrolemember N'READERS', N'ANN'"}},
        TObjectCase{"NestedScripts",
                    "EXEC sp_executesql N'CREATE VIEW dbo.V AS SELECT 1 X'\nEXEC ('CREATE TABLE dbo.T (ID int)')\n", "",
                    {"CREATE TABLE DBO.T", "CREATE VIEW DBO.V"}}),
    [](const ::testing::TestParamInfo<TObjectCase>& I) { return std::string(I.param.Name); });

// Reads one script with many statement forms and checks the model directly, without a comparison.
// It covers three outcomes: options stored on the sequence, permissions stored as grants, and
// statements that are only noted as read over.
TEST(ScriptObjectsModel, SequenceOptionsInAnyOrderAndGrantForms)
{
    TObjs objs;
    TMSSQLParser p;
    ParseText(p, objs,
              "CREATE SEQUENCE S1 CYCLE MAXVALUE 99 INCREMENT BY -2 START WITH 10 NO MINVALUE NO CACHE\n"
              "CREATE TABLE dbo.T (A int, B int)\n"
              "GRANT SELECT (A, B), UPDATE ON OBJECT::dbo.T TO u1, [u2] AS dbo\n"
              "DENY DELETE ON dbo.T TO u1\n"
              "GRANT CONNECT TO u3\n"
              "REVOKE UPDATE ON dbo.T FROM u2\n"
              "GRANT CONTROL ON SCHEMA::dbo TO u1\n"
              "GRANT VIEW DEFINITION, ALTER ON TYPE::dbo.Phone TO u1\n"
              "DENY TAKE OWNERSHIP ON XML SCHEMA COLLECTION::x TO u2\n"
              "GRANT ALTER ANY SCHEMA TO u1\n"
              "GRANT CONTROL TO u2\n"
              "CREATE LOGIN L WITH PASSWORD = 'Secret123!'\n");
    EXPECT_EQ(ErrorsText(p), "");
    // The script says S1 without a schema, and the lookup expects it under DBO in upper case. The
    // assertion has to stop the test here, since the lines below dereference the pointer.
    TGnrData* g = objs.FindGenerator("DBO.S1");
    ASSERT_NE(g, nullptr);
    // The numbers are compared as text, so the increment has to keep its sign. The script gives
    // the options in an unusual order, which must not matter.
    EXPECT_EQ(g->StartWith, "10");
    EXPECT_EQ(g->IncrementBy, "-2");
    EXPECT_EQ(g->MaxValue, "99");
    EXPECT_TRUE(g->Cycle);
    EXPECT_TRUE(g->NoCache);
    std::string grants;
    // The grants come out in the order of the list, not of the script. One statement can give
    // several: SELECT (A, B) and UPDATE to u1 and u2 make four grants, since the columns belong to
    // SELECT alone and each grantee has its own, and the later REVOKE takes the UPDATE of u2,
    // leaving three. The AS dbo clause leaves no trace in the texts.
    for (TDbObj* o : objs.GntList) grants += o->GetDDL() + "\n";
    EXPECT_EQ(grants,
              "DENY DELETE ON DBO.T TO U1\n"
              "DENY TAKE OWNERSHIP ON XML SCHEMA COLLECTION::X TO U2\n"
              "GRANT ALTER, VIEW DEFINITION ON TYPE::DBO.PHONE TO U1\n"
              "GRANT CONNECT TO U3\n"
              "GRANT CONTROL ON SCHEMA::DBO TO U1\n"
              "GRANT SELECT ON DBO.T (A, B) TO U1\n"
              "GRANT SELECT ON DBO.T (A, B) TO U2\n"
              "GRANT UPDATE ON DBO.T TO U1\n");
    std::string kinds;
    // Statements that parse without an error but make no object are noted in script order. GRANT
    // CONTROL shows the line between the two: ON SCHEMA::dbo it becomes a grant, without an object
    // it is only read over. ALTER ANY SCHEMA is noted by its first word.
    for (const auto& r : p.ReadOver) kinds += r.Kind + ";";
    EXPECT_EQ(kinds, "GRANT ALTER;GRANT CONTROL;CREATE LOGIN;");
    // no password reaches the model or a message
    for (TDbObj* o : objs.RolList) EXPECT_EQ(o->GetDDL().find("Secret"), std::string::npos);
}

// A REVOKE naming columns takes back only what was granted on those
// columns; a REVOKE without columns takes the privilege from the columns too.
TEST(ScriptObjectsModel, RevokeWithColumnsTakesOnlyThoseColumns)
{
    // Grants is the text of the whole list after reading, one grant per line, so an empty string
    // means that nothing may be left.
    struct TCase {
        const char* Script;
        const char* Grants;
    };
    // In the first case SELECT on A and B loses the column written as a, so B is left. A grant on
    // the whole table isn't split by a REVOKE of one column and stays as it was. A column list may
    // stand after the privilege or after the object. The last case has a schema and a table both
    // called T: only the grant on the schema may go.
    const TCase cases[] = {
        {"GRANT SELECT (A, B) ON dbo.T TO u\nREVOKE SELECT (a) ON dbo.T FROM u\n", "GRANT SELECT ON DBO.T (B) TO U\n"},
        {"GRANT SELECT (A) ON dbo.T TO u\nREVOKE SELECT ON dbo.T (A) FROM u\n", ""},
        {"GRANT SELECT ON dbo.T TO u\nREVOKE SELECT (A) ON dbo.T FROM u\n", "GRANT SELECT ON DBO.T TO U\n"},
        {"GRANT SELECT (A, B), UPDATE (A, B) ON dbo.T TO u\nREVOKE UPDATE (A) ON dbo.T FROM u\n",
         "GRANT SELECT ON DBO.T (A, B) TO U\nGRANT UPDATE ON DBO.T (B) TO U\n"},
        {"DENY SELECT (A, B) ON dbo.T TO u\nREVOKE SELECT (B) ON dbo.T FROM u\n", "DENY SELECT ON DBO.T (A) TO U\n"},
        {"GRANT SELECT (A) ON dbo.T TO u\nREVOKE SELECT ON dbo.T FROM u\n", ""},
        {"GRANT EXECUTE ON SCHEMA::T TO u\nGRANT EXECUTE ON dbo.T TO u\nREVOKE EXECUTE ON SCHEMA::T FROM u\n",
         "GRANT EXECUTE ON DBO.T TO U\n"},
    };
    for (const TCase& c : cases) {
        // Each case gets its own model and parser, so grants of one case can't merge with those of
        // the next.
        TObjs objs;
        TMSSQLParser p;
        // The table is created first in each case, so the columns named in the grants exist.
        // LinkDependencies isn't called, so the expected list is what reading alone leaves.
        ParseText(p, objs, std::string("CREATE TABLE dbo.T (A int, B int)\n") + c.Script);
        EXPECT_EQ(ErrorsText(p), "") << c.Script;
        std::string grants;
        for (TDbObj* o : objs.GntList) grants += o->GetDDL() + "\n";
        EXPECT_EQ(grants, c.Grants) << c.Script;
    }
}

// Grants on a renamed table merge with and are revoked from grants stated
// under the new name, as for a table that always had it.
TEST(ScriptObjectsModel, GrantsOfARenamedTableMergeUnderTheNewName)
{
    // Script runs after a fixed start that grants SELECT on dbo.T and renames the table to R, so
    // it has to use the new name.
    struct TCase {
        const char* Script;
        const char* Grants;
    };
    // The SELECT granted before the rename must be found under dbo.R. In the last case UPDATE
    // joins it, and revoking SELECT leaves UPDATE alone; if the old grant still went by dbo.T, the
    // REVOKE would miss it and SELECT would remain.
    const TCase cases[] = {
        {"GRANT INSERT ON dbo.R TO u\n", "GRANT INSERT, SELECT ON DBO.R TO U\n"},
        {"REVOKE SELECT ON dbo.R FROM u\n", ""},
        {"GRANT UPDATE ON dbo.R TO u\nREVOKE SELECT ON dbo.R FROM u\n", "GRANT UPDATE ON DBO.R TO U\n"},
    };
    for (const TCase& c : cases) {
        TObjs objs;
        TMSSQLParser p;
        ParseText(p, objs,
                  std::string("CREATE TABLE dbo.T (A int, B int)\nGRANT SELECT ON dbo.T TO u\n"
                              "EXEC sp_rename 'dbo.T', 'R'\n") +
                      c.Script);
        EXPECT_EQ(ErrorsText(p), "") << c.Script;
        std::string grants;
        for (TDbObj* o : objs.GntList) grants += o->GetDDL() + "\n";
        EXPECT_EQ(grants, c.Grants) << c.Script;
    }
}

// After each column REVOKE and at the end of reading, the grants are
// normalized again; only the ones changed since are taken, which must give
// the list (order, keys, texts) that normalizing every grant gives: random
// mixes of grants, denials and revokes, on columns and whole objects, with
// names in either case, grant options, CONNECT, role members and renamed
// tables.
TEST(ScriptObjectsModel, GrantsNormalizedPieceByPieceAsAWhole)
{
    // Builds the random script for one seed and returns it in pieces that are to be read one after
    // another by the same parser. The tables, users and roles are created at the start of the
    // first piece, so later pieces depend on the earlier ones.
    auto script = [](unsigned Seed) {
        std::mt19937 rnd(Seed);
        // Gives a number from 0 to N - 1, so N must be positive. The slight bias of the remainder
        // doesn't matter for a mix of statements.
        auto pick = [&](int N) { return static_cast<int>(rnd() % static_cast<unsigned>(N)); };
        const char* privs[] = {"SELECT", "UPDATE", "REFERENCES", "INSERT", "DELETE"};
        // Columns and tables are spelled in both cases, and the table also without its schema, so
        // that different spellings of one name have to meet in the same grant.
        const char* cols[] = {"A", "b", "C", "a", "B"};
        const char* objects[] = {"dbo.T", "DBO.t", "T"};
        std::vector<std::string> pieces;
        std::string s;
        for (int t = 0; t < 4; ++t)
            s += "CREATE TABLE dbo.T" + std::to_string(t) + " (A int, B int, C int)\nGO\n";
        for (int u = 0; u < 4; ++u)
            s += "CREATE USER u" + std::to_string(u) + " WITHOUT LOGIN\nGO\nCREATE ROLE r" + std::to_string(u) + "\nGO\n";
        for (int i = 0; i < 600; ++i) {
            // Cuts after every 60 steps, counted from step 59: the first piece holds steps 0 to
            // 58, the next 59 to 118. The tenth cut is at step 599, so the piece pushed after the
            // loop holds just that last step, which makes 11 pieces in all.
            if (i % 60 == 59) {
                pieces.push_back(s);
                s.clear();
            }
            const std::string table = std::to_string(pick(4));
            // Roles were created with a small r but are named here with a capital R, so grantees
            // too are met in another case.
            const std::string who = std::string(pick(2) ? "u" : "R") + std::to_string(pick(4));
            // One number from 0 to 99 sets the kind of statement: 0 and 1 rename a table, 2 adds a
            // role member, 3 drops one, 4 to 39 grant, 40 to 54 deny and 55 to 99 revoke. The many
            // revokes keep taking grants apart while others are being added.
            const int what = pick(100);
            if (what < 2) {
                // The same table may be picked again after it has its new name. The test doesn't
                // look at parser messages, so a statement that finds nothing is allowed, as long
                // as both models come out alike.
                s += "EXEC sp_rename 'dbo.T" + table + "', 'T" + table + "x'\nGO\n";
                continue;
            }
            if (what < 4) {
                s += std::string(what == 2 ? "EXEC sp_addrolemember" : "EXEC sp_droprolemember") + " N'r" +
                     std::to_string(pick(4)) + "', N'u" + std::to_string(pick(4)) + "'\nGO\n";
                continue;
            }
            const char* verb = what < 40 ? "GRANT" : what < 55 ? "DENY" : "REVOKE";
            const bool revoke = what >= 55;
            // Holds for 17, 34, 51, 68 and 85, which gives CONNECT as a grant, a denial and a
            // revoke. It names no object, so the statement is finished here.
            if (what % 17 == 0) {
                s += std::string(verb) + " CONNECT " + (revoke ? "FROM " : "TO ") + who + "\nGO\n";
                continue;
            }
            // Every third value picks from all five privileges, the others only from the first
            // three, which are the ones that can be given on columns. INSERT and DELETE are thus
            // rarer but do occur.
            std::string list = privs[pick(what % 3 == 0 ? 5 : 3)];
            // The second privilege may be the same as the first, so lists such as SELECT, SELECT
            // are read as well.
            if (pick(3) == 0)
                list += std::string(", ") + privs[pick(3)];
            std::string on;
            // Half of the statements name one or two columns. The two may be the same column, even
            // in different case, such as A and a.
            if (pick(2)) {
                on = std::string(" (") + cols[pick(5)];
                if (pick(2))
                    on += std::string(", ") + cols[pick(5)];
                on += ")";
                // SQL Server takes no column list for INSERT or DELETE, so a list holding either
                // is replaced as a whole: INSERT, UPDATE with (A) becomes SELECT with (A).
                if (list.find("INSERT") != std::string::npos || list.find("DELETE") != std::string::npos)
                    list = "SELECT";
            }
            // columns after the privileges belong to the last one, after
            // the object to all of them
            const bool after = pick(2) == 0;
            // One time in five the name carries the x of a renamed table, whether or not the
            // rename has happened yet, so statements reach tables under old and new names.
            const std::string object = std::string(objects[pick(3)]) + table + (pick(5) == 0 ? "x" : "");
            s += std::string(verb) + " " + list + (after ? "" : on) + " ON " + object + (after ? on : "") +
                 (revoke ? " FROM " : " TO ") + who + (!revoke && pick(8) == 0 ? " WITH GRANT OPTION" : "") +
                 "\nGO\n";
        }
        pieces.push_back(s);
        return pieces;
    };
    // Keys as the list takes them: a name spelled otherwise by a later
    // definition changes the text of a grant, the case of its key.
    auto listed = [](const TObjs& Objs) {
        // Puts keys and texts into one string in list order, so a single comparison covers order,
        // keys and texts, and a failure shows both lists.
        std::string s;
        for (int i = 0; i < Objs.GntList.Count(); ++i)
            s += UpperCase(Objs.GntList.Keys(i)) + " | " + Objs.GntList.Objects(i)->GetDDL() + "\n";
        return s;
    };
    // Runs 12 seeds with case-sensitive names and 12 without. KeepNameCase is set to the opposite
    // each time, so the two settings are tested in two of their four combinations.
    for (const bool caseSensitive : {false, true})
        for (unsigned seed = 1; seed <= 12; ++seed) {
            // The pieces are made once for each seed and fed to both models, so both read exactly
            // the same text.
            const std::vector<std::string> pieces = script(seed);
            TObjs whole, changed;
            // This model is the reference: it normalizes every grant each time, while the other
            // keeps the default and takes only the changed ones. Without this line both would work
            // the same way and the comparison would prove nothing.
            whole.RekeyEveryGrant = true;
            TMSSQLParser pw, pc;
            for (TObjs* o : {&whole, &changed}) {
                o->SetServerKind(skMSSQL);
                o->MSSQLServerOptions.MSSQLCompareOptions.CaseSensitiveIdentifiers = caseSensitive;
                o->MSSQLServerOptions.MSSQLCompareOptions.KeepNameCase = !caseSensitive;
            }
            for (std::size_t k = 0; k < pieces.size(); ++k) {
                ParseText(pw, whole, pieces[k]);
                ParseText(pc, changed, pieces[k]);
                // Compares after each piece and stops at the first difference. Later pieces build
                // on the state reached here, so the first piece that differs is the one to look
                // into.
                ASSERT_EQ(listed(changed), listed(whole)) << "seed " << seed << ", piece " << k;
            }
            // Linking may touch the grants once more, so the lists are compared again after it.
            pw.LinkDependencies();
            pc.LinkDependencies();
            ASSERT_EQ(listed(changed), listed(whole)) << "seed " << seed << ", linked";
            // A closing bracket before TO appears only when a grant has a column list, as in GRANT
            // SELECT ON DBO.T (B) TO U. This makes sure that the random mix ended with such grants
            // and the comparison wasn't made on lists without them.
            EXPECT_NE(listed(whole).find(") TO"), std::string::npos);  // column grants are left
        }
}

// What is on a table (indexes, constraints, triggers, grants) follows the
// table through renames, goes with it when it is dropped, and only with
// it; every lookup of them is checked against a walk of the lists.
TEST(ScriptObjectsModel, ObjectsOnATableFollowItThroughRenamesDropsAndAlters)
{
    // Gives dbo.T one or more of each thing that can hang on a table: two constraints, an index, a
    // trigger and a grant. The GO after the trigger is needed, because a trigger body runs to the
    // end of its batch and would otherwise take in the GRANT.
    const char* kTable =
        "CREATE TABLE dbo.T (ID int CONSTRAINT PK_T PRIMARY KEY, A int CONSTRAINT DF_T DEFAULT 0, B int)\n"
        "CREATE INDEX IX_T ON dbo.T (A)\n"
        "CREATE TRIGGER dbo.TR_T ON dbo.T AFTER INSERT AS SET NOCOUNT ON\n"
        "GO\n"
        "GRANT SELECT ON dbo.T TO u\n";
    struct TCase {
        const char* Name;
        const char* Script;  // after kTable
        const char* Left;    // what is left on tables, in list order
    };
    // The cases look for things that stay behind or go too far. When a new dbo.T is made after the
    // rename and dropped, PK_X and IX_X must go while everything on R stays. Dropping S.T must
    // leave dbo.T alone. A constraint whose own name contains the old table name must still be
    // found after the rename. Dropping the user takes only the grant.
    const TCase cases[] = {
        {"dropped", "DROP TABLE dbo.T\n", ""},
        {"dropped in other case", "drop table DBO.t\n", ""},
        {"renamed", "EXEC sp_rename 'dbo.T', 'R'\n",
         "index IX_T on R; constraint DF_T on R; constraint PK_T on R; trigger TR_T on R; grant on R to U; "},
        {"renamed, dropped", "EXEC sp_rename 'dbo.T', 'R'\nDROP TABLE dbo.R\n", ""},
        {"renamed twice, dropped", "EXEC sp_rename 'dbo.T', 'R'\nEXEC sp_rename 'dbo.R', 'T'\nDROP TABLE dbo.T\n", ""},
        {"renamed, old name made and dropped",
         "EXEC sp_rename 'dbo.T', 'R'\nCREATE TABLE dbo.T (X int CONSTRAINT PK_X PRIMARY KEY)\n"
         "CREATE INDEX IX_X ON dbo.T (X)\nDROP TABLE dbo.T\n",
         "index IX_T on R; constraint DF_T on R; constraint PK_T on R; trigger TR_T on R; grant on R to U; "},
        {"same name in another schema dropped",
         "GO\nCREATE SCHEMA S\nGO\nCREATE TABLE S.T (X int CONSTRAINT PK_ST PRIMARY KEY)\nCREATE INDEX IX_ST ON S.T (X)\n"
         "GRANT SELECT ON S.T TO u\nDROP TABLE S.T\n",
         "index IX_T on T; constraint DF_T on T; constraint PK_T on T; trigger TR_T on T; grant on T to U; "},
        {"constraints and index dropped one by one, then the table",
         "ALTER TABLE dbo.T ADD CONSTRAINT CK_T CHECK (B > 0)\nGO\nALTER TABLE dbo.T DROP CONSTRAINT DF_T\nGO\n"
         "DROP INDEX IX_T ON dbo.T\nGO\nALTER TABLE dbo.T DROP CONSTRAINT CK_T\nGO\nALTER TABLE dbo.T DROP COLUMN B\n",
         "constraint PK_T on T; trigger TR_T on T; grant on T to U; "},
        {"column renamed, table renamed, dropped",
         "EXEC sp_rename 'dbo.T.A', 'A2', 'COLUMN'\nEXEC sp_rename 'dbo.T', 'R'\nDROP TABLE dbo.R\n", ""},
        {"dropped, created again", "DROP TABLE dbo.T\nCREATE TABLE dbo.T (X int CONSTRAINT PK_X PRIMARY KEY)\n",
         "constraint PK_X on T; "},
        {"system-named constraint of a renamed table dropped by that name",
         "ALTER TABLE dbo.T ADD CONSTRAINT DF__T__B__1234ABCD DEFAULT 1 FOR B\nGO\nEXEC sp_rename 'dbo.T', 'R'\nGO\n"
         "ALTER TABLE dbo.R DROP CONSTRAINT DF__T__B__1234ABCD\n",
         "index IX_T on R; constraint DF_T on R; constraint PK_T on R; trigger TR_T on R; grant on R to U; "},
        {"checks of a renamed table switched off",
         "ALTER TABLE dbo.T ADD CONSTRAINT CK_T CHECK (B > 0)\nGO\nEXEC sp_rename 'dbo.T', 'R'\nGO\n"
         "ALTER TABLE dbo.R NOCHECK CONSTRAINT ALL\n",
         "index IX_T on R; constraint CK_T on R not checked; constraint DF_T on R; constraint PK_T on R; trigger TR_T on R; "
         "grant on R to U; "},
        {"grantee dropped", "CREATE USER u WITHOUT LOGIN\nDROP USER u\n",
         "index IX_T on T; constraint DF_T on T; constraint PK_T on T; trigger TR_T on T; "},
    };
    for (const TCase& c : cases) {
        TObjs objs;
        // Turns on the check of each lookup against a walk of the lists. It has to be set before
        // parsing, since the lookups happen while the renames and drops are read.
        objs.CheckGroupedLookups = true;
        TMSSQLParser p;
        ParseText(p, objs, std::string(kTable) + c.Script);
        EXPECT_EQ(ErrorsText(p), "") << c.Name;
        std::string left;
        // The four lists are always read in the same sequence, so the result gives indexes,
        // constraints, triggers and grants in that order, whatever the order of the script. Table
        // names are written without a schema; a leftover of S.T would show as an additional entry.
        for (TDbObj* o : objs.IdxList)
            left += "index " + o->Name + " on " + static_cast<TIdxData*>(o)->TableName.str() + "; ";
        for (TDbObj* o : objs.CtrList)
            left += "constraint " + o->Name + " on " + static_cast<TCtrData*>(o)->TableName.str() +
                    (static_cast<TCtrData*>(o)->NoCheck ? " not checked; " : "; ");
        for (TDbObj* o : objs.TrgList)
            left += "trigger " + o->Name + " on " + static_cast<TTrgData*>(o)->TableName.str() + "; ";
        for (TDbObj* o : objs.GntList) {
            auto* g = static_cast<TGntData*>(o);
            left += "grant on " + g->ObjectName + " to " + g->Grantee + "; ";
        }
        EXPECT_EQ(left, c.Left) << c.Name;
    }
}

// Foreign keys that refer to a table follow its new name and its renamed
// columns, whichever is renamed first.
TEST(ScriptObjectsModel, ForeignKeysFollowTheTableTheyReferTo)
{
    // C refers to P and also to itself. Its column PID is therefore both a key column of FK_C and
    // the column the unnamed key refers to, so one rename has to change two foreign keys in
    // different places.
    const char* kTables =
        "CREATE TABLE dbo.P (ID int CONSTRAINT PK_P PRIMARY KEY)\n"
        "CREATE TABLE dbo.C (PID int CONSTRAINT FK_C FOREIGN KEY REFERENCES dbo.P (ID), "
        "SID int, FOREIGN KEY (SID) REFERENCES dbo.C (PID))\n";
    // The first script renames P before its column but the column of C before C; the second does
    // each the other way round. A later statement uses the name given by an earlier one, such as
    // dbo.Q.ID. Both must end in the same state, so one expected text serves for both.
    const char* scripts[] = {
        "EXEC sp_rename 'dbo.P', 'Q'\nEXEC sp_rename 'dbo.Q.ID', 'QID', 'COLUMN'\n"
        "EXEC sp_rename 'dbo.C.PID', 'QPID', 'COLUMN'\nEXEC sp_rename 'dbo.C', 'D'\n",
        "EXEC sp_rename 'dbo.P.ID', 'QID', 'COLUMN'\nEXEC sp_rename 'dbo.C', 'D'\n"
        "EXEC sp_rename 'dbo.D.PID', 'QPID', 'COLUMN'\nEXEC sp_rename 'dbo.P', 'Q'\n",
    };
    for (const char* script : scripts) {
        TObjs objs;
        objs.CheckGroupedLookups = true;
        TMSSQLParser p;
        ParseText(p, objs, std::string(kTables) + script);
        EXPECT_EQ(ErrorsText(p), "") << script;
        std::string fks;
        // The list also holds the primary key PK_P, so only foreign keys are taken. The cast
        // relies on CtrList holding nothing but TCtrData.
        for (TDbObj* o : objs.CtrList)
            if (auto* c = static_cast<TCtrData*>(o); c->ConstraintType == ctForeignKey)
                fks += c->GetAddSQL() + "\n";
        // In the unnamed key, C became D on both sides and PID became QPID, while SID was never
        // renamed. In FK_C the key column is now QPID and the reference went from P (ID) to Q
        // (QID).
        EXPECT_EQ(fks,
                  "ALTER TABLE DBO.D ADD FOREIGN KEY (SID) REFERENCES DBO.D (QPID)\n"
                  "ALTER TABLE DBO.D ADD CONSTRAINT FK_C FOREIGN KEY (QPID) REFERENCES DBO.Q (QID)\n")
            << script;
    }
}

// Dropping a role membership takes that membership only, whatever case
// names it, and leaves the grants in a state later statements build on:
// added again, added in other case, column grants merged and revoked after
// it; every lookup is checked against a walk of the list.
TEST(ScriptObjectsModel, RoleMembershipsDroppedOneByOne)
{
    // Role members are kept in the same list as permissions, so each case starts with four
    // entries: U1 in R1 and R2, U2 in R1, and the SELECT of R1. Both ways to add a member are used
    // and must give the same kind of entry.
    const char* kPrincipals =
        "CREATE ROLE R1\nCREATE ROLE R2\nCREATE USER U1 WITHOUT LOGIN\nCREATE USER U2 WITHOUT LOGIN\n"
        "CREATE TABLE dbo.T (A int, B int)\nGO\n"
        "EXEC sp_addrolemember N'R1', N'U1'\nALTER ROLE R2 ADD MEMBER U1\nEXEC sp_addrolemember N'R1', N'U2'\n"
        "GRANT SELECT ON dbo.T TO R1\nGO\n";
    struct TCase {
        const char* Name;
        const char* Script;  // after kPrincipals
        const char* Left;    // the grants, in list order
    };
    // Dropping a membership that doesn't exist, or dropping one twice, must change nothing and
    // raise no error, and adding one twice must leave one entry. In the last case UPDATE on A and
    // then on B become one grant on both columns, although a membership is dropped in between; the
    // REVOKE on A then leaves B.
    const TCase cases[] = {
        {"dropped", "EXEC sp_droprolemember N'R1', N'U1'\n",
         "exec sp_addrolemember N'R1', N'U2'|exec sp_addrolemember N'R2', N'U1'|GRANT SELECT ON DBO.T TO R1|"},
        {"dropped in other case", "ALTER ROLE r2 DROP MEMBER u1\nEXEC sp_droprolemember 'r1', 'U2'\n",
         "exec sp_addrolemember N'R1', N'U1'|GRANT SELECT ON DBO.T TO R1|"},
        {"never a member", "EXEC sp_droprolemember N'R2', N'U2'\nEXEC sp_droprolemember N'R1', N'T'\n",
         "exec sp_addrolemember N'R1', N'U1'|exec sp_addrolemember N'R1', N'U2'|exec sp_addrolemember N'R2', N'U1'|"
         "GRANT SELECT ON DBO.T TO R1|"},
        {"dropped twice", "EXEC sp_droprolemember N'R1', N'U1'\nEXEC sp_droprolemember N'R1', N'U1'\n",
         "exec sp_addrolemember N'R1', N'U2'|exec sp_addrolemember N'R2', N'U1'|GRANT SELECT ON DBO.T TO R1|"},
        {"dropped, added again, dropped, added again",
         "EXEC sp_droprolemember N'R1', N'U1'\nEXEC sp_addrolemember N'R1', N'U1'\n"
         "ALTER ROLE R1 DROP MEMBER U1\nALTER ROLE R1 ADD MEMBER U1\nEXEC sp_addrolemember N'R1', N'U1'\n",
         "exec sp_addrolemember N'R1', N'U1'|exec sp_addrolemember N'R1', N'U2'|exec sp_addrolemember N'R2', N'U1'|"
         "GRANT SELECT ON DBO.T TO R1|"},
        {"column grants merged and revoked around a drop",
         "GRANT UPDATE (A) ON dbo.T TO U1\nEXEC sp_droprolemember N'R2', N'U1'\nGRANT UPDATE (B) ON dbo.T TO U1\n"
         "EXEC sp_droprolemember N'R1', N'U2'\nREVOKE UPDATE (A) ON dbo.T FROM U1\n",
         "exec sp_addrolemember N'R1', N'U1'|GRANT SELECT ON DBO.T TO R1|GRANT UPDATE ON DBO.T (B) TO U1|"},
    };
    for (const TCase& c : cases) {
        TObjs objs;
        // Set before parsing, so the lookups made by each drop and each new grant are checked as
        // they happen.
        objs.CheckGroupedLookups = true;
        TMSSQLParser p;
        ParseText(p, objs, std::string(kPrincipals) + c.Script);
        EXPECT_EQ(ErrorsText(p), "") << c.Name;
        std::string left;
        for (TDbObj* o : objs.GntList)
            left += o->GetDDL() + "|";
        EXPECT_EQ(left, c.Left) << c.Name;
    }
}

TEST(ScriptObjectsModel, NestedScriptErrorsPointIntoTheLiteral)
{
    TObjs objs;
    TMSSQLParser p;
    ParseText(p, objs, "PRINT 1\nEXEC sp_executesql N'CREATE TABLE T (ID int,, X int)'\n");
    EXPECT_NE(ErrorsText(p).find("2:"), std::string::npos) << ErrorsText(p);
    const TMsgManager& m = *p.MessageList();
    // Stops the test when there is no message, since m[0] is read next.
    ASSERT_GT(m.Count(), 0);
    EXPECT_EQ(m[0].Line, 2);
    // The opening quote is the 21st character of its line, so a column past 20 lies in the literal
    // and not at the start of the EXEC statement.
    EXPECT_GT(m[0].Column, 20);
}

}  // namespace qvr::test
