// The comparer's driver: properties, extraction, the routine order, the
// script header and failures.
#include <gmock/gmock.h>

#include <stdexcept>
#include <tuple>

#include "CompareFixture.h"

namespace qvr::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// An extractor that fills its structure with one table, and can report an
// error instead.
class FakeExtract : public TCustomExtract {
public:
    FakeExtract(std::vector<std::string>* Trace, std::string Tag) : Trace(Trace), Tag(std::move(Tag)) {}
    bool ExtractDatabase() override
    {
        Trace->push_back("extract " + Tag);
        Messages.Clear();
        if (Fail) {
            Messages.AddMessage("broken " + Tag, mtError, nullptr);
            return false;
        }
        TObjs* o = ObjsOf(DBStructure);
        o->Clear();
        o->SetServerKind(skMSSQL);
        auto t = std::make_unique<TTblData>(o);
        t->SetSchema("dbo");
        t->SetName(Tag == "master" ? "OnlyInMaster" : "OnlyInTarget");
        o->AddObject(std::move(t));
        return true;
    }
    std::vector<std::string>* Trace;
    std::string Tag;
    bool Fail = false;
};

struct DriverFixture : ::testing::Test {
    Side m, t;
    std::vector<std::string> trace;
    FakeExtract em{&trace, "master"}, et{&trace, "target"};
};

TEST_F(DriverFixture, MissingStructureIsReportedAndOldStatementsGo)
{
    CompareRun r(m, t);
    m.Table("T", {{"A"}});
    r.Run();
    ASSERT_GT(r.Exec.StatementCount(), 0);
    r.Q.SetDBStructureTarget(nullptr);
    EXPECT_EQ(r.Run(), "");
    EXPECT_THAT(r.Errors, ElementsAre("TQuarvex(Quarvex1): property DBStructureTarget not assigned."));
}

TEST_F(DriverFixture, ExtractionWithoutExtractorIsReported)
{
    CompareRun r(m, t);
    EXPECT_FALSE(r.Q.ExtractDatabases());
    EXPECT_THAT(r.Errors, ElementsAre("TQuarvex(Quarvex1): property ExtractorTarget not assigned."));
}

TEST_F(DriverFixture, ExtractsTargetFirstThenMasterAndCompares)
{
    CompareRun r(m, t);
    r.Q.SetExtractorMaster(&em);
    r.Q.SetExtractorTarget(&et);
    r.Q.OnAfterExtractTarget = [&](TObject*) { trace.push_back("after target"); };
    r.Q.OnAfterExtractMaster = [&](TObject*) { trace.push_back("after master"); };
    EXPECT_TRUE(r.Q.ExtractDatabases());
    EXPECT_THAT(trace, ElementsAre("extract target", "after target", "extract master", "after master"));
    const std::string script = r.Run();
    EXPECT_NE(script.find("CREATE TABLE DBO.ONLYINMASTER"), std::string::npos);
    EXPECT_NE(script.find("DROP TABLE DBO.ONLYINTARGET"), std::string::npos);
}

TEST_F(DriverFixture, TargetErrorStopsMasterExtractionAndRefusedComparisonLeavesNoScript)
{
    CompareRun r(m, t);
    r.Q.SetExtractorMaster(&em);
    r.Q.SetExtractorTarget(&et);
    ASSERT_TRUE(r.Q.ExtractDatabases());
    r.Run();
    ASSERT_GT(r.Exec.StatementCount(), 0);
    et.Fail = true;
    trace.clear();
    EXPECT_FALSE(r.Q.ExtractDatabases());
    EXPECT_THAT(trace, ElementsAre("extract target"));
    EXPECT_FALSE(r.Q.CompareAllowed);
    EXPECT_EQ(r.Run(), "");
    EXPECT_EQ(r.Exec.StatementCount(), 0);
}

TEST_F(DriverFixture, ErrorInTheMiddleLeavesAnIncompleteList)
{
    m.Table("A", {{"X"}});
    m.Table("B", {{"X"}});
    CompareRun r(m, t);
    r.Exec.OnStatementAdd = [](TStatement* st, bool&) {
        if (st->Text().find("DBO.B") != std::string::npos)
            throw std::runtime_error("disk full");
    };
    const std::string script = r.Run();
    EXPECT_TRUE(r.Exec.Incomplete);
    EXPECT_NE(script.find("CREATE TABLE DBO.A"), std::string::npos);
    EXPECT_THAT(r.Errors, ElementsAre("Comparison stopped: disk full"));
    // The next comparison starts with a clean, complete list.
    r.Exec.OnStatementAdd = nullptr;
    r.Run();
    EXPECT_FALSE(r.Exec.Incomplete);
}

