// The ODBC binding against the SQLite ODBC driver: a real driver, a real
// database file, no server needed.
#include <gtest/gtest.h>

#include "AccessTestSupport.h"
#include "access/qvrConnection_ADO.h"
#include "framework/qvrDBOptions.h"

using namespace qvr;
using qvr::test::EventLog;
using qvr::test::TempFile;

namespace {

// Each test gets a new fixture, and so its own database file, binding and component. Members are
// destroyed in reverse order of declaration: Conn goes while Odbc, whose address it was given,
// still exists, and File goes last.
class SQLiteODBC : public ::testing::Test {
protected:
    TempFile File{"sqlite"};
    TODBCConnection Odbc;
    TQVRConnectionADO Conn;
    EventLog Events;

    void SetUp() override
    {
        // SetUp leaves the connection closed, so that a test can still change the database name or
        // the connection string before it connects.
        Odbc.ConnectionString = "Driver={SQLite3};Database=" + File.Path;
        Conn.SetADOConnection(&Odbc);
        Events.Attach(Conn);
    }

    // Runs one statement through a query of its own. The connection has to be open already, and a
    // failing statement ends the test through the exception.
    void Exec(const std::string& Sql)
    {
        auto q = Conn.CreateQuery(nullptr);
        // This has to come before SetText: with checking off, the new text is not searched for
        // parameters, so a colon in it goes to the driver as written.
        q->SetParamCheck(false);
        q->GetSQL().SetText(Sql);
        q->ExecSQL();
    }
};

}  // namespace

TEST_F(SQLiteODBC, ConnectAndDisconnectRaiseEventsAndLogLines)
{
    // The apostrophe shows that the log line doubles quotes inside the name. The file that is
    // opened comes from the connection string, so this name need not match it.
    Conn.ConnectionOptions->DatabaseName = "it's";
    Conn.SetConnected(true);
    ASSERT_TRUE(Conn.GetConnected()) << Events.All();
    // An ASSERT and not an EXPECT, because the lines below index into the list and would read past
    // its end if events were missing.
    ASSERT_EQ(Events.Lines.size(), 4u) << Events.All();
    EXPECT_EQ(Events.Lines[0], "log: Connect to: 'it''s'...");
    EXPECT_EQ(Events.Lines[1], "before connect");
    // Only the start is compared, since the rest depends on the SQLite library that the driver
    // brings.
    EXPECT_TRUE(StartsWith(Events.Lines[2], "log: Server version: SQLite 3")) << Events.Lines[2];
    EXPECT_EQ(Events.Lines[3], "after connect");

    // Already open: nothing at all happens.
    Conn.SetConnected(true);
    EXPECT_EQ(Events.Lines.size(), 4u);

    Conn.SetConnected(false);
    EXPECT_FALSE(Conn.GetConnected());
    ASSERT_EQ(Events.Lines.size(), 6u);
    EXPECT_EQ(Events.Lines[4], "before disconnect");
    EXPECT_EQ(Events.Lines[5], "after disconnect");
    // Closing a closed connection is as silent as opening an open one: the count stays at 6.
    Conn.SetConnected(false);
    EXPECT_EQ(Events.Lines.size(), 6u);
}

TEST_F(SQLiteODBC, NoConnectToLineWithoutDatabaseName)
{
    Conn.SetConnected(true);
    ASSERT_TRUE(Conn.GetConnected());
    for (const auto& l : Events.Lines)
        EXPECT_FALSE(StartsWith(l, "log: Connect to:")) << l;
}

