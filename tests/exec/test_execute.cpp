// Running a statement list: log lines, progress, errors, BreakOnError,
// skipping, stop requests, connection state, USE, transactions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "access/qvrConnection_ADO.h"
#include "access/qvrDB_Replay.h"
#include "exec/qvrMSSQLExec.h"
#include "support/TempDir.h"

using namespace qvr;

namespace {

// An executor on a replay connection that records everything it reports.
struct ExecFixture : ::testing::Test {
    TReplayConnection Replay;
    TQVRConnectionADO Conn;
    TMSSQLExec Exec;
    std::vector<std::string> Log;       // log lines and "error: " lines in order
    std::vector<std::pair<int, int>> Progress;
    std::vector<std::string> ConnErrors;

    void SetUp() override
    {
        Conn.SetADOConnection(&Replay);
        Conn.OnErrorMessage = [this](TObject*, const std::string& t) { ConnErrors.push_back(t); };
        Exec.SetQVRConnection(&Conn);
        Exec.OnLogNextLine = [this](TObject*, const std::string& t) { Log.push_back(t); };
        Exec.OnErrorMessage = [this](TObject*, const std::string& t) { Log.push_back("error: " + t); };
        Exec.OnProgressUpdate = [this](TObject*, int v, int m) { Progress.emplace_back(v, m); };
    }
    void TearDown() override { StopRequested = false; }

    TStatement* DDL(const std::string& Text, const std::string& Name = "")
    {
        return Exec.AddStatement(Text, stkDDL, Name, dboTable, Name.empty() ? sopNone : sopCreate);
    }
    void Answer(const std::string& Text) { Replay.AddEntry(Text); }
    void Fail(const std::string& Text, const std::string& Error) { Replay.AddEntry(Text).Error = Error; }
    bool Logged(const std::string& Line) const { return std::find(Log.begin(), Log.end(), Line) != Log.end(); }
    std::vector<std::string> Sent() const
    {
        std::vector<std::string> s;
        for (const auto& e : Replay.Executed)
            s.push_back(e);
        return s;
    }
};

}  // namespace

TEST_F(ExecFixture, EmptyListTouchesNothing)
{
    EXPECT_TRUE(Exec.Execute());
    EXPECT_EQ(Log, (std::vector<std::string>{"Update script is empty."}));
    EXPECT_EQ(Replay.OpenCount, 0);
    EXPECT_TRUE(Progress.empty());
}

TEST_F(ExecFixture, MissingConnectionIsReported)
{
    Exec.SetQVRConnection(nullptr);
    DDL("create table a (n int)");
    EXPECT_FALSE(Exec.Execute());
    EXPECT_EQ(Log, (std::vector<std::string>{"error: TMSSQLExec(): Connection property not assigned."}));
}

TEST_F(ExecFixture, IncompleteListRunsNothing)
{
    DDL("create table a (n int)");
    Exec.Incomplete = true;
    EXPECT_FALSE(Exec.Execute());
    EXPECT_EQ(Replay.OpenCount, 0);
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_TRUE(StartsWith(Log[0], "error: The update script is incomplete"));
}

TEST_F(ExecFixture, FailingStatementWithAndWithoutBreakOnError)
{
    for (bool breakOnError : {false, true}) {
        Log.clear();
        Replay.Executed.clear();
        Replay.Entries.clear();
        Exec.Clear();
        Exec.BreakOnError = breakOnError;
        Fail("create table a (n int)", "There is already an object named 'A' in the database.");
        Answer("create table b (n int)");
        TStatement* first = DDL("create table a (n int)", "A");
        DDL("create table b (n int)", "B");
        EXPECT_FALSE(Exec.Execute());
        EXPECT_EQ(Exec.ErrorCount, 1);
        EXPECT_EQ(first->ErrorText, "There is already an object named 'A' in the database.");
        std::vector<std::string> want = {"Updating target database...", "< Exec SQL >: A: create",
                                         "error: There is already an object named 'A' in the database."};
        if (breakOnError) {
            want.push_back("< Break on Error! >");
            EXPECT_EQ(Sent(), (std::vector<std::string>{"create table a (n int)"}));
        } else {
            want.push_back("< Exec SQL >: B: create");
            EXPECT_EQ(Sent(), (std::vector<std::string>{"create table a (n int)", "create table b (n int)"}));
        }
        want.push_back("< Script executed: 1 errors... >");
        EXPECT_EQ(Log, want) << "BreakOnError " << breakOnError;
    }
}

