// quarvex compare and quarvex extract, called as the program calls them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/CliTestFixture.h"
#include "framework/qvrText.h"

namespace {

namespace fs = std::filesystem;
using namespace qvr::cli;

// Calls the compare and extract commands as plain functions through Run, with a command line whose
// first word is the command's name, and judges them by exit code and by the text of the file they
// write. Input scripts come from the examples folder or are written by the test into the fixture's
// folder dir. Out() names out.sql in that folder and is used again by later runs of the same test,
// so a result that is needed later has to be read into a string before the next run. A comparison
// gives the script that turns the target into the master, which decides which side each test
// script goes on.
class CliFixture : public qvr::cli::test::CliTest {
protected:
    // The folder is fixed at compile time by QVR_SOURCE_DIR, so the macro must be defined where
    // this is compiled, and the two example scripts must keep the tables and columns that the
    // expected lines name.
    static std::string Example(const char* Name) { return std::string(QVR_SOURCE_DIR) + "/examples/" + Name; }
};

// The narrow side of a pair: kTableWider differs from it only in the length of Name, 10 against
// 30, so a comparison of the two has one column change to find.
const char* kTable = "CREATE TABLE dbo.T (Id int NOT NULL, Name varchar(10) NULL,\n"
                     "  CONSTRAINT PK_T PRIMARY KEY (Id))\nGO\n";
const char* kTableWider = "CREATE TABLE dbo.T (Id int NOT NULL, Name varchar(30) NULL,\n"
                          "  CONSTRAINT PK_T PRIMARY KEY (Id))\nGO\n";
// The doubled comma is what makes this a script with a parse error; the tests need a file that can
// be read but not parsed.
const char* kBroken = "CREATE TABLE dbo.T (Id int NOT NULL,, Name)\nGO\n";

TEST_F(CliFixture, ExamplesGiveTheUpdateScript)
{
    ASSERT_EQ(Run(RunCompare, {"compare", "--master", Example("master.sql"), "--target", Example("target.sql"), "-o",
                               Out(), "-q"}),
              exitOk);
    // Read before the later runs because s is the reference for both the upper-case script and the
    // repeated one. The expected lines end in CR LF, so a change of line ending in the writer
    // fails here too.
    const std::string s = Read(Out());
    // Names as the master spells them (the target's spelling for what only
    // the target has).
    for (const char* line : {"ALTER TABLE dbo.Customers ADD Email NVARCHAR(200) NULL\r\n",
                             "ALTER TABLE dbo.Customers ALTER COLUMN Name NVARCHAR(100) NOT NULL\r\n",
                             "ALTER TABLE dbo.Orders ADD Status TINYINT NOT NULL CONSTRAINT DF_Orders_Status DEFAULT (0)\r\n",
                             "DROP TABLE dbo.AuditLog\r\n", "CREATE INDEX IX_Orders_Customer ON dbo.Orders(CustomerId, OrderDate DESC)\r\n",
                             "ALTER TABLE dbo.Products ADD CONSTRAINT CK_Products_UnitPrice CHECK(UnitPrice >= 0)\r\n"})
        EXPECT_NE(s.find(line), std::string::npos) << line;
    // Upper case on request: the same statements, every name in upper case.
    const std::string upper = (dir / "upper.sql").string();
    ASSERT_EQ(Run(RunCompare, {"compare", "--master", Example("master.sql"), "--target", Example("target.sql"), "-o",
                               upper, "-q", "--upper-case-names"}),
              exitOk);
    const std::string u = Read(upper);
    // The CHECK expression keeps UnitPrice in mixed case even here: the option changes the names
    // of objects and columns, not the text inside the expression.
    for (const char* line : {"ALTER TABLE DBO.CUSTOMERS ADD EMAIL NVARCHAR(200) NULL\r\n",
                             "ALTER TABLE DBO.CUSTOMERS ALTER COLUMN NAME NVARCHAR(100) NOT NULL\r\n",
                             "ALTER TABLE DBO.ORDERS ADD STATUS TINYINT NOT NULL CONSTRAINT DF_ORDERS_STATUS DEFAULT (0)\r\n",
                             "DROP TABLE DBO.AUDITLOG\r\n", "CREATE INDEX IX_ORDERS_CUSTOMER ON DBO.ORDERS(CUSTOMERID, ORDERDATE DESC)\r\n",
                             "ALTER TABLE DBO.PRODUCTS ADD CONSTRAINT CK_PRODUCTS_UNITPRICE CHECK(UnitPrice >= 0)\r\n"})
        EXPECT_NE(u.find(line), std::string::npos) << line;
    // Covers the statements not listed above: apart from letter case the option may change
    // nothing. Both sides are folded because u itself still holds mixed-case text, such as the
    // CHECK expression.
    EXPECT_EQ(qvr::UpperCase(s), qvr::UpperCase(u));
    // Byte for byte the same on a second run.
    const std::string again = (dir / "again.sql").string();
    ASSERT_EQ(Run(RunCompare, {"compare", "--master", Example("master.sql"), "--target", Example("target.sql"), "-o",
                               again, "-q"}),
              exitOk);
    EXPECT_EQ(Read(again), s);
}

TEST_F(CliFixture, ExitCodeTellsWhetherTheSchemasDiffer)
{
    const std::string a = Write("a.sql", kTable);
    const std::string b = Write("b.sql", kTableWider);
    // The wider table is the master, so the update has to widen the target from 10 to 30. Swapping
    // the two paths would ask for VARCHAR(10) instead and fail the next check.
    EXPECT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master", b, "--target", a, "--exit-code", "-o", Out(), "-q"}),
              exitDifferences);
    EXPECT_NE(Read(Out()).find("ALTER TABLE DBO.T ALTER COLUMN NAME VARCHAR(30) NULL"), std::string::npos);
    EXPECT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master", a, "--target", a, "--exit-code", "-o", Out(), "-q"}), exitOk);
    // Out() still held the ALTER TABLE of the run before, so this also shows that a comparison
    // without differences replaces the file with an empty one instead of leaving the old script
    // there.
    EXPECT_EQ(Read(Out()), "");
    // Without --exit-code differences are success.
    EXPECT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master", b, "--target", a, "-o", Out(), "-q"}), exitOk);
}

