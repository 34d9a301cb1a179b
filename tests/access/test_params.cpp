/*
 * Checks how named parameters are found in SQL text and how a query keeps its parameter list in
 * step with that text. The parser turns each parameter into a question mark and returns one name
 * per place, repeats included. The query builds on such names but lists each one once, ignoring
 * case, and reads the text again when it changes, unless checking is off.
 */
#include <gtest/gtest.h>

#include "access/qvrDBEngine.h"

using namespace qvr;

TEST(ParamRule, FindsNamesOutsideLiteralsOnly)
{
    struct Case {
        const char* text;
        const char* send;
        std::vector<std::string> names;
    };
    // A doubled colon is sent as a single one and starts no parameter, so 10::int becomes 10:int.
    // The time-like rows mark a boundary: 12:30 stays as it is, while 1:30 yields a parameter
    // named 30.
    const Case cases[] = {
        {"select * from t where a = :A and b = ':B' and c = 10::int",
         "select * from t where a = ? and b = ':B' and c = 10:int", {"A"}},
        {"12:30", "12:30", {}},
        {"1:30", "1?", {"30"}},
        {":A at start", ":A at start", {}},
        {"x = :A+:B,:A", "x = ?+?,?", {"A", "B", "A"}},
        {"a: b", "a: b", {}},
        {"t.c:x", "t.c:x", {}},
        {"(:P)", "(?)", {"P"}},
        {"where n = :\"my name\" and", "where n = ? and", {"my name"}},
        {"\"a:b\" `c:d` 'e:f' :G", "\"a:b\" `c:d` 'e:f' ?", {"G"}},
        {"it's :A", "it's :A", {}},  // an apostrophe opens a literal to the end
        {"x=:A\r\n and y=:B", "x=?\r\n and y=?", {"A", "B"}},
        {"x = :", "x = :", {}},
        {"x = :name.part", "x = ?", {"name.part"}},
    };
    for (const auto& c : cases) {
        TQVRParsedSQL p = QVRParseParams(c.text);
        EXPECT_EQ(p.SendText, c.send) << c.text;
        EXPECT_EQ(p.Names, c.names) << c.text;
    }
}

TEST(ParamRule, QueryListsEachNameOnceAndFollowsTextChanges)
{
    TQVRQuery q;
    q.GetSQL().Add("select * from t where a = :A");
    q.GetSQL().Add("  and b = :b or a = :a");
    ASSERT_EQ(q.GetParams().Count(), 2);
    EXPECT_EQ(q.GetParams()[0].Name, "A");
    EXPECT_EQ(q.GetParams()[1].Name, "b");
    // Addresses are compared to show that the lookup returns the list's own entry, not a copy.
    EXPECT_EQ(&q.ParamByName("B"), &q.GetParams()[1]);
    EXPECT_THROW(q.ParamByName("C"), EQVRDatabaseError);

    q.GetSQL().SetText("select :X");
    ASSERT_EQ(q.GetParams().Count(), 1);
    EXPECT_EQ(q.GetParams()[0].Name, "X");

    // With checking off the text is not read for parameters.
    q.SetParamCheck(false);
    q.GetSQL().SetText("select :Y");
    EXPECT_EQ(q.GetParams()[0].Name, "X");
    // Switching checking back on reads the text already set, so X gives way to Y without another
    // SetText.
    q.SetParamCheck(true);
    EXPECT_EQ(q.GetParams()[0].Name, "Y");
}

TEST(ParamRule, QueryWithoutConnectionFailsWithText)
{
    TQVRQuery q;
    q.GetSQL().SetText("select 1");
    EXPECT_THROW(q.Open(), EQVRDatabaseError);
    EXPECT_TRUE(q.Eof());
    EXPECT_FALSE(q.IsActive());
}
