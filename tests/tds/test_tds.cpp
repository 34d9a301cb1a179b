// The real driver path: unixODBC and the FreeTDS driver against the TDS
// test server, which answers from the same fixtures as the replay binding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "access/qvrConnection_ADO.h"
#include "access/qvrDB_ADO.h"
#include "access/qvrDB_Replay.h"
#include "exec/qvrMSSQLExec.h"
#include "extract/qvrMSSQLDatabaseExtract.h"
#include "model/qvrDBStructure.h"
#include "tds/TdsTestServer.h"

namespace qvr::test {
namespace {

// Builds the path from the source tree, so the tests find the fixtures from any working directory.
// These are the files of the extraction tests.
std::string ExtractFixture(const std::string& Name)
{
    return std::string(QVR_SOURCE_DIR) + "/tests/extract/fixtures/" + Name;
}

// Skips the test when the FreeTDS driver is not registered with unixODBC.
bool HaveFreeTDS()
{
    // Tries a login and nothing more; the server's default user and password are already in its
    // connection string.
    TTdsTestServer server("");
    if (!server.Start())
        return false;
    TODBCConnection c;
    c.ConnectionString = server.ConnectionString("master");
    try {
        c.Open();
    } catch (const EQVRDatabaseError& e) {
        // A refused login is not counted by Logins(), so the message is searched as well. Leaving
        // out the first letter matches both "Login" and "login". Either sign means the driver is
        // there, and the tests then run and show the real failure instead of being skipped.
        std::string what = e.what();
        // A driver that is missing says so before any byte reaches the server.
        return server.Logins() > 0 || what.find("ogin") != std::string::npos;
    }
    return true;
}

// A macro because GTEST_SKIP returns from the function it stands in, which must be the test body
// itself. The static runs the probe once per place of use, so the three families of TdsExtraction
// share one probe.
#define REQUIRE_FREETDS()                                                                  \
    do {                                                                                   \
        static const bool have = HaveFreeTDS();                                            \
        if (!have)                                                                         \
            GTEST_SKIP() << "the FreeTDS ODBC driver is not registered (package tdsodbc)"; \
    } while (0)

// Text keeps the named parameters while SendText is the form QVRParseParams derives from it.
// Params holds bare pointers, so the caller's TQVRParam objects must outlive the Execute call that
// uses the command.
TQVRCommand Command(const std::string& Text, std::vector<const TQVRParam*> Params = {})
{
    TQVRCommand c;
    c.Text = Text;
    c.SendText = QVRParseParams(Text).SendText;
    c.Params = std::move(Params);
    return c;
}

// A fixture file in a folder of its own, removed afterwards.
struct TServerFile {
    // Dir also serves as a scratch folder: tests that write scripts or recordings put them there,
    // and they vanish with this object, so keep it alive while those files are read.
    std::string Dir, Path;
    explicit TServerFile(const std::string& Text)
    {
        // mkdtemp overwrites the six X's in place, so it needs a writable string, and pattern then
        // holds the real folder name.
        std::string pattern = (std::filesystem::temp_directory_path() / "qvr-tds-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        Dir = pattern;
        Path = Dir + "/server.fixture";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a server opens it.
        std::ofstream(Path, std::ios::binary) << Text;
    }
    ~TServerFile()
    {
        // With an error_code a failed removal is ignored; the throwing overload would end the
        // whole test program from inside a destructor.
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
};

TEST(TdsDriverPath, ValuesOfEveryKindReachTheRowsetAsTheReplayBindingGivesThem)
{
    REQUIRE_FREETDS();
    // 1 << 20 is 1048576 characters, with a line break at index 0 and at every 80th after it. That
    // is far more than one TDS packet can carry, so the value has to be put together again from
    // many packets.
    std::string big(1 << 20, 'x');
    for (std::size_t i = 0; i < big.size(); i += 80)
        big[i] = '\n';
    // Columns, types and row fields are tab-separated and pair up by position. \N is NULL, while
    // nothing between two tabs is an empty value. The numbers probe the widths: 255 would turn
    // negative in a signed byte, and -9000000000 does not fit in 32 bits.
    TServerFile f("sql: select * from kinds\n"
                  "columns: i\tb\tt\tbig\tdt\tsid\tv\tname\tdefinition\n"
                  "types: int\tbit\ttinyint\tbigint\tdatetime\tvarbinary\tsql_variant\tnvarchar\tnvarchar(max)\n"
                  "row: 42\t1\t255\t-9000000000\t2019-03-01 10:20:30.500\t0105AF00\tSales data\tÄpfel €\tshort\n"
                  "row: \\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\n"
                  "row: -1\t0\t0\t0\t1900-01-01 00:00:00.000\t\t\t\t\n");
    TTdsTestServer server(f.Path);
    // Entries are added before Start, so the serving thread finds them complete.
    TReplayConnection::TEntry& e = server.AddEntry("select definition from big");
    e.Rowsets.push_back(TQVRRowset{{"definition"}, {{big}}});
    ASSERT_TRUE(server.Start()) << server.Error();

    TODBCConnection c;
    c.ConnectionString = server.ConnectionString("Shop");
    c.Open();
    EXPECT_EQ(c.DBMSName(), "Microsoft SQL Server");

    auto rs = c.Execute(Command("select * from kinds"));
    ASSERT_EQ(rs.size(), 1u);
    ASSERT_EQ(rs[0].Rows.size(), 3u);
    const auto& r0 = rs[0].Rows[0];
    EXPECT_EQ(rs[0].Columns[3], "big");
    EXPECT_EQ(r0[0], "42");
    EXPECT_EQ(r0[1], "1");
    EXPECT_EQ(r0[2], "255");
    EXPECT_EQ(r0[3], "-9000000000");
    // The first 19 characters are the date and the time down to the second, so the way the
    // fraction is written is not compared. value_or keeps a NULL from throwing here and lets the
    // check fail instead.
    EXPECT_EQ(r0[4].value_or("").substr(0, 19), "2019-03-01 10:20:30");
    EXPECT_TRUE(SameText(r0[5].value_or(""), "0105AF00")) << r0[5].value_or("");
    EXPECT_EQ(r0[6], "Sales data");
    EXPECT_EQ(r0[7], "Äpfel €");
    EXPECT_EQ(r0[8], "short");
    for (const auto& v : rs[0].Rows[1])
        EXPECT_FALSE(v.has_value());
    // Empty values stay empty, not NULL.
    EXPECT_EQ(rs[0].Rows[2][7], "");
    // An optional without a value never equals "", so these checks also fail if NULL comes back.
    EXPECT_EQ(rs[0].Rows[2][8], "");

    auto b = c.Execute(Command("select definition from big"));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].Rows.at(0).at(0), big);
    EXPECT_TRUE(server.Unmatched().empty());
}

TEST(TdsDriverPath, ParametersResultSetsAndErrors)
{
    REQUIRE_FREETDS();
    // Blank lines part the three entries. A second columns line inside an entry begins another
    // rowset, so the second entry answers with two results of one and two rows. The third sends
    // one good result and then an error.
    TServerFile f("sql: select cmptlevel from master.dbo.sysdatabases where name = :NAME and id > :ID\n"
                  "param: NAME\tShop\n"
                  "param: ID\t7\n"
                  "columns: cmptlevel\n"
                  "row: 150\n"
                  "\n"
                  "sql: select a from one; select b from two\n"
                  "columns: a\n"
                  "row: 1\n"
                  "columns: b\n"
                  "row: 2\n"
                  "row: 3\n"
                  "\n"
                  "sql: select a from one; select b from broken\n"
                  "columns: a\n"
                  "row: 1\n"
                  "error: Invalid object name 'broken'.\n");
    TTdsTestServer server(f.Path);
    ASSERT_TRUE(server.Start()) << server.Error();
    TODBCConnection c;
    c.ConnectionString = server.ConnectionString("Shop");
    c.Open();

    // Both parameters are declared outside the try block because the command only points to them.
    // Their values are those in the entry's param lines.
    TQVRParam name("NAME"), id("ID");
    name.SetAsString("Shop");
    id.SetAsInteger(7);
    std::vector<TQVRRowset> rs;
    try {
        rs = c.Execute(Command("select cmptlevel from master.dbo.sysdatabases where name = :NAME and id > :ID",
                               {&name, &id}));
    } catch (const EQVRDatabaseError& e) {
        // Listing what the server received shows how the driver really worded the call, which
        // explains a text the fixture does not answer.
        std::string got;
        for (const auto& t : server.Received())
            got += t + "\n";
        FAIL() << e.what() << "\nreceived:\n" << got;
    }
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].Rows.at(0).at(0), "150");

