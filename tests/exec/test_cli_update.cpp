// quarvex update, run as the program it is, against SQLite databases.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "framework/qvrText.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    // Stays at -1 when the program could not be started or did not end by itself, so it matches
    // none of the exit codes expected below.
    int Exit = -1;
    std::string Output;  // stdout and stderr
};

// Derives the path from the running test binary, not from the working directory: a test at
// /b/tests/x looks for /b/cli/quarvex. Reading /proc/self/exe ties this to Linux.
fs::path QuarvexPath()
{
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "cli" / "quarvex";
}

// Env goes in front of the command as a shell assignment such as NAME=value, so it reaches only
// this one run. Args is pasted in as it is, so callers must quote anything the shell would
// interpret.
RunResult RunQuarvex(const std::string& Args, const std::string& Env = "")
{
    RunResult r;
    std::string cmd = Env + " '" + QuarvexPath().string() + "' update " + Args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    std::size_t n;
    // The pipe is drained to its end before pclose, otherwise a program with much output could
    // block on a full pipe while the test waits for it.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.Output.append(buf, n);
    int st = ::pclose(p);
    // pclose returns a wait status, not an exit code. Only a normal end carries a code; an end by
    // signal is reported as -1.
    r.Exit = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Each test gets its own directory with database and script. Dir must stay declared before Db and
// Script, since members are initialised in order and both paths are built from it.
struct CliUpdate : ::testing::Test {
    fs::path Dir = qvr::test::MakeTempDir("cli_update");
    fs::path Db = Dir / "target.db";
    fs::path Script = Dir / "update.sql";

    void SetUp() override
    {
        if (!fs::exists(QuarvexPath()))
            GTEST_SKIP() << "quarvex is not built";
    }
    // Google Test calls this after a skip in SetUp too, so the directory is removed in that case
    // as well.
    void TearDown() override { fs::remove_all(Dir); }
    void Write(const std::string& Text)
    {
        // Binary mode keeps the \r\n line ends exactly as written. An earlier script is replaced,
        // and the stream closes on return, so the text is on disk before the program starts.
        std::ofstream f(Script, std::ios::binary);
        f << Text;
    }
    // The single quotes are for the shell: without them the semicolon between Driver and Database
    // would end the command.
    std::string Target() const { return "'Driver={SQLite3};Database=" + Db.string() + "'"; }
    std::string Args(const std::string& More = "") const
    {
        return "--target-db " + Target() + " --script '" + Script.string() + "' " + More;
    }
};

// The third statement repeats key 1 and breaks the primary key. The fourth is valid, so its
// presence in the output tells whether the run went on after the failure.
const char* kScript = "create table t (n integer primary key)\r\nGO\r\n"
                      "insert into t values (1)\r\nGO\r\n"
                      "insert into t values (1)\r\nGO\r\n"
                      "insert into t values (2)\r\nGO\r\n";

}  // namespace

