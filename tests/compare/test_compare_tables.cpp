// Table and column phases: the exact statements written for differences
// built in code (those a script can state are SQL cases in cases/).
#include <gmock/gmock.h>

#include "CompareFixture.h"

namespace qvr::test {
namespace {

using ::testing::ElementsAreArray;

TEST(CompareTables, MasterOnlyTableIsCreatedThenItsComputedColumnsAdded)
{
    // The computed column Total stands between Price and Name on purpose. It must be missing from
    // the CREATE TABLE list, with Name following Price directly, and appear in an ALTER TABLE of
    // its own afterwards.
    Side m, t;
    TTblData* o = m.Table("Orders", {IdentityCol("Id"), {"Qty", tc::Integer, 0, false}, {"Price", tc::Decimal},
                                     Computed("Total", "([Qty]*[Price])"), {"Name", tc::NVarChar, 100}});
    o->SetDescription("Customer orders");
    o->FindField("Name")->SetDescription("Who ordered");
    CompareRun r(m, t);
    // Names come out in upper case while the computed expression and the descriptions keep their
    // spelling. The descriptions come last because the table and column they are attached to must
    // exist by then.
    EXPECT_THAT(Statements(r.Lines()),
                ElementsAreArray({
                    "/* Create Table... */",
                    "CREATE TABLE DBO.ORDERS(ID INTEGER IDENTITY (1, 1) NOT NULL,",
                    "QTY INTEGER NOT NULL,",
                    "PRICE DECIMAL NULL,",
                    "NAME NVARCHAR(100) NULL)",
                    "ALTER TABLE DBO.ORDERS ADD TOTAL AS ([Qty]*[Price])",
                    "exec sys.sp_addextendedproperty @name=N'MS_Description', @value=N'Customer orders', "
                    "@level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'TABLE', @level1name=N'ORDERS';",
                    "exec sys.sp_addextendedproperty @name=N'MS_Description', @value=N'Who ordered', "
                    "@level0type=N'SCHEMA', @level0name=N'DBO', @level1type=N'TABLE', @level1name=N'ORDERS', "
                    "@level2type=N'COLUMN', @level2name=N'NAME';",
                }));
    EXPECT_TRUE(r.Errors.empty());
}

// One way in which two otherwise equal tables differ. Setup receives both sides with their table T
// already in place and changes either; an empty Expected list states that the difference must
// write no statement at all.
struct ColumnCase {
    const char* Name;
    std::function<void(Side& M, TTblData* MT, Side& T, TTblData* TT)> Setup;
    std::vector<std::string> Expected;  // statement lines, GO and empty lines left out
};

class ColumnDifference : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(ColumnDifference, WritesExactlyTheseStatements)
{
    const ColumnCase& c = GetParam();
    Side m, t;
    // Both sides start from the same table with a single column, so whatever the script contains
    // stems from Setup. The match covers number and order of lines too, so an extra statement
    // fails the case.
    TTblData* mt = m.Table("T", {{"Id", tc::Integer, 0, false}});
    TTblData* tt = t.Table("T", {{"Id", tc::Integer, 0, false}});
    c.Setup(m, mt, t, tt);
    CompareRun r(m, t);
    EXPECT_THAT(Statements(r.Lines()), ElementsAreArray(c.Expected));
    EXPECT_TRUE(r.Errors.empty());
}

// Returns the new column so that a case can set what the ColSpec values used here do not carry,
// such as Precision or DefaultValue.
TFldData* Col(Side& S, TTblData* T, ColSpec Spec) { return S.AddColumn(T, Spec); }

const ColumnCase kColumnCases[] = {
    {"PrecisionKeptInAlter",
     [](Side& M, TTblData* MT, Side& T, TTblData* TT) {
         // Precision is 3 on both sides and only nullability differs. The ALTER must repeat the
         // precision all the same, because SQL Server reads a plain DATETIME2 as precision 7 and
         // would change the column.
         TFldData* a = Col(M, MT, {"C", tc::DateTime2, 0, false});
         a->Precision = 3;
         TFldData* b = Col(T, TT, {"C", tc::DateTime2});
         b->Precision = 3;
     },
     {"ALTER TABLE DBO.T ALTER COLUMN C DATETIME2(3) NOT NULL"}},
    {"DefaultAddedWithSchemaAndQuotes",
     [](Side& M, TTblData* MT, Side& T, TTblData* TT) {
         // ORDER is a reserved word, so the column name has to be bracketed in the statement,
         // whereas the ordinary name C in the case above is written bare.
         Col(M, MT, {"Order", tc::Integer})->DefaultValue = "(0)";
         Col(T, TT, {"Order", tc::Integer});
     },
     {"ALTER TABLE DBO.T ADD DEFAULT (0) FOR [ORDER]"}},
    {"DefaultRemovedWritesNoAddDefault",
     [](Side& M, TTblData* MT, Side& T, TTblData* TT) {
         // Here the default is on the target only. A master column without a default must not lead
         // to an ADD DEFAULT with nothing to add.
         Col(M, MT, {"C", tc::Integer});
         Col(T, TT, {"C", tc::Integer})->DefaultValue = "(0)";
     },
     {}},
    {"DescriptionAdded",
     [](Side&, TTblData* MT, Side&, TTblData*) { MT->FindField("Id")->SetDescription("Key"); },
     {"exec sys.sp_addextendedproperty @name=N'MS_Description', @value=N'Key', @level0type=N'SCHEMA', "
      "@level0name=N'DBO', @level1type=N'TABLE', @level1name=N'T', @level2type=N'COLUMN', @level2name=N'ID';"}},
    {"DescriptionChangedIsUpdated",
     [](Side&, TTblData* MT, Side&, TTblData* TT) {
         // The target already has a description, and sp_addextendedproperty fails on a property
         // that exists, so the update procedure is needed. The text belongs to the table itself,
         // hence no level2 arguments for a column.
         MT->SetDescription("New text");
         TT->SetDescription("Old text");
     },
     {"exec sys.sp_updateextendedproperty @name=N'MS_Description', @value=N'New text', @level0type=N'SCHEMA', "
      "@level0name=N'DBO', @level1type=N'TABLE', @level1name=N'T';"}},
    {"DescriptionRemovedIsDropped",
     [](Side&, TTblData*, Side&, TTblData* TT) { TT->FindField("Id")->SetDescription("It's old"); },
     {"exec sys.sp_dropextendedproperty @name=N'MS_Description', @level0type=N'SCHEMA', @level0name=N'DBO', "
      "@level1type=N'TABLE', @level1name=N'T', @level2type=N'COLUMN', @level2name=N'ID';"}},
};

// The case names become part of the test names, so they must be unique and consist of letters,
// digits and underscores, or GoogleTest rejects the suite.
INSTANTIATE_TEST_SUITE_P(Columns, ColumnDifference, ::testing::ValuesIn(kColumnCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(CompareTables, DescriptionEndsItsBatchBeforeTheNextStatement)
{
    Side m, t;
    // The description is the only difference, so its statement is the first line of the script and
    // the batch separator can be checked right after it.
    m.Table("T", {{"Id", tc::Integer}})->SetDescription("d");
    t.Table("T", {{"Id", tc::Integer}});
    CompareRun r(m, t);
    // This test reads the text returned by Run rather than the filtered statement lines, because
    // the GO it looks for is among the lines that the filter leaves out.
    const auto lines = SplitLines(r.Run());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(StartsWith(lines[0], "exec sys.sp_addextendedproperty "));
    EXPECT_EQ(lines[1], "GO");
}

}  // namespace
}  // namespace qvr::test

namespace qvr::test {
namespace {

TEST(CompareTables, ConversionAllowedFollowsTheTable)
{
    struct Case {
        std::uint8_t From, To;
        bool Allowed;
    };
    // The pairs have a direction: VarChar to NText is allowed but NText to VarChar is not. A type
    // to itself is allowed even for Xml, which is refused as a source for NVarChar.
    const Case cases[] = {
        {tc::Integer, tc::BigInt, true},       {tc::Integer, tc::VarChar, true},
        {tc::Integer, tc::Text, false},        {tc::Float, tc::Money, true},
        {tc::Money, tc::VarChar, false},       {tc::VarChar, tc::NText, true},
        {tc::VarChar, tc::Binary, false},      {tc::NVarChar, tc::Image, false},
        {tc::Binary, tc::Image, true},         {tc::Timestamp, tc::NVarChar, false},
        {tc::DateTime, tc::SmallDateTime, true}, {tc::DateTime, tc::Integer, false},
        {tc::DateTime, tc::DateTime2, false},  {tc::Text, tc::NText, true},
        {tc::NText, tc::VarChar, false},       {tc::Image, tc::VarBinary, true},
        {tc::UniqueIdentifier, tc::Char, true}, {tc::UniqueIdentifier, tc::Integer, false},
        {tc::Xml, tc::NVarChar, false},        {tc::Date, tc::DateTime, false},
        {tc::Xml, tc::Xml, true},              {tc::UserType, tc::UserType, true},
    };
    for (const auto& c : cases) {
        TFldData m, t;
        // The roles cross over here. The master describes the type wanted, so it takes To, and the
        // target holds the existing type, so it takes From. The master is also the first argument,
        // and swapping the two would test each pair backwards.
        m.TypeCode = c.To;
        t.TypeCode = c.From;
        EXPECT_EQ(TQuarvex::ConversionAllowed(&m, &t), c.Allowed)
            << GetTypeCodeName(c.From) << " -> " << GetTypeCodeName(c.To);
    }
}

TEST(CompareTables, ReorderedOrChangedColumnsMarkTheTable)
{
    // A has the same columns in another order, B has a column that only the target knows, and C is
    // equal on both sides. ColumnsChanged is read from the master's tables, so those are the
    // pointers kept.
    Side m, t;
    TTblData* a = m.Table("A", {{"X"}, {"Y"}});
    t.Table("A", {{"Y"}, {"X"}});
    TTblData* b = m.Table("B", {{"X"}});
    t.Table("B", {{"X"}, {"Gone"}});
    TTblData* c = m.Table("C", {{"X"}, {"Y"}});
    t.Table("C", {{"X"}, {"Y"}});
    CompareRun r(m, t);
    // The flags are a result of the comparison and are read only after it has run; the script text
    // itself does not matter here.
    r.Run();
    EXPECT_TRUE(a->ColumnsChanged);
    EXPECT_TRUE(b->ColumnsChanged);
    EXPECT_FALSE(c->ColumnsChanged);
}

}  // namespace
}  // namespace qvr::test