    auto two = c.Execute(Command("select a from one; select b from two"));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].Rows.size(), 2u);

    try {
        // The first result is good, so the error only turns up when the later results are read.
        // Execute has to go through all of them before it returns.
        c.Execute(Command("select a from one; select b from broken"));
        ADD_FAILURE() << "an error after the first result must reach the caller";
    } catch (const EQVRDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("Invalid object name 'broken'."), std::string::npos) << e.what();
    }
    // The connection still works after the error.
    EXPECT_EQ(c.Execute(Command("select a from one; select b from two")).size(), 2u);
    // Joined into one string so that a failure prints the texts themselves and not just a count.
    std::string unmatched;
    for (const auto& u : server.Unmatched())
        unmatched += u + "\n";
    EXPECT_EQ(unmatched, "");
}

TEST(TdsDriverPath, AWrongPasswordIsRefusedAndNotShown)
{
    REQUIRE_FREETDS();
    TTdsTestServer server("");
    ASSERT_TRUE(server.Start()) << server.Error();
    TODBCConnection c;
    std::string cs = server.ConnectionString("Shop");
    // 20 is the 9 characters of "Password=" plus the 11 of the default password in TOptions. If
    // that default changes, this line must follow; when the text is not found, replace throws.
    cs.replace(cs.find("Password=replay-only"), 20, "Password=Wr0ngSecret");
    c.ConnectionString = cs;
    try {
        c.Open();
        ADD_FAILURE() << "the login must fail";
    } catch (const EQVRDatabaseError& e) {
        std::string what = e.what();
        EXPECT_NE(what.find("Login failed"), std::string::npos) << what;
        EXPECT_EQ(what.find("Wr0ngSecret"), std::string::npos) << what;
    }
    EXPECT_EQ(server.Logins(), 0);
}

