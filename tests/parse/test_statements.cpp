// Statement boundaries: a statement the reader does not model is read over
// to exactly its own end, counted by kind, and costs no other statement.
#include <gtest/gtest.h>

#include "ParseTestUtil.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Tbl.h"

using namespace qvr;
using namespace qvr::test;

namespace {

struct TBoundaryCase {
    const char* Name;
    const char* Script;
    const char* Tables;    // the tables that must be read, in key order
    const char* ReadOver;  // the kinds read over, in order
};

std::string TableKeys(const TObjs& Objs)
{
    std::string s;
    for (TDbObj* o : Objs.TblList) s += (s.empty() ? "" : " ") + o->GetKey();
    return s;
}

std::string Kinds(const TMSSQLParser& P)
{
    std::string s;
    for (const auto& r : P.ReadOver) s += (s.empty() ? "" : ", ") + r.Kind;
    return s;
}

class Boundaries : public ::testing::TestWithParam<TBoundaryCase> {};

}  // namespace

TEST_P(Boundaries, NothingAfterAStatementReadOverIsLost)
{
    const TBoundaryCase& c = GetParam();
    TObjs objs;
    TMSSQLParser p;
    ParseText(p, objs, c.Script);
    EXPECT_EQ(ErrorsText(p), "");
    EXPECT_EQ(TableKeys(objs), c.Tables);
    EXPECT_EQ(Kinds(p), c.ReadOver);
}

