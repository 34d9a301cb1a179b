// A script's own DDL applied in order: a base script read with its upgrade
// script (guarded or not) gives the schema the upgrade leads to, so the
// comparison with a script of that schema is empty, both ways.
#include <gtest/gtest.h>

#include <filesystem>

#include "compare/qvrQuarvex.h"
#include "exec/qvrSQL_Exec.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"
#include "parse/ParseTestUtil.h"

namespace qvr::test {
namespace {

struct TScriptSide {
    TDBStructure S;
    TMSSQLParser P;
    TScriptSide() { S.GetObjs()->SetServerKind(skMSSQL); }
    // Reads the scripts in order as one side, then checks its references and links it.
    void Read(std::initializer_list<std::string> Scripts)
    {
        int n = 0;
        for (const std::string& s : Scripts) ParseText(P, *S.GetObjs(), s, "script" + std::to_string(++n) + ".sql");
        P.CheckReferences();
        P.LinkDependencies();
    }
    std::string Errors() { return ErrorsText(P); }
};

// Statements (other than comments) of the update script from Target to
// Master; Names receives their object names.
int Differences(TDBStructure& Master, TDBStructure& Target, std::string& Text,
                std::vector<std::string>* Names = nullptr)
{
    TSQLExec exec;
    exec.ServerKind = skMSSQL;
    TQuarvex q;
    q.OnErrorMessage = [](TObject*, const std::string&) {};
    q.SetSQLExec(&exec);
    q.SetDBStructureMaster(&Master);
    q.SetDBStructureTarget(&Target);
    q.CompareDatabases();
    int n = 0;
    for (int i = 0; i < exec.StatementCount(); ++i)
        if (exec.GetStatement(i)->Kind != stkComment && exec.GetStatement(i)->Kind != stkConnect &&
            exec.GetStatement(i)->Kind != stkSetOption) {
            ++n;
            if (Names) Names->push_back(exec.GetStatement(i)->ObjName);
        }
    Text = exec.GetScriptText();
    return n;
}

struct TUpgradeCase {
    const char* Name;
    const char* Base;
    const char* Upgrade;
    const char* Result;  // a script of the schema after the upgrade
};

const char* const kBase =
    "CREATE TABLE dbo.Customer (Id int NOT NULL, Name varchar(50) NULL, Old int NULL,\r\n"
    "  CONSTRAINT PK_Customer PRIMARY KEY (Id))\r\nGO\r\n"
    "CREATE TABLE dbo.Orders (Id int NOT NULL, CustomerId int NOT NULL, Qty int NULL CONSTRAINT DF_Qty DEFAULT (0),\r\n"
    "  CONSTRAINT FK_Orders_Customer FOREIGN KEY (CustomerId) REFERENCES dbo.Customer (Id))\r\nGO\r\n"
    "CREATE INDEX IX_Orders_Customer ON dbo.Orders (CustomerId)\r\nGO\r\n"
    "CREATE VIEW dbo.V_Customer AS SELECT Id, Name FROM dbo.Customer\r\nGO\r\n"
    "CREATE PROCEDURE dbo.P_Get AS SELECT 1\r\nGO\r\n";

const TUpgradeCase kUpgrades[] = {
    {"AlterTableActions", kBase,
     "ALTER TABLE dbo.Customer ADD Email nvarchar(100) NULL\r\nGO\r\n"
     "ALTER TABLE dbo.Customer DROP COLUMN Old\r\nGO\r\n"
     "ALTER TABLE dbo.Customer ALTER COLUMN Name varchar(80) NOT NULL\r\nGO\r\n"
     "ALTER TABLE dbo.Orders DROP CONSTRAINT DF_Qty\r\nGO\r\n"
     "ALTER TABLE dbo.Orders ADD CONSTRAINT CK_Qty CHECK (Qty >= 0)\r\nGO\r\n",
     "CREATE TABLE dbo.Customer (Id int NOT NULL, Name varchar(80) NOT NULL, Email nvarchar(100) NULL,\r\n"
     "  CONSTRAINT PK_Customer PRIMARY KEY (Id))\r\nGO\r\n"
     "CREATE TABLE dbo.Orders (Id int NOT NULL, CustomerId int NOT NULL, Qty int NULL,\r\n"
     "  CONSTRAINT FK_Orders_Customer FOREIGN KEY (CustomerId) REFERENCES dbo.Customer (Id),\r\n"
     "  CONSTRAINT CK_Qty CHECK (Qty >= 0))\r\nGO\r\n"
     "CREATE INDEX IX_Orders_Customer ON dbo.Orders (CustomerId)\r\nGO\r\n"
     "CREATE VIEW dbo.V_Customer AS SELECT Id, Name FROM dbo.Customer\r\nGO\r\n"
     "CREATE PROCEDURE dbo.P_Get AS SELECT 1\r\nGO\r\n"},
    {"DropTableTakesItsIndexesAndKeys", kBase,
     "DROP INDEX IX_Orders_Customer ON dbo.Orders\r\nGO\r\n"
     "DROP TABLE dbo.Orders\r\nGO\r\nDROP VIEW IF EXISTS dbo.V_Customer\r\nGO\r\nDROP PROCEDURE dbo.P_Get\r\nGO\r\n",
     "CREATE TABLE dbo.Customer (Id int NOT NULL, Name varchar(50) NULL, Old int NULL,\r\n"
     "  CONSTRAINT PK_Customer PRIMARY KEY (Id))\r\nGO\r\n"},
    {"DropAndCreateAgain", kBase,
     "DROP INDEX dbo.Orders.IX_Orders_Customer\r\nGO\r\n"
     "DROP TABLE dbo.Orders; CREATE TABLE dbo.Orders (Id int NOT NULL, Note text NULL)\r\nGO\r\n"
     "CREATE OR ALTER VIEW dbo.V_Customer AS SELECT Id FROM dbo.Customer\r\nGO\r\n"
     "ALTER PROCEDURE dbo.P_Get AS SELECT 2\r\nGO\r\n",
     "CREATE TABLE dbo.Customer (Id int NOT NULL, Name varchar(50) NULL, Old int NULL,\r\n"
     "  CONSTRAINT PK_Customer PRIMARY KEY (Id))\r\nGO\r\n"
     "CREATE TABLE dbo.Orders (Id int NOT NULL, Note text NULL)\r\nGO\r\n"
     "CREATE VIEW dbo.V_Customer AS SELECT Id FROM dbo.Customer\r\nGO\r\n"
     "CREATE PROCEDURE dbo.P_Get AS SELECT 2\r\nGO\r\n"},
    {"Renames", kBase,
     "EXEC sp_rename 'dbo.Customer.Name', 'FullName', 'COLUMN'\r\nGO\r\n"
     "EXEC sp_rename N'dbo.Orders.IX_Orders_Customer', N'IX_Orders_Cust', N'INDEX'\r\nGO\r\n"
     "EXEC sp_rename @objname = 'dbo.Orders', @newname = 'Order2'\r\nGO\r\n"
     "EXEC sp_rename 'dbo.FK_Orders_Customer', 'FK_Order2_Customer'\r\nGO\r\n"
     "DROP VIEW dbo.V_Customer\r\nGO\r\n",
     "CREATE TABLE dbo.Customer (Id int NOT NULL, FullName varchar(50) NULL, Old int NULL,\r\n"
     "  CONSTRAINT PK_Customer PRIMARY KEY (Id))\r\nGO\r\n"
     "CREATE TABLE dbo.Order2 (Id int NOT NULL, CustomerId int NOT NULL, Qty int NULL CONSTRAINT DF_Qty DEFAULT (0),\r\n"
     "  CONSTRAINT FK_Order2_Customer FOREIGN KEY (CustomerId) REFERENCES dbo.Customer (Id))\r\nGO\r\n"
     "CREATE INDEX IX_Orders_Cust ON dbo.Order2 (CustomerId)\r\nGO\r\n"
     "CREATE PROCEDURE dbo.P_Get AS SELECT 1\r\nGO\r\n"},
    {"GuardsThatHoldAndGuardsThatDoNot", kBase,
     // the objects exist: the guarded creations are skipped, the guarded drops run
     "IF NOT EXISTS (SELECT * FROM sys.objects WHERE object_id = OBJECT_ID(N'[dbo].[Customer]') AND type in (N'U'))\r\n"
     "CREATE TABLE dbo.Customer (Id int NOT NULL)\r\nGO\r\n"
     "IF COL_LENGTH('dbo.Customer', 'Email') IS NULL ALTER TABLE dbo.Customer ADD Email nvarchar(100) NULL\r\nGO\r\n"
     "IF COL_LENGTH('dbo.Customer', 'Email') IS NULL ALTER TABLE dbo.Customer ADD Email nvarchar(100) NULL\r\nGO\r\n"
     "IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = 'IX_Orders_Customer' AND object_id = OBJECT_ID('dbo.Orders'))\r\n"
     "  CREATE INDEX IX_Orders_Customer ON dbo.Orders (CustomerId)\r\nGO\r\n"
     "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[V_Customer]') and "
     "OBJECTPROPERTY(id, N'IsView') = 1)\r\ndrop view [dbo].[V_Customer]\r\nGO\r\n"
     "IF OBJECT_ID('dbo.P_Get', 'P') IS NOT NULL DROP PROCEDURE dbo.P_Get\r\nGO\r\n"
     "CREATE PROCEDURE dbo.P_Get AS SELECT 3\r\nGO\r\n"
     "IF OBJECT_ID('dbo.Missing') IS NOT NULL DROP TABLE dbo.Missing\r\nGO\r\n"
     "IF EXISTS (SELECT * FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'Customer' AND COLUMN_NAME = 'Old')\r\n"
     "BEGIN\r\n  ALTER TABLE dbo.Customer DROP COLUMN Old\r\nEND\r\n"
     "ELSE\r\nBEGIN\r\n  ALTER TABLE dbo.Customer ADD Older int NULL\r\nEND\r\nGO\r\n"
     "IF SCHEMA_ID('sales') IS NULL CREATE TABLE dbo.NoSales (Id int NULL)\r\nGO\r\n",
     "CREATE TABLE dbo.Customer (Id int NOT NULL, Name varchar(50) NULL, Email nvarchar(100) NULL,\r\n"
     "  CONSTRAINT PK_Customer PRIMARY KEY (Id))\r\nGO\r\n"
     "CREATE TABLE dbo.Orders (Id int NOT NULL, CustomerId int NOT NULL, Qty int NULL CONSTRAINT DF_Qty DEFAULT (0),\r\n"
     "  CONSTRAINT FK_Orders_Customer FOREIGN KEY (CustomerId) REFERENCES dbo.Customer (Id))\r\nGO\r\n"
     "CREATE INDEX IX_Orders_Customer ON dbo.Orders (CustomerId)\r\nGO\r\n"
     "CREATE PROCEDURE dbo.P_Get AS SELECT 3\r\nGO\r\n"
     "CREATE TABLE dbo.NoSales (Id int NULL)\r\nGO\r\n"},
    {"BranchStatementsWithoutEffectCostOnlyThemselves", kBase,
     "IF OBJECT_ID('dbo.Extra') IS NULL\r\nBEGIN\r\n  PRINT 'adding'\r\n"
     "  DECLARE @n int = (SELECT CASE WHEN 1 = 1 THEN 1 END)\r\n  ALTER INDEX ALL ON dbo.Orders REBUILD\r\n"
     "  CREATE TABLE dbo.Extra (Id int NULL)\r\nEND\r\nGO\r\n",
     "CREATE TABLE dbo.Customer (Id int NOT NULL, Name varchar(50) NULL, Old int NULL,\r\n"
     "  CONSTRAINT PK_Customer PRIMARY KEY (Id))\r\nGO\r\n"
     "CREATE TABLE dbo.Orders (Id int NOT NULL, CustomerId int NOT NULL, Qty int NULL CONSTRAINT DF_Qty DEFAULT (0),\r\n"
     "  CONSTRAINT FK_Orders_Customer FOREIGN KEY (CustomerId) REFERENCES dbo.Customer (Id))\r\nGO\r\n"
     "CREATE INDEX IX_Orders_Customer ON dbo.Orders (CustomerId)\r\nGO\r\n"
     "CREATE VIEW dbo.V_Customer AS SELECT Id, Name FROM dbo.Customer\r\nGO\r\n"
     "CREATE PROCEDURE dbo.P_Get AS SELECT 1\r\nGO\r\nCREATE TABLE dbo.Extra (Id int NULL)\r\nGO\r\n"},
    {"GuardThatCannotBeToldAppliesThenOnly", kBase,
     "\r\nIF SERVERPROPERTY('EngineEdition') = 5\r\n  CREATE TABLE dbo.Yes (Id int NULL)\r\nELSE\r\n  CREATE TABLE dbo.No (Id int NULL)\r\nGO\r\n",
     nullptr},
};

class Upgrades : public ::testing::TestWithParam<TUpgradeCase> {};

TEST_P(Upgrades, GiveTheUpgradedSchema)
{
    const TUpgradeCase& c = GetParam();
    TScriptSide upgraded, expected;
    upgraded.Read({c.Base, c.Upgrade});
    EXPECT_EQ(upgraded.Errors(), "");
    if (!c.Result) {
        // the cannot-be-told case: THEN applied, ELSE read over with a note
        EXPECT_NE(upgraded.S.GetObjs()->FindTable("DBO.YES"), nullptr);
        EXPECT_EQ(upgraded.S.GetObjs()->FindTable("DBO.NO"), nullptr);
        ASSERT_EQ(upgraded.P.GuardNotes.size(), 1u);
        EXPECT_EQ(upgraded.P.GuardNotes[0].second.Line, 2);
        return;
    }
    expected.Read({c.Result});
    ASSERT_EQ(expected.Errors(), "");
    std::string text;
    EXPECT_EQ(Differences(upgraded.S, expected.S, text), 0) << text;
    EXPECT_EQ(Differences(expected.S, upgraded.S, text), 0) << text;
}

INSTANTIATE_TEST_SUITE_P(Script, Upgrades, ::testing::ValuesIn(kUpgrades),
                         [](const auto& I) { return std::string(I.param.Name); });

struct TRefusedCase {
    const char* Name;
    const char* Script;
    const char* Error;  // "line:column message" of the first error
};

const TRefusedCase kRefused[] = {
    {"SecondCreateTable", "CREATE TABLE T (A int)\r\nGO\r\n\r\nCREATE TABLE dbo.T (B int)\r\nGO\r\n",
     "4:1 Duplicate definition: table DBO.T is already defined"},
    {"SecondCreateIndex", "CREATE TABLE T (A int)\r\nCREATE INDEX IX ON T (A)\r\n  CREATE INDEX IX ON T (A)\r\n",
     "3:3 Duplicate definition: index DBO.IX is already defined"},
    {"SecondNamedConstraint",
     "CREATE TABLE T (A int CONSTRAINT PK PRIMARY KEY)\r\nALTER TABLE T ADD CONSTRAINT PK PRIMARY KEY (A)\r\n",
     "2:1 Duplicate definition: constraint PK is already defined"},
    {"SecondCreateView", "CREATE VIEW V AS SELECT 1 AS A\r\nGO\r\nCREATE VIEW V AS SELECT 2 AS A\r\nGO\r\n",
     "3:1 Duplicate definition: view DBO.V is already defined"},
    {"SecondCreateFunction",
     "CREATE FUNCTION F() RETURNS int AS BEGIN RETURN 1 END\r\nGO\r\nCREATE FUNCTION F() RETURNS int AS BEGIN RETURN 2 END\r\n",
     "3:1 Duplicate definition: function DBO.F is already defined"},
    {"SecondCreateProcedure", "CREATE PROCEDURE P AS SELECT 1\r\nGO\r\nCREATE PROC P AS SELECT 2\r\nGO\r\n",
     "3:1 Duplicate definition: procedure DBO.P is already defined"},
    {"SecondCreateTrigger",
     "CREATE TABLE T (A int)\r\nGO\r\nCREATE TRIGGER TR ON T FOR INSERT AS SELECT 1\r\nGO\r\n"
     "CREATE TRIGGER TR ON T FOR DELETE AS SELECT 1\r\nGO\r\n",
     "5:1 Duplicate definition: trigger DBO.TR is already defined"},
    {"SecondCreateType", "CREATE TYPE UT FROM int\r\nGO\r\nCREATE TYPE UT FROM bigint\r\nGO\r\n",
     "3:1 Duplicate definition: type UT is already defined"},
    {"SecondCreateSchema", "CREATE SCHEMA S\r\nGO\r\nCREATE SCHEMA S\r\nGO\r\n",
     "3:1 Duplicate definition: object S is already defined"},
    {"DuplicateColumnInCreateTable", "CREATE TABLE T (A int, B int, a varchar(5))\r\n",
     "1:31 Duplicate column name: T.A"},
    {"AddOfAColumnThatExists", "CREATE TABLE T (A int)\r\nGO\r\nALTER TABLE T ADD B int, A int\r\n",
     "3:26 Duplicate column name: T.A"},
    {"DuplicateViewColumn", "CREATE TABLE T (A int)\r\nGO\r\nCREATE VIEW V (X, x) AS SELECT A, A FROM T\r\n",
     "3:19 Duplicate column name in a column list: X"},
    {"DuplicateIndexColumn", "CREATE TABLE T (A int)\r\nCREATE INDEX IX ON T (A, A DESC)\r\n",
     "2:26 Duplicate column name in a column list: A"},
    {"DuplicateKeyColumn", "CREATE TABLE T (A int, CONSTRAINT PK PRIMARY KEY (A, [a]))\r\n",
     "1:54 Duplicate column name in a column list: A"},
    {"IndexOnATableNeverDefined", "CREATE TABLE T (A int)\r\nGO\r\nCREATE INDEX IX ON dbo.Gone (A)\r\n",
     "3:1 Index IX is on a table the script does not define: DBO.GONE"},
    {"IndexOnADroppedTable", "CREATE TABLE T (A int)\r\nDROP TABLE T\r\nCREATE INDEX IX ON T (A)\r\n",
     "3:1 Index IX is on a table the script does not define: DBO.T"},
    {"AlterOfATableNeverDefined", "ALTER TABLE dbo.Gone ADD B int\r\n",
     "1:1 ALTER TABLE of a table the script does not define: DBO.GONE"},
    {"ConstraintOnATableNeverDefined", "CREATE TABLE T (A int)\r\nGO\r\nALTER TABLE Gone ADD CONSTRAINT CK CHECK (A > 0)\r\n",
     "3:1 ALTER TABLE of a table the script does not define: DBO.GONE"},
    {"ForeignKeyToATableNeverDefined", "CREATE TABLE T (A int CONSTRAINT FK REFERENCES Gone (Id))\r\n",
     "1:1 Foreign key FK references a table the script does not define: DBO.GONE"},
    {"TriggerOnATableNeverDefined", "CREATE TRIGGER TR ON dbo.Gone FOR INSERT AS SELECT 1\r\nGO\r\n",
     "1:1 Trigger TR is on a table the script does not define: DBO.GONE"},
    {"AlterColumnThatDoesNotExist", "CREATE TABLE T (A int)\r\nALTER TABLE T ALTER COLUMN B bigint\r\n",
     "2:28 ALTER COLUMN of a column the table does not have: T.B"},
    {"TableWithoutColumns", "CREATE TABLE T (A int)\r\nGO\r\ncreate table a()\r\n",
     "3:15 A table needs at least one column: A"},
    {"TableOfKeysAndChecksOnly", "create table dbo.t ( check (len(name) > 0))\r\n",
     "1:20 A table needs at least one column: T"},
    {"ColumnOfATypeNeverDefined", "CREATE TABLE T (A int,\r\n  B foo NULL)\r\n",
     "2:5 Column DBO.T.B is of a type the script does not define: FOO"},
    {"ColumnAlteredToATypeNeverDefined", "CREATE TABLE T (A int)\r\nALTER TABLE T ALTER COLUMN A dbo.Gone\r\n",
     "2:30 Column DBO.T.A is of a type the script does not define: DBO.GONE"},
    {"TypeOfAnotherSchema", "CREATE TYPE s.Money FROM money\r\nGO\r\nCREATE TABLE T (A dbo.Money)\r\n",
     "3:19 Column DBO.T.A is of a type the script does not define: DBO.MONEY"},
    {"ParameterOfATypeNeverDefined", "CREATE PROCEDURE P @Rows dbo.Rows READONLY AS SELECT 1\r\nGO\r\n",
     "1:26 Parameter @ROWS of DBO.P is of a type the script does not define: DBO.ROWS"},
    {"TableTypeColumnOfATypeNeverDefined", "CREATE TYPE TT AS TABLE (X foo)\r\nGO\r\n",
     "1:28 Column TT.X is of a type the script does not define: FOO"},
    {"ViewWithoutBody", "CREATE TABLE T (A int)\r\nGO\r\ncreate view dbo.v as GO\r\nCREATE INDEX IX ON dbo.v (A)\r\n",
     "3:1 The body of view DBO.V is missing"},
    {"ProcedureWithoutBody", "CREATE PROCEDURE P AS\r\nGO\r\n", "1:1 The body of procedure DBO.P is missing"},
    {"TriggerWithoutBody", "CREATE TABLE T (A int)\r\nGO\r\nCREATE TRIGGER TR ON T AFTER INSERT AS\r\n",
     "3:1 The body of trigger DBO.TR is missing"},
    {"SequenceOfATypeNeverDefined", "CREATE SEQUENCE dbo.S AS dbo.Counter START WITH 1\r\n",
     "1:26 Sequence DBO.S is of a type the script does not define: DBO.COUNTER"},
    {"TableAsSomethingElse", "create table dbo.t1 as cre\r\n", "1:24 Must be: FILETABLE / NODE / EDGE / SELECT"},
    {"ProcedureHeaderWithoutAs", "create procedure p1 on dbo.t (x int) as select 1\r\nGO\r\n", "1:21 Missing: AS"},
};

class Refused : public ::testing::TestWithParam<TRefusedCase> {};

TEST_P(Refused, WithTheirPosition)
{
    const TRefusedCase& c = GetParam();
    TScriptSide side;
    side.Read({c.Script});
    const std::string errors = side.Errors();
    EXPECT_EQ(errors.substr(0, errors.find('\n')), c.Error) << errors;
}

INSTANTIATE_TEST_SUITE_P(Script, Refused, ::testing::ValuesIn(kRefused),
                         [](const auto& I) { return std::string(I.param.Name); });

TEST(ScriptDdl, ReferenceErrorsNameTheScriptOfTheirStatement)
{
    TScriptSide side;
    side.Read({"CREATE INDEX IX1 ON dbo.Gone (A)\r\nGO\r\n", "CREATE TABLE T (A int)\r\nGO\r\n",
               "\r\nCREATE INDEX IX2 ON dbo.Gone (A)\r\nGO\r\n"});
    TMsgManager* m = side.P.MessageList();
    ASSERT_EQ(m->Count(), 2) << side.Errors();
    EXPECT_EQ((*m)[0].SourceName, "script1.sql");
    EXPECT_EQ((*m)[0].Line, 1);
    EXPECT_EQ((*m)[1].SourceName, "script3.sql");
    EXPECT_EQ((*m)[1].Line, 2);
}

TEST(ScriptDdl, AcceptedWithoutErrors)
{
    // guarded second definitions, temporary tables and objects of other
    // databases are no errors; a table defined in a later script still counts
    TScriptSide side;
    side.Read({"IF OBJECT_ID('dbo.T', 'U') IS NULL CREATE TABLE dbo.T (A int)\r\nGO\r\n"
               "IF OBJECT_ID('dbo.T', 'U') IS NULL CREATE TABLE dbo.T (A int)\r\nGO\r\n"
               "CREATE TABLE #tmp (A int)\r\nCREATE INDEX IX ON #tmp (A)\r\nALTER TABLE #tmp ADD B int\r\nGO\r\n"
               "ALTER TABLE OtherDb.dbo.X ADD B int\r\nGO\r\n"
               "CREATE INDEX IX_Later ON dbo.Later (A)\r\nGO\r\n"
               "IF EXISTS (SELECT * FROM sys.tables WHERE name = 'T') DROP TABLE T\r\nGO\r\n"
               "CREATE TABLE T (A int)\r\nGO\r\n"
               "CREATE TABLE U (A dbo.LaterType, B sys.sysname, C LaterToo)\r\nGO\r\n",
               "CREATE TABLE dbo.Later (A int)\r\nGO\r\nCREATE TYPE dbo.LaterType FROM int\r\n"
               "EXEC sp_addtype LaterToo, 'varchar(10)'\r\nGO\r\n"
               "CREATE TABLE E (CONSTRAINT PK_E PRIMARY KEY (A), A int)\r\nGO\r\n"});
    EXPECT_EQ(side.Errors(), "");
    EXPECT_NE(side.S.GetObjs()->FindIndex("DBO.LATER.IX_LATER"), nullptr);
    EXPECT_NE(side.S.GetObjs()->FindTable("DBO.T"), nullptr);
}

TEST(ScriptDdl, RemovalLeavesNoEdgeToWhatWent)
{
    // the view depends on the table; dropping the table keeps the view
    // without an edge to freed memory, and the comparison still runs
    TScriptSide a, b;
    a.Read({"CREATE TABLE T (A int, B int)\r\nGO\r\nCREATE VIEW V AS SELECT A FROM T\r\nGO\r\n"
            "CREATE INDEX IX ON T (B)\r\nCREATE TRIGGER TR ON T FOR INSERT AS SELECT 1\r\nGO\r\n"});
    TObjs* o = a.S.GetObjs();
    ASSERT_GT(o->FindView("DBO.V")->UseOf.Count(), 0);  // linked before the drop
    a.Read({"ALTER TABLE T DROP COLUMN B\r\nGO\r\nDROP TABLE T\r\nGO\r\n"});
    ASSERT_EQ(o->TrgList.Count(), 0);
    ASSERT_NE(o->FindView("DBO.V"), nullptr);
    EXPECT_EQ(o->FindView("DBO.V")->UseOf.Count(), 0);
    b.Read({"CREATE TABLE T (A int)\r\nGO\r\n"});
    std::string text;
    EXPECT_GT(Differences(a.S, b.S, text), 0);
    EXPECT_NE(text.find("DROP TABLE"), std::string::npos) << text;
}

TEST(ScriptDdl, CorpusInstallScriptWithItsUpgradeGivesTheNewVersion)
{
    // version 3.0 of a sample's install script read with the upgrade script
    // of 5.0, against the 5.0 install script: only the view the two versions
    // really write differently (and the view built on it) is recreated
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(QVR_SHARED_DIR) / "corpus" / "samples" / "mssql-feature-demos";
    const fs::path v3 = dir / "epm-framework__3.0__0Setup_Scripts__EPM_Create_Database_Objects.sql";
    const fs::path up = dir / "epm-framework__5.0__0Setup_Scripts__EPM_Upgrade_Database_Objects.sql";
    const fs::path v5 = dir / "epm-framework__5.0__0Setup_Scripts__EPM_Create_Database_Objects.sql";
    std::error_code ec;
    if (!fs::exists(v3, ec) || !fs::exists(up, ec) || !fs::exists(v5, ec)) GTEST_SKIP() << "corpus not found";
    TScriptSide upgraded, fresh;
    auto read = [](TScriptSide& Side, std::initializer_list<fs::path> Files) {
        TObjs* o = Side.S.GetObjs();
        o->MSSQLServerOptions.MSSQLCompareOptions.IgnoreFileGroup = true;
        Side.P.OnErrorMessage = [](TObject*, const std::string&) {};
        for (const fs::path& f : Files) {
            Side.P.ScriptName = f.filename().string();
            ASSERT_TRUE(Side.P.ParseFile(f.string(), o)) << f;
        }
        Side.P.CheckReferences();
        Side.P.LinkDependencies();
    };
    read(upgraded, {v3, up});
    read(fresh, {v5});
    ASSERT_EQ(upgraded.Errors(), "");
    ASSERT_EQ(fresh.Errors(), "");
    for (auto [master, target] : {std::pair{&upgraded, &fresh}, std::pair{&fresh, &upgraded}}) {
        std::string text;
        std::vector<std::string> names;
        EXPECT_EQ(Differences(master->S, target->S, text, &names), 4) << text;
        for (const std::string& n : names)
            EXPECT_NE(UpperCase(n).find("V_EVALUATIONERRORHISTORY"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace qvr::test
