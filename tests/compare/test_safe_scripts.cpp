// Update scripts that run on tables with rows and lose nothing unasked:
// exact statements for each case, from two small scripts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compare/qvrCompareSources.h"
#include "exec/qvrMSSQLExec.h"

namespace qvr::test {
namespace {

namespace fs = std::filesystem;

// Feeds pairs of small T-SQL scripts to CompareSources and checks the text of the update script
// that comes back. The master script is the schema to reach, and the target script is the one the
// statements are written for. The parameterised test takes its inputs and expected text from
// kSafeCases, while the single TEST_F covers a name filter on the same fixture. Sources are passed
// as file paths, so the fixture gives each test its own temporary directory, writes the scripts
// into it before the comparison and removes it afterwards.
struct SafeCase {
    const char* Name;
    const char* Master;
    const char* Target;
    // When false, a conversion that may lose data appears in the output only inside a comment, as
    // DATETIME2 -> DATETIME does in kSafeCases.
    bool AllowLossy;
    // When true, a change that ALTER cannot express may be written as a rebuild through the table
    // QVR$T.
    bool UpdateColumnPosition;
    // Each search starts where the previous match ended, so a piece listed twice must also occur
    // twice.
    std::vector<std::string> Present;  // script pieces, in this order
    // Looked for in the whole text, comments included, wherever the Present pieces were found.
    std::vector<std::string> Absent;
};

class SafeScript : public ::testing::TestWithParam<SafeCase> {
protected:
    SafeScript() = default;
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer that ends
        // in them. The real directory name exists only after the call, which is why dir is
        // assigned last.
        std::string tmpl = (fs::temp_directory_path() / "qvr_safe_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    // Returns the full path, which is what TCompareSource::Scripts is given. A second call with
    // the same Name in one test overwrites the first file, so master and target need different
    // names.
    std::string Write(const char* Name, const char* Text)
    {
        const fs::path p = dir / Name;
        // Binary mode keeps the line ends exactly as the case spells them. The stream is a
        // temporary, so the file is flushed and closed at the end of this statement, before anyone
        // reads the path.
        std::ofstream(p, std::ios::binary) << Text;
        return p.string();
    }
    fs::path dir;
};

TEST_P(SafeScript, WritesTheseStatements)
{
    const SafeCase& c = GetParam();
    TCompareSourcesOptions o;
    o.AllowLossyConversions = c.AllowLossy;
    o.UpdateColumnPosition = c.UpdateColumnPosition;
    TCompareResult r = CompareSources(TCompareSource::Scripts({Write("m.sql", c.Master)}),
                                      TCompareSource::Scripts({Write("t.sql", c.Target)}), o);
    // Both checks stop the test early, because an empty or partial script would satisfy every
    // Absent entry. ServerNamedKeysOfTwoCopiesAreEqual has no Present pieces at all and would then
    // pass without having compared anything.
    ASSERT_FALSE(r.ReadFailed());
    ASSERT_FALSE(r.Incomplete);
    const std::string s = r.ScriptText();
    std::size_t at = 0;
    for (const auto& p : c.Present) {
        const std::size_t f = s.find(p, at);
        EXPECT_NE(f, std::string::npos) << "missing or out of order: " << p << "\n" << s;
        // After a miss the position stays at the last match, so one missing piece does not make
        // the following ones fail too.
        if (f != std::string::npos)
            at = f + p.size();
    }
    for (const auto& a : c.Absent)
        EXPECT_EQ(s.find(a), std::string::npos) << "unexpected: " << a << "\n" << s;
}

// Master of three column-order cases and target of DroppedColumnIsNoRebuild. A change to its
// columns or their order shifts what all four expect.
const char* kTableT = "CREATE TABLE dbo.T (ID INT NOT NULL PRIMARY KEY, A INT NULL, B INT NULL)\nGO\n";

// Both identity scripts start with this collection, so it is equal on the two sides and only the
// typing of column X differs.
const char* kXmlSc = "CREATE XML SCHEMA COLLECTION dbo.SC AS N'<xsd:schema "
                     "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"/>'\nGO\n";
// kSafeCases stores c_str() pointers into this string and kIdTarget. Both must therefore be
// defined above the array, since objects in one source file are initialised in order, and must
// live as long as the tests run.
const std::string kIdMaster = std::string(kXmlSc) +
                              "CREATE TABLE dbo.T (ID INT IDENTITY(100,5) NOT NULL, A INT NULL, C AS (A * 2) PERSISTED,"
                              " X XML(dbo.SC) NULL)\nGO\n"
                              "CREATE TABLE dbo.R (R INT IDENTITY(1,1) NOT FOR REPLICATION NOT NULL, V INT NULL)\nGO\n";
// Differs from kIdMaster in four places: the identity of T.ID, PERSISTED on C, the schema
// collection of X, and NOT FOR REPLICATION on R.
const std::string kIdTarget = std::string(kXmlSc) +
                              "CREATE TABLE dbo.T (ID INT IDENTITY(1,1) NOT NULL, A INT NULL, C AS (A * 2),"
                              " X XML NULL)\nGO\n"
                              "CREATE TABLE dbo.R (R INT IDENTITY(1,1) NOT NULL, V INT NULL)\nGO\n";

// Pieces are spelled as the script writer prints them: upper-case names, INTEGER for INT, CRLF
// line ends. The first two cases share their scripts and differ only in UpdateColumnPosition: off,
// the identity change is a comment; on, rows are copied through QVR$T, with computed column C left
// out of the insert. For column order, a target of (ID, A) gets B with a plain ADD, as B comes
// last in the master, while a target of (ID, B) needs a rebuild because A belongs between the two.
const SafeCase kSafeCases[] = {
    {"ColumnPropertiesWithoutARebuild", kIdMaster.c_str(), kIdTarget.c_str(), false, false,
     {"ALTER TABLE DBO.R ALTER COLUMN R ADD NOT FOR REPLICATION\r\nGO\r\n",
      "/* Identity change of T.ID (identity (1, 1) -> (100, 5)) needs a table rebuild, which copies every row; "
      "not written without the column-position rebuild option */",
      "ALTER TABLE DBO.T ALTER COLUMN C ADD PERSISTED\r\nGO\r\n",
      "ALTER TABLE DBO.T ALTER COLUMN X XML (DBO.SC) NULL\r\nGO\r\n"},
     {"DROP COLUMN", "QVR$T"}},
    {"IdentityChangeRebuildsWithTheOption", kIdMaster.c_str(), kIdTarget.c_str(), false, true,
     {"CREATE TABLE DBO.QVR$T(ID INTEGER IDENTITY (100, 5) NOT NULL,", "SET IDENTITY_INSERT DBO.QVR$T ON\r\nGO",
      "insert into DBO.QVR$T(ID, A, X)\r\nselect ID, A, X from DBO.T\r\nGO"},
     {"Identity change of"}},
    {"LosslessConversionsAreWritten",
     "CREATE TABLE dbo.T (A DATETIME2 NULL, B BIGINT NULL, C VARCHAR(MAX) NULL, D DECIMAL(12,2) NULL,"
     " E DATETIMEOFFSET NULL, F NVARCHAR(MAX) NULL, G VARBINARY(MAX) NULL)\nGO\n",
     "CREATE TABLE dbo.T (A DATETIME NULL, B INT NULL, C TEXT NULL, D DECIMAL(10,2) NULL,"
     " E SMALLDATETIME NULL, F NTEXT NULL, G IMAGE NULL)\nGO\n",
     false, false,
     {"ALTER TABLE DBO.T ALTER COLUMN A DATETIME2 NULL\r\nGO\r\n",
      "ALTER TABLE DBO.T ALTER COLUMN B BIGINT NULL\r\nGO\r\n",
      "ALTER TABLE DBO.T ALTER COLUMN C VARCHAR(MAX) NULL\r\nGO\r\n",
      "ALTER TABLE DBO.T ALTER COLUMN D DECIMAL(12,2) NULL\r\nGO\r\n",
      "ALTER TABLE DBO.T ALTER COLUMN E DATETIMEOFFSET NULL\r\nGO\r\n",
      "ALTER TABLE DBO.T ALTER COLUMN F NVARCHAR(MAX) NULL\r\nGO\r\n",
      "ALTER TABLE DBO.T ALTER COLUMN G VARBINARY(MAX) NULL\r\nGO\r\n"},
     {"not allowed"}},
    {"LossyConversionStaysACommentUnlessAllowed",
     "CREATE TABLE dbo.T (E DATETIME NULL)\nGO\n", "CREATE TABLE dbo.T (E DATETIME2 NULL)\nGO\n", false, false,
     {"/* Datatype conversion is not allowed: DATETIME2 -> DATETIME\r\n"
      "ALTER TABLE DBO.T ALTER COLUMN E DATETIME NULL */"},
     {"ALTER TABLE DBO.T ALTER COLUMN E DATETIME NULL\r\nGO"}},
    {"LossyConversionWrittenWhenAllowed",
     "CREATE TABLE dbo.T (E DATETIME NULL)\nGO\n", "CREATE TABLE dbo.T (E DATETIME2 NULL)\nGO\n", true, false,
     {"ALTER TABLE DBO.T ALTER COLUMN E DATETIME NULL\r\nGO\r\n"}, {"not allowed"}},
    {"FunctionKindChangeIsDropAndCreate",
     "CREATE FUNCTION dbo.F() RETURNS TABLE AS RETURN (SELECT 1 AS A)\nGO\n",
     "CREATE FUNCTION dbo.F() RETURNS @t TABLE (A INT) AS BEGIN INSERT @t VALUES (1) RETURN END\nGO\n", false, false,
     {"DROP FUNCTION DBO.F\r\nGO\r\n", "CREATE FUNCTION DBO.F ()\r\n RETURNS TABLE\r\n AS RETURN (SELECT 1 AS A)\r\nGO"},
     {"ALTER FUNCTION"}},
    {"ScalarToTableFunctionIsDropAndCreate",
     "CREATE FUNCTION dbo.G() RETURNS @t TABLE (A INT) AS BEGIN INSERT @t VALUES (1) RETURN END\nGO\n",
     "CREATE FUNCTION dbo.G() RETURNS INT AS BEGIN RETURN 1 END\nGO\n", false, false,
     {"DROP FUNCTION DBO.G\r\nGO\r\n", "CREATE FUNCTION DBO.G"}, {"ALTER FUNCTION"}},
    {"ServerNamedKeysOfTwoCopiesAreEqual",
     "CREATE TABLE dbo.T (ID INT NOT NULL, CONSTRAINT PK__T__3214EC27A1B2C3D4 PRIMARY KEY (ID))\nGO\n",
     "CREATE TABLE dbo.T (ID INT NOT NULL, CONSTRAINT PK__T__3214EC2700FF00FF PRIMARY KEY (ID))\nGO\n", false,
     false, {}, {"PRIMARY KEY", "DROP CONSTRAINT"}},
    {"ColumnAddedAtTheEndIsNoRebuild",
     kTableT, "CREATE TABLE dbo.T (ID INT NOT NULL PRIMARY KEY, A INT NULL)\nGO\n", false, true,
     {"ALTER TABLE DBO.T ADD B INTEGER NULL\r\nGO\r\n"}, {"QVR$T", "DROP TABLE"}},
    {"DroppedColumnIsNoRebuild",
     "CREATE TABLE dbo.T (ID INT NOT NULL PRIMARY KEY, B INT NULL)\nGO\n", kTableT, false, true,
     {"ALTER TABLE DBO.T DROP COLUMN A\r\nGO\r\n"}, {"QVR$T", "DROP TABLE"}},
    {"ColumnNewBeforeExistingOnesRebuilds",
     kTableT, "CREATE TABLE dbo.T (ID INT NOT NULL PRIMARY KEY, B INT NULL)\nGO\n", false, true,
     {"CREATE TABLE DBO.QVR$T(", "insert into DBO.QVR$T(ID, A, B)"}, {}},
    {"KeptColumnsReorderedRebuilds",
     kTableT, "CREATE TABLE dbo.T (ID INT NOT NULL PRIMARY KEY, B INT NULL, A INT NULL)\nGO\n", false, true,
     {"CREATE TABLE DBO.QVR$T("}, {}},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SafeScript, ::testing::ValuesIn(kSafeCases),
                         [](const ::testing::TestParamInfo<SafeCase>& I) { return std::string(I.param.Name); });

// A view dropped and created again under a name filter that names only
// the view: the trigger on it goes with the DROP VIEW and must come back.
TEST_F(SafeScript, TriggerOnAFilteredViewComesBack)
{
    // The trigger is the same on both sides and is no difference in itself; only the recreated
    // view brings it into the output. This test is not parameterised, so GetParam must not be
    // called here.
    const char* trigger =
        "CREATE TRIGGER dbo.TRG_X ON dbo.V INSTEAD OF INSERT AS BEGIN INSERT dbo.T (ID) SELECT ID FROM inserted END\nGO\n";
    // The master view selects ID and A, the target view only ID, which forces the view to be
    // replaced.
    const std::string master = std::string("CREATE TABLE dbo.T (ID INT NOT NULL, A INT NULL)\nGO\n"
                                           "CREATE VIEW dbo.V AS SELECT ID, A FROM dbo.T\nGO\n") + trigger;
    const std::string target = std::string("CREATE TABLE dbo.T (ID INT NOT NULL, A INT NULL)\nGO\n"
                                           "CREATE VIEW dbo.V AS SELECT ID FROM dbo.T\nGO\n") + trigger;
    TCompareSourcesOptions o;
    // Neither the trigger nor the table is named, so the trigger has to come in through its view.
    o.Schema.Include = {"V"};
    TCompareResult r = CompareSources(TCompareSource::Scripts({Write("m.sql", master.c_str())}),
                                      TCompareSource::Scripts({Write("t.sql", target.c_str())}), o);
    ASSERT_FALSE(r.ReadFailed());
    const std::string s = r.ScriptText();
    const std::size_t drop = s.find("DROP VIEW DBO.V");
    const std::size_t create = s.find("CREATE VIEW DBO.V");
    const std::size_t trg = s.rfind("CREATE TRIGGER DBO.TRG_X ON DBO.V");
    ASSERT_NE(drop, std::string::npos) << s;
    ASSERT_NE(create, std::string::npos) << s;
    ASSERT_NE(trg, std::string::npos) << s;
    // A trigger can only be created on a view that already exists.
    EXPECT_LT(create, trg);
    // Searching from trg ties the body to that trigger. The body keeps its source spelling, dbo.T,
    // even though the header is printed in upper case.
    EXPECT_NE(s.find("BEGIN INSERT dbo.T (ID) SELECT ID FROM inserted END", trg), std::string::npos) << s;
    // The filter still keeps other objects out.
    EXPECT_EQ(s.find("TABLE DBO.T"), std::string::npos) << s;
}

}  // namespace
}  // namespace qvr::test
