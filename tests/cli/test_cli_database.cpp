// quarvex compare and quarvex extract with a side read from a database, and
// compare --apply. The database is the replay binding: a recorded SQL Server
// 2019 catalog answers the catalog queries, and the "Received" file of the
// replay connection string shows what the server was sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/CliTestFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace qvr::cli;

const std::string kRecorded = std::string(QVR_SOURCE_DIR) + "/tests/extract/fixtures/mssql2019.fixture";

class CliDatabase : public qvr::cli::test::CliTest {
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        unsetenv("QUARVEX_TARGET_PASSWORD");
        unsetenv("QUARVEX_MASTER_PASSWORD");
    }
    void TearDown() override
    {
        unsetenv("QUARVEX_TARGET_PASSWORD");
        CliTest::TearDown();
    }

    std::string Received() const { return (dir / "received.txt").string(); }
    // The recorded database with Extra appended to its fixture.
    std::string Target(const std::string& Extra = "")
    {
        const std::string f = Extra.empty() ? kRecorded : Write("target.fixture", Read(kRecorded) + "\n" + Extra);
        return "Replay=" + f + ";Initial Catalog=Shop;Received=" + Received();
    }

};

TEST_F(CliDatabase, ScriptMasterAgainstRecordedTarget)
{
    ASSERT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master", std::string(QVR_SOURCE_DIR) + "/examples/master.sql",
                               "--target-db", Target(), "-o", Out(), "-q"}),
              exitOk);
    const std::string s = Read(Out());
    for (const char* line : {"USE Shop\r\n", "DROP TABLE SALES.ORDERS\r\n",
                             "ALTER TABLE DBO.CUSTOMERS ADD EMAIL NVARCHAR(200) NULL\r\n",
                             "ALTER TABLE DBO.CUSTOMERS ALTER COLUMN NAME NVARCHAR(100) NOT NULL\r\n",
                             "CREATE INDEX IX_ORDERS_CUSTOMER ON DBO.ORDERS(CUSTOMERID, ORDERDATE DESC)\r\n",
                             "DROP TYPE DBO.PHONE\r\n"})
        EXPECT_NE(s.find(line), std::string::npos) << line;
    // Reading the catalog changes nothing on the server.
    const std::string r = Read(Received());
    EXPECT_NE(r.find("INFORMATION_SCHEMA.SCHEMATA"), std::string::npos);
    for (const char* word : {"CREATE ", "ALTER ", "DROP "})
        EXPECT_EQ(r.find(word), std::string::npos) << word;

    // Narrowed to one new table: the script is exactly that.
    const std::string m = Write("m.sql", "CREATE TABLE dbo.Extra (X int NULL)\nGO\n");
    ASSERT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master", m, "--target-db", Target(), "--objects", "tables", "--include",
                               "extra", "-o", Out(), "-q", "--exit-code"}),
              exitDifferences);
    EXPECT_NE(Read(Out()).find("CREATE TABLE DBO.EXTRA(X INTEGER NULL)\r\nGO\r\n"), std::string::npos);
}

TEST_F(CliDatabase, ExtractFromRecordedDatabase)
{
    ASSERT_EQ(Run(RunExtract, {"extract", "--upper-case-names", "--source-db", Target(), "-o", Out(), "-q"}), exitOk);
    const std::string s = Read(Out());
    for (const char* line : {"CREATE SCHEMA SALES AUTHORIZATION dbo\r\n", "CREATE TYPE DBO.PHONE FROM VARCHAR(20) NULL\r\n",
                             "CREATE TYPE SALES.CODE FROM NVARCHAR(8) NOT NULL\r\n"})
        EXPECT_NE(s.find(line), std::string::npos) << line;
    // The script read back as a master finds the tables the database has.
    ASSERT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master", Out(), "--target-db", Target(), "--objects", "tables", "-o",
                               (dir / "d.sql").string(), "-q"}),
              exitOk);
    EXPECT_EQ(Read(dir / "d.sql").find("CREATE TABLE"), std::string::npos) << Read(dir / "d.sql");
}