TEST_F(ExecFixture, LaterStatementRunsAfterAFailureEvenWhenResultIsFalse)
{
    Fail("bad 1", "e1");
    Fail("bad 2", "e2");
    Answer("good");
    DDL("bad 1");
    DDL("bad 2");
    DDL("good");
    EXPECT_FALSE(Exec.Execute());
    EXPECT_EQ(Sent(), (std::vector<std::string>{"bad 1", "bad 2", "good"}));
    EXPECT_EQ(Exec.ErrorCount, 2);
    EXPECT_EQ(Log.back(), "< Script executed: 2 errors... >");
}

TEST_F(ExecFixture, CommentsAndSkippedStatementsSendNothingButAdvanceProgress)
{
    Answer("create table a (n int)");
    Exec.AddComment("/* Tables */\r\n");
    TStatement* skipped = DDL("drop table old", "OLD");
    skipped->Skip = true;
    DDL("create table a (n int)", "A");
    Exec.AddCommit();
    EXPECT_TRUE(Exec.Execute());
    EXPECT_EQ(Sent(), (std::vector<std::string>{"create table a (n int)"}));
    EXPECT_EQ(Log, (std::vector<std::string>{"Updating target database...", "< Exec SQL >: /*  */",
                                             "< Skipping statement >: OLD: create", "< Exec SQL >: A: create",
                                             "< Exec SQL >: COMMIT WORK", "< Script executed succesfully! >"}));
    EXPECT_EQ(Progress, (std::vector<std::pair<int, int>>{{0, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 3}}));
}

TEST_F(ExecFixture, BeforeAndAfterEventsComeForEveryStatement)
{
    Answer("x");
    DDL("x");
    DDL("x")->Skip = true;
    std::vector<std::string> ev;
    Exec.OnBeforeStatementExecute = [&](TObject*, int i) { ev.push_back("before " + std::to_string(i)); };
    Exec.OnAfterStatementExecute = [&](TObject*, int i) { ev.push_back("after " + std::to_string(i)); };
    EXPECT_TRUE(Exec.Execute());
    EXPECT_EQ(ev, (std::vector<std::string>{"before 0", "after 0", "before 1", "after 1"}));
}

TEST_F(ExecFixture, ConnectionStateIsRestored)
{
    Answer("x");
    DDL("x");
    ASSERT_FALSE(Conn.GetConnected());
    EXPECT_TRUE(Exec.Execute());
    EXPECT_FALSE(Conn.GetConnected());
    EXPECT_EQ(Replay.OpenCount, 1);

    Conn.SetConnected(true);
    EXPECT_TRUE(Exec.Execute());
    EXPECT_TRUE(Conn.GetConnected());
    EXPECT_EQ(Replay.OpenCount, 2);
}

TEST_F(ExecFixture, StopRequestIsLoggedAsStoppedNeverAsSuccess)
{
    Answer("one");
    Answer("two");
    DDL("one");
    DDL("two");
    DDL("three");
    Exec.OnAfterStatementExecute = [](TObject*, int) { StopRequested = true; };
    EXPECT_FALSE(Exec.Execute());
    EXPECT_EQ(Sent(), (std::vector<std::string>{"one"}));
    EXPECT_EQ(Log.back(), "< Script stopped after 1 of 3 statements >");
    EXPECT_FALSE(Logged("< Script executed succesfully! >"));
}

// The settings a view or procedure was stored with are sent before it;
// comments are not.
TEST_F(ExecFixture, SessionSettingsRunBeforeTheObjectsThatNeedThem)
{
    for (const char* q : {"SET QUOTED_IDENTIFIER OFF", "create procedure p as select \"x\"", "SET QUOTED_IDENTIFIER ON"})
        Answer(q);
    Exec.AddStatement("SET QUOTED_IDENTIFIER OFF", stkSetOption, "QUOTED_IDENTIFIER", dboUnknown, sopNone);
    Exec.AddStatement("create procedure p as select \"x\"", stkProcedureBody, "P", dboProcedure, sopCreate);
    Exec.AddStatement("-- done", stkComment, "", dboUnknown, sopNone);
    Exec.AddStatement("SET QUOTED_IDENTIFIER ON", stkSetOption, "QUOTED_IDENTIFIER", dboUnknown, sopNone);
    EXPECT_TRUE(Exec.Execute());
    EXPECT_EQ(Sent(), (std::vector<std::string>{"SET QUOTED_IDENTIFIER OFF", "create procedure p as select \"x\"",
                                                "SET QUOTED_IDENTIFIER ON"}));
}