TEST_F(CliFixture, InputErrorsWriteNoScriptUnlessForced)
{
    const std::string good = Write("good.sql", kTable);
    const std::string bad = Write("bad.sql", kBroken);
    // This is the file Out() names. Its known content shows whether a failed run touched the
    // output.
    Write("out.sql", "previous content");
    EXPECT_EQ(Run(RunCompare, {"compare", "--master", bad, "--target", good, "-o", Out(), "-q"}), exitInput);
    EXPECT_EQ(Read(Out()), "previous content");
    // missing.sql is never written, so this is the unreadable input, where the run above had one
    // that could be read but not parsed. Both must give the same exit code.
    EXPECT_EQ(Run(RunCompare, {"compare", "--master", good, "--target", (dir / "missing.sql").string(), "-o", Out()}),
              exitInput);
    EXPECT_EQ(Read(Out()), "previous content");
    // The arguments of the first failing run plus --force: the same broken master now gives
    // success and a replaced output.
    EXPECT_EQ(Run(RunCompare, {"compare", "--master", bad, "--target", good, "-o", Out(), "-q", "--force"}), exitOk);
    EXPECT_NE(Read(Out()), "previous content");
    // No temporary file is left beside the output.
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir))
        files += e.is_regular_file() ? 1 : 0;
    // The three are good.sql, bad.sql and out.sql. A test script added above changes this number.
    EXPECT_EQ(files, 3);
}

