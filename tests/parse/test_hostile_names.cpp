// Names a script can carry that must not reach the model: each is an input
// error at the position of the name, and the script is reported as not read.
#include <gtest/gtest.h>

#include "ParseTestUtil.h"

namespace qvr::test {
namespace {

// Feeds scripts with bad identifiers to the parser and compares its whole error text with the
// expected one, so a missing, extra or misplaced error fails the test. Each row of the table runs
// as a test of its own, with a fresh model and parser. The check is on the error text, not on what
// reached the model.
struct HostileCase {
    const char* name;
    std::string script;
    const char* errors;  // "line:column message" lines
};

class HostileNames : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileNames, AreInputErrorsWithPosition)
{
    TObjs objs;
    TMSSQLParser p;
    ParseText(p, objs, GetParam().script);
    EXPECT_EQ(ErrorsText(p), GetParam().errors);
}

// Columns count from 1 and point at the opening bracket or quote, if the name has one: "create
// table " fills columns 1 to 13, so the name starts at 14. The delimiters do not count towards the
// length: 128 letters in brackets pass and 129 fail. The rows with an empty error text hold the
// limit from below.
const HostileCase kHostile[] = {
    {"EmptyBracketed", "create table [] (a int)\r\n", "1:14 Invalid name: empty identifier\n"},
    {"EmptyColumn", "create table t ([] int)\r\n", "1:17 Invalid name: empty identifier\n"},
    {"NewlineAndGo", "create table [a\r\nGO\r\nb] (x int)\r\n",
     "1:14 Invalid name: identifier with a control character\n"},
    {"TerminalEscape", "create table t ([a\x1b[2Jb] int)\r\n",
     "1:17 Invalid name: identifier with a control character\n"},
    {"TooLong", "create table " + std::string(129, 'x') + " (a int)\r\n",
     "1:14 Invalid name: identifier longer than 128 characters\n"},
    {"TooLongQuoted", "create table t (\"" + std::string(130, 'y') + "\" int)\r\n",
     "1:17 Invalid name: identifier longer than 128 characters\n"},
    {"PlaceholderWithBreak", "create table <a\r\nb> (x int)\r\n",
     "1:14 Invalid name: identifier with a control character\n"},
    {"Collation", "create table t (b varchar(10) collate [Latin1; drop table x])\r\n",
     "1:39 Invalid collation name: letters, digits and underscores only\n"},
    {"Longest", "create table " + std::string(128, 'x') + " (a int collate Latin1_General_CI_AS)\r\n", ""},
    {"TooLongBracketed", "create table [" + std::string(129, 'z') + "] (a int)\r\n",
     "1:14 Invalid name: identifier longer than 128 characters\n"},
    {"LongestBracketed", "create table t ([" + std::string(128, 'z') + "] int)\r\n", ""},
};

INSTANTIATE_TEST_SUITE_P(Parse, HostileNames, ::testing::ValuesIn(kHostile),
                         [](const auto& Info) { return std::string(Info.param.name); });

}  // namespace
}  // namespace qvr::test
