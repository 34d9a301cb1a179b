// What the creation script of a structure read from a script keeps and in
// which order it creates things: each case reads a small script, writes the
// creation script, and checks texts it must hold and what must come first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RoundTrip.h"
#include "framework/qvrText.h"
#include "support/TempDir.h"

using namespace qvr;

namespace {

struct Case {
    const char* Name;
    const char* Script;
    std::vector<std::string> Holds;
    std::vector<std::pair<std::string, std::string>> Before;  // first, then second
};

const Case kCases[] = {
    {"ColumnAttributes",
     "CREATE TABLE dbo.T (Id int NOT NULL, S varchar(10) SPARSE NULL, F varbinary(max) FILESTREAM NULL,\n"
     "  G uniqueidentifier ROWGUIDCOL NOT NULL, C AS (Id * 2) PERSISTED NOT NULL, P AS (Id + 1) PERSISTED)\n",
     {"S VARCHAR(10) SPARSE NULL", "F VARBINARY(MAX) FILESTREAM NULL", "C AS (Id * 2) PERSISTED NOT NULL,",
      "P AS (Id + 1) PERSISTED)"},
     {}},
    {"FunctionsBeforeTheTablesThatCallThem",
     "CREATE TABLE dbo.T (Id int NOT NULL DEFAULT (dbo.Zero()), D AS dbo.Twice(Id), CHECK (dbo.Twice(Id) >= 0))\nGO\n"
     "CREATE FUNCTION dbo.Twice (@i int) RETURNS int AS BEGIN RETURN dbo.Zero() + 2 * @i END\nGO\n"
     "CREATE FUNCTION dbo.Zero () RETURNS int AS BEGIN RETURN 0 END\nGO\n"
     "CREATE PROCEDURE dbo.P AS SELECT Id FROM dbo.T\n",
     {},
     {{"CREATE FUNCTION DBO.ZERO", "CREATE FUNCTION DBO.TWICE"},
      {"CREATE FUNCTION DBO.TWICE", "CREATE TABLE DBO.T"},
      {"CREATE TABLE DBO.T", "CREATE PROCEDURE DBO.P"}}},
    {"KeysBeforeTheIndexesThatNeedThem",
     "CREATE TABLE dbo.X (Id int NOT NULL, Doc xml NULL, CONSTRAINT PK_X PRIMARY KEY CLUSTERED (Id))\nGO\n"
     "CREATE XML INDEX SX ON dbo.X (Doc) USING XML INDEX PX FOR PATH\nGO\n"
     "CREATE PRIMARY XML INDEX PX ON dbo.X (Doc)\nGO\n"
     "CREATE INDEX IX ON dbo.X (Id)\n",
     {},
     {{"CREATE INDEX IX", "ADD CONSTRAINT PK_X"},
      {"ADD CONSTRAINT PK_X", "CREATE PRIMARY XML INDEX PX"},
      {"CREATE PRIMARY XML INDEX PX", "CREATE XML INDEX SX"}}},
    {"IndexedViewAfterItsView",
     "CREATE TABLE dbo.T (Id int NOT NULL)\nGO\n"
     "CREATE VIEW dbo.V WITH SCHEMABINDING AS SELECT Id FROM dbo.T\nGO\n"
     "CREATE INDEX IX_V2 ON dbo.V (Id)\nGO\n"
     "CREATE UNIQUE CLUSTERED INDEX IX_V ON dbo.V (Id)\n",
     {},
     {{"CREATE VIEW DBO.V", "CREATE UNIQUE CLUSTERED INDEX IX_V"},
      {"CREATE UNIQUE CLUSTERED INDEX IX_V", "CREATE INDEX IX_V2"}}},
    {"FunctionOptionsAndReturnTable",
     "CREATE FUNCTION dbo.F (@a int) RETURNS @t TABLE (Id int NOT NULL PRIMARY KEY, Q int NOT NULL DEFAULT (0))\n"
     "WITH SCHEMABINDING AS BEGIN INSERT @t (Id) VALUES (@a) RETURN END\n",
     {"TABLE (Id int NOT NULL PRIMARY KEY, Q int NOT NULL DEFAULT (0))\r\n WITH SCHEMABINDING\r\n"},
     {}},
};

class WrittenScript : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(WrittenScript, KeepsAndOrders)
{
    const Case& c = GetParam();
    const test::TempDir tmp("written");
    std::string err;
    ASSERT_TRUE(WriteTextFile(tmp.File("in.sql"), c.Script, err)) << err;
    TDBStructure s;
    std::vector<std::string> errors;
    ASSERT_TRUE(test::LoadScript(tmp.File("in.sql"), s, &errors)) << (errors.empty() ? "" : errors.front());
    TStringList lines;
    s.GetObjs()->GetScript(lines);
    const std::string out = JoinLines(lines);
    for (const auto& h : c.Holds)
        EXPECT_NE(out.find(h), std::string::npos) << h << "\n" << out;
    for (const auto& [first, second] : c.Before) {
        const auto a = out.find(first), b = out.find(second);
        ASSERT_NE(a, std::string::npos) << first << "\n" << out;
        ASSERT_NE(b, std::string::npos) << second << "\n" << out;
        EXPECT_LT(a, b) << first << " must come before " << second << "\n" << out;
    }
    // and it reads back to the same structure
    ASSERT_TRUE(WriteTextFile(tmp.File("out.sql"), out + "\r\n", err)) << err;
    TDBStructure again;
    ASSERT_TRUE(test::LoadScript(tmp.File("out.sql"), again, &errors)) << (errors.empty() ? "" : errors.front());
    const auto diff = test::Differences(s, again);
    EXPECT_TRUE(diff.empty()) << diff.front();
}

INSTANTIATE_TEST_SUITE_P(Cases, WrittenScript, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.Name); });