TEST_F(DriverFixture, HeaderQuotesTheDatabaseName)
{
    t.O()->ConnectionOptions.DatabaseName = "Sales]DB";
    t.O()->MSSQLServerOptions.Collation = "Latin1_General_CI_AS";
    CompareRun r(m, t);
    EXPECT_THAT(SplitLines(r.Run()),
                ElementsAre("-- Default collation: Latin1_General_CI_AS", "USE [Sales]]DB]", "GO"));
}

TEST_F(DriverFixture, ScriptTargetWritesNoUse)
{
    CompareRun r(m, t);
    EXPECT_EQ(r.Run(), "");
}

TEST_F(DriverFixture, RoutineRowsFollowTheGates)
{
    CompareRun r(m, t);
    r.Q.CompareObjects = 0;
    EXPECT_THAT(r.Q.ActiveRoutineRows(), ElementsAre(1, 2, 3, 4, 5, 6, 8, 40, 46, 47, 48));
    r.Q.CompareObjects = coAllObjects;
    std::vector<int> all;
    for (int i = 1; i <= 50; ++i)
        if (i != 7 && i != 41 && i != 45)
            all.push_back(i);
    EXPECT_THAT(r.Q.ActiveRoutineRows(), ElementsAreArray(all));
    r.Q.CompareObjects = CmpSet(coCheck);
    const auto rows = r.Q.ActiveRoutineRows();
    EXPECT_THAT(rows, ::testing::IsSupersetOf({9, 33, 34}));
    EXPECT_THAT(rows, ::testing::Not(::testing::Contains(21)));
}

TEST_F(DriverFixture, TablesOffMeansNoTableStatements)
{
    m.Table("T", {{"A"}});
    CompareRun r(m, t);
    r.Q.CompareObjects = coAllObjects & ~CmpSet(coTable);
    EXPECT_EQ(r.Run(), "");
}

TEST_F(DriverFixture, SameInputsGiveTheSameScriptAndEqualSidesGiveNone)
{
    for (Side* s : {&m, &t}) {
        TTblData* a = s->Table("A", {IdentityCol("Id"), {"N", tc::NVarChar, 20}, Computed("C", "([Id]+(1))")});
        s->Constraint(ctPrimaryKey, "PK_A", a, {"Id"});
        s->Index("IX_N", a, {"N"});
    }
    CompareRun same(m, t);
    EXPECT_EQ(same.Run(), "");

    m.Table("B", {{"X"}, Computed("Y", "([X]*(2))")});
    t.Table("Z", {{"X"}});
    CompareRun r(m, t);
    r.Q.MSSQLCompareOptions->UpdateColumnPosition = true;
    const std::string first = r.Run();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(r.Run(), first);
}