TEST_F(CliFixture, SourcesMayBeListsAndPatterns)
{
    Write("m1.sql", "CREATE TABLE dbo.A (X int NULL)\nGO\n");
    Write("m2.sql", "CREATE TABLE dbo.B (Y int NULL)\nGO\n");
    const std::string t = Write("t.sql", "CREATE TABLE dbo.A (X int NULL)\nGO\n");
    const std::string pattern = (dir / "m*.sql").string();
    // The pattern takes in m1.sql and m2.sql but neither t.sql nor out.sql, so the output cannot
    // become input. Table A is on both sides and B only in the master, which leaves one table to
    // create.
    ASSERT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master", pattern, "--target", t, "-o", Out(), "-q"}), exitOk);
    EXPECT_NE(Read(Out()).find("CREATE TABLE DBO.B(Y INTEGER NULL)"), std::string::npos);
    // The comma separates the paths of a list. The same list on both sides must compare as equal.
    const std::string list = (dir / "m1.sql").string() + "," + (dir / "m2.sql").string();
    ASSERT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master", list, "--target", list, "-o", Out(), "-q"}), exitOk);
    EXPECT_EQ(Read(Out()), "");
    // A pattern that matches no file is an input error and not an empty side; taken as an empty
    // master it would ask for every table of the target to be dropped.
    EXPECT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master", (dir / "none*.sql").string(), "--target", t, "-q"}), exitInput);

    // A project folder: every .sql file under it, in path order, as one
    // side, so that a key may name a table of a sibling file.
    fs::create_directories(dir / "proj" / "Tables");
    fs::create_directories(dir / "proj" / "Keys");
    fs::create_directories(dir / "empty");
    Write("proj/Tables/A.sql", "CREATE TABLE dbo.A (X int NOT NULL PRIMARY KEY)\nGO\n");
    // Keys sorts before Tables, so the foreign key is read before the table it refers to, and the
    // reference can only be settled once the whole folder has been read. The extension in capitals
    // checks that .SQL counts as .sql.
    Write("proj/Keys/B.SQL", "CREATE TABLE dbo.B (Y int NULL, CONSTRAINT FK_B FOREIGN KEY (Y) REFERENCES dbo.A (X))\nGO\n");
    Write("proj/readme.txt", "not a script");
    // The same two tables in a single file with A first. The empty result expected below means
    // that neither the split into files nor their order counts as a difference.
    const std::string both = Write("both.sql", "CREATE TABLE dbo.A (X int NOT NULL PRIMARY KEY)\nGO\n"
                                               "CREATE TABLE dbo.B (Y int NULL, CONSTRAINT FK_B FOREIGN KEY (Y) "
                                               "REFERENCES dbo.A (X))\nGO\n");
    ASSERT_EQ(Run(RunCompare, {"compare", "--master", (dir / "proj").string(), "--target", both, "-o", Out(), "-q"}),
              exitOk);
    EXPECT_EQ(Read(Out()), "");
    EXPECT_EQ(Run(RunCompare, {"compare", "--master", (dir / "empty").string(), "--target", t, "-q"}), exitInput);
}

TEST_F(CliFixture, KindsAndMasksNarrowTheComparison)
{
    // Two differences against the target, a wider column and an additional table, so that each
    // filter below has something to hide.
    const std::string m = Write("m.sql", std::string(kTableWider) + "CREATE TABLE dbo.Extra (X int NULL)\nGO\n");
    const std::string t = Write("t.sql", kTable);
    // Neither difference concerns an index, so with only that kind selected nothing may remain.
    ASSERT_EQ(Run(RunCompare, {"compare", "--master", m, "--target", t, "--objects", "indexes", "-o", Out(), "-q"}),
              exitOk);
    EXPECT_EQ(Read(Out()), "");
    // The mask is in lower case and has no schema, yet it must match dbo.Extra. The column change
    // has to survive, which shows that the mask removes only what it names.
    ASSERT_EQ(Run(RunCompare, {"compare", "--master", m, "--target", t, "--exclude", "extra", "-o", Out(), "-q"}),
              exitOk);
    const std::string s = Read(Out());
    EXPECT_EQ(s.find("Extra"), std::string::npos);
    EXPECT_NE(s.find("ALTER TABLE dbo.T ALTER COLUMN Name VARCHAR(30) NULL"), std::string::npos) << s;
}