TEST_F(CliDatabase, BothSidesFromDatabases)
{
    // The same database on both sides: nothing to change.
    setenv("QUARVEX_MASTER_PASSWORD", "M4sterPw", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master-db", Target(), "--target-db", Target(), "--exit-code", "-o", Out(),
                               "-v"}),
              exitOk)
        << Read(Out());
    const std::string err = ::testing::internal::GetCapturedStderr();
    unsetenv("QUARVEX_MASTER_PASSWORD");
    EXPECT_NE(err.find("master: Extracting tables..."), std::string::npos) << err;
    EXPECT_EQ(err.find("M4sterPw"), std::string::npos);
    EXPECT_EQ(Read(Out()).find("CREATE "), std::string::npos) << Read(Out());
    // Nothing to apply: the target is not even connected to again.
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master-db", Target(), "--target-db", Target(), "--apply", "-o", Out()}),
              exitOk);
    const std::string applied = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(applied.find("nothing to apply"), std::string::npos) << applied;
}

// quarvex update takes the same connection strings.
TEST_F(CliDatabase, UpdateRunsOnAReplayTarget)
{
    const std::string script = Write("u.sql", "CREATE TABLE T1 (A int)\nGO\nCREATE TABLE T2 (B int)\nGO\n");
    const std::string target = Target("sql: CREATE TABLE T1 (A int)\n\nsql: CREATE TABLE T2 (B int)\n");
    ASSERT_EQ(Run(RunUpdate, {"update", "--target-db", target, "--script", script}), exitOk);
    const std::string r = Read(Received());
    const std::size_t first = r.find("CREATE TABLE T1 (A int)");
    ASSERT_NE(first, std::string::npos) << r;
    EXPECT_NE(r.find("CREATE TABLE T2 (B int)", first), std::string::npos) << r;
}

// A database that cannot be read stops the command like a parse error, and
// --force never lets --apply run a script computed from it.
TEST_F(CliDatabase, CatalogErrorsStopTheCommand)
{
    const std::string m = Write("m.sql", "CREATE TABLE dbo.Extra (X int NULL)\nGO\n");
    const std::string broken = Target("connect-error: Login failed for user 'sa'.\n");
    Write("out.sql", "previous");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master", m, "--target-db", broken, "-o", Out(), "-q"}), exitInput);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("target: error: Login failed for user 'sa'."), std::string::npos) << err;
    EXPECT_EQ(Read(Out()), "previous");
    EXPECT_EQ(Run(RunExtract, {"extract", "--upper-case-names", "--source-db", broken, "-o", Out(), "-q"}), exitInput);
    EXPECT_EQ(Read(Out()), "previous");
    // A server nobody listens at, through the ODBC driver.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master", m, "--target-db", "Data Source=127.0.0.1,1;User ID=sa;Password=Pw9x",
                               "--apply", "-o", Out(), "-q"}),
              exitInput);
    const std::string unreachable = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(unreachable.find("target: error: [FreeTDS]"), std::string::npos) << unreachable;
    EXPECT_EQ(unreachable.find("Pw9x"), std::string::npos) << unreachable;
    EXPECT_EQ(Read(Out()), "previous");

    // A step that fails after connecting: the list is not applied, even forced.
    std::string fixture = Read(kRecorded);
    const std::string step = "sql: select cmptlevel from master.dbo.sysdatabases where name = :NAME\nparam: NAME\tShop\n";
    ASSERT_NE(fixture.find(step), std::string::npos);
    fixture.replace(fixture.find(step), step.size(), step + "error: permission denied\n");
    const std::string denied = "Replay=" + Write("denied.fixture", fixture) + ";Initial Catalog=Shop;Received=" + Received();
    EXPECT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master", m, "--target-db", denied, "--force", "--apply", "-o", Out(),
                               "-q"}),
              exitInput);
    EXPECT_EQ(Read(Received()).find("CREATE TABLE"), std::string::npos);
}

