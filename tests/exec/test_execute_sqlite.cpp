// The executor through the real ODBC binding (SQLite ODBC driver): a small
// list with one failing statement, with and without BreakOnError and
// UseTransaction.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "access/qvrConnection_ADO.h"
#include "exec/qvrMSSQLExec.h"
#include "support/TempDir.h"

using namespace qvr;

namespace {

struct SQLiteExec : ::testing::Test {
    qvr::test::TempDir Dir{"exec_sqlite"};
    std::string Path = Dir.File("target.db");
    TODBCConnection Odbc;
    TQVRConnectionADO Conn;
    TMSSQLExec Exec;
    std::vector<std::string> Log;

    void SetUp() override
    {
        std::filesystem::remove(Path);
        Odbc.ConnectionString = "Driver={SQLite3};Database=" + Path;
        Conn.SetADOConnection(&Odbc);
        Exec.SetQVRConnection(&Conn);
        Exec.OnLogNextLine = [this](TObject*, const std::string& t) { Log.push_back(t); };
        Exec.OnErrorMessage = [this](TObject*, const std::string& t) { Log.push_back("error: " + t); };
        Conn.OnErrorMessage = [this](TObject*, const std::string& t) { Log.push_back("connection error: " + t); };
        Run({"create table t (n integer primary key)"});
    }
    void TearDown() override { std::filesystem::remove(Path); }

    bool Run(const std::vector<std::string>& Texts)
    {
        Exec.Clear();
        for (const auto& t : Texts)
            Exec.AddStatement(t, t.rfind("insert", 0) == 0 ? stkInsert : stkDDL, "", dboTable, sopNone);
        return Exec.Execute();
    }
    std::string Rows()
    {
        auto q = Conn.CreateQuery(nullptr);
        bool was = Conn.GetConnected();
        Conn.SetConnected(true);
        q->GetSQL().SetText("select group_concat(n) as v from (select n from t order by n)");
        q->Open();
        std::string v = q->FieldByName("V").AsString();
        q.reset();
        if (!was)
            Conn.SetConnected(false);
        return v;
    }
};

const std::vector<std::string> kList = {"insert into t values (1)", "insert into t values (2)",
                                        "insert into t values (1)", "insert into t values (3)"};

}  // namespace

TEST_F(SQLiteExec, FailureIsReportedWithTheServerTextAndTheRestRuns)
{
    EXPECT_FALSE(Run(kList));
    EXPECT_EQ(Exec.ErrorCount, 1);
    EXPECT_NE(Exec.GetStatement(2)->ErrorText.find("UNIQUE constraint failed"), std::string::npos)
        << Exec.GetStatement(2)->ErrorText;
    EXPECT_EQ(Rows(), "1,2,3");
    EXPECT_EQ(Log.back(), "< Script executed: 1 errors... >");
    EXPECT_FALSE(Conn.GetConnected());
}

TEST_F(SQLiteExec, BreakOnErrorStopsAfterTheFailure)
{
    Exec.BreakOnError = true;
    EXPECT_FALSE(Run(kList));
    EXPECT_EQ(Rows(), "1,2");
    ASSERT_GE(Log.size(), 2u);
    EXPECT_EQ(Log[Log.size() - 2], "< Break on Error! >");
}

TEST_F(SQLiteExec, TransactionRollsTheWholeRunBack)
{
    Exec.UseTransaction = true;
    EXPECT_FALSE(Run(kList));
    EXPECT_EQ(Rows(), "");
    EXPECT_NE(std::find(Log.begin(), Log.end(), "< Transaction rolled back >"), Log.end());
    EXPECT_FALSE(Conn.InTransaction());

    EXPECT_TRUE(Run({"insert into t values (5)", "create table u (m integer)", "insert into t values (6)"}));
    EXPECT_EQ(Rows(), "5,6");
    EXPECT_EQ(Log.back(), "< Script executed succesfully! >");
}

TEST_F(SQLiteExec, EachDataStatementIsCommittedAtOnce)
{
    // A later failure on an open connection takes nothing back.
    Conn.SetConnected(true);
    EXPECT_FALSE(Run({"insert into t values (7)", "this is not sql"}));
    EXPECT_TRUE(Conn.GetConnected());
    EXPECT_FALSE(Conn.InTransaction());
    Conn.SetConnected(false);
    EXPECT_EQ(Rows(), "7");
}
