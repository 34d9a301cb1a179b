// The replay binding, and the connect sequence against a recorded SQL
// Server: identification without leaving the database, quoting of USE.
#include <gtest/gtest.h>

#include "AccessTestSupport.h"
#include "access/qvrConnection_ADO.h"
#include "access/qvrDB_Replay.h"
#include "framework/qvrDBOptions.h"

using namespace qvr;

namespace {


// Conn talks to Replay, which answers from a recording, so no server is involved. Replay is
// declared first and therefore outlives Conn, which holds its address. Connecting is left to the
// tests, since DatabaseName must be set before it.
struct ReplayFixture : ::testing::Test {
    TReplayConnection Replay;
    TQVRConnectionADO Conn;
    test::EventLog Events;
    void SetUp() override
    {
        // QVR_SOURCE_DIR has to be a string literal, as it is joined to the path by the
        // preprocessor's neighbouring-literal rule. The recording is thus found from whatever
        // folder the test is run in.
        Replay.LoadFromFile(QVR_SOURCE_DIR "/tests/access/fixtures/mssql2019_connect.fixture");
        Conn.SetADOConnection(&Replay);
        Events.Attach(Conn);
    }
};

}  // namespace

TEST_F(ReplayFixture, IdentifiesTheServerWithoutLeavingTheDatabase)
{
    // The closing bracket is the character that needs care in a bracketed SQL Server name.
    Conn.ConnectionOptions->DatabaseName = "Sa]les";
    Conn.SetConnected(true);
    ASSERT_TRUE(Conn.GetConnected()) << Events.All();
    // An empty list means that each statement sent while connecting had an answer in the
    // recording.
    EXPECT_TRUE(Replay.Unmatched.empty());
    ASSERT_GE(Events.Lines.size(), 3u);
    EXPECT_EQ(Events.Lines[2],
              "log: Server version: Microsoft SQL Server [Developer Edition (64-bit)]  v.15.0.2000.5 (RTM)\r\n"
              "Default collation: SQL_Latin1_General_CP1_CI_AS\r\nLanguage: English (United States)");
    for (const auto& sql : Replay.Executed)
        EXPECT_FALSE(StartsWithText(sql, "use master")) << sql;
    // The USE statement comes last in the sequence, and the bracket inside the name is doubled:
    // Sa]les becomes [Sa]]les].
    EXPECT_EQ(Replay.Executed.back(), "USE [Sa]]les]");
}

TEST_F(ReplayFixture, FullReportDescribesTheDatabase)
{
    Conn.ConnectionOptions->DatabaseName = "Sa]les";
    Conn.SetConnected(true);
    std::string text;
    // With false the report goes beyond what the connect log shows and adds the database's owner,
    // size, creation date and options. It needs the open connection, as the data comes from
    // queries.
    Conn.GetServerVersion(false, text);
    EXPECT_TRUE(Replay.Unmatched.empty());
    EXPECT_NE(text.find("\r\nLanguage: English (United States)\r\nDatabase: Sa]les\r\nOwner   : sa\r\n"
                        "Size    : 16.00 MB\r\nCreated : Dec 18 2026\r\n"
                        "Options : Status=ONLINE, Updateability=READ_WRITE"),
              std::string::npos)
        << text;
}

TEST_F(ReplayFixture, UnknownDatabaseReportsAndClosesTheConnection)
{
    Conn.ConnectionOptions->DatabaseName = "Missing";
    Conn.SetConnected(true);
    // The recorded server is reached, but the database is not found, so the connection is closed
    // again. One error is raised and the "after connect" event is left out.
    EXPECT_FALSE(Conn.GetConnected());
    ASSERT_EQ(Events.Errors.size(), 1u);
    EXPECT_EQ(Events.Errors[0], "Database 'Missing' does not exist. Make sure that the name is entered correctly.");
    for (const auto& l : Events.Lines)
        EXPECT_NE(l, "after connect");
}

TEST_F(ReplayFixture, IdentificationThatTheLoginMayNotReadIsLeftOut)
{
    TReplayConnection r;
    // This recording replaces the fixture's for a second component. The "error:" line makes the
    // statement above it fail as a server would when the login lacks the right to run it.
    r.LoadFromString("dbms: Microsoft SQL Server\n"
                     "sql: EXEC master.dbo.xp_msver 'ProductName'\n"
                     "error: EXECUTE permission denied\n");
    TQVRConnectionADO c;
    c.SetADOConnection(&r);
    test::EventLog ev;
    ev.Attach(c);
    c.SetConnected(true);
    // A refused identification query does not undo the connect and is not reported as an error
    // either.
    EXPECT_TRUE(c.GetConnected());
    EXPECT_TRUE(ev.Errors.empty());
}