TEST_F(CliDatabase, ApplyRunsTheScriptOnTheTarget)
{
    const std::string m = Write("m.sql", "CREATE TABLE dbo.Extra1 (X int NULL)\nGO\n"
                                         "CREATE TABLE dbo.Extra2 (Y int NULL)\nGO\n");
    const std::string ok1 = "sql: CREATE TABLE DBO.EXTRA1(X INTEGER NULL)\n";
    const std::string ok2 = "sql: CREATE TABLE DBO.EXTRA2(Y INTEGER NULL)\n";
    const std::string fail1 = ok1 + "error: There is already an object named 'Extra1' in the database.\n";
    const struct {
        const char* Name;
        std::string Fixture;
        std::vector<std::string> Flags;
        int Exit;
        std::vector<std::string> Sent;     // in this order
        std::vector<std::string> NotSent;
    } cases[] = {
        {"both run", ok1 + "\n" + ok2, {}, exitOk, {"CREATE TABLE DBO.EXTRA1", "CREATE TABLE DBO.EXTRA2"}, {"BEGIN TRANSACTION"}},
        {"failure goes on", fail1 + "\n" + ok2, {}, exitExecution,
         {"CREATE TABLE DBO.EXTRA1", "CREATE TABLE DBO.EXTRA2"}, {}},
        {"break on error", fail1 + "\n" + ok2, {"--break-on-error"}, exitExecution, {"CREATE TABLE DBO.EXTRA1"},
         {"CREATE TABLE DBO.EXTRA2"}},
        {"transaction", ok1 + "\n" + ok2, {"--transaction"}, exitOk,
         {"BEGIN TRANSACTION", "CREATE TABLE DBO.EXTRA1", "CREATE TABLE DBO.EXTRA2", "COMMIT"}, {"ROLLBACK"}},
        {"transaction rolled back", fail1 + "\n" + ok2, {"--transaction"}, exitExecution,
         {"BEGIN TRANSACTION", "CREATE TABLE DBO.EXTRA1", "ROLLBACK"}, {"CREATE TABLE DBO.EXTRA2", "COMMIT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove(Received());
        std::vector<std::string> args = {"compare", "--upper-case-names", "--master", m, "--target-db", Target(c.Fixture), "--objects",
                                         "tables", "--include", "extra*", "--apply", "-o", Out(), "-q"};
        args.insert(args.end(), c.Flags.begin(), c.Flags.end());
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Run(RunCompare, args), c.Exit);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (c.Exit != exitOk) {
            EXPECT_NE(err.find("There is already an object named 'Extra1'"), std::string::npos) << err;
        }
        // The script is written all the same.
        EXPECT_NE(Read(Out()).find("CREATE TABLE DBO.EXTRA2(Y INTEGER NULL)"), std::string::npos);
        const std::string r = Read(Received());
        const std::size_t start = 0;
        std::size_t at = start;
        for (const auto& s : c.Sent) {
            const std::size_t p = r.find(s, at);
            ASSERT_NE(p, std::string::npos) << s << "\n" << r.substr(start);
            at = p + s.size();
        }
        for (const auto& s : c.NotSent)
            EXPECT_EQ(r.find(s, start), std::string::npos) << s;
    }
}

TEST_F(CliDatabase, UsageErrors)
{
    const std::string m = Write("m.sql", "CREATE TABLE dbo.T (X int NULL)\nGO\n");
    const std::vector<std::vector<std::string>> compare = {
        {"--master", m, "--target", m, "--target-db", Target()},
        {"--master", m, "--master-db", Target(), "--target", m},
        {"--master", m, "--target", m, "--apply"},
        {"--master", m, "--target-db", Target(), "--transaction"},
        {"--master", m, "--target-db", Target(), "--break-on-error"},
        {"--target-db", Target()},
        {"--master", m, "--target-db", "Replay=" + (dir / "missing.fixture").string()},
        {"--master", m, "--target-db", "Replay="},
        {"--master", m, "--target-db", "Data Source=srv;Initial Catalog='unterminated"},
    };
    for (const auto& args : compare) {
        std::vector<std::string> a = {"compare"};
        a.insert(a.end(), args.begin(), args.end());
        EXPECT_EQ(Run(RunCompare, a), exitUsage) << args.back();
    }
    EXPECT_EQ(Run(RunExtract, {"extract", "--upper-case-names", "--source", m, "--source-db", Target()}), exitUsage);
    // Nothing was sent anywhere.
    EXPECT_FALSE(fs::exists(Received()));
}

// Neither the password of the environment nor one in the connection string
// appears in any output, even when the server quotes it back.
TEST_F(CliDatabase, NoPasswordInAnyOutput)
{
    const std::string m = Write("m.sql", "CREATE TABLE dbo.Extra (X int NULL)\nGO\n");
    setenv("QUARVEX_TARGET_PASSWORD", "Env$ecret1", 1);
    const std::string quoting = Target("sql: CREATE TABLE DBO.EXTRA(X INTEGER NULL)\n"
                                       "error: bad login Env$ecret1 / Str1ngPw\n");
    for (const std::string& conn : {quoting, quoting + ";Password=Str1ngPw"}) {
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master", m, "--target-db", conn, "--objects", "tables", "--include",
                                   "extra", "--apply", "-v"}),
                  exitExecution);
        const std::string out = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find("bad login"), std::string::npos) << out;
        EXPECT_EQ(out.find("Env$ecret1"), std::string::npos) << out;
        if (conn != quoting) {
            EXPECT_EQ(out.find("Str1ngPw"), std::string::npos) << out;
        }
    }
}