TEST_F(CliUpdate, FailingStatementGivesExitCodeFourAndTheRestRuns)
{
    Write(kScript);
    RunResult r = RunQuarvex(Args());
    EXPECT_EQ(r.Exit, 4) << r.Output;
    EXPECT_NE(r.Output.find("UNIQUE constraint failed"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("< Exec SQL >: insert into t values (2)"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("< Script executed: 1 errors... >"), std::string::npos);

    // The first run left table t in the database, so this time the create statement itself fails
    // and the run stops there.
    r = RunQuarvex(Args("--break-on-error"));
    EXPECT_EQ(r.Exit, 4) << r.Output;
    EXPECT_NE(r.Output.find("< Break on Error! >"), std::string::npos) << r.Output;
}

TEST_F(CliUpdate, TransactionLeavesNothingBehindOnFailure)
{
    Write(kScript);
    RunResult r = RunQuarvex(Args("--transaction"));
    EXPECT_EQ(r.Exit, 4) << r.Output;
    EXPECT_NE(r.Output.find("< Transaction rolled back >"), std::string::npos) << r.Output;
    // The table was created inside the rolled-back transaction: a second run
    // without the duplicate creates it again without complaint.
    Write("create table t (n integer)\r\nGO\r\ninsert into t values (1)\r\nGO\r\n");
    r = RunQuarvex(Args("--transaction"));
    EXPECT_EQ(r.Exit, 0) << r.Output;
    EXPECT_NE(r.Output.find("< Script executed succesfully! >"), std::string::npos) << r.Output;
}

TEST_F(CliUpdate, DryRunPrintsTheStatementsWithoutConnectingOrShowingThePassword)
{
    Write(kScript);
    // One password sits in the connection string and a different one in the environment, so the
    // checks below can tell which of the two sources leaked into the output.
    RunResult r = RunQuarvex("--dry-run --script '" + Script.string() +
                          "' --target-db 'Data Source=127.0.0.1,1;User ID=sa;Password=Hunter2'",
                      "QUARVEX_TARGET_PASSWORD=Swordfish9");
    EXPECT_EQ(r.Exit, 0) << r.Output;
    EXPECT_NE(r.Output.find("insert into t values (2)"), std::string::npos) << r.Output;
    EXPECT_EQ(r.Output.find("Hunter2"), std::string::npos) << r.Output;
    EXPECT_EQ(r.Output.find("Swordfish9"), std::string::npos) << r.Output;
    EXPECT_EQ(r.Output.find("Unable to connect"), std::string::npos) << r.Output;
}

TEST_F(CliUpdate, DryRunWithTransactionNamesStatementsThatCannotRunInOne)
{
    Write("create table t (n integer)\r\nGO\r\nALTER DATABASE CURRENT SET RECOVERY SIMPLE\r\nGO\r\n");
    // No --target-db is given: a dry run does without one. The ALTER DATABASE is the second
    // statement of the script, hence the number in the expected message.
    RunResult r = RunQuarvex("--dry-run --transaction --script '" + Script.string() + "'");
    EXPECT_EQ(r.Exit, 4) << r.Output;
    EXPECT_NE(r.Output.find("Statement 2 ("), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("cannot run inside a transaction"), std::string::npos) << r.Output;
}

TEST_F(CliUpdate, UnreachableServerFailsWithoutShowingThePassword)
{
    Write(kScript);
    RunResult r = RunQuarvex("--script '" + Script.string() + "' --target-db 'Data Source=127.0.0.1,1;User ID=sa'",
                      "QUARVEX_TARGET_PASSWORD=Swordfish9");
    EXPECT_EQ(r.Exit, 4) << r.Output;
    // The driver's own error text must reach the user, while the password taken from the
    // environment must not.
    EXPECT_NE(r.Output.find("[FreeTDS]"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("nothing was executed"), std::string::npos) << r.Output;
    EXPECT_EQ(r.Output.find("Swordfish9"), std::string::npos) << r.Output;
}

TEST_F(CliUpdate, UsageAndInputErrors)
{
    struct Case {
        std::string args;
        int exit;
        const char* text;
    };
    // Exit code 2 stands for a wrong command line, 3 for a script that cannot be read, and 0 for
    // help. Positions count from 1: "Data Source=" has 12 characters, so its value starts at 13,
    // and "Data Source=h;" has 14, so the next key starts at 15.
    const Case cases[] = {
        {"", 2, "--script and --target-db are required"},
        {"--bogus", 2, "unknown option '--bogus'"},
        {"--script", 2, "--script needs a value"},
        {"--help", 0, "usage: quarvex update"},
        {"--dry-run --script /nonexistent/u.sql", 3, "File not found: /nonexistent/u.sql"},
        {"--script x.sql --target-db 'Data Source=\"open'", 2, "the value of \"Data Source\" at position 13 has no closing"},
        // a mistyped pair names its place, never its text (it may be the password)
        {"--script x.sql --target-db 'Data Source=h;Password S3cr3t;User ID=u'", 2,
         "'=' expected after the key at position 15"},
    };
    for (const auto& c : cases) {
        RunResult r = RunQuarvex(c.args);
        EXPECT_EQ(r.Output.find("S3cr3t"), std::string::npos) << r.Output;
        EXPECT_EQ(r.Exit, c.exit) << c.args << "\n" << r.Output;
        EXPECT_NE(r.Output.find(c.text), std::string::npos) << c.args << "\n" << r.Output;
    }
}

// --force runs the statements that were read whole; one the reader met an
// error in (here cut short at the doubled comma) is reported as not run, and
// the run fails with exit code 4.
TEST_F(CliUpdate, ForceNeverRunsAStatementCutAtAnError)
{
    Write("create table a (x integer)\r\nGO\r\ncreate table b (x integer,, y integer)\r\nGO\r\n"
          "create table c (x integer)\r\nGO\r\n");
    RunResult r = RunQuarvex(Args());
    EXPECT_EQ(r.Exit, 3) << r.Output;
    EXPECT_NE(r.Output.find("update.sql:3:27: error: Missing: <)> (<,>)"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("nothing was executed (--force runs it anyway)"), std::string::npos) << r.Output;

    r = RunQuarvex(Args("--force"));
    // The refused run before this one executed nothing, so tables a and c do not exist yet and the
    // forced run can create them. Exit code 4 comes from statement 2 alone.
    EXPECT_EQ(r.Exit, 4) << r.Output;
    EXPECT_NE(r.Output.find("error: Statement 2 (B: create) was not run: the reader met an error inside it"),
              std::string::npos)
        << r.Output;
    // The refused statement is named only by its label, B: create; its text must not show up,
    // neither as executed nor as quoted.
    EXPECT_EQ(r.Output.find("create table b"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("< Exec SQL >: C: create"), std::string::npos) << r.Output;

    r = RunQuarvex("--dry-run --force --script '" + Script.string() + "'");
    EXPECT_EQ(r.Exit, 4) << r.Output;
    EXPECT_NE(r.Output.find("-- 2: B: create (statement) would NOT run: the reader met an error inside it"),
              std::string::npos)
        << r.Output;
    EXPECT_EQ(r.Output.find("create table b"), std::string::npos) << r.Output;
}