TEST_F(CliFixture, UsageErrors)
{
    const std::string a = Write("a.sql", kTable);
    // Help succeeds although the required sides are absent, so it must be handled before they are
    // checked.
    EXPECT_EQ(Run(RunCompare, {"compare", "--help"}), exitOk);
    EXPECT_EQ(Run(RunExtract, {"extract", "--help"}), exitOk);
    // From here on each call has one mistake: no target, an unknown version, an unknown object
    // kind, an unknown option, an option without its value, and extract without a source. The
    // files named do exist, so the result cannot come from an input error.
    EXPECT_EQ(Run(RunCompare, {"compare", "--master", a}), exitUsage);
    EXPECT_EQ(Run(RunCompare, {"compare", "--master", a, "--target", a, "--sql-version", "2003"}), exitUsage);
    EXPECT_EQ(Run(RunCompare, {"compare", "--master", a, "--target", a, "--objects", "tablez"}), exitUsage);
    EXPECT_EQ(Run(RunCompare, {"compare", "--master", a, "--target", a, "--bogus"}), exitUsage);
    EXPECT_EQ(Run(RunCompare, {"compare", "--master"}), exitUsage);
    EXPECT_EQ(Run(RunExtract, {"extract"}), exitUsage);
}

TEST_F(CliFixture, ExtractWritesTheWholeStructure)
{
    ASSERT_EQ(Run(RunExtract, {"extract", "--upper-case-names", "--source", Example("master.sql"), "-o", Out(), "-q"}), exitOk);
    const std::string s = Read(Out());
    EXPECT_NE(s.find("CREATE TABLE DBO.CUSTOMERS(CUSTOMERID INTEGER IDENTITY (1, 1) NOT NULL,\r\n"), std::string::npos);
    // The foreign key is expected as a statement of its own and not inside CREATE TABLE, so a
    // table can be created before the one it refers to.
    EXPECT_NE(s.find("ALTER TABLE DBO.ORDERS ADD CONSTRAINT FK_ORDERS_CUSTOMERS FOREIGN KEY"), std::string::npos);
    const std::string bad = Write("bad.sql", kBroken);
    EXPECT_EQ(Run(RunExtract, {"extract", "--upper-case-names", "--source", bad, "-o", (dir / "x.sql").string(), "-q"}), exitInput);
    // No file stood there before, so this checks that a failed run creates none; the compare test
    // above checks that an existing one is kept.
    EXPECT_FALSE(fs::exists(dir / "x.sql"));
}

TEST_F(CliFixture, ExtractedScriptReadsBackToTheSameSchema)
{
    ASSERT_EQ(Run(RunExtract, {"extract", "--source", Example("master.sql"), "-o", Out(), "-q"}), exitOk);
    const std::string diff = (dir / "diff.sql").string();
    // Without --exit-code this would return exitOk even if the extracted script had lost
    // something. The differences are printed on failure.
    ASSERT_EQ(Run(RunCompare, {"compare", "--master", Example("master.sql"), "--target", Out(), "-o", diff, "-q",
                               "--exit-code"}),
              exitOk)
        << Read(diff);
}

}  // namespace

namespace {

TEST_F(CliFixture, SystemNamedConstraintsMatchByDefinition)
{
    // SQL Server builds such names itself, from table, column and a hexadecimal suffix that varies
    // between databases. Only the suffix differs between m and t, so the two must count as equal.
    const std::string m = Write("m.sql", "CREATE TABLE dbo.T (Qty int NOT NULL CONSTRAINT DF__T__Qty__1A2B3C4D DEFAULT 0)\nGO\n");
    const std::string t = Write("t.sql", "CREATE TABLE dbo.T (Qty int NOT NULL CONSTRAINT DF__T__Qty__5E6F7A8B DEFAULT 0)\nGO\n");
    EXPECT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master", m, "--target", t, "--exit-code", "-o", Out(), "-q"}), exitOk)
        << Read(Out());
    // With the names ignored, a changed default is dropped by the name the
    // target has and created without one.
    const std::string t2 =
        Write("t2.sql", "CREATE TABLE dbo.T (Qty int NOT NULL CONSTRAINT DF__T__Qty__5E6F7A8B DEFAULT 1)\nGO\n");
    ASSERT_EQ(Run(RunCompare, {"compare", "--upper-case-names", "--master", m, "--target", t2, "-o", Out(), "-q"}), exitOk);
    const std::string s2 = Read(Out());
    // The drop has to use the suffix 5E6F7A8B from the target, since the master's 1A2B3C4D names
    // nothing in the database being updated.
    EXPECT_NE(s2.find("ALTER TABLE DBO.T DROP CONSTRAINT DF__T__QTY__5E6F7A8B"), std::string::npos) << s2;
    EXPECT_NE(s2.find("ALTER TABLE DBO.T ADD DEFAULT 0 FOR QTY"), std::string::npos) << s2;
}

}  // namespace