TEST_F(ReplayFixture, AnswersByTextAndParameterValues)
{
    // Consecutive "sql:" lines form one statement of several lines, and "param:" gives a name and
    // a value parted by a tab. In rows a tab parts the values, \t stands for a tab inside a value
    // and \N for NULL. The same statement is recorded twice, for U with two rows and for V with
    // none.
    Replay.LoadFromString("sql: select name\n"
                          "sql: from sys.objects where type = :T\n"
                          "param: T\tU\n"
                          "columns: name\tid\n"
                          "row: ORDERS\t5\n"
                          "row: tab\\there\t\\N\n"
                          "sql: select name\n"
                          "sql: from sys.objects where type = :T\n"
                          "param: T\tV\n"
                          "columns: name\n");
    Conn.SetConnected(true);
    auto q = Conn.CreateQuery(nullptr);
    q->GetSQL().Add("select name");
    q->GetSQL().Add("from sys.objects where type = :T");
    q->ParamByName("T").SetAsString("U");
    q->Open();
    ASSERT_EQ(q->RecordCount(), 2);
    EXPECT_EQ(q->FieldByName("NAME").AsString(), "ORDERS");
    q->Next();
    EXPECT_EQ(q->FieldByName("name").AsString(), "tab\there");
    EXPECT_TRUE(q->FieldByName("ID").IsNull());
    q->ParamByName("T").SetAsString("V");
    // Opening again with another value picks the second recording, whose columns come without
    // rows, so the query is at its end at once.
    q->Open();
    EXPECT_TRUE(q->Eof());

    q->ParamByName("T").SetAsString("W");
    try {
        q->Open();
        FAIL();
    } catch (const EQVRDatabaseError& e) {
        // The message carries the statement and the parameter line in the recording's own form,
        // which shows exactly what entry was looked for.
        EXPECT_NE(std::string(e.what()).find("from sys.objects where type = :T"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("param: T\tW"), std::string::npos);
    }
    // Only the request for W is left over; the connect and the opens for U and V were all
    // answered.
    ASSERT_EQ(Replay.Unmatched.size(), 1u);
}

TEST(ReplayFormat, MalformedFixturesNameFileAndLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"row: 1\n", "f:1: \"sql:\" expected"},
        {"sql: x\nrow: 1\n", "f:2: \"columns:\" expected"},
        {"sql: x\ncolumns: a\tb\nrow: 1\n", "f:3: the row has 1 values for 2 columns"},
        {"sql: x\nparam: NOTAB\n", "f:2: param needs"},
        {"sql: x\nbogus: 1\n", "f:2: unknown directive"},
    };
    for (const auto& c : cases) {
        TReplayConnection r;
        try {
            r.LoadFromString(c.text, "f");
            ADD_FAILURE() << c.text;
        } catch (const EQVRDatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // The sample holds a real tab, a line break and the two characters \N. Escaping must keep
    // those two apart from the bare \N, which the next check reads as NULL.
    EXPECT_EQ(ReplayUnescape(ReplayEscape(std::string("a\tb\\N\r\n"))), std::string("a\tb\\N\r\n"));
    EXPECT_EQ(ReplayUnescape("\\N"), std::nullopt);
}

TEST(ReplayFormat, MissingFixtureFileIsNamed)
{
    TReplayConnection r;
    try {
        r.LoadFromFile("/nonexistent/x.fixture");
        FAIL();
    } catch (const EQVRDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/x.fixture"), std::string::npos);
    }
}

TEST(ReplayFormat, ConnectErrorKeepsTheConnectionClosed)
{
    TReplayConnection r;
    // The recorded text reaches the error event unchanged, and SetConnected returns normally with
    // the connection closed.
    r.LoadFromString("connect-error: Login failed for user 'sa'.\n");
    TQVRConnectionADO c;
    c.SetADOConnection(&r);
    test::EventLog ev;
    ev.Attach(c);
    c.SetConnected(true);
    EXPECT_FALSE(c.GetConnected());
    ASSERT_EQ(ev.Errors.size(), 1u);
    EXPECT_EQ(ev.Errors[0], "Login failed for user 'sa'.");
}

TEST(ConnectionComponent, AssignCopiesKindsAndOptionsAndBaseRefusesDatabaseCreation)
{
    TQVRConnectionADO a;
    a.ConnectionOptions->DatabaseName = "Sales";
    a.ConnectionOptions->Password = "x";
    a.MSSQLServerOptions->SQLServerVersion = st_MSSQL2017;
    TQVRCustomConnection b;
    std::vector<std::string> errors;
    // The handler is set before Assign and still receives the message afterwards, so assigning
    // does not clear it.
    b.OnErrorMessage = [&](TObject*, const std::string& t) { errors.push_back(t); };
    b.Assign(a);
    EXPECT_EQ(b.DatabaseType, skMSSQL);
    EXPECT_EQ(b.ConnectionType, 4);
    EXPECT_EQ(b.ConnectionOptions->DatabaseName, "Sales");
    EXPECT_EQ(b.MSSQLServerOptions->SQLServerVersion, st_MSSQL2017);
    EXPECT_EQ(b.GetDatabasePath(), "Sales");
    // The base class has no database access of its own: it reports the refusal through the handler
    // and returns false. Its CreateQuery gives null, which callers working with the base type must
    // expect.
    EXPECT_FALSE(b.CreateDatabase());
    EXPECT_EQ(errors, (std::vector<std::string>{"CREATE DATABASE not implemented (TQVRCustomConnection)."}));
    EXPECT_EQ(b.CreateQuery(nullptr), nullptr);
    // Starts with old content to show that the call empties the string and does not leave it as it
    // was.
    std::string text = "old";
    b.GetServerVersion(true, text);
    EXPECT_EQ(text, "");
}