// Every fixture family, read by the catalog extractor once through the
// replay binding and once through unixODBC + FreeTDS, gives one structure.
struct TFamily {
    // Name becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* Name;
    const char* Fixture;
    TMSSQLServerVersionType Version;
};

class TdsExtraction : public ::testing::TestWithParam<TFamily> {};

// Takes the base class so that the replay and the ODBC connection run through exactly the same
// steps. Server stays the caller's. Messages are appended to Errors, which is not cleared first.
std::string ExtractScript(TServerConnection& Server, TMSSQLServerVersionType Version, std::string& Errors)
{
    TQVRConnectionADO conn;
    conn.SetADOConnection(&Server);
    conn.ConnectionOptions->DatabaseName = "Shop";
    TDBStructure structure;
    // The version comes from the caller and is set before the extraction starts.
    structure.MSSQLServerOptions().SQLServerVersion = Version;
    TMSSQLDBExtract ex;
    ex.SetQVRConnection(&conn);
    ex.SetDBStructure(&structure);
    ex.OnErrorMessage = [&](TObject*, const std::string& t) { Errors += t + "\n"; };
    conn.OnErrorMessage = [&](TObject*, const std::string& t) { Errors += "connection: " + t + "\n"; };
    // A false result leaves a line in Errors even if no handler was called, so a silent failure
    // still shows up.
    if (!ex.ExtractDatabase())
        Errors += "extraction failed\n";
    TStringList lines;
    structure.GetObjs()->GetScript(lines);
    std::string s;
    for (const auto& l : lines)
        s += l + "\n";
    return s;
}