// The table name in the script is split before its last letter because e is a hexadecimal digit
// and would otherwise be taken into the escape \x9F.
TEST_F(CliFixture, ScriptsAreWrittenInTheChosenEncodingAndReadBack)
{
    // Non-ASCII in a name, a literal and a comment, and a character outside
    // the basic plane (a surrogate pair in UTF-16).
    const std::string master = Write("m.sql", "CREATE TABLE dbo.Gr\xC3\xB6\xC3\x9F" "e (Id int NOT NULL,\n"
                                              "  Note nvarchar(20) NULL DEFAULT N'\xE2\x82\xAC \xF0\x9F\x98\x80')\nGO\n");
    // An empty script is a valid side, unlike an empty folder, and makes the comparison create
    // everything in the master.
    const std::string empty = Write("e.sql", "");
    ASSERT_EQ(Run(RunExtract, {"extract", "--source", master, "-o", Out(), "-q"}), exitOk);
    const std::string plain = Read(Out());
    ASSERT_NE(plain.find("N'\xE2\x82\xAC \xF0\x9F\x98\x80'"), std::string::npos) << plain;
    ASSERT_EQ(Run(RunCompare, {"compare", "--master", master, "--target", empty, "-o", Out(), "-q"}), exitOk);
    const std::string update = Read(Out());
    struct Case {
        const char* Name;
        std::string Head;  // the first bytes of the file
    };
    // The UTF-16 head needs its length of 12, two bytes of mark and five characters of two bytes
    // each, because without it the string would end at the first zero byte, after three. The plain
    // utf8 case starts directly with SET, which rules out a mark.
    for (const Case& c : {Case{"utf8", "SET QUOTED"}, Case{"utf8-bom", "\xEF\xBB\xBF" "SET QUOTED"},
                          Case{"utf16le", std::string("\xFF\xFE" "S\0E\0T\0 \0Q\0", 12)}}) {
        SCOPED_TRACE(c.Name);
        const std::string out = (dir / (std::string("x-") + c.Name + ".sql")).string();
        ASSERT_EQ(Run(RunExtract, {"extract", "--source", master, "-o", out, "-q", "--encoding", c.Name}), exitOk);
        const std::string bytes = Read(out);
        EXPECT_EQ(bytes.substr(0, c.Head.size()), c.Head);
        // The loader reads each encoding back to the same script.
        const std::string again = (dir / (std::string("y-") + c.Name + ".sql")).string();
        // No encoding is given here, so the reader has to recognise it from the file, and the
        // output is in the default encoding again and can be compared with plain byte for byte.
        ASSERT_EQ(Run(RunExtract, {"extract", "--source", out, "-o", again, "-q"}), exitOk);
        EXPECT_EQ(Read(again), plain);
        const std::string cmp = (dir / (std::string("c-") + c.Name + ".sql")).string();
        ASSERT_EQ(Run(RunCompare, {"compare", "--master", master, "--target", empty, "-o", cmp, "-q", "--encoding",
                                   c.Name}),
                  exitOk);
        // The file's bytes differ with the encoding, so it is decoded first and then compared with
        // the script written in the default one.
        const qvr::TDecodeResult d = qvr::DecodeText(Read(cmp));
        EXPECT_EQ(d.Error, "");
        EXPECT_EQ(d.Text, update);
        // The update script read back as the target leaves nothing to do.
        ASSERT_EQ(Run(RunCompare, {"compare", "--master", master, "--target", cmp, "-o", Out(), "-q", "--exit-code"}),
                  exitOk);
    }
    EXPECT_EQ(Run(RunExtract, {"extract", "--source", master, "--encoding", "latin1"}), exitUsage);
}

