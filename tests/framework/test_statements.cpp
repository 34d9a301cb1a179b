// Statement list of the executor: adding, captions, rendering as script text.
#include <gtest/gtest.h>

#include <sstream>

#include "exec/qvrSQL_Exec.h"
#include "framework/qvrDBOptions.h"
#include "support/RecordingPlatform.h"

using namespace qvr;

namespace {

struct MSSQLExec : TSQLExec {
    MSSQLExec() { ServerKind = skMSSQL; }
};

}  // namespace

TEST(StatementList, AddStatementRules)
{
    MSSQLExec ex;
    EXPECT_EQ(ex.AddStatement("", stkDDL, "T", dboTable, sopCreate), nullptr);
    EXPECT_EQ(ex.StatementCount(), 0);

    TStatement* c = ex.AddStatement("", stkComment, "/*  */", dboUnknown, sopComment);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Terminator, "");

    TStatement* d = ex.AddStatement("CREATE TABLE T (A INT)\r\n  -- two lines", stkDDL, "T", dboTable, sopCreate);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Terminator, "\r\nGO\r\n");
    EXPECT_EQ(d->LineCount, 2);
    EXPECT_EQ(d->Lines[0], "CREATE TABLE T (A INT)");

    TStatement* own = ex.AddStatement("X", stkDDL, "T", dboTable, sopCreate, "", ";\r\n");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->Terminator, ";\r\n");

    TSQLExec other;  // no server kind: the generic terminator
    EXPECT_EQ(other.AddStatement("X", stkDDL, "T", dboTable, sopCreate)->Terminator, ";\r\n");
}

TEST(StatementList, RejectedStatementIsNotListed)
{
    MSSQLExec ex;
    int seen = 0;
    ex.OnStatementAdd = [&](TStatement* st, bool& Accept) {
        ++seen;
        Accept = st->ObjName != "SKIPME";
    };
    EXPECT_NE(ex.AddStatement("A", stkDDL, "KEEP", dboTable, sopCreate), nullptr);
    EXPECT_EQ(ex.AddStatement("B", stkDDL, "SKIPME", dboTable, sopCreate), nullptr);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(ex.StatementCount(), 1);
}

TEST(StatementList, IndexCheckedAccess)
{
    MSSQLExec ex;
    ex.AddStatement("A", stkDDL, "A", dboTable, sopCreate);
    ex.AddStatement("B", stkDDL, "B", dboTable, sopCreate);
    EXPECT_EQ(ex.GetStatement(-1), nullptr);
    EXPECT_EQ(ex.GetStatement(2), nullptr);
    ex.DeleteStatement(5);
    ex.DeleteStatement(-1);
    EXPECT_EQ(ex.StatementCount(), 2);
    ex.DeleteStatement(0);
    ASSERT_EQ(ex.StatementCount(), 1);
    EXPECT_EQ(ex.GetStatement(0)->ObjName, "B");
}

TEST(StatementList, ClearResetsExecutorOptions)
{
    MSSQLExec ex;
    ex.MSSQLServerOptions.SQLServerVersion = st_MSSQL2012;
    ex.ConnectionOptions.DatabaseName = "X";
    ex.AddStatement("A", stkDDL, "A", dboTable, sopCreate);
    ex.Clear();
    EXPECT_EQ(ex.StatementCount(), 0);
    EXPECT_EQ(ex.MSSQLServerOptions.SQLServerVersion, st_MSSQL2000);
    EXPECT_EQ(ex.ConnectionOptions.DatabaseName, "");
}

TEST(StatementList, Captions)
{
    struct Case {
        std::string obj, parent, firstLine;
        TDbObject type;
        TStatementOperation op;
        std::string caption;
    };
    const Case cases[] = {
        {"DBO.ORDERS", "", "x", dboTable, sopCreate, "DBO.ORDERS: create"},
        {"V", "", "x", dboView, sopEmptyBeforeDrop, "V: empty before drop"},
        {"C", "T", "x", dboField, sopDrop, "T (C): alter"},
        {"", "", "SET QUOTED_IDENTIFIER ON", dboUnknown, sopSetSchema, "SET QUOTED_IDENTIFIER ON"},
        {"P", "", "x", dboProcedure, sopRestoreBody, "P: restore body"},
        {"X", "", "x", dboUnknown, sopCommit, "X"},
    };
    MSSQLExec ex;
    for (const auto& c : cases) {
        TStatement* st = ex.AddStatement(c.firstLine, stkDDL, c.obj, c.type, c.op, c.parent);
        EXPECT_EQ(ex.GetStatementCaption(st), c.caption);
    }
}