TEST_P(TdsExtraction, SameStructureAsTheReplayBinding)
{
    REQUIRE_FREETDS();
    const TFamily& fam = GetParam();
    TReplayConnection replay;
    replay.LoadFromFile(ExtractFixture(fam.Fixture));
    std::string replayErrors;
    std::string expected = ExtractScript(replay, fam.Version, replayErrors);
    // The replay result is the yardstick, so it must be free of errors and hold at least one
    // table. Otherwise two empty scripts would compare as equal.
    ASSERT_EQ(replayErrors, "");
    ASSERT_NE(expected.find("CREATE TABLE"), std::string::npos);

    TTdsTestServer::TOptions opt;
    // Only the 2000 family reports major version 8. The other two keep the default 15.0.2000, also
    // the 2005 one, whose version is given to ExtractScript directly.
    if (fam.Version == st_MSSQL2000)
        opt.ProductVersion = "8.0.2039";
    TTdsTestServer server(ExtractFixture(fam.Fixture), opt);
    ASSERT_TRUE(server.Start()) << server.Error();
    TODBCConnection odbc;
    odbc.ConnectionString = server.ConnectionString("Shop");
    std::string errors;
    std::string got = ExtractScript(odbc, fam.Version, errors);
    EXPECT_EQ(errors, "");
    std::string unmatched;
    for (const auto& u : server.Unmatched())
        unmatched += u + "\n----\n";
    EXPECT_EQ(unmatched, "");
    EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Families, TdsExtraction,
                         ::testing::Values(TFamily{"SqlServer2000", "mssql2000.fixture", st_MSSQL2000},
                                           TFamily{"SqlServer2005Level80", "mssql2005_level80.fixture",
                                                   st_MSSQL2005},
                                           TFamily{"SqlServer2019", "mssql2019.fixture", st_MSSQL2019}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace qvr::test

namespace qvr::test {
namespace {

// The executor through the real driver: what the server prints is logged,
// an error stops nothing but its statement.
TEST(TdsDriverPath, ExecutorLogsPrintedMessagesAndReportsErrors)
{
    REQUIRE_FREETDS();
    TTdsTestServer server("");
    // The text must match the statement added to the executor below, including the \r\n. Infos are
    // the messages the server sends along with a successful answer.
    server.AddEntry("PRINT 'Adding column'\r\nALTER TABLE t ADD c INT").Infos = {"Adding column"};
    server.AddEntry("CREATE TABLE u (a INT)").Error = "There is already an object named 'u' in the database.";
    server.AddEntry("CREATE TABLE v (a INT)");
    ASSERT_TRUE(server.Start()) << server.Error();

    TODBCConnection odbc;
    odbc.ConnectionString = server.ConnectionString("Shop");
    TQVRConnectionADO conn;
    conn.SetADOConnection(&odbc);
    TMSSQLExec exec;
    exec.SetQVRConnection(&conn);
    std::vector<std::string> log, errors;
    exec.OnLogNextLine = [&](TObject*, const std::string& t) { log.push_back(t); };
    exec.OnErrorMessage = [&](TObject*, const std::string& t) { errors.push_back(t); };
    exec.AddStatement("PRINT 'Adding column'\r\nALTER TABLE t ADD c INT", stkDDL, "T", dboTable, sopAlter);
    exec.AddStatement("CREATE TABLE u (a INT)", stkDDL, "U", dboTable, sopCreate);
    exec.AddStatement("CREATE TABLE v (a INT)", stkDDL, "V", dboTable, sopCreate);
    // One failed statement of three makes the whole run false, although the third is still sent,
    // as the last check shows.
    EXPECT_FALSE(exec.Execute());
    EXPECT_NE(std::find(log.begin(), log.end(), "Adding column"), log.end());
    // Exactly one: the printed message must reach the log and not be counted as an error.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("There is already an object named 'u'"), std::string::npos) << errors[0];
    std::vector<std::string> received = server.Received();
    EXPECT_NE(std::find(received.begin(), received.end(), "CREATE TABLE v (a INT)"), received.end());
}

}  // namespace
}  // namespace qvr::test

#include "cli/commands.h"

namespace qvr::test {
namespace {

// Binary mode keeps the line ends as they are for exact comparison. A file that cannot be opened
// reads as an empty string.
std::string ReadAll(const std::string& File)
{
    std::ifstream in(File, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Args is taken by value because argv points into its strings, which must be writable and live
// until RunExtract returns. The first element is the command's name.
int RunExtractArgs(std::vector<std::string> Args)
{
    std::vector<char*> argv;
    for (auto& a : Args)
        argv.push_back(a.data());
    return cli::RunExtract(static_cast<int>(argv.size()), argv.data());
}

// quarvex extract on a server as a user runs it (OLE DB-style string, the
// password from the environment), recording a fixture; the fixture then
// replays to the same script.
TEST(TdsDriverPath, ExtractFromAServerRecordsAFixtureThatReplaysTheSameScript)
{
    REQUIRE_FREETDS();
    TTdsTestServer server(ExtractFixture("mssql2019.fixture"));
    ASSERT_TRUE(server.Start()) << server.Error();
    TServerFile dir("");
    const std::string fixture = dir.Dir + "/recorded.fixture", live = dir.Dir + "/live.sql",
                      replayed = dir.Dir + "/replayed.sql";
    std::string cs = server.ConnectionString("Shop");
    // Cuts off the password and whatever follows it, so the login can only succeed with the one
    // from the environment.
    cs = cs.substr(0, cs.find(";Password="));
    ::setenv("QUARVEX_SOURCE_PASSWORD", "replay-only", 1);
    int rc = RunExtractArgs({"extract", "--source-db", cs, "--record-fixture", fixture, "-o", live, "-q"});
    ::unsetenv("QUARVEX_SOURCE_PASSWORD");
    // Gathered before the exit code is checked, so that a failed run shows which queries had no
    // answer.
    std::string unmatched;
    for (const auto& u : server.Unmatched())
        unmatched += u + "\n----\n";
    ASSERT_EQ(rc, 0) << unmatched;
    std::string recorded = ReadAll(fixture);
    EXPECT_NE(recorded.find("dbms: Microsoft SQL Server"), std::string::npos);
    EXPECT_EQ(recorded.find("replay-only"), std::string::npos) << "no password in a recorded fixture";

    // This run reads only the recording, so a query missing from it would show up here.
    rc = RunExtractArgs({"extract", "--source-db", "Replay=" + fixture, "-o", replayed,
                         "-q"});
    ASSERT_EQ(rc, 0);
    // Guards the comparison below, which two empty or missing files would pass.
    EXPECT_NE(ReadAll(live).find("CREATE TABLE"), std::string::npos);
    EXPECT_EQ(ReadAll(replayed), ReadAll(live));
}

}  // namespace
}  // namespace qvr::test

namespace qvr::test {
namespace {

// The counterpart of RunExtractArgs for the compare command, with the same rule for the lifetime
// of the strings.
int RunCompareArgs(std::vector<std::string> Args)
{
    std::vector<char*> argv;
    for (auto& a : Args)
        argv.push_back(a.data());
    return cli::RunCompare(static_cast<int>(argv.size()), argv.data());
}

// Against a real SQL Server when QUARVEX_TEST_SERVER holds a connection
// string to a database the tests may read (nothing is written to it): the
// database's own script compares clean with the database.
TEST(RealServer, ADatabaseAndItsOwnScriptCompareClean)
{
    // Unset and empty are treated alike, and both skip the test.
    const char* cs = std::getenv("QUARVEX_TEST_SERVER");
    if (!cs || !*cs)
        GTEST_SKIP() << "set QUARVEX_TEST_SERVER to a connection string to run against a real server";
    TServerFile dir("");
    const std::string script = dir.Dir + "/db.sql";
    ASSERT_EQ(RunExtractArgs({"extract", "--source-db", cs, "-o", script, "-q"}), 0);
    // The script is the master here and the database the target; the next call swaps them, since a
    // difference might be seen from one side only. On failure the generated script is printed,
    // which shows what differed.
    EXPECT_EQ(RunCompareArgs({"compare", "--master", script, "--target-db", cs, "--exit-code", "-q", "-o",
                              dir.Dir + "/forward.sql"}),
              0)
        << ReadAll(dir.Dir + "/forward.sql");
    EXPECT_EQ(RunCompareArgs({"compare", "--master-db", cs, "--target", script, "--exit-code", "-q", "-o",
                              dir.Dir + "/backward.sql"}),
              0)
        << ReadAll(dir.Dir + "/backward.sql");
}

}  // namespace
}  // namespace qvr::test
