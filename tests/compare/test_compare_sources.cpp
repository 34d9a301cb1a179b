// The entry point from two sources to the update script: what a side that
// cannot be read does, the object list with its states, data-loss flags and
// objects left out with their dependents.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "compare/qvrCompareSources.h"
#include "exec/qvrMSSQLExec.h"

namespace qvr::test {
namespace {

namespace fs = std::filesystem;

// Runs CompareSources end to end on real SQL text: master and target go as scripts into a
// temporary directory, and the result is checked through its script text, object list and read
// reports. SetUp must have made the directory before Write can use it, and TearDown removes it
// with everything in it. Run does the usual path of writing both files and comparing them, while
// tests that need a missing file or their own handlers call CompareSources directly. Find then
// picks one object out of a result.
class CompareSourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the trailing XXXXXX in place, so the template has to be a writable
        // string, and Dir may take its value only after the call. If it fails, the ASSERT ends
        // SetUp and GoogleTest skips the test body.
        std::string tmpl = (fs::temp_directory_path() / "qvr-sources-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        Dir = tmpl;
    }
    void TearDown() override { fs::remove_all(Dir); }
    std::string Write(const std::string& Name, const std::string& Text)
    {
        const fs::path p = Dir / Name;
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the path is handed out. Binary mode keeps the line ends as the test wrote them.
        std::ofstream(p, std::ios::binary) << Text;
        return p.string();
    }
    // The file names are fixed, so a second call within one test overwrites the scripts of the
    // first.
    TCompareResult Run(const std::string& Master, const std::string& Target, TCompareSourcesOptions Options = {})
    {
        return CompareSources(TCompareSource::Scripts({Write("master.sql", Master)}),
                              TCompareSource::Scripts({Write("target.sql", Target)}), Options);
    }
    // Matches the name alone, exactly as stored: dbo.Same is found as "SAME". Kind and schema are
    // not looked at, and the first match wins, so a test needs distinct names. The pointer leads
    // into R.Objects and is good only as long as R is; an unknown name gives nullptr.
    const TComparedObject* Find(const TCompareResult& R, const std::string& Name)
    {
        for (const auto& d : R.Objects)
            if (d.Name == Name)
                return &d;
        return nullptr;
    }
    fs::path Dir;
};

// The target is readable in both cases, so a failed report on its side would mean that the
// master's error had spilled over.
TEST_F(CompareSourcesTest, SideThatCannotBeReadIsNotCompared)
{
    const std::string target = Write("target.sql", "CREATE TABLE dbo.T (Id int NOT NULL)\nGO\n");
    const struct {
        const char* Name;
        std::string MasterText;  // empty: the file does not exist
        const char* ErrorPart;
    } cases[] = {
        {"missing file", "", "missing.sql"},
        {"parse error", "CREATE TABLE dbo.T (Id int NOT NULL\nGO\n", "master.sql:"},
    };
    for (const auto& c : cases) {
        // An empty text picks a path that is never written. Any other text goes to master.sql, the
        // name the expected part "master.sql:" relies on.
        const std::string master = c.MasterText.empty() ? (Dir / "missing.sql").string()
                                                        : Write("master.sql", c.MasterText);
        TCompareResult r = CompareSources(TCompareSource::Scripts({master}), TCompareSource::Scripts({target}), {});
        EXPECT_TRUE(r.MasterReport.Failed()) << c.Name;
        EXPECT_FALSE(r.TargetReport.Failed()) << c.Name;
        EXPECT_NE(r.MasterReport.FirstError().find(c.ErrorPart), std::string::npos) << r.MasterReport.FirstError();
        // Never a script that would drop what the master could not show.
        EXPECT_FALSE(r.Compared) << c.Name;
        // Had the unread master counted as an empty one, the target's table T would show up here
        // as one difference.
        EXPECT_EQ(r.DifferenceCount(), 0) << c.Name;
    }
}

// One table for each of the four states. Changed differs twice: C would go from xml to int, and
// Old exists only in the target.
TEST_F(CompareSourcesTest, ObjectsCarryTheirStateStatementsAndDataLoss)
{
    TCompareResult r = Run(
        "CREATE TABLE dbo.Same (Id int NOT NULL)\nGO\nCREATE TABLE dbo.Added (Id int NOT NULL)\nGO\n"
        "CREATE TABLE dbo.Changed (Id int NOT NULL, C int NULL)\nGO\n",
        "CREATE TABLE dbo.Same (Id int NOT NULL)\nGO\nCREATE TABLE dbo.Gone (Id int NOT NULL)\nGO\n"
        "CREATE TABLE dbo.Changed (Id int NOT NULL, C xml NULL, Old int NULL)\nGO\n");
    ASSERT_TRUE(r.Compared) << r.MasterReport.FirstError() << r.TargetReport.FirstError();
    const struct {
        const char* Name;
        TObjectState State;
        bool DataLoss;
    } expected[] = {{"SAME", TObjectState::Equal, false},
                    {"ADDED", TObjectState::MasterOnly, false},
                    {"GONE", TObjectState::TargetOnly, true},
                    {"CHANGED", TObjectState::Changed, true}};
    for (const auto& e : expected) {
        const TComparedObject* d = Find(r, e.Name);
        ASSERT_NE(d, nullptr) << e.Name;
        EXPECT_EQ(d->State, e.State) << e.Name;
        // The expected flag stands for either kind of loss. GONE and CHANGED need at least one of
        // the two flags set, SAME and ADDED need both clear.
        EXPECT_EQ(d->DataLoss || d->ConversionRefused, e.DataLoss) << e.Name;
        // Holds in both directions: an equal object carries no statements, and an object in
        // another state carries at least one.
        EXPECT_EQ(d->Statements.empty(), e.State == TObjectState::Equal) << e.Name;
    }
    // The refused xml -> int change is a comment in the script, and counted.
    const TComparedObject* changed = Find(r, "CHANGED");
    EXPECT_TRUE(changed->ConversionRefused);
    EXPECT_TRUE(r.HasDataLoss());
    // Four tables less the equal SAME leave three, which the summary below splits by what happens
    // to each.
    EXPECT_EQ(r.Differences().size(), 3u);
    EXPECT_EQ(DifferenceSummary(r.Objects), "3 differences: 1 table added, 1 table changed, 1 table dropped");
}

// The script cannot carry out the table's only difference, yet it has to count as 1; otherwise two
// sides that differ would look equal.
TEST_F(CompareSourcesTest, RefusedConversionAloneIsADifference)
{
    TCompareResult r = Run("CREATE TABLE dbo.T (C int NULL)\nGO\n", "CREATE TABLE dbo.T (C xml NULL)\nGO\n");
    ASSERT_TRUE(r.Compared);
    EXPECT_EQ(r.DifferenceCount(), 1);
    EXPECT_NE(r.ScriptText().find("conversion is not allowed"), std::string::npos);
}

// What the name filter leaves out has no difference of its own, also where
// the script drops and creates it again with its table: its statements are
// its table's (a foreign key's: the table it refers to).
TEST_F(CompareSourcesTest, ObjectsTheNameFilterLeavesOutHaveNoRecordOfTheirOwn)
{
    // Include keeps T and so leaves out table U, whose foreign key refers to T. Exclude leaves out
    // the index IX_A on T.
    TCompareSourcesOptions o;
    o.Schema.Include = {"T"};
    o.Schema.Exclude = {"IX_*"};
    // PK_T goes from clustered, the default for a primary key, to nonclustered, and A grows from
    // 10 to 20. FK_U_T refers to that key, and SQL Server does not drop a key while a foreign key
    // refers to it, so the constraint has to go and come back as well.
    TCompareResult r = Run("CREATE TABLE dbo.T (Id int NOT NULL, A varchar(20) NULL, CONSTRAINT PK_T PRIMARY KEY "
                           "NONCLUSTERED (Id))\nGO\n",
                           "CREATE TABLE dbo.T (Id int NOT NULL, A varchar(10) NULL, CONSTRAINT PK_T PRIMARY KEY (Id))\n"
                           "GO\nCREATE INDEX IX_A ON dbo.T (A)\nGO\n"
                           "CREATE TABLE dbo.U (TId int NULL CONSTRAINT FK_U_T REFERENCES dbo.T (Id))\nGO\n",
                           o);
    ASSERT_TRUE(r.Compared) << r.MasterReport.FirstError() << r.TargetReport.FirstError();
    const std::string script = r.ScriptText();
    // Both statements must really be in the script. If they were missing, the check on the records
    // below would prove nothing about objects that are left out.
    ASSERT_NE(script.find("CREATE INDEX IX_A"), std::string::npos) << script;
    ASSERT_NE(script.find("ADD CONSTRAINT FK_U_T"), std::string::npos) << script;
    std::vector<std::string> records;
    // Flattens each record to "kind name change", so the whole list is compared at once, order
    // included. A record for IX_A or FK_U_T would show as an extra entry.
    for (const auto& d : r.ObjectDifferences.Items())
        records.push_back(std::string(d.KindName) + " " + d.Name + " " + DiffChangeName(d.Change));
    EXPECT_EQ(records, (std::vector<std::string>{"table T changed", "primary key PK_T rebuilt", "column A changed"}));
}

TEST_F(CompareSourcesTest, ATypeTheNameFilterLeavesOutIsNoUndefinedType)
{
    TCompareSourcesOptions o;
    // Leaves out AmountType, which only the master script defines. The target's column still names
    // it, and the run must neither fail over that nor count the type as added.
    o.Schema.Exclude = {"Amount*"};
    const std::string side = "CREATE TYPE dbo.AmountType FROM money\nGO\nCREATE TABLE dbo.T (A dbo.AmountType)\nGO\n";
    TCompareResult r = Run(side, "CREATE TABLE dbo.T (A dbo.AmountType)\nGO\n", o);
    EXPECT_TRUE(r.Compared) << r.MasterReport.FirstError() << r.TargetReport.FirstError();
    EXPECT_EQ(r.DifferenceCount(), 0);
}

TEST_F(CompareSourcesTest, LeftOutTableTakesItsDependentsAlong)
{
    const std::string master =
        "CREATE TABLE dbo.Customers (Id int NOT NULL CONSTRAINT PK_Customers PRIMARY KEY)\nGO\n"
        "CREATE TABLE dbo.Orders (Id int NOT NULL, CustomerId int NULL CONSTRAINT FK_Orders_Customers "
        "REFERENCES dbo.Customers (Id))\nGO\n"
        "CREATE VIEW dbo.CustomerList AS SELECT Id FROM dbo.Customers\nGO\n"
        "CREATE TABLE dbo.Other (Id int NOT NULL)\nGO\n";
    const std::string target = "CREATE TABLE dbo.Orders (Id int NOT NULL, CustomerId int NULL)\nGO\n";
    TCompareResult all = Run(master, target);
    ASSERT_TRUE(all.Compared);
    const std::string full = all.ScriptText();
    // The full run shows that these statements are written when nothing is left out, so their
    // absence further down is due to LeaveOut.
    ASSERT_NE(full.find("CREATE TABLE DBO.CUSTOMERS"), std::string::npos) << full;
    ASSERT_NE(full.find("FK_ORDERS_CUSTOMERS"), std::string::npos) << full;

    TCompareSourcesOptions o;
    // Only the table is named. The foreign key in Orders and the view CustomerList have to follow
    // through their dependency on it, while Other has no tie to it and stays.
    o.LeaveOut.insert(Find(all, "CUSTOMERS")->Ref);
    TCompareResult r = Run(master, target, o);
    const std::string script = r.ScriptText();
    for (const char* gone : {"TABLE DBO.CUSTOMERS", "FK_ORDERS_CUSTOMERS", "CUSTOMERLIST"})
        EXPECT_EQ(script.find(gone), std::string::npos) << gone << "\n" << script;
    EXPECT_NE(script.find("CREATE TABLE DBO.OTHER"), std::string::npos) << script;
    // Objects left out stay in the object list with their flag set. The view carries the flag too,
    // although LeaveOut never named it.
    EXPECT_TRUE(Find(r, "CUSTOMERS")->LeftOut);
    EXPECT_TRUE(Find(r, "CUSTOMERLIST")->LeftOut);
    EXPECT_FALSE(Find(r, "OTHER")->LeftOut);
}

// A left-out index of a view the script drops and creates again comes back
// as the target has it; left alone otherwise.
TEST_F(CompareSourcesTest, LeftOutIndexComesBackWithItsView)
{
    const std::string table = "CREATE TABLE dbo.T (Id int NOT NULL, N int NULL)\nGO\n";
    const std::string index = "CREATE UNIQUE CLUSTERED INDEX IX_V ON dbo.V (Id)\nGO\n";
    // The target's view has an extra WHERE, so it is dropped and created again, and its indexes go
    // with it. IX_V is alike on both sides; IX_N differs only in the target's fill factor of 80.
    const std::string master = table + "CREATE VIEW dbo.V WITH SCHEMABINDING AS SELECT Id, N FROM dbo.T\nGO\n" + index +
                               "CREATE INDEX IX_N ON dbo.V (N)\nGO\n";
    const std::string target = table + "CREATE VIEW dbo.V WITH SCHEMABINDING AS SELECT Id, N FROM dbo.T WHERE Id > 0\nGO\n" +
                               index + "CREATE INDEX IX_N ON dbo.V (N) WITH (FILLFACTOR = 80)\nGO\n";
    TCompareSourcesOptions o;
    // An index is identified by its kind and by schema, view and index name joined with dots, in
    // upper case.
    o.LeaveOut.insert(TObjectRef{dboIndex, "DBO.V.IX_N"});
    TCompareResult r = Run(master, target, o);
    ASSERT_TRUE(r.Compared) << r.MasterReport.FirstError() << r.TargetReport.FirstError();
    const std::string script = r.ScriptText();
    // SQL Server takes further indexes on a view only once its unique clustered index exists, so
    // the position of IX_V is the lower bound for IX_N.
    const std::size_t view = script.find("CREATE VIEW DBO.V"), clustered = script.find("CREATE UNIQUE CLUSTERED INDEX IX_V");
    EXPECT_NE(view, std::string::npos) << script;
    EXPECT_GT(script.find("CREATE INDEX IX_N ON DBO.V(N)\r\nWITH (FILLFACTOR = 80)\r\n"), clustered) << script;
    // Dropping the view already removes its indexes, so the script needs no DROP INDEX of its own.
    EXPECT_EQ(script.find("DROP INDEX IX_N"), std::string::npos) << script;
    ASSERT_NE(Find(r, "IX_N"), nullptr);
    EXPECT_TRUE(Find(r, "IX_N")->LeftOut);

    // The view unchanged: the left-out index keeps its options untouched.
    TCompareResult same = Run(master, table + "CREATE VIEW dbo.V WITH SCHEMABINDING AS SELECT Id, N FROM dbo.T\nGO\n" +
                                         index + "CREATE INDEX IX_N ON dbo.V (N) WITH (FILLFACTOR = 80)\nGO\n",
                              o);
    // The fill factor still differs, 80 against none, but with the view left standing the script
    // does not mention the index at all.
    EXPECT_EQ(same.ScriptText().find("IX_N"), std::string::npos) << same.ScriptText();
}

// A changed table type whose procedures are left out of the comparison is
// not rebuilt: that would drop procedures the run is not to touch.
TEST_F(CompareSourcesTest, ChangedTableTypeOfProceduresLeftOutIsNotRebuilt)
{
    // A table type cannot be altered, only dropped and created again, and SQL Server refuses the
    // drop while a procedure has a parameter of that type. P is the same on both sides, so only
    // the type's new Qty column could bring it into the script.
    const std::string proc = "CREATE PROCEDURE dbo.P @l dbo.L READONLY AS SELECT Id FROM @l\nGO\n";
    const std::string master = "CREATE TYPE dbo.L AS TABLE (Id int NOT NULL, Qty int NULL)\nGO\n" + proc;
    const std::string target = "CREATE TYPE dbo.L AS TABLE (Id int NOT NULL)\nGO\n" + proc;
    TCompareSourcesOptions o;
    // Takes procedures out of the full set and leaves every other kind in, so the type itself is
    // still compared.
    o.CompareObjects = coAllObjects & ~CmpSet(coProcedure);
    const std::string script = Run(master, target, o).ScriptText();
    EXPECT_EQ(script.find("DROP"), std::string::npos) << script;
    EXPECT_NE(script.find("not rebuilt: procedures left out of the comparison use it: DBO.P"), std::string::npos)
        << script;
    // The same change with the full set does drop P, so the missing DROP above comes from the
    // narrower set.
    const std::string all = Run(master, target).ScriptText();
    EXPECT_NE(all.find("DROP PROCEDURE DBO.P"), std::string::npos) << all;
}

// Both sides read at once give what reading one after the other gives: the
// same script, reports and log lines in the same order, the progress and
// the log handed to the handlers on the calling thread.
TEST_F(CompareSourcesTest, SidesReadAtOnceGiveWhatOneAfterTheOtherGives)
{
    std::string master, target;
    // Mixes all outcomes: T0 is varchar(10) on both sides and equal, T1 is varchar(11) against 10
    // and changed, and T3 is missing from the target because 3 % 7 is 3.
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        master += "CREATE TABLE dbo.T" + n + " (Id int NOT NULL PRIMARY KEY, A varchar(" + std::to_string(10 + i % 3) +
                  ") NULL)\nGO\n";
        if (i % 7 != 3)
            target += "CREATE TABLE dbo.T" + n + " (Id int NOT NULL PRIMARY KEY, A varchar(10) NULL)\nGO\n";
    }
    // Tables both sides have alike: enough reading on the worker that the
    // calling thread shows its first progress while both are still at work,
    // however late the scheduler lets it start.
    for (int i = 0; i < 5000; ++i) {
        const std::string same = "CREATE TABLE dbo.S" + std::to_string(i) + " (Id int NOT NULL PRIMARY KEY)\nGO\n";
        master += same;
        target += same;
    }
    // an error on each side, and a statement each reads over
    master += "CREATE TABLE dbo.Broken (Id int NOT NULL\nGO\nPRINT 'm'\nGO\n";
    target += "CREATE TABLE dbo.Bad (Id int NOT NULL,\nGO\nPRINT 't'\nGO\n";
    const std::string m = Write("master.sql", master), t = Write("target.sql", target);
    struct TRun {
        TCompareResult R;
        std::vector<std::string> Log;
        std::vector<std::string> Progress;
    };
    auto run = [&](bool AtOnce) {
        TRun out;
        TCompareSourcesOptions o;
        // Both scripts hold a statement that does not parse. Without this option a side with read
        // errors keeps the run from being compared, and there would be no script to hold against
        // the other.
        o.CompareDespiteReadErrors = true;
        o.ReadSidesAtOnce = AtOnce;
        // Taken on the thread that calls CompareSources. The handlers append to out without a
        // lock, which works only because they run on this same thread.
        const std::thread::id caller = std::this_thread::get_id();
        o.OnLogNextLine = [&, caller](const std::string& Side, const std::string& Text) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            out.Log.push_back(Side + ": " + Text);
        };
        o.OnProgressUpdate = [&, caller](const std::string& Side, int, int) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            // Drops repeats that follow each other, so Progress holds the sequence of sides shown
            // and not the number of calls, which may differ with timing.
            if (out.Progress.empty() || out.Progress.back() != Side)
                out.Progress.push_back(Side);
        };
        out.R = CompareSources(TCompareSource::Scripts({m}), TCompareSource::Scripts({t}), o);
        return out;
    };
    const TRun one = run(false), both = run(true);
    ASSERT_TRUE(one.R.Compared);
    EXPECT_FALSE(one.R.ScriptText().empty());
    EXPECT_EQ(both.R.ScriptText(), one.R.ScriptText());
    EXPECT_FALSE(one.Log.empty());
    EXPECT_EQ(both.Log, one.Log);
    // Pairs pointers so that the reports are not copied. Element a is from the run that reads one
    // side after the other and is the reference for b.
    for (const auto& [a, b] : {std::pair{&one.R.MasterReport, &both.R.MasterReport},
                               std::pair{&one.R.TargetReport, &both.R.TargetReport}}) {
        EXPECT_TRUE(a->Failed());
        EXPECT_EQ(b->Failed(), a->Failed());
        EXPECT_EQ(b->FirstError(), a->FirstError());
        EXPECT_EQ(b->Errors.size(), a->Errors.size());
        EXPECT_EQ(b->Warnings.size(), a->Warnings.size());
        EXPECT_EQ(b->ReadOverSummary, a->ReadOverSummary);
    }
    // With a single core the two reads need not overlap, and the function may return 0 when the
    // number is unknown; the check is left out in both cases.
    if (std::thread::hardware_concurrency() > 1) {
        ASSERT_FALSE(both.Progress.empty());
        EXPECT_EQ(both.Progress.front().rfind("both", 0), 0u) << both.Progress.front();
    }
    // rfind with position 0 tests for a prefix. Read one after the other, the target is the first
    // side to report progress.
    EXPECT_EQ(one.Progress.front().rfind("target", 0), 0u) << one.Progress.front();
}

}  // namespace
}  // namespace qvr::test
