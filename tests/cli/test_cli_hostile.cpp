// What hostile or damaged script files give on the command line.
#include <gtest/gtest.h>

#include "CliTestFixture.h"

namespace qvr::cli::test {
namespace {

class CliHostile : public CliTest {};

// One stray byte in a UTF-8 script costs only that byte: the other literals
// keep their characters, and the byte is named with its position.
TEST_F(CliHostile, StrayByteInUTF8ScriptIsMarkedWhereItStands)
{
    const std::string src = Write("a.sql", "-- caf\xc3\xa9\r\ncreate table t (a varchar(10) default 'x\xe9y',\r\n"
                                           "  b varchar(10) default '\xc3\xa9t\xc3\xa9')\r\n");
    ::testing::internal::CaptureStderr();
    const int rc = Run(RunExtract, {"extract", "--source", src, "-o", Out()});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 0) << err;
    EXPECT_NE(err.find(src + ":2:41: warning: Invalid UTF-8 byte 0xE9 read as U+FFFD"), std::string::npos) << err;
    const std::string out = Read(Out());
    EXPECT_NE(out.find("DEFAULT ('x\xef\xbf\xbdy') FOR a"), std::string::npos) << out;
    EXPECT_NE(out.find("DEFAULT ('\xc3\xa9t\xc3\xa9') FOR b"), std::string::npos) << out;

    const std::string latin = Write("b.sql", "create table t (a varchar(10) default 'x\xe9y')\r\n");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run(RunExtract, {"extract", "--source", latin, "-o", Out()}), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(latin + ":1:1: warning: Not UTF-8: read as Windows-1252"),
              std::string::npos);
    EXPECT_NE(Read(Out()).find("DEFAULT ('x\xc3\xa9y') FOR a"), std::string::npos);
}

// A "--" comment at the end of a captured default or computed column must not
// swallow what is written after it.
TEST_F(CliHostile, TrailingLineCommentsInExpressionsEndBeforeTheWrittenText)
{
    const std::string src = Write("a.sql", "create table t (a int default 1 -- one\r\n, b as (a+1) -- two\r\n)\r\n");
    EXPECT_EQ(Run(RunExtract, {"extract", "--source", src, "-o", Out()}), 0);
    const std::string out = Read(Out());
    EXPECT_NE(out.find("b AS (a+1) /* two */)"), std::string::npos) << out;
    EXPECT_NE(out.find("DEFAULT (1 /* one */) FOR a"), std::string::npos) << out;

    // Every captured expression: checks (a quote in the comment), filters,
    // defaults added later, parameter defaults.
    const std::string more = Write("b.sql", "create table t (a int, b int,\r\n"
                                            " constraint ck check (a > 0 -- it's positive\r\n and b > 0))\r\ngo\r\n"
                                            "create index ix on t (a) where a > 0 -- filtered\r\ngo\r\n"
                                            "alter table t add constraint df default 1 -- one\r\n for b\r\ngo\r\n"
                                            "create procedure p @x int = 1 -- d\r\n, @y int = 2 as select @x\r\ngo\r\n");
    ASSERT_EQ(Run(RunExtract, {"extract", "--source", more, "-o", Out()}), 0);
    const std::string text = Read(Out());
    for (const char* line : {"ALTER TABLE dbo.t ADD CONSTRAINT ck CHECK((a > 0 /* it's positive */\r\n and b > 0))\r\n",
                             "WHERE a > 0 /* filtered */\r\nGO", "ADD CONSTRAINT df DEFAULT 1 /* one */ FOR b\r\n",
                             "CREATE PROCEDURE dbo.p @x INTEGER = 1 /* d */,\r\n@y INTEGER = 2\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // What was written reads back whole.
    const std::string again = Write("c.sql", text);
    EXPECT_EQ(Run(RunCompare, {"compare", "--master", more, "--target", again, "-o", Out(), "--exit-code", "-q"}), 0);
}

// A terminal escape in a name reaches neither the terminal nor the log raw:
// the name is an input error, and the log line shows it escaped.
TEST_F(CliHostile, ControlCharactersInNamesAreEscapedInLogLines)
{
    const std::string src = Write("a.sql", "create table [a\x1b[2Jb] (x int)\r\n");
    ::testing::internal::CaptureStderr();
    const int rc = Run(RunCompare, {"compare", "--master", src, "--target", src, "-v", "-o", Out()});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 3) << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
    EXPECT_NE(err.find("Table: A\\x1B[2JB"), std::string::npos) << err;
    EXPECT_NE(err.find(src + ":1:14: error: Invalid name: identifier with a control character"), std::string::npos)
        << err;
}

}  // namespace
}  // namespace qvr::cli::test
