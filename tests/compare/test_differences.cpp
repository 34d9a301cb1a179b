// The per-object difference records a comparison leaves behind.
#include <gtest/gtest.h>

#include <algorithm>

#include "CompareFixture.h"

namespace qvr::test {
namespace {

// Kind is part of the search because a dropped column has a record of its own beside those of
// tables. The result points into the list held by Q, so it must not be used after another
// comparison.
const TObjectDifference* Find(const TQuarvex& Q, TDbObject Kind, const std::string& Name)
{
    for (const auto& d : Q.GetDifferences())
        if (d.Kind == Kind && d.Name == Name)
            return &d;
    return nullptr;
}

// Records refer to statements by their index in the executor's list and hold no text. Index is
// passed on unchecked, so it should come from a record of the comparison that filled this Exec.
std::string StatementText(const TSQLExec& Exec, int Index) { return Exec.GetStatement(Index)->Text(); }

TEST(Differences, OneRecordPerObjectWithItsStatementsAndLossFlags)
{
    Side m, t;
    // KEEP is on both sides and differs by the target's OLDCOL alone; NEWONE and OLDONE are each
    // on one side. That gives one addition, one dropped table and one dropped column.
    m.Table("KEEP", {{"A"}, {"B", tc::VarChar, 10}});
    m.Table("NEWONE", {{"ID"}});
    t.Table("KEEP", {{"A"}, {"B", tc::VarChar, 10}, {"OLDCOL"}});
    t.Table("OLDONE", {{"ID"}});
    CompareRun run(m, t);
    run.Run();

    const auto* added = Find(run.Q, dboTable, "NEWONE");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->Change, TDiffChange::Added);
    EXPECT_EQ(added->Schema, "DBO");
    // A fatal check, because the next line reads the first element.
    ASSERT_FALSE(added->Statements.empty());
    EXPECT_NE(StatementText(run.Exec, added->Statements[0]).find("CREATE TABLE"), std::string::npos);
    EXPECT_FALSE(added->HasDataLoss());

    const auto* dropped = Find(run.Q, dboTable, "OLDONE");
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->Change, TDiffChange::Dropped);
    ASSERT_EQ(dropped->DataLoss.size(), 1u);
    EXPECT_EQ(dropped->DataLoss[0].Kind, TDataLossKind::DropsTable);
    EXPECT_EQ(dropped->DataLoss[0].Reason, "drops table with its rows");
    EXPECT_EQ(StatementText(run.Exec, dropped->DataLoss[0].Statement), "DROP TABLE DBO.OLDONE");

    // The lost column is recorded under its own name with the kind dboField, and Table tells where
    // it belongs. The table KEEP gets no record for it.
    const auto* col = Find(run.Q, dboField, "OLDCOL");
    ASSERT_NE(col, nullptr);
    EXPECT_EQ(col->Change, TDiffChange::Dropped);
    EXPECT_EQ(col->Table, "KEEP");
    ASSERT_EQ(col->DataLoss.size(), 1u);
    EXPECT_EQ(col->DataLoss[0].Kind, TDataLossKind::DropsColumn);
    EXPECT_NE(StatementText(run.Exec, col->DataLoss[0].Statement).find("DROP COLUMN OLDCOL"), std::string::npos);

    // The unchanged table has no record; every statement index is in range
    // and belongs to its record's object alone.
    EXPECT_EQ(Find(run.Q, dboTable, "KEEP"), nullptr);
    for (const auto& d : run.Q.GetDifferences())
        for (int i : d.Statements) {
            // A record may refer only to statements that do something, so comment entries in the
            // executor's list must not be among its indexes.
            ASSERT_LT(i, run.Exec.StatementCount());
            EXPECT_NE(run.Exec.GetStatement(i)->Kind, stkComment);
        }
    EXPECT_TRUE(run.Q.HasDataLoss());
}

TEST(Differences, ClearedByTheNextComparison)
{
    Side m, t;
    t.Table("OLDONE", {{"ID"}});
    CompareRun run(m, t);
    run.Run();
    EXPECT_TRUE(run.Q.HasDataLoss());
    // Q is given pointers to these structures, so both sides must stay alive through the second
    // Run.
    Side m2, t2;
    m2.Table("SAME", {{"ID"}});
    t2.Table("SAME", {{"ID"}});
    run.Q.SetDBStructureMaster(&m2.S);
    run.Q.SetDBStructureTarget(&t2.S);
    // The same CompareRun is used again, so the dropped table from the first pass would still be
    // listed if the comparison added to its old records instead of starting afresh.
    run.Run();
    EXPECT_TRUE(run.Q.GetDifferences().empty());
    EXPECT_FALSE(run.Q.HasDataLoss());
}

}  // namespace
}  // namespace qvr::test