TEST(StatementScript, RenderingRules)
{
    struct Case {
        const char* name;
        TStatementKind kind;
        TDbObject type;
        TStatementOperation op;
        std::string text, terminator;
        TStringList lines;
    };
    const Case cases[] = {
        {"ddl", stkDDL, dboTable, sopCreate, "CREATE TABLE T (A INT)", "", {"CREATE TABLE T (A INT)", "GO", ""}},
        {"ddl own terminator", stkDDL, dboTable, sopCreate, "X", ";\r\n", {"X;", ""}},
        {"trimmed", stkDDL, dboTable, sopCreate, "  \r\nX\r\n\t ", "", {"X", "GO", ""}},
        {"view", stkDDL, dboView, sopCreate, "CREATE VIEW V AS SELECT 1 A", "",
         {"CREATE VIEW V AS SELECT 1 A", "", "GO", ""}},
        {"procedure ignores own terminator", stkProcedureBody, dboProcedure, sopCreate,
         "CREATE PROCEDURE P AS\r\nRETURN", ";\r\n", {"CREATE PROCEDURE P AS", "RETURN", "GO", ""}},
        {"trigger", stkTriggerBody, dboTrigger, sopCreate, "CREATE TRIGGER X", "", {"CREATE TRIGGER X", "GO", ""}},
        {"description ends its batch", stkDescription, dboTable, sopDescription,
         "exec sys.sp_addextendedproperty @name=N'MS_Description'", "",
         {"exec sys.sp_addextendedproperty @name=N'MS_Description';", "GO", ""}},
        {"comment alone", stkComment, dboUnknown, sopComment, "/* Tables */\r\n", "", {"/* Tables */"}},
        {"empty comment", stkComment, dboUnknown, sopComment, "", "", {""}},
        {"commit alone", stkCommit, dboUnknown, sopCommit, "COMMIT WORK;", "", {"COMMIT WORK;"}},
        {"insert default terminator", stkInsert, dboTable, sopInsert, "INSERT INTO T SELECT * FROM X", ";\r\n",
         {"INSERT INTO T SELECT * FROM X", "GO", ""}},
        {"connect own terminator", stkConnect, dboDatabase, sopNone, "USE [D]", "\r\nGO\r\n", {"USE [D]", "GO", ""}},
    };
    for (const auto& c : cases) {
        MSSQLExec ex;
        ex.AddStatement(c.text, c.kind, "N", c.type, c.op, "", c.terminator);
        TStringList out;
        ex.GetScript(out, false);
        EXPECT_EQ(out, c.lines) << c.name;
    }
}

TEST(StatementScript, AppendsSkipsAndMarksLines)
{
    MSSQLExec ex;
    ex.AddStatement("A", stkDDL, "A", dboTable, sopCreate);
    TStatement* skipped = ex.AddStatement("B", stkDDL, "B", dboTable, sopCreate);
    skipped->Skip = true;
    TStatement* last = ex.AddStatement("C", stkDDL, "C", dboTable, sopCreate);

    TStringList out = {"existing"};
    ex.GetScript(out, true);
    EXPECT_EQ(out, (TStringList{"existing", "A", "GO", "", "C", "GO", ""}));
    EXPECT_EQ(ex.GetStatement(0)->ScriptLine, 1);
    EXPECT_EQ(skipped->ScriptLine, 4);
    EXPECT_EQ(last->ScriptLine, 4);

    MSSQLExec empty;
    TStringList kept = {"x"};
    empty.GetScript(kept, true);
    EXPECT_EQ(kept, TStringList{"x"});
}

TEST(StatementScript, CommentsAndCommit)
{
    MSSQLExec ex;
    TStatement* c = ex.AddComment("/* Tables */\r\n");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Kind, stkComment);
    EXPECT_EQ(c->ObjName, "/*  */");
    EXPECT_EQ(c->Operation, sopComment);
    ex.AddCommit();
    TStatement* commit = ex.GetStatement(1);
    EXPECT_EQ(commit->Kind, stkCommit);
    EXPECT_EQ(commit->ObjName, "COMMIT WORK");
    EXPECT_EQ(commit->Text(), "COMMIT WORK;");
    EXPECT_EQ(commit->Operation, sopCommit);
}

namespace {

struct LoadingExec : MSSQLExec {
    void LoadScriptFromStrings(const TStringList& Script) override { Loaded = Script; }
    TStringList Loaded;
};

}  // namespace

TEST(StatementScript, LoadScriptFromFile)
{
    LoadingExec ex;
    std::vector<std::string> errors;
    ex.OnErrorMessage = [&](TObject*, const std::string& e) { errors.push_back(e); };
    ex.LoadScriptFromFile("/nonexistent/script.sql");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "File not found: /nonexistent/script.sql");
    EXPECT_EQ(ex.ErrorCount, 1);
    EXPECT_EQ(ex.ScriptFileName, "");

    const std::string path = ::testing::TempDir() + "/qvr_load.sql";
    std::string err;
    ASSERT_TRUE(WriteTextFile(path, std::string("\xEF\xBB\xBFSELECT 1\r\nGO\r\n"), err));
    ex.LoadScriptFromFile(path);
    EXPECT_EQ(ex.ScriptFileName, path);
    EXPECT_EQ(ex.Loaded, (TStringList{"SELECT 1", "GO"}));

    // A handler supplies the lines itself.
    ex.OnLoadScript = [](TObject*, const std::string&, TStringList& s, bool& Loaded) {
        s = {"X"};
        Loaded = false;
    };
    ex.LoadScriptFromFile("anything.sql");
    EXPECT_EQ(ex.ScriptFileName, "anything.sql");
    EXPECT_EQ(ex.Loaded, TStringList{"X"});

    std::istringstream in("A\nB\n");
    ex.LoadScriptFromStream(&in);
    EXPECT_EQ(ex.Loaded, (TStringList{"A", "B"}));
}

TEST(StatementErrors, UnhandledErrorGoesToMessageBox)
{
    auto& platform = test::Platform();
    platform.Messages.clear();
    MSSQLExec ex;
    ex.DoErrorMessage("boom");
    ASSERT_EQ(platform.Messages.size(), 1u);
    EXPECT_EQ(platform.Messages[0], "boom");
    EXPECT_EQ(ex.ErrorCount, 1);
}