INSTANTIATE_TEST_SUITE_P(
    Statements, Boundaries,
    ::testing::Values(
        TBoundaryCase{"DataWithoutGo",
                      "CREATE TABLE A (ID int)\n"
                      "DECLARE @x int = 1, @t TABLE (ID int)\n"
                      "INSERT INTO A (ID) VALUES (1), (2)\n"
                      "PRINT 'x' + CAST(@x AS varchar(10))\n"
                      "GRANT SELECT, INSERT ON A TO public WITH GRANT OPTION\n"
                      "CREATE TABLE B (ID int)\n",
                      "DBO.A DBO.B", "DECLARE, INSERT, PRINT"},
        TBoundaryCase{"DataWithSemicolonsAndGo",
                      "CREATE TABLE A (ID int);\nINSERT A SELECT 1;\nGO\nPRINT 1;\nCREATE TABLE B (ID int);\n",
                      "DBO.A DBO.B", "INSERT, PRINT"},
        TBoundaryCase{"InsertFromAQueryAndUnion",
                      "INSERT INTO A (ID) SELECT ID FROM X UNION ALL SELECT 2\n"
                      "SELECT 1\n"
                      "CREATE TABLE B (ID int)\n",
                      "DBO.B", "INSERT, SELECT"},
        TBoundaryCase{"InsertExecAndUpdateSet",
                      "INSERT INTO A EXEC dbo.P 1\n"
                      "UPDATE A SET ID = 2 FROM A JOIN C ON A.ID = C.ID WHERE C.X = 1\n"
                      "SET @y = (SELECT MAX(ID) FROM A)\n"
                      "CREATE TABLE B (ID int)\n",
                      "DBO.B", "INSERT, UPDATE, SET"},
        TBoundaryCase{"CaseEndAndOffsetFetch",
                      "SELECT CASE WHEN ID = 1 THEN 'a' ELSE 'b' END AS X FROM A\n"
                      "  ORDER BY ID OFFSET 0 ROWS FETCH NEXT 5 ROWS ONLY\n"
                      "CREATE TABLE B (ID int)\n",
                      "DBO.B", "SELECT"},
        TBoundaryCase{"CommonTableExpression",
                      "WITH C (N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM C WHERE N < 5)\n"
                      "DELETE FROM A WHERE ID IN (SELECT N FROM C)\n"
                      "CREATE TABLE B (ID int)\n",
                      "DBO.B", "DELETE"},
        TBoundaryCase{"FlowStatementsAroundTables",
                      "IF NOT EXISTS (SELECT 1 FROM sys.tables WHERE name = 'A')\n"
                      "BEGIN\n"
                      "  CREATE TABLE A (ID int)\n"
                      "  INSERT A VALUES (1)\n"
                      "END\n"
                      "ELSE PRINT 'there'\n"
                      "WHILE @i < 3 SET @i = @i + 1\n"
                      "BEGIN TRY\n  EXEC dbo.P\nEND TRY\nBEGIN CATCH\n  ROLLBACK TRANSACTION\nEND CATCH\n"
                      "BEGIN TRAN T1\n"
                      "CREATE TABLE B (ID int)\n"
                      "COMMIT\n",
                      "DBO.A DBO.B", "INSERT, SET, EXEC, ROLLBACK, BEGIN TRANSACTION, COMMIT"},
        TBoundaryCase{"CursorLoop",
                      "DECLARE c CURSOR LOCAL FOR SELECT ID FROM A FOR UPDATE OF ID\n"
                      "OPEN c\nFETCH NEXT FROM c INTO @id\n"
                      "WHILE @@FETCH_STATUS = 0 BEGIN FETCH NEXT FROM c INTO @id END\n"
                      "CLOSE c DEALLOCATE c\n"
                      "CREATE TABLE B (ID int)\n",
                      "DBO.B", "DECLARE, OPEN, FETCH, FETCH, CLOSE, DEALLOCATE"},
        TBoundaryCase{"ServerStatements",
                      "ALTER DATABASE D SET RECOVERY SIMPLE WITH ROLLBACK IMMEDIATE\n"
                      "CREATE LOGIN L WITH PASSWORD = 'secret', CHECK_POLICY = OFF\n"
                      "CREATE TABLE A (ID int)\n"
                      "EXEC sp_configure 'show advanced options', 1 RECONFIGURE\n"
                      "CREATE TABLE B (ID int)\n",
                      "DBO.A DBO.B", "ALTER DATABASE, CREATE LOGIN, EXEC, RECONFIGURE"},
        TBoundaryCase{"AlterOptionsEndingInOnAndASecondSet",
                      "IF @v = 1 ALTER DATABASE CURRENT SET MEMORY_OPTIMIZED_ELEVATE_TO_SNAPSHOT = ON\n"
                      "CREATE TABLE A (ID int)\n"
                      "ALTER DATABASE CURRENT SET ALLOW_SNAPSHOT_ISOLATION ON\n"
                      "SET @v = 2\n"
                      "ALTER INDEX ALL ON A SET (ALLOW_PAGE_LOCKS = ON)\n"
                      "ALTER FULLTEXT INDEX ON A SET CHANGE_TRACKING ON\n"
                      "CREATE TABLE B (ID int, R int REFERENCES A (ID) ON DELETE CASCADE ON UPDATE NO ACTION)\n",
                      "DBO.A DBO.B",
                      "IF not evaluated (THEN applied), ALTER DATABASE, ALTER DATABASE, SET, ALTER INDEX, ALTER FULLTEXT"},
        TBoundaryCase{"ProcedureCallFirstInBatch", "sp_helpdb\nCREATE TABLE B (ID int)\n", "DBO.B", "EXEC"},
        TBoundaryCase{"MergeToItsSemicolon",
                      "MERGE A AS t USING C AS s ON t.ID = s.ID\n"
                      "  WHEN MATCHED THEN UPDATE SET t.X = s.X\n"
                      "  WHEN NOT MATCHED THEN INSERT (ID) VALUES (s.ID)\n"
                      "  WHEN NOT MATCHED BY SOURCE THEN DELETE;\n"
                      "CREATE TABLE B (ID int)\n",
                      "DBO.B", "MERGE"},
        TBoundaryCase{"DropOfAServerObject", "DROP LOGIN L\nCREATE TABLE B (ID int)\n", "DBO.B", "DROP LOGIN"}),
    [](const ::testing::TestParamInfo<TBoundaryCase>& I) { return std::string(I.param.Name); });

TEST(ReadOver, EachStatementKeepsItsPlaceAndTheSummaryCountsKinds)
{
    TObjs objs;
    TMSSQLParser p;
    ParseText(p, objs, "PRINT 1\nINSERT A VALUES (1)\n  INSERT A VALUES (2)\nGO\nALTER DATABASE D SET TRUSTWORTHY ON\n",
              "dir/a.sql");
    ASSERT_EQ(p.ReadOver.size(), 4u);
    EXPECT_EQ(p.ReadOver[2].ScriptName, "dir/a.sql");
    EXPECT_EQ(p.ReadOver[2].Line, 3);
    EXPECT_EQ(p.ReadOver[2].Column, 3);
    EXPECT_EQ(p.ReadOver[3].Line, 5);
    EXPECT_EQ(p.ReadOverSummary(), "2 INSERT, 1 PRINT, 1 ALTER DATABASE");
}

TEST(ReadOver, AStatementThatCannotBeReadStaysAnError)
{
    struct TCase {
        const char* Script;
        const char* Error;
    };
    const TCase cases[] = {
        {"CREATE WIDGET W\n", "Unknown CREATE-statement: WIDGET"},
        {"ALTER WIDGET W\n", "Unknown/Invalid ALTER-statement"},
        {"CREATE TABLE A (ID int)\n) \n", "Missing / unknown: DDL-statement: <)>"},
        {"BEGIN\n  PRINT 1\n", "Must be: END"},
    };
    for (const TCase& c : cases) {
        TObjs objs;
        TMSSQLParser p;
        ParseText(p, objs, c.Script);
        EXPECT_NE(ErrorsText(p).find(c.Error), std::string::npos) << c.Script << ErrorsText(p);
    }
}