TEST_F(ExecFixture, UseSwitchesToItsDatabaseOrStops)
{
    Replay.Dbms = "Microsoft SQL Server";
    for (const char* q : {"EXEC master.dbo.xp_msver 'ProductName'", "EXEC master.dbo.xp_msver 'Language'"})
        Answer(q);
    Answer("Select ServerProperty('Edition') Edition, ServerProperty('ProductLevel') ProductLevel, "
           "ServerProperty('ProductVersion') ProductVersion, ServerProperty('Collation') Collation");
    Answer("USE [Sales]");
    Fail("USE [Nope]", "Database 'Nope' does not exist.");
    Answer("create table a (n int)");

    // The name as written counts, not the upper-cased object name.
    Exec.AddStatement("USE [Sales]", stkConnect, "SALES", dboDatabase, sopNone);
    DDL("create table a (n int)");
    EXPECT_TRUE(Exec.Execute());
    EXPECT_EQ(Sent().back(), "create table a (n int)");
    EXPECT_EQ(Sent()[Sent().size() - 2], "USE [Sales]");
    EXPECT_TRUE(Logged("Connect: \"Sales\""));

    Exec.Clear();
    Replay.Executed.clear();
    Log.clear();
    Exec.AddStatement("USE [Nope]", stkConnect, "Nope", dboDatabase, sopNone);
    DDL("create table a (n int)");
    EXPECT_FALSE(Exec.Execute());
    // Nothing runs in whatever database the login lands in.
    for (const auto& s : Sent())
        EXPECT_NE(s, "create table a (n int)");
    EXPECT_EQ(ConnErrors.back(), "Database 'Nope' does not exist.");
    EXPECT_TRUE(Logged("< Break on Error! >"));
    EXPECT_EQ(Exec.ErrorCount, 1);
}

TEST_F(ExecFixture, DataStatementsBindValuesAndCommitAtOnce)
{
    auto& e = Replay.AddEntry("insert into t (a, b) values (:A, :B)");
    e.Params = {{"A", "1"}, {"B", std::nullopt}};
    Fail("create table x (n int)", "boom");
    Exec.AddStatement("insert into t (a, b) values (:A, :B)", stkInsert, "T", dboTable, sopInsert);
    DDL("create table x (n int)");
    Exec.OnGetParamValue = [](TObject*, TQVRParamValue& p) {
        if (p.Name == "A") {
            p.Value = "1";
            p.IsNull = false;
        }
    };
    EXPECT_FALSE(Exec.Execute());
    EXPECT_TRUE(Replay.Unmatched.empty());
    EXPECT_EQ(Sent(), (std::vector<std::string>{"BEGIN TRANSACTION", "insert into t (a, b) values (:A, :B)", "COMMIT",
                                                "create table x (n int)"}));
}

TEST_F(ExecFixture, PlainStatementsGoToTheServerUnchanged)
{
    const std::string ddl = "ALTER SCHEMA s TRANSFER OBJECT::dbo.t -- time 12:30, see :NOTE";
    Answer(ddl);
    auto& e = Replay.AddEntry("insert into t values (:A, '::x')");
    e.Params = {{"A", std::nullopt}};
    DDL(ddl);
    Exec.AddStatement("insert into t values (:A, '::x')", stkInsert, "T", dboTable, sopInsert);
    EXPECT_TRUE(Exec.Execute());
    EXPECT_EQ(Replay.Received, (std::vector<std::string>{ddl, "insert into t values (?, '::x')"}));
}

TEST_F(ExecFixture, BlobReferencesReadTheirBytesFromTheBlobFile)
{
    const qvr::test::TempDir blobDir("blob");
    const std::string dir = blobDir.Path.string();
    {
        std::ofstream f(dir + "/data.bin", std::ios::binary);
        f << "0123456789";
    }
    Exec.ScriptFileName = dir + "/update.sql";
    auto& e = Replay.AddEntry("insert into t values (:H00000002_00000003, :OTHER)");
    e.Params = {{"H00000002_00000003", "234"}, {"OTHER", std::nullopt}};
    Exec.AddStatement("x", stkBlobFile, "data.bin", dboUnknown, sopNone);
    Exec.AddStatement("insert into t values (:H00000002_00000003, :OTHER)", stkInsert, "T", dboTable, sopInsert);
    // A reference past the end of the file: the statement must not run.
    Exec.AddStatement("insert into t values (:H00000008_00000010)", stkInsert, "T", dboTable, sopInsert);
    EXPECT_FALSE(Exec.Execute());
    EXPECT_TRUE(Replay.Unmatched.empty());
    EXPECT_EQ(Exec.ErrorCount, 1);
    for (const auto& s : Sent())
        EXPECT_NE(s, "insert into t values (:H00000008_00000010)");
    std::filesystem::remove_all(dir);

    Exec.Clear();
    Log.clear();
    Exec.ScriptFileName.clear();
    Exec.AddStatement("x", stkBlobFile, "data.bin", dboUnknown, sopNone);
    EXPECT_FALSE(Exec.Execute());
    EXPECT_TRUE(Logged("error: ScriptFileName not specified (for BlobFile)."));
    EXPECT_TRUE(Logged("error: BlobFile not found: data.bin"));
}