TEST_F(SQLiteODBC, FieldsByNameInAnyCaseWithNullsAndLongAndNonASCIIValues)
{
    Conn.SetConnected(true);
    ASSERT_TRUE(Conn.GetConnected());
    Exec("create table t (Id integer, Name text, Flag integer, Body text)");
    // 204800 bytes, with the non-ASCII text put behind them, so a value cut short or damaged at
    // its end fails the comparison.
    const std::string big(200 * 1024, 'x');
    // The literal is split after \x9f because the "e" that follows is a hex digit and would be
    // read as part of the escape. The text is 19 bytes long in UTF-8.
    const std::string text = "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80 \xd0\x96";  // Grüße € 😀 Ж
    auto ins = Conn.CreateQuery(nullptr);
    ins->GetSQL().SetText("insert into t (Id, Name, Flag, Body) values (:ID, :NAME, :FLAG, :BODY)");
    ins->ParamByName("ID").SetAsInteger(1);
    // Row 1 stores an empty string and row 2 a NULL in the same column. AsString gives "" for
    // both, so IsNull is what tells them apart further down.
    ins->ParamByName("NAME").SetAsString("");
    ins->ParamByName("FLAG").SetAsInteger(1);
    ins->ParamByName("BODY").SetAsString(big + text);
    ins->ExecSQL();
    // The same query is executed a second time without setting its text again; new parameter
    // values are enough.
    ins->ParamByName("ID").SetAsInteger(2);
    ins->ParamByName("NAME").SetNull();
    ins->ParamByName("FLAG").SetAsInteger(0);
    ins->ParamByName("BODY").SetAsString(text);
    ins->ExecSQL();
    // A literal written into the text itself round-trips too.
    Exec("insert into t (Id, Name, Flag, Body) values (3, '" + text + "', 1, NULL)");

    auto q = Conn.CreateQuery(nullptr);
    q->GetSQL().SetText("select Id, Name, Flag, Body from t order by Id");
    q->Open();
    ASSERT_TRUE(q->IsActive());
    ASSERT_EQ(q->RecordCount(), 3);
    EXPECT_EQ(q->FieldByName("id").AsInteger(), 1);
    EXPECT_FALSE(q->FieldByName("NAME").IsNull());
    EXPECT_EQ(q->FieldByName("name").AsString(), "");
    EXPECT_TRUE(q->FieldByName("Flag").AsBoolean());
    // 204800 + 19 = 204819 bytes. The size is checked first because a failed comparison of the
    // whole strings prints a very long message.
    EXPECT_EQ(q->FieldByName("BODY").AsString().size(), big.size() + text.size());
    EXPECT_EQ(q->FieldByName("body").AsString(), big + text);
    q->Next();
    EXPECT_TRUE(q->FieldByName("NAME").IsNull());
    EXPECT_EQ(q->FieldByName("NAME").AsString(), "");
    EXPECT_FALSE(q->FieldByName("FLAG").AsBoolean());
    EXPECT_EQ(q->FieldByName("Body").AsString(), text);
    q->Next();
    EXPECT_EQ(q->FieldByName("Name").AsString(), text);
    EXPECT_TRUE(q->FieldByName("Body").IsNull());
    // The step past row 3 is what sets Eof; standing on the last row does not. First and Last can
    // still move back into the rows afterwards.
    q->Next();
    EXPECT_TRUE(q->Eof());
    q->First();
    EXPECT_EQ(q->FieldByName("ID").AsInteger(), 1);
    q->Last();
    EXPECT_EQ(q->FieldByName("ID").AsInteger(), 3);
    EXPECT_THROW(q->FieldByName("Missing"), EQVRDatabaseError);
    // The current row is 3, whose Name is not a number. The conversion throws instead of yielding
    // 0.
    EXPECT_THROW(q->FieldByName("Name").AsInteger(), EQVRDatabaseError);
    q->Close();
    EXPECT_FALSE(q->IsActive());
    EXPECT_TRUE(q->Eof());
}

TEST_F(SQLiteODBC, ParametersBindByNameWhereverTheyStand)
{
    Conn.SetConnected(true);
    Exec("create table p (a text, b integer)");
    // The third row holds the text :B itself, so it can be found only if the quoted ':B' in the
    // query reaches the driver unchanged.
    Exec("insert into p values ('x', 1), ('y', 2), (':B', 3)");
    auto q = Conn.CreateQuery(nullptr);
    q->GetSQL().Add("select a from p");
    // B stands before A here, while the values are set by name and in lower case below. Binding by
    // order of appearance in the list of calls would give the wrong rows. The quoted ':B' does not
    // count, hence two parameters.
    q->GetSQL().Add("where b = :B or a = :A or a = ':B'");
    q->GetSQL().Add("order by b");
    ASSERT_EQ(q->GetParams().Count(), 2);
    q->ParamByName("b").SetAsInteger(2);
    q->ParamByName("a").SetAsString("x");
    q->Open();
    std::vector<std::string> got;
    for (; !q->Eof(); q->Next())
        got.push_back(q->FieldByName("A").AsString());
    // The row with b = 2 is y, the one with a = 'x' is x, and the literal finds :B; ordering by b
    // gives x, y, :B.
    EXPECT_EQ(got, (std::vector<std::string>{"x", "y", ":B"}));

    // A parameter nobody set goes as NULL.
    q->GetSQL().SetText("select count(*) as n from p where a = :NOVALUE or :NOVALUE is null");
    // Both places of :NOVALUE receive NULL. The equality then matches nothing, but the "is null"
    // test holds for each row, so all 3 are counted.
    q->Open();
    EXPECT_EQ(q->FieldByName("N").AsInteger(), 3);
}