// Columns are paired by name, each with at most one of the other side, the
// same whichever side's columns are looked up in the other's.
TEST(Matching, ColumnsPairByNameOneToOne)
{
    struct Case {
        const char* What;
        std::vector<std::string> Master, Target;
        bool CaseSensitive;
        // master column -> target column it is paired with ("" for none)
        std::vector<std::pair<std::string, std::string>> Pairs;
        std::vector<std::string> TargetUnpaired;
    };
    const std::vector<Case> cases = {
        {"another order", {"A", "B", "C"}, {"C", "A", "B"}, false, {{"A", "A"}, {"B", "B"}, {"C", "C"}}, {}},
        {"a column more on the target", {"A", "B"}, {"A", "X", "B"}, false, {{"A", "A"}, {"B", "B"}}, {"X"}},
        {"one renamed", {"A", "B"}, {"A", "C"}, false, {{"A", "A"}, {"B", ""}}, {"C"}},
        {"case ignored", {"Col", "Other"}, {"OTHER", "COL"}, false, {{"Col", "COL"}, {"Other", "OTHER"}}, {}},
        {"case counts", {"Col", "COL"}, {"COL", "Col"}, true, {{"Col", "Col"}, {"COL", "COL"}}, {}},
        {"case counts, one spelled otherwise", {"Col", "B"}, {"COL", "B"}, true, {{"Col", ""}, {"B", "B"}},
         {"COL"}},
    };
    for (const Case& c : cases) {
        Side m, t;
        for (Side* s : {&m, &t})
            s->O()->MSSQLServerOptions.MSSQLCompareOptions.CaseSensitiveIdentifiers = c.CaseSensitive;
        std::vector<ColSpec> mc(c.Master.begin(), c.Master.end()), tc(c.Target.begin(), c.Target.end());
        TTblData* mt = m.Table("T", mc);
        TTblData* tt = t.Table("T", tc);
        // a second table of the same columns: pairs never cross tables
        m.Table("U", mc);
        t.Table("U", tc);
        CompareRun r(m, t);
        for (int pass = 0; pass < 2; ++pass) {
            r.Q.MatchStructures();
            ASSERT_EQ(mt->Counterpart, tt) << c.What;
            for (const auto& [mn, tn] : c.Pairs) {
                TFldData* f = mt->FindField(mn);
                ASSERT_NE(f, nullptr) << c.What << ": " << mn;
                if (tn.empty()) {
                    EXPECT_EQ(f->Counterpart, nullptr) << c.What << ": " << mn;
                    continue;
                }
                TFldData* g = tt->FindField(tn);
                EXPECT_EQ(f->Counterpart, g) << c.What << ": " << mn;
                EXPECT_EQ(g->Counterpart, f) << c.What << ": " << tn;
            }
            for (const auto& tn : c.TargetUnpaired)
                EXPECT_EQ(tt->FindField(tn)->Counterpart, nullptr) << c.What << ": " << tn;
        }
    }

    // Two columns of one name ignoring case: the master's first is paired,
    // with the target's last, as for objects.
    for (bool onMaster : {true, false}) {
        Side m, t;
        const std::vector<ColSpec> two = {{"Y"}, {"x"}, {"X"}}, one = {{"X"}, {"Y"}};
        TTblData* mt = m.Table("T", onMaster ? two : one);
        TTblData* tt = t.Table("T", onMaster ? one : two);
        CompareRun r(m, t);
        r.Q.MatchStructures();
        TFldData* paired[2] = {onMaster ? mt->Fields[1] : mt->Fields[0], onMaster ? tt->Fields[0] : tt->Fields[2]};
        TFldData* left = onMaster ? mt->Fields[2] : tt->Fields[1];
        EXPECT_EQ(paired[0]->Counterpart, paired[1]) << onMaster;
        EXPECT_EQ(paired[1]->Counterpart, paired[0]) << onMaster;
        EXPECT_EQ(left->Counterpart, nullptr) << onMaster;
    }
}

// A list that takes a key twice (unsorted) still pairs each key once: the
// master's first object of the key with the target's last, whichever side
// holds the namesakes, every link both ways.
TEST(Matching, AKeyListedTwicePairsOnce)
{
    struct Case {
        const char* What;
        int Master, Target;  // objects of the key on each side
    };
    const Case cases[] = {{"twice on the target", 1, 2}, {"twice on the master", 2, 1}, {"twice on both", 2, 2}};
    for (const Case& c : cases) {
        Side m, t;
        std::vector<TIdxData*> ms, ts;
        for (auto [side, count, out] : {std::tuple(&m, c.Master, &ms), std::tuple(&t, c.Target, &ts)}) {
            TTblData* table = side->Table("T", {{"A"}});
            side->O()->IdxList.SetSorted(false);
            for (int i = 0; i < count; ++i)
                out->push_back(side->Index("IX", table, {"A"}));
            side->Index("OTHER", table, {"A"});
        }
        CompareRun r(m, t);
        for (int pass = 0; pass < 2; ++pass) {
            r.Q.MatchStructures();
            EXPECT_EQ(ms.front()->Counterpart, ts.back()) << c.What;
            EXPECT_EQ(ts.back()->Counterpart, ms.front()) << c.What;
            for (std::size_t i = 1; i < ms.size(); ++i)
                EXPECT_EQ(ms[i]->Counterpart, nullptr) << c.What;
            for (std::size_t i = 0; i + 1 < ts.size(); ++i)
                EXPECT_EQ(ts[i]->Counterpart, nullptr) << c.What;
            for (TObjs* o : {m.O(), t.O()})
                for (TDbObj* x : o->IdxList) {
                    if (x->Counterpart) {
                        EXPECT_EQ(x->Counterpart->Counterpart, x) << c.What;
                    }
                }
        }
    }
}

}  // namespace
}  // namespace qvr::test
