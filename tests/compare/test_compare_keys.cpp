// Index and constraint phases, and the table rebuild for column order.
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>

#include "CompareFixture.h"
#include "compare/qvrCompareTexts.h"
#include "framework/qvrText.h"

namespace qvr::test {
namespace {

using ::testing::ElementsAreArray;

int IndexOf(const std::vector<std::string>& Lines, const std::string& Line)
{
    auto it = std::find(Lines.begin(), Lines.end(), Line);
    return it == Lines.end() ? -1 : static_cast<int>(it - Lines.begin());
}

// Two constraints are the same constraint when their whole compare texts
// are the same SQL, however much of the texts the comparison reads: keys and
// others, one name or two, names spelled alike or not, a quote in a name
// (which opens no literal: the literals keep their case).
TEST(CompareTexts, ConstraintsCompareAsTheirWholeTexts)
{
    struct Case {
        const char* What;
        std::uint8_t Type;
        const char *Table, *NameM, *NameT, *BodyM, *BodyT;
        std::vector<std::string> ColsM, ColsT;
        bool KeepCaseOnMaster;
        bool Same;
    };
    const Case cases[] = {
        {"same check", ctCheck, "T", "CK", "CK", "([A]>(0))", "([a]>(0))", {}, {}, false, true},
        {"checks of other literals", ctCheck, "T", "CK", "CK", "([A]='x')", "([A]='X')", {}, {}, false, false},
        {"checks of two names", ctCheck, "T", "CK", "CK2", "([A]>(0))", "([A]>(0))", {}, {}, false, false},
        {"quote in the table name", ctCheck, "O'Brien", "CK", "CK", "([A]='x')", "([A]='X')", {}, {}, false, false},
        {"quote in the table name, same", ctCheck, "O'Brien", "CK", "CK", "([A]='x')", "([a]='x')", {}, {}, false,
         true},
        {"quote in the constraint name", ctCheck, "T", "C'K", "C'K", "([A]='x')", "([A]='X')", {}, {}, false,
         false},
        {"quote and bracket in the name", ctCheck, "T", "C']K", "C']K", "([A]='x')", "([A]='X')", {}, {}, false,
         false},
        {"quote in the key's table name", ctUnique, "O'Brien", "UQ", "UQ", "", "", {"A"}, {"A"}, false, true},
        {"same key", ctPrimaryKey, "T", "PK", "PK", "", "", {"A"}, {"A"}, false, true},
        {"key of other columns", ctPrimaryKey, "T", "PK", "PK", "", "", {"A"}, {"B"}, false, false},
        {"keys of two names", ctUnique, "T", "UQ", "UQ2", "", "", {"A"}, {"A"}, false, false},
        {"one side keeps the case of names", ctUnique, "T", "UQ", "UQ", "", "", {"A"}, {"A"}, true, true},
        {"unnamed keys", ctUnique, "T", "", "", "", "", {"A", "B"}, {"A", "B"}, false, true},
        {"default", ctDefault, "T", "DF", "DF", "((1))", "((2))", {"A"}, {"A"}, false, false},
    };
    for (const Case& c : cases) {
        Side m, t;
        m.O()->Role = 1;
        t.O()->Role = 2;
        m.O()->Pair = t.O();
        t.O()->Pair = m.O();
        m.O()->MSSQLServerOptions.MSSQLCompareOptions.KeepNameCase = c.KeepCaseOnMaster;
        m.O()->Spellings.Note("UQ", "Uq");
        TTblData* tm = m.Table(c.Table, {{"A"}, {"B"}});
        TTblData* tt = t.Table(c.Table, {{"A"}, {"B"}});
        TCtrData* a = m.Constraint(c.Type, c.NameM, tm, c.ColsM, c.BodyM);
        TCtrData* b = t.Constraint(c.Type, c.NameT, tt, c.ColsT, c.BodyT);
        const bool whole = SameSQLText(a->GetCompareSQL(), b->GetCompareSQL());
        EXPECT_EQ(whole, c.Same) << c.What << ": " << a->GetCompareSQL() << " / " << b->GetCompareSQL();
        TCompareTexts texts;
        for (int ask = 0; ask < 2; ++ask)
            EXPECT_EQ(texts.SameConstraint(*a, *b), whole) << c.What;
    }
}

// The same for indexes: the structure and the whole text compare as the
// texts do, for every way two indexes can stand apart or agree.
TEST(CompareTexts, IndexesCompareAsTheirWholeTexts)
{
    struct Case {
        const char* What;
        const char *NameM, *NameT;
        std::function<void(TIdxData&)> M, T;
        bool SameStructure, SameDDL;
    };
    auto none = [](TIdxData&) {};
    const Case cases[] = {
        {"same", "IX", "IX", none, none, true, true},
        {"names of another case", "IX", "ix", none, none, true, true},
        {"two names", "IX", "IX2", none, none, false, false},
        {"unique on one side", "IX", "IX", [](TIdxData& i) { i.Unique = true; }, none, false, false},
        {"clustered on one side", "IX", "IX", [](TIdxData& i) { i.Clustered = true; }, none, false, false},
        {"kept options differ", "IX", "IX", [](TIdxData& i) { i.Options.FillFactor = 80; }, none, true, false},
        {"other columns", "IX", "IX", [](TIdxData& i) { i.AddColumn("B"); }, none, false, false},
        {"hash on one side", "IX", "IX", [](TIdxData& i) { i.Hash = true; i.BucketCount = 64; }, none, false, false},
        {"both hash", "IX", "IX", [](TIdxData& i) { i.Hash = true; }, [](TIdxData& i) { i.Hash = true; }, true,
         true},
        {"full text on one side", "IX", "IX", [](TIdxData& i) { i.FullText = true; }, none, false, false},
    };
    for (const Case& c : cases) {
        Side m, t;
        m.O()->Role = 1;
        t.O()->Role = 2;
        m.O()->Pair = t.O();
        t.O()->Pair = m.O();
        TIdxData* a = m.Index(c.NameM, m.Table("T", {{"A"}, {"B"}}), {"A"});
        TIdxData* b = t.Index(c.NameT, t.Table("T", {{"A"}, {"B"}}), {"A"});
        c.M(*a);
        c.T(*b);
        EXPECT_EQ(SameText(a->GetStructureDDL(), b->GetStructureDDL()), c.SameStructure) << c.What;
        EXPECT_EQ(SameText(a->GetDDL(), b->GetDDL()), c.SameDDL) << c.What;
        TCompareTexts texts;
        const TCompareTexts::TIndexSame same = texts.SameIndexTexts(*a, *b);
        EXPECT_EQ(same.Structure, c.SameStructure) << c.What;
        EXPECT_EQ(same.DDL, c.SameDDL) << c.What;
    }
}

TEST(CompareKeys, NewTablesGetPrimaryKeyBeforeForeignKey)
{
    Side m, t;
    TTblData* cust = m.Table("Cust", {{"Id", tc::Integer, 0, false}});
    TTblData* ord = m.Table("Orders", {{"Id", tc::Integer, 0, false}, {"CustId", tc::Integer}});
    m.Constraint(ctPrimaryKey, "PK_Cust", cust, {"Id"});
    m.Constraint(ctForeignKey, "FK_Orders_Cust", ord, {"CustId"}, "", cust, {"Id"});
    m.Constraint(ctPrimaryKey, "PK_Orders", ord, {"Id"});
    CompareRun r(m, t);
    const auto lines = Statements(r.Lines());
    const int pk1 = IndexOf(lines, "ALTER TABLE DBO.CUST ADD CONSTRAINT PK_CUST PRIMARY KEY NONCLUSTERED (ID)");
    const int pk2 = IndexOf(lines, "ALTER TABLE DBO.ORDERS ADD CONSTRAINT PK_ORDERS PRIMARY KEY NONCLUSTERED (ID)");
    const int fk = IndexOf(lines,
                           "ALTER TABLE DBO.ORDERS ADD CONSTRAINT FK_ORDERS_CUST FOREIGN KEY (CUSTID) REFERENCES "
                           "DBO.CUST (ID)");
    ASSERT_GE(pk1, 0);
    ASSERT_GE(pk2, 0);
    ASSERT_GE(fk, 0);
    EXPECT_LT(pk1, fk);
    EXPECT_LT(pk2, fk);
    EXPECT_EQ(lines[static_cast<std::size_t>(pk1 - 1)], "/* Create Primary Key... */");
    EXPECT_EQ(lines[static_cast<std::size_t>(fk - 1)], "/* Create Foreign Key... */");
}

TEST(CompareKeys, ChangedKeyDropsTheForeignKeyFirstAndBothComeBack)
{
    Side m, t;
    for (Side* s : {&m, &t}) {
        TTblData* cust = s->Table("Cust", {{"Id", tc::Integer, 0, false}});
        TTblData* ord = s->Table("Orders", {{"Id", tc::Integer, 0, false}, {"CustId", tc::Integer}});
        TCtrData* pk = s->Constraint(ctPrimaryKey, "PK_Cust", cust, {"Id"});
        if (s == &m)
            pk->Clustered = true;
        s->Constraint(ctForeignKey, "FK_Orders_Cust", ord, {"CustId"}, "", cust, {"Id"});
    }
    CompareRun r(m, t);
    EXPECT_THAT(Statements(r.Lines()),
                ElementsAreArray({
                    "ALTER TABLE DBO.ORDERS DROP CONSTRAINT FK_ORDERS_CUST",
                    "ALTER TABLE DBO.CUST DROP CONSTRAINT PK_CUST",
                    "/* Create Primary Key... */",
                    "ALTER TABLE DBO.CUST ADD CONSTRAINT PK_CUST PRIMARY KEY (ID)",
                    "/* Create Foreign Key... */",
                    "ALTER TABLE DBO.ORDERS ADD CONSTRAINT FK_ORDERS_CUST FOREIGN KEY (CUSTID) REFERENCES DBO.CUST (ID)",
                }));
}

struct KeyCase {
    const char* Name;
    std::function<void(Side& S, TTblData* T, bool Master)> Setup;
    std::vector<std::string> Expected;
};

class KeyDifference : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDifference, WritesExactlyTheseStatements)
{
    Side m, t;
    TTblData* mt = m.Table("T", {{"Id", tc::Integer, 0, false}, {"Qty", tc::Integer, 0, false}});
    TTblData* tt = t.Table("T", {{"Id", tc::Integer, 0, false}, {"Qty", tc::Integer, 0, false}});
    GetParam().Setup(m, mt, true);
    GetParam().Setup(t, tt, false);
    CompareRun r(m, t);
    EXPECT_THAT(Statements(r.Lines()), ElementsAreArray(GetParam().Expected));
}

const KeyCase kKeyCases[] = {
    {"ChangedCheck",
     [](Side& S, TTblData* T, bool M) { S.Constraint(ctCheck, "CK_Qty", T, {}, M ? "([QTY]>(0))" : "([QTY]>=(0))"); },
     {"ALTER TABLE DBO.T DROP CONSTRAINT CK_QTY", "/* Create Check... */",
      "ALTER TABLE DBO.T ADD CONSTRAINT CK_QTY CHECK([QTY]>(0))"}},
    {"ChangedDefault",
     [](Side& S, TTblData* T, bool M) { S.Constraint(ctDefault, "DF_Qty", T, {"Qty"}, M ? "((1))" : "((0))"); },
     {"ALTER TABLE DBO.T DROP CONSTRAINT DF_QTY", "/* Create Default... */",
      "ALTER TABLE DBO.T ADD CONSTRAINT DF_QTY DEFAULT ((1)) FOR QTY"}},
    {"EqualConstraintStays",
     [](Side& S, TTblData* T, bool) { S.Constraint(ctCheck, "CK_Qty", T, {}, "([QTY]>(0))"); },
     {}},
    {"IndexAlteredIsDroppedAndCreated",
     [](Side& S, TTblData* T, bool M) { S.Index("IX_T", T, M ? std::vector<std::string>{"Qty", "Id"} : std::vector<std::string>{"Qty"}); },
     {"/* Alter index (Drop, Create)... */", "DROP INDEX IX_T ON DBO.T", "CREATE INDEX IX_T ON DBO.T(QTY, ID)"}},
    {"IndexFilterDifferingInCaseOnly",
     [](Side& S, TTblData* T, bool M) { S.Index("IX_T", T, {"Qty"}, M ? "([Qty]>(0))" : "([QTY]>(0))"); },
     {}},
    {"TargetOnlyIndexDropped",
     [](Side& S, TTblData* T, bool M) {
         if (!M)
             S.Index("IX_Old", T, {"Qty"});
     },
     {"/* Drop Index... */", "DROP INDEX IX_OLD ON DBO.T"}},
    {"MasterOnlyIndexCreated",
     [](Side& S, TTblData* T, bool M) {
         if (M)
             S.Index("IX_New", T, {"Qty"}, "", true);
     },
     {"/* Create index... */", "CREATE UNIQUE INDEX IX_NEW ON DBO.T(QTY)"}},
};

INSTANTIATE_TEST_SUITE_P(Keys, KeyDifference, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(CompareKeys, DefaultConstraintsComeBackWithoutProcedureComparison)
{
    Side m, t;
    TTblData* mt = m.Table("T", {{"Qty", tc::Integer, 0, false}});
    TTblData* tt = t.Table("T", {{"Qty", tc::Integer, 0, false}});
    m.Constraint(ctDefault, "DF_Qty", mt, {"Qty"}, "((1))");
    t.Constraint(ctDefault, "DF_Qty", tt, {"Qty"}, "((0))");
    CompareRun r(m, t);
    r.Q.CompareObjects = CmpSet(coTable) | CmpSet(coCheck);
    const auto lines = Statements(r.Lines());
    EXPECT_GE(IndexOf(lines, "ALTER TABLE DBO.T ADD CONSTRAINT DF_QTY DEFAULT ((1)) FOR QTY"), 0);
}

// ---------------------------------------------------------------------------
// Table rebuild

struct RebuildFixture : ::testing::Test {
    Side m, t;
    TTblData* mt = nullptr;
    TTblData* tt = nullptr;

    void Build(bool Identity, const std::string& Name = "T")
    {
        auto cols = [&](bool Master) {
            std::vector<ColSpec> c;
            ColSpec id = Identity ? IdentityCol("Id") : ColSpec("Id", tc::Integer, 0, false);
            if (Master)
                c = {id, {"A", tc::Integer}, {"B", tc::VarChar, 10}, {"Ver", tc::Timestamp}};
            else
                c = {id, {"B", tc::VarChar, 10}, {"A", tc::Integer}, {"Ver", tc::Timestamp}};
            return c;
        };
        mt = m.Table(Name, cols(true));
        tt = t.Table(Name, cols(false));
    }
};

TEST_F(RebuildFixture, ReorderedTableIsRebuiltWithoutLosingRows)
{
    Build(true);
    CompareRun r(m, t);
    r.Q.MSSQLCompareOptions->UpdateColumnPosition = true;
    const auto lines = Statements(r.Lines());
    const std::vector<std::string> expected = {
        "CREATE TABLE DBO.QVR$T(ID INTEGER IDENTITY (1, 1) NOT NULL,",
        "A INTEGER NULL,",
        "B VARCHAR(10) NULL,",
        "VER TIMESTAMP NULL)",
        "SET IDENTITY_INSERT DBO.QVR$T ON",
        "insert into DBO.QVR$T(ID, A, B)",
        "select ID, A, B from DBO.T",
        "SET IDENTITY_INSERT DBO.QVR$T OFF",
        "IF (SELECT COUNT_BIG(*) FROM DBO.QVR$T) = (SELECT COUNT_BIG(*) FROM DBO.T)",
        "DROP TABLE DBO.T",
        "CREATE TABLE DBO.T(ID INTEGER IDENTITY (1, 1) NOT NULL,",
        "A INTEGER NULL,",
        "B VARCHAR(10) NULL,",
        "VER TIMESTAMP NULL)",
        "SET IDENTITY_INSERT DBO.T ON",
        "IF NOT EXISTS (SELECT * FROM DBO.T)",
        "insert into DBO.T(ID, A, B)",
        "select ID, A, B from DBO.QVR$T",
        "SET IDENTITY_INSERT DBO.T OFF",
        "IF (SELECT COUNT_BIG(*) FROM DBO.T) = (SELECT COUNT_BIG(*) FROM DBO.QVR$T)",
        "DROP TABLE DBO.QVR$T",
    };
    EXPECT_THAT(lines, ElementsAreArray(expected));
    EXPECT_THAT(r.Log, ::testing::Contains("ReCreate table (upd. column position): DBO.T"));

    // One group; the creations and row copies guard the rest of it.
    int group = 0;
    for (int i = 0; i < r.Exec.StatementCount(); ++i) {
        TStatement* st = r.Exec.GetStatement(i);
        if (st->Kind == stkComment)
            continue;
        if (group == 0)
            group = st->Group;
        EXPECT_EQ(st->Group, group) << st->Text();
        const bool guard = st->Kind == stkInsert || (st->Operation == sopCreate && st->ObjType == dboTable);
        EXPECT_EQ(st->GroupGuard, guard) << st->Text();
    }
    EXPECT_GT(group, 0);
    EXPECT_EQ(mt->Name, "T");
}

TEST(CompareRebuild, TableThatCannotBeReplacedIsLeftAsItIs)
{
    // Without a schema the old table's name is the master table's key, and
    // the drop of the old table is refused: nothing of the rebuild remains.
    Side m, t;
    m.Table("T", {{"A"}, {"B"}}, "");
    t.Table("T", {{"B"}, {"A"}}, "");
    CompareRun r(m, t);
    r.Q.MSSQLCompareOptions->UpdateColumnPosition = true;
    EXPECT_EQ(r.Run(), "");
    EXPECT_THAT(r.Log, ::testing::Contains("Table T could not be replaced; not rebuilt."));
}

// SQL Server takes names of up to 128 characters: the copy of a table whose
// name is near that limit gets a shortened name of its own.
struct LongNameRebuild : RebuildFixture {
    // The name of the copy the rebuild creates, in characters.
    std::size_t CopyNameChars(const std::string& Name)
    {
        Build(false, Name);
        CompareRun r(m, t);
        r.Q.MSSQLCompareOptions->UpdateColumnPosition = true;
        for (const auto& l : r.Lines())
            if (l.rfind("CREATE TABLE DBO.", 0) == 0 && l.find("QVR$") != std::string::npos) {
                const std::size_t from = l.find("QVR$");
                const std::size_t to = l.find_first_of("](", from);
                std::size_t chars = 0;
                for (unsigned char ch : l.substr(from, to - from))
                    chars += (ch & 0xC0) != 0x80;
                return chars;
            }
        ADD_FAILURE() << "no copy created";
        return 0;
    }
};

TEST_F(LongNameRebuild, ShortNameKeepsItsPrefix) { EXPECT_EQ(CopyNameChars(std::string(124, 'L')), 128u); }
TEST_F(LongNameRebuild, LongNameIsCut) { EXPECT_EQ(CopyNameChars(std::string(126, 'L')), 128u); }
TEST_F(LongNameRebuild, LongNameOfTwoByteLettersIsCutByLetters)
{
    std::string name;
    for (int i = 0; i < 126; ++i)
        name += "\xc3\x84";
    EXPECT_EQ(CopyNameChars(name), 128u);
}

TEST_F(RebuildFixture, NoIdentityNoIdentityInsert)
{
    Build(false);
    CompareRun r(m, t);
    r.Q.MSSQLCompareOptions->UpdateColumnPosition = true;
    for (const auto& l : r.Lines())
        EXPECT_EQ(l.find("IDENTITY_INSERT"), std::string::npos) << l;
}

TEST_F(RebuildFixture, EverythingOnAndPointingAtTheTableIsCreatedAgain)
{
    Build(false);
    TTblData* mref = m.Table("R", {{"TId", tc::Integer}});
    TTblData* tref = t.Table("R", {{"TId", tc::Integer}});
    for (auto [s, tbl, ref] : {std::tuple{&m, mt, mref}, std::tuple{&t, tt, tref}}) {
        s->Constraint(ctPrimaryKey, "PK_T", tbl, {"Id"});
        s->Constraint(ctForeignKey, "FK_R_T", ref, {"TId"}, "", tbl, {"Id"});
        s->Index("IX_A", tbl, {"A"});
    }
    for (Side* s : {&m, &t})
        s->View("V_T", s == &m ? mt : tt, "CREATE VIEW DBO.V_T AS SELECT ID, A FROM DBO.T");
    // An index only the master has is created before the rebuild and must
    // survive it too.
    m.Index("IX_B", mt, {"B"});
    mt->SetDescription("Described");
    tt->SetDescription("Described");
    CompareRun r(m, t);
    r.Q.MSSQLCompareOptions->UpdateColumnPosition = true;
    const auto lines = Statements(r.Lines());
    const int dropT = IndexOf(lines, "DROP TABLE DBO.T");
    const int dropFk = IndexOf(lines, "ALTER TABLE DBO.R DROP CONSTRAINT FK_R_T");
    ASSERT_GE(dropT, 0);
    ASSERT_GE(dropFk, 0);
    EXPECT_LT(dropFk, dropT);
    const int dropV = IndexOf(lines, "DROP VIEW DBO.V_T");
    ASSERT_GE(dropV, 0);
    EXPECT_LT(dropV, dropT);
    for (const char* again : {"CREATE VIEW DBO.V_T AS SELECT ID, A FROM DBO.T", "CREATE INDEX IX_A ON DBO.T(A)", "CREATE INDEX IX_B ON DBO.T(B)",
                              "ALTER TABLE DBO.T ADD CONSTRAINT PK_T PRIMARY KEY NONCLUSTERED (ID)",
                              "ALTER TABLE DBO.R ADD CONSTRAINT FK_R_T FOREIGN KEY (TID) REFERENCES DBO.T (ID)"}) {
        auto it = std::find(lines.rbegin(), lines.rend(), again);
        ASSERT_NE(it, lines.rend()) << again;
        EXPECT_GT(static_cast<int>(lines.rend() - it) - 1, dropT) << again;
    }
    const int desc = static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return StartsWith(l, "exec sys.sp_addextendedproperty @name=N'MS_Description', @value=N'Described'");
    }));
    EXPECT_EQ(desc, 1);
}

}  // namespace
}  // namespace qvr::test