// A database whose view, procedure and trigger are encrypted (the catalog
// gives no text for them): whatever cannot be written is said on stderr as a
// warning, the rest of the script is whole, and a comparison that cannot
// create them does not pass for "no differences".
TEST_F(CliDatabase, EncryptedCodeObjectsAreToldNotSilentlyLeftOut)
{
    std::string fixture = Read(kRecorded);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"row: 201\tvCustomers", "row: 202\tvSecret\tdbo\t\\N\t\\N\t1\t1\n"},
        {"row: 305\tAddLines", "row: 306\tHidden\tP \t\\N\tdbo\t\\N\t\\N\t\\N\t\\N\n"},
        {"row: 403\ttrvCustomers", "row: 404\ttrSecret\tOrders\t1\tsales\t\\N\t0\t\\N\t0\t0\t\\N\t\\N\n"}};
    for (const auto& [before, row] : rows) {
        const std::size_t at = fixture.find(before);
        ASSERT_NE(at, std::string::npos) << before;
        fixture.insert(at, row);
    }
    const std::string encrypted =
        "Replay=" + Write("encrypted.fixture", fixture) + ";Initial Catalog=Shop;Received=" + Received();
    const char* names[] = {"view dbo.vSecret", "procedure dbo.Hidden", "trigger sales.trSecret"};

    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Run(RunExtract, {"extract", "--source-db", encrypted, "-o", Out(), "-q"}), exitOk);
    std::string err = ::testing::internal::GetCapturedStderr();
    const std::string script = Read(Out());
    for (const char* n : names) {
        EXPECT_NE(err.find(std::string("source: warning: Cannot script ") + n +
                           ": its source text is not available"),
                  std::string::npos)
            << err;
        EXPECT_NE(script.find(std::string("/* Cannot script ") + n), std::string::npos) << n;
    }
    EXPECT_NE(script.find("CREATE VIEW dbo.vCustomers"), std::string::npos);

    // Encrypted on the master: nothing can be created, each is said once, and
    // the schemas still differ.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run(RunCompare, {"compare", "--master-db", encrypted, "--target-db", Target(), "-o", Out(),
                               "--exit-code"}),
              exitDifferences);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("no differences"), std::string::npos) << err;
    for (const char* n : names) {
        const std::string w = std::string("quarvex compare: warning: Cannot create ") + n;
        const std::size_t at = err.find(w);
        EXPECT_NE(at, std::string::npos) << err;
        EXPECT_EQ(err.find(w, at + 1), std::string::npos) << err;
    }
    for (const char* stmt : {"CREATE VIEW dbo.vSecret", "CREATE PROCEDURE dbo.Hidden", "CREATE TRIGGER sales.trSecret"})
        EXPECT_EQ(Read(Out()).find(stmt), std::string::npos) << stmt;

    // Encrypted only on the target: dropping needs no text, nothing to warn of.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run(RunCompare, {"compare", "--master-db", Target(), "--target-db", encrypted, "-o", Out(), "-q"}),
              exitOk);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("warning"), std::string::npos) << err;
    EXPECT_NE(Read(Out()).find("DROP PROCEDURE dbo.Hidden"), std::string::npos);
}

}  // namespace