TEST(ReadOver, AlterXmlSchemaCollectionAddJoinsTheCollection)
{
    TObjs objs;
    TMSSQLParser p;
    ParseText(p, objs,
              "CREATE XML SCHEMA COLLECTION s.C AS N'<xsd:schema id=\"a\"/>'\n"
              "ALTER XML SCHEMA COLLECTION s.C ADD N'<xsd:schema id=\"b\"/>'\n"
              "ALTER XML SCHEMA COLLECTION s.C ADD @more\n"
              "CREATE TABLE T (ID int)\n");
    EXPECT_EQ(ErrorsText(p), "");
    TDmnData* c = objs.FindDomain("S.C");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Body, "<xsd:schema id=\"a\"/>\r\n<xsd:schema id=\"b\"/>");
    EXPECT_NE(objs.FindTable("DBO.T"), nullptr);
    EXPECT_EQ(Kinds(p), "ALTER XML SCHEMA COLLECTION");  // the ADD of a variable's text
}

TEST(ReadOver, GuardsThatCannotBeEvaluatedAreNotedWhereTheyStand)
{
    TObjs objs;
    TMSSQLParser p;
    ParseText(p, objs,
              "IF @v = 1 CREATE TABLE A (ID int)\n"
              "IF SERVERPROPERTY('EngineEdition') = 5\n  CREATE TABLE B (ID int)\nELSE\n  CREATE TABLE C (ID int)\n"
              "IF (SELECT COUNT(*) FROM sys.tables WHERE name = 'A') = 0 CREATE TABLE D (ID int)\n"
              "IF (SELECT COUNT(*) FROM sys.objects WHERE name = N'B' AND type = 'U') > 0 CREATE TABLE E (ID int)\n"
              "IF (SELECT COUNT(1) FROM sys.tables WHERE name = 'Z') <> 0 CREATE TABLE F (ID int)\n"
              "IF (SELECT COUNT(*) FROM sys.tables WHERE name = 'A') = 1 CREATE TABLE G (ID int)\n");
    EXPECT_EQ(ErrorsText(p), "");
    EXPECT_EQ(TableKeys(objs), "DBO.A DBO.B DBO.E DBO.G");
    ASSERT_EQ(p.GuardNotes.size(), 3u);
    EXPECT_EQ(p.GuardNotes[1].second.Line, 2);
    EXPECT_EQ(Kinds(p), "IF not evaluated (THEN applied), IF not evaluated (THEN applied, ELSE read over), "
                        "IF not evaluated (THEN applied)");
    EXPECT_EQ(p.ReadOverSummary(),
              "2 IF not evaluated (THEN applied), 1 IF not evaluated (THEN applied, ELSE read over)");
}

// A guard on a constraint finds a named one by its key and a system-named one
// (kept without a name) by the name the server made up, in any case.
TEST(Guards, ConstraintGuardsFindNamedAndSystemNamedConstraints)
{
    TObjs objs;
    TMSSQLParser p;
    ParseText(p, objs,
              "CREATE TABLE T (ID int, C int CONSTRAINT DF__T__C__1234ABCD DEFAULT 0, D int, E int, "
              "CONSTRAINT CK_T CHECK (ID > 0))\nGO\n"
              "IF NOT EXISTS (SELECT * FROM sys.objects WHERE object_id = OBJECT_ID(N'[dbo].[DF__T__C__1234abcd]') "
              "AND type = 'D')\nCREATE TABLE A1 (ID int)\nGO\n"
              "IF NOT EXISTS (SELECT * FROM sys.objects WHERE object_id = OBJECT_ID(N'[dbo].[CK_T]'))\n"
              "CREATE TABLE A2 (ID int)\nGO\n"
              "IF NOT EXISTS (SELECT * FROM sys.objects WHERE object_id = OBJECT_ID(N'[dbo].[CK_U]'))\n"
              "CREATE TABLE A3 (ID int)\nGO\n"
              "IF NOT EXISTS (SELECT * FROM sys.objects WHERE object_id = OBJECT_ID(N'[dbo].[DF__T__D__00000000]'))\n"
              "CREATE TABLE A4 (ID int)\nGO\n");
    EXPECT_EQ(ErrorsText(p), "");
    EXPECT_EQ(TableKeys(objs), "DBO.A3 DBO.A4 DBO.T");
}