TEST_F(SQLiteODBC, TwoQueriesOpenAtOnce)
{
    Conn.SetConnected(true);
    Exec("create table a (n integer)");
    Exec("insert into a values (1), (2), (3)");
    auto outer = Conn.CreateQuery(nullptr);
    auto inner = Conn.CreateQuery(nullptr);
    outer->GetSQL().SetText("select n from a order by n");
    outer->Open();
    std::vector<std::int64_t> sums;
    // The inner query is opened and closed on the same connection while the outer one stands on a
    // row. Running totals of 1, 1+2 and 1+2+3 come out only if the outer position is left
    // undisturbed.
    for (; !outer->Eof(); outer->Next()) {
        inner->GetSQL().SetText("select sum(n) as s from a where n <= :N");
        inner->ParamByName("N").SetAsInteger(outer->FieldByName("N").AsInteger());
        inner->Open();
        sums.push_back(inner->FieldByName("S").AsInteger());
        inner->Close();
    }
    EXPECT_EQ(sums, (std::vector<std::int64_t>{1, 3, 6}));
}

TEST_F(SQLiteODBC, ServerErrorTextReachesTheCaller)
{
    Conn.SetConnected(true);
    auto q = Conn.CreateQuery(nullptr);
    q->GetSQL().SetText("select * from no_such_table");
    // A try block and not EXPECT_THROW, because the message is examined too. FAIL returns from the
    // test and throws nothing, so the handler does not swallow it.
    try {
        q->Open();
        FAIL() << "no error";
    } catch (const EQVRDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("no such table: no_such_table"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(q->IsActive());
    // The connection is still usable.
    q->GetSQL().SetText("select 1 as one");
    q->Open();
    EXPECT_EQ(q->FieldByName("ONE").AsInteger(), 1);
}

TEST_F(SQLiteODBC, StatementWithoutRowsOpensEmpty)
{
    Conn.SetConnected(true);
    auto q = Conn.CreateQuery(nullptr);
    q->GetSQL().SetText("create table e (n integer)");
    // Open is used on purpose for a statement that yields no result set: the query becomes active,
    // but has no fields and is at its end at once.
    q->Open();
    EXPECT_TRUE(q->IsActive());
    EXPECT_TRUE(q->Eof());
    EXPECT_TRUE(q->GetFields().empty());
}

TEST_F(SQLiteODBC, TransactionsCommitAndRollBack)
{
    Conn.SetConnected(true);
    Exec("create table tx (n integer)");
    Conn.StartTransaction();
    EXPECT_TRUE(Conn.InTransaction());
    Exec("insert into tx values (1)");
    Conn.Rollback();
    EXPECT_FALSE(Conn.InTransaction());
    Conn.StartTransaction();
    Exec("insert into tx values (2)");
    Conn.Commit();
    auto q = Conn.CreateQuery(nullptr);
    q->GetSQL().SetText("select group_concat(n) as v from tx");
    q->Open();
    // Had the rollback kept the first row, the result would list 1 as well; a lost commit would
    // give NULL, read as "".
    EXPECT_EQ(q->FieldByName("V").AsString(), "2");
}

TEST_F(SQLiteODBC, OpeningAMissingDatabaseReportsTheDriverText)
{
    // The folder does not exist, and NoCreat=1 tells the driver not to create a missing file.
    // SetConnected does not throw for this: the failure arrives through the error event and the
    // connection stays closed.
    Odbc.ConnectionString = "Driver={SQLite3};Database=/nonexistent/dir/x.db;NoCreat=1";
    Conn.SetConnected(true);
    EXPECT_FALSE(Conn.GetConnected());
    ASSERT_EQ(Events.Errors.size(), 1u) << Events.All();
    EXPECT_NE(Events.Errors[0].find("SQLite"), std::string::npos) << Events.Errors[0];
}

TEST_F(SQLiteODBC, QueryOutlivingItsConnectionFailsCleanly)
{
    auto conn = std::make_unique<TQVRConnectionADO>();
    conn->SetADOConnection(&Odbc);
    conn->SetConnected(true);
    auto q = conn->CreateQuery(nullptr);
    // The query is held by the test and survives its connection. It must notice the loss, so that
    // GetConnection returns null and Open throws instead of following a dangling pointer.
    conn.reset();
    q->GetSQL().SetText("select 1");
    EXPECT_THROW(q->Open(), EQVRDatabaseError);
    EXPECT_EQ(q->GetConnection(), nullptr);
}

TEST_F(SQLiteODBC, DestroyedClientConnectionClearsTheProperty)
{
    auto odbc = std::make_unique<TODBCConnection>();
    TQVRConnectionADO c;
    c.SetADOConnection(odbc.get());
    // The component holds only a plain pointer to the client connection, so destroying that object
    // has to reset the property. Connecting afterwards reports one error, and CreateDatabase
    // returns false.
    odbc.reset();
    EXPECT_EQ(c.GetADOConnection(), nullptr);
    EventLog ev;
    ev.Attach(c);
    c.SetConnected(true);
    ASSERT_EQ(ev.Errors.size(), 1u);
    EXPECT_EQ(ev.Errors[0], "TQVRConnectionADO(): Database not assigned.");
    EXPECT_FALSE(c.CreateDatabase());
}