TEST_F(ExecFixture, FailedRowCopySkipsTheRestOfItsRebuild)
{
    Fail("insert into tmp select * from t", "conversion failed");
    Answer("create index i on z (n)");
    TStatement* copy = Exec.AddStatement("insert into tmp select * from t", stkInsert, "T", dboTable, sopInsert);
    copy->Group = 7;
    copy->GroupGuard = true;
    TStatement* drop = DDL("drop table t", "T");
    drop->Group = 7;
    DDL("create index i on z (n)", "I");
    EXPECT_FALSE(Exec.Execute());
    EXPECT_TRUE(Logged("< Skipping statement >: T: create"));
    for (const auto& s : Sent())
        EXPECT_NE(s, "drop table t");
    EXPECT_EQ(Sent().back(), "create index i on z (n)");
}

TEST_F(ExecFixture, StatementsRefusedInsideATransactionAreReportedFirst)
{
    Exec.UseTransaction = true;
    DDL("create table a (n int)");
    DDL("-- settings\r\nALTER DATABASE CURRENT SET RECOVERY SIMPLE");
    Exec.AddStatement("USE [Other]", stkConnect, "Other", dboDatabase, sopNone);
    DDL("commit");
    DDL("begin tran x");
    DDL("begin try select 1 end try begin catch end catch");
    EXPECT_FALSE(Exec.Execute());
    EXPECT_EQ(Replay.OpenCount, 0);
    EXPECT_EQ(Exec.ErrorCount, 4);
    EXPECT_TRUE(StartsWith(Log[2], "error: Statement 4 (commit) starts or ends a transaction"));
    EXPECT_TRUE(StartsWith(Log[3], "error: Statement 5 (begin tran x) starts or ends a transaction"));
    EXPECT_TRUE(StartsWith(Log[0], "error: Statement 2 (-- settings) cannot run inside a transaction"));
    EXPECT_TRUE(StartsWith(Log[1], "error: Statement 3 (Other) connects anew"));
}

TEST_F(ExecFixture, ExecuteStatementRunsOneAndRestoresTheConnection)
{
    Answer("x");
    TStatement* st = DDL("x");
    EXPECT_TRUE(Exec.ExecuteStatement(st));
    EXPECT_FALSE(Conn.GetConnected());
    EXPECT_EQ(Sent(), (std::vector<std::string>{"x"}));
    EXPECT_EQ(Exec.Query, nullptr);
    EXPECT_TRUE(Exec.ExecuteStatement(nullptr));
}

TEST_F(ExecFixture, LostConnectionIsReportedForEachPlainStatement)
{
    Exec.SetQVRConnection(&Conn);
    Replay.ConnectError = "Login failed.";
    DDL("a");
    DDL("b");
    EXPECT_FALSE(Exec.Execute());
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "error: Disconnected from database..."), 2);
    EXPECT_EQ(Log.back(), "< Script executed: 2 errors... >");
}

TEST_F(ExecFixture, ConnectAndDisconnectLogOnlyWhatHappened)
{
    Conn.ConnectionOptions->DatabaseName = "Sales";
    Exec.ConnectionOptions.DatabaseName = "Sales";
    Exec.Connect();
    EXPECT_TRUE(Conn.GetConnected());
    Exec.Disconnect();
    EXPECT_FALSE(Conn.GetConnected());
    Exec.Disconnect();
    EXPECT_EQ(Log, (std::vector<std::string>{"Connect: \"Sales\"", "Disconnect: \"Sales\""}));

    Log.clear();
    Replay.ConnectError = "Login failed.";
    Exec.Connect();
    EXPECT_EQ(Log, (std::vector<std::string>{"error: Cannot connect to database \"Sales\"."}));
    EXPECT_EQ(ConnErrors, (std::vector<std::string>{"Login failed."}));
}

TEST_F(ExecFixture, DestroyedConnectionClearsTheProperty)
{
    auto c = std::make_unique<TQVRConnectionADO>();
    Exec.SetQVRConnection(c.get());
    c.reset();
    EXPECT_EQ(Exec.GetQVRConnection(), nullptr);
}

TEST_F(ExecFixture, MessagesTheServerPrintsAreLoggedAfterTheirStatement)
{
    Replay.AddEntry("create table a (n int)").Infos = {"Table a created.", "second line"};
    DDL("create table a (n int)", "A");
    EXPECT_TRUE(Exec.Execute());
    EXPECT_EQ(Log, (std::vector<std::string>{"Updating target database...", "< Exec SQL >: A: create",
                                             "Table a created.", "second line",
                                             "< Script executed succesfully! >"}));
}