// A script that cannot be written whole (no folder for it, the file size
// limit reached part way, in either encoding) is an input error, and the
// file it was to replace stays as it was.
TEST_F(CliFixture, ScriptsThatCannotBeWrittenWholeAreErrors)
{
    std::string ddl;
    // About 31 KB of source, well above the 16 KB limit set below, so that the commands run into
    // the limit part way through writing. The file is written before the fork because the limit
    // would stop this write as well.
    for (int i = 0; i < 400; ++i)
        ddl += "CREATE TABLE dbo.T" + std::to_string(i) + " (Id int NOT NULL PRIMARY KEY, Note nvarchar(40) NULL)\nGO\n";
    const std::string src = Write("big.sql", ddl);
    const std::string missing = (dir / "no-folder" / "out.sql").string();
    EXPECT_EQ(Run(RunExtract, {"extract", "--source", src, "-o", missing, "-q"}), exitInput);
    EXPECT_FALSE(std::filesystem::exists(missing));
    for (const char* encoding : {"utf8", "utf16le"}) {
        SCOPED_TRACE(encoding);
        const std::string out = Write("old.sql", "old");
        // The limit lowers the hard value too, which an ordinary process cannot raise again, so it
        // is set in a child and the remaining tests keep theirs.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // Going past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
        // the write fail with an error that the command can report.
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{16 << 10, 16 << 10};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const int extract = Run(RunExtract, {"extract", "--source", src, "-o", out, "-q", "--encoding", encoding});
            const int compare = Run(RunCompare, {"compare", "--master", src, "--target", Write("empty.sql", ""), "-o",
                                                 out, "-q", "--encoding", encoding});
            // The child leaves without running exit handlers or returning into the test runner,
            // which would otherwise carry on with the tests twice. Its exit status is the only
            // result the parent sees.
            std::_Exit(extract == exitInput && compare == exitInput ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child ended by a signal fails the first half, so a crash is not mistaken for a
        // reported error.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(Read(out), "old");
        std::size_t files = 0;
        // Counts folders as well, so a no-folder directory created by the first run would show up
        // here. The second round overwrites the same files and must find the same number.
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
            ++files;
        EXPECT_EQ(files, 3u);  // the source, the empty target, the old file: no temporary file left
    }
}

// Names keep their spelling: written as the master spells them (parameters
// as the header declares them, which is how the kept body uses them), while
// keys and comparison stay case-insensitive.
TEST_F(CliFixture, NamesAreWrittenAsTheMasterSpellsThem)
{
    const std::string m = Write("m.sql", "create table dbo.Orders (OrderId int not null, [Line Note] nvarchar(10) null,\n"
                                         "  constraint PK_Orders primary key (OrderId))\ngo\n"
                                         "create index IX_Orders_Note on dbo.Orders ([Line Note])\ngo\n"
                                         "create procedure dbo.GetOrder @OrderId int as select @OrderId as Id\ngo\n");
    // The same objects with their names in capitals, plus one table the master lacks. The
    // procedure body is identical on both sides, so there only the header differs in spelling.
    const std::string t = Write("t.sql", "CREATE TABLE DBO.ORDERS (ORDERID INT NOT NULL, [LINE NOTE] NVARCHAR(10) NULL,\n"
                                         "  CONSTRAINT PK_ORDERS PRIMARY KEY (ORDERID))\nGO\n"
                                         "CREATE INDEX IX_ORDERS_NOTE ON DBO.ORDERS ([LINE NOTE])\nGO\n"
                                         "CREATE PROCEDURE DBO.GETORDER @ORDERID INT as select @OrderId as Id\nGO\n"
                                         "CREATE TABLE DBO.OldStuff (X INT NULL)\nGO\n");
    const std::string empty = Write("e.sql", "");
    ASSERT_EQ(Run(RunCompare, {"compare", "--master", m, "--target", empty, "-o", Out(), "-q"}), exitOk);
    const std::string created = Read(Out());
    for (const char* line : {"CREATE TABLE dbo.Orders(OrderId INTEGER NOT NULL,\r\n[Line Note] NVARCHAR(10) NULL)\r\n",
                             "CREATE INDEX IX_Orders_Note ON dbo.Orders([Line Note])\r\n",
                             "ALTER TABLE dbo.Orders ADD CONSTRAINT PK_Orders PRIMARY KEY (OrderId)\r\n",
                             "CREATE PROCEDURE dbo.GetOrder @OrderId INTEGER\r\n"})
        EXPECT_NE(created.find(line), std::string::npos) << line << "\n" << created;
    // Spelled differently, the same objects: only the table the master
    // lacks goes, named as the target spells it.
    ASSERT_EQ(Run(RunCompare, {"compare", "--master", m, "--target", t, "-o", Out(), "-q"}), exitOk);
    const std::string update = Read(Out());
    // The target writes DBO.OldStuff, yet the schema is expected as dbo, the way the master spells
    // it.
    EXPECT_NE(update.find("DROP TABLE dbo.OldStuff\r\n"), std::string::npos) << update;
    // Both spellings are searched because a needless statement could carry either one and the
    // search is case-sensitive.
    EXPECT_EQ(update.find("ORDERS"), std::string::npos) << update;
    EXPECT_EQ(update.find("Orders"), std::string::npos) << update;
    // With --case-sensitive the two spellings are different objects.
    EXPECT_EQ(Run(RunCompare, {"compare", "--master", m, "--target", t, "-o", Out(), "-q", "--case-sensitive",
                               "--exit-code"}),
              1);
    // The bracketed name is upper-cased like the others and keeps its brackets, which it needs for
    // the space.
    ASSERT_EQ(Run(RunExtract, {"extract", "--source", m, "-o", Out(), "-q", "--upper-case-names"}), exitOk);
    EXPECT_NE(Read(Out()).find("CREATE TABLE DBO.ORDERS(ORDERID INTEGER NOT NULL,\r\n[LINE NOTE] NVARCHAR(10) NULL)"),
              std::string::npos);
}

// The comments of the script, the extended-property calls and the data-loss
// list name objects as they are spelled too; an object's own definition decides its spelling, not a
// reference read before it.
TEST_F(CliFixture, CommentsAndDataLossListSpellNames)
{
    // Caller refers to DBO.getorder before GetOrder is defined, so the first spelling read is the
    // wrong one to keep.
    const std::string m = Write("m.sql", "CREATE PROCEDURE dbo.Caller AS EXEC DBO.getorder 1\nGO\n"
                                         "CREATE PROCEDURE dbo.GetOrder @Id int AS SELECT @Id AS X\nGO\n"
                                         "CREATE TABLE dbo.Orders (Id int NOT NULL)\nGO\n"
                                         "EXEC sp_addextendedproperty 'MS_Description', 'all orders', 'SCHEMA', 'dbo', "
                                         "'TABLE', 'Orders'\nGO\n");
    const std::string t = Write("t.sql", "CREATE TABLE dbo.Orders (Id int NOT NULL, OldCol int NULL)\nGO\n"
                                         "CREATE TABLE dbo.Gone (Id int)\nGO\n");
    ::testing::internal::CaptureStderr();
    // Run without -q because the list on standard error is under test. The code is kept in rc so
    // that the capture is ended before an assertion can leave the test.
    const int rc = Run(RunCompare, {"compare", "--master", m, "--target", t, "-o", Out()});
    const std::string Err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(rc, exitOk) << Err;
    const std::string s = Read(Out());
    for (const char* line : {"-- quarvex data loss: column dbo.Orders.OldCol: drops column OldCol with its values\r\n",
                             "CREATE PROCEDURE dbo.GetOrder @Id INTEGER\r\n", "/* Restore proc. body: GetOrder */\r\n",
                             "/* Restore proc. body: Caller */\r\n",
                             "@level0name=N'dbo', @level1type=N'TABLE', @level1name=N'Orders';\r\n"})
        EXPECT_NE(s.find(line), std::string::npos) << line << "\n" << s;
    // The same wording as in the script's comment, but these lines end in a bare line feed where
    // the script has CR LF.
    for (const char* line : {"  column dbo.Orders.OldCol: drops column OldCol with its values\n",
                             "  table dbo.Gone: drops table with its rows\n"})
        EXPECT_NE(Err.find(line), std::string::npos) << line << "\n" << Err;
}
