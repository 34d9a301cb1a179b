#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>

#include "framework/qvrClasses.h"
#include "framework/qvrText.h"

using namespace qvr;

TEST(TextCase, UpperCaseKeepsMultiByteCharactersWhole)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"Orders", "ORDERS"},
        {"straße", "STRAßE"},            // no single-character upper form: kept
        {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89"},  // été
        {"\xd0\xb6\xd1\x83\xd1\x80", "\xd0\x96\xd0\xa3\xd0\xa0"},  // жур
        {"a\xff" "b", "A\xff" "B"},      // invalid byte kept
        {"\xe2\x82", "\xe2\x82"},        // truncated sequence kept
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpperCase(c.in), c.out) << c.in;
}

TEST(TextCase, AsciiCaseMappingInPlaceAgreesWithTheByteRuleAtEveryLength)
{
    // every length across the eight-byte steps, every ASCII byte in every position
    for (std::size_t len = 0; len <= 19; ++len)
        for (int first = 0; first < 128; first += 7) {
            std::string text;
            for (std::size_t i = 0; i < len; ++i) text += static_cast<char>((first + 13 * i) % 128);
            for (bool upper : {true, false}) {
                std::string want = text;
                for (char& c : want)
                    if (upper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z')) c = static_cast<char>(c ^ 0x20);
                std::string got = text;
                EXPECT_TRUE(MapAsciiCaseInPlace(got.data(), got.size(), upper));
                EXPECT_EQ(got, want) << len << " " << first;
                EXPECT_EQ(upper ? UpperCase(text) : LowerCase(text), want);
            }
        }
    // a byte of 0x80 or above anywhere: refused, the text untouched
    for (std::size_t at = 0; at < 17; ++at) {
        std::string text(17, 'a');
        text[at] = '\xc3';
        std::string got = text;
        EXPECT_FALSE(MapAsciiCaseInPlace(got.data(), got.size(), true)) << at;
        EXPECT_EQ(got, text);
    }
}

TEST(TextCase, SameTextComparesUpperCasedForms)
{
    EXPECT_TRUE(SameText("dbo.Orders", "DBO.ORDERS"));
    EXPECT_TRUE(SameText("\xc3\xa9", "\xc3\x89"));
    EXPECT_FALSE(SameText("abc", "abd"));
}

TEST(TextCase, CompareTextOrdersAsTheUpperCasedForms)
{
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    const char* pairs[][2] = {
        {"orders", "ORDERS"}, {"Order", "Orders"}, {"b", "A"}, {"", "a"}, {"", ""},
        {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89"},   // été, ÉTÉ
        {"\xc5\xbf" "a", "SA"},                      // long s upper-cases to one byte
        {"\xc4\xb1x", "ix"},                         // dotless i
        {"a\xff", "A\xff"}, {"a\xff", "a\xc3\xa9"}, {"\xe2\x82", "\xe2\x82\xac"},
        {"z", "\xc3\xa9"}, {"ab\xc3\xa9", "AB"},
        // longer than a machine word: the letters' neighbours @ [ ` { fold to nothing
        {"dbo.Table00001_Code", "DBO.TABLE00001_CODE"}, {"dbo.Table00001_Code", "DBO.TABLE00001_CODF"},
        {"abcdefgh@", "ABCDEFGH`"}, {"abcdefgh[", "ABCDEFGH{"}, {"abcdefg`", "ABCDEFG@"},
        {"abcdefghZ", "abcdefgh{"}, {"schema.\xc3\xa9table", "SCHEMA.\xc3\x89TABLE"},
        {"abcdefgX\xc3\xa9", "ABCDEFGY\xc3\x89"}, {"abcdefgX\xc5\xbf", "ABCDEFGXS"},
    };
    for (const auto& p : pairs) {
        const int want = sign(UpperCase(p[0]).compare(UpperCase(p[1])));
        EXPECT_EQ(sign(CompareText(p[0], p[1])), want) << p[0] << " / " << p[1];
        EXPECT_EQ(sign(CompareText(p[1], p[0])), -want) << p[1] << " / " << p[0];
        EXPECT_EQ(SameText(p[0], p[1]), want == 0) << p[0] << " / " << p[1];
        if (want == 0) {
            EXPECT_EQ(FoldedTextHash(p[0]), FoldedTextHash(p[1])) << p[0] << " / " << p[1];
        }
    }
    EXPECT_NE(FoldedTextHash("dbo.Table00001"), FoldedTextHash("dbo.Table00002"));
    EXPECT_NE(FoldedTextHash("a"), FoldedTextHash(std::string_view("a\0", 2)));  // the length counts
}

TEST(TextLines, SplitAndNormalize)
{
    EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (TStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitLines("a\r\n"), (TStringList{"a"}));
    EXPECT_EQ(SplitLines("a\r\n\r\n"), (TStringList{"a", ""}));
    EXPECT_TRUE(SplitLines("").empty());
    EXPECT_EQ(NormalizeLineBreaks("a\nb\rc\r\nd"), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(NormalizeLineBreaks("\r\r\n\n\r"), "\r\n\r\n\r\n\r\n");
    EXPECT_EQ(NormalizeLineBreaks("x"), "x");
    EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
}

TEST(TextComment, CommentMarkersAreBrokenApart)
{
    EXPECT_EQ(CommentSafe("a*/b/*c"), "a* /b/ *c");
    EXPECT_EQ(CommentSafe("plain"), "plain");
}

TEST(TextDecode, ByteOrderMarksAndFallback)
{
    using E = TDecodeResult;
    struct Case { std::string bytes; std::string text; E::Encoding enc; bool error; };
    const Case cases[] = {
        {"\xEF\xBB\xBFGO", "GO", E::UTF8BOM, false},
        {std::string("\xFF\xFEG\0O\0", 6), "GO", E::UTF16LE, false},
        {std::string("\xFE\xFF\0G\0O", 6), "GO", E::UTF16BE, false},
        {std::string("\xFF\xFE\xE9\0", 4), "\xc3\xa9", E::UTF16LE, false},
        {std::string("\xFF\xFE=\xD8\0\xDE", 6), "\xf0\x9f\x98\x80", E::UTF16LE, false},  // surrogate pair
        {std::string("\xFF\xFE" "A\0B", 5), "A\xef\xbf\xbd", E::UTF16LE, true},       // odd last byte
        {std::string("\xFF\xFE\0\xDC" "A\0", 6), "\xef\xbf\xbd" "A", E::UTF16LE, true}, // lone low surrogate
        {"caf\xc3\xa9", "caf\xc3\xa9", E::UTF8, false},
        {"caf\xe9 \x80", "caf\xc3\xa9 \xe2\x82\xac", E::CP1252, false},
    };
    for (const auto& c : cases) {
        TDecodeResult r = DecodeText(c.bytes);
        EXPECT_EQ(r.Text, c.text);
        EXPECT_EQ(r.Source, c.enc);
        EXPECT_EQ(!r.Error.empty(), c.error) << r.Error;
    }
}

// UTF-8 to UTF-16 LE: one unit per character of the basic plane, a
// surrogate pair above it, U+FFFD per byte that starts no valid sequence;
// ASCII runs across the eight-byte steps with other characters anywhere in
// them; valid text decodes back to itself.
TEST(TextEncode, UTF16LEOfUTF8)
{
    auto u = [](std::initializer_list<unsigned> Units) {
        std::string out;
        for (unsigned v : Units) {
            out.push_back(static_cast<char>(v & 0xFF));
            out.push_back(static_cast<char>(v >> 8));
        }
        return out;
    };
    struct Case { std::string utf8; std::string utf16; };
    const Case cases[] = {
        {"", ""},
        {"GO", u({'G', 'O'})},
        {"A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u({'A', 0xE9, 0x20AC, 0xD83D, 0xDE00})},
        {"\xF4\x8F\xBF\xBF", u({0xDBFF, 0xDFFF})},                  // the last code point
        {"a\xFF" "b\x80", u({'a', 0xFFFD, 'b', 0xFFFD})},           // stray bytes
        {"\xE2\x82", u({0xFFFD, 0xFFFD})},                          // cut short at the end
        {"\xE2\x82" "x", u({0xFFFD, 0xFFFD, 'x'})},                 // cut short by the next character
        {"\xC0\x80\xED\xA0\x80", u({0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD})},  // overlong, surrogate
        {"\xF4\x90\x80\x80", u({0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD})},  // above U+10FFFF
        {"12345678\xC3\xA9" "abcdefgh",
         u({'1', '2', '3', '4', '5', '6', '7', '8', 0xE9, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeUTF16LE(c.utf8), c.utf16) << c.utf8;
        std::string appended = "x";
        AppendUTF16LE(appended, c.utf8);
        EXPECT_EQ(appended, "x" + c.utf16) << c.utf8;
    }
    const std::string pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\r\n", "12345678"};
    for (std::size_t len = 0; len < 40; ++len)
        for (std::size_t at = 0; at < std::size(pieces); ++at) {
            std::string text;
            for (std::size_t k = 0; k < len; ++k)
                text += k % 5 == 4 ? pieces[(at + k) % std::size(pieces)] : "x";
            const TDecodeResult back = DecodeText("\xFF\xFE" + EncodeUTF16LE(text));
            EXPECT_EQ(back.Text, text);
            EXPECT_EQ(back.Error, "");
        }
}

// A stray byte in a UTF-8 file costs only that byte (U+FFFD, a warning at its
// line and column); only text that is not UTF-8 as a whole is Windows-1252.
TEST(TextDecode, StrayBytesInUTF8StayUTF8WithAWarningEach)
{
    using E = TDecodeResult;
    struct Case {
        std::string bytes;
        std::string text;
        E::Encoding enc;
        std::string warnings;  // "line:column text" lines
    };
    const std::string fffd = "\xef\xbf\xbd";
    const Case cases[] = {
        {"\xEF\xBB\xBFselect 'x\xe9'", "select 'x" + fffd + "'", E::UTF8BOM,
         "1:10 Invalid UTF-8 byte 0xE9 read as U+FFFD\n"},
        {"-- caf\xc3\xa9\r\nselect '\xc3\xa9t\xe9'\r\n", "-- caf\xc3\xa9\r\nselect '\xc3\xa9t" + fffd + "'\r\n",
         E::UTF8, "2:11 Invalid UTF-8 byte 0xE9 read as U+FFFD\n"},
        {"\xc3\xa9\rx\x80", "\xc3\xa9\rx" + fffd, E::UTF8, "2:2 Invalid UTF-8 byte 0x80 read as U+FFFD\n"},
        // no UTF-8 character at all, or more stray bytes than characters
        {"caf\xe9", "caf\xc3\xa9", E::CP1252, "0:0 Not UTF-8: read as Windows-1252\n"},
        {"\xc3\xa9 \xe9\xe8", "\xc3\x83\xc2\xa9 \xc3\xa9\xc3\xa8", E::CP1252, "0:0 Not UTF-8: read as Windows-1252\n"},
        {"caf\xc3\xa9", "caf\xc3\xa9", E::UTF8, ""},
    };
    for (const auto& c : cases) {
        TDecodeResult r = DecodeText(c.bytes);
        EXPECT_EQ(r.Text, c.text) << c.bytes;
        EXPECT_EQ(r.Source, c.enc) << c.bytes;
        std::string w;
        for (const auto& x : r.Warnings)
            w += std::to_string(x.Line) + ":" + std::to_string(x.Column) + " " + x.Text + "\n";
        EXPECT_EQ(w, c.warnings) << c.bytes;
        EXPECT_EQ(r.Error, "");
    }
    // many stray bytes: the warnings stop after a hundred with one line more
    std::string many = "\xc3\xa9";
    for (int i = 0; i < 150; ++i) many += "\xc3\xa9\xff";
    EXPECT_EQ(DecodeText(many).Warnings.size(), 101u);
}

TEST(TextMask, OnlyWholeValuesAreMasked)
{
    struct Case { const char* text; const char* value; const char* out; };
    const Case cases[] = {
        {"Login failed for user 'a' (password a)", "a", "Login failed for user '***' (password ***)"},
        {"Password=S3cr3t;x=S3cr3t2", "S3cr3t", "Password=***;x=S3cr3t2"},
        {"pw ;w! and x;w!y", ";w!", "pw *** and x***y"},  // edges that are not letters match anywhere
        {"pw p;w! and xp;w!", "p;w!", "pw *** and xp;w!"},
        {"abab", "ab", "abab"},
        {"text", "", "text"},
        {"aa aa", "aa", "*** ***"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskWholeValue(c.text, c.value, "***"), c.out) << c.text;
}

TEST(TextSQL, LineCommentsOfCapturedExpressionsBecomeBlockComments)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"1 -- one", "1 /* one */"},
        {"(a+1) -- two\r\n + 2", "(a+1) /* two */\r\n + 2"},
        {"'--not' + [x--y] + \"--q\"", "'--not' + [x--y] + \"--q\""},
        {"/* -- inside /* nested */ */ 1", "/* -- inside /* nested */ */ 1"},
        {"1 -- ends */ here", "1 /* ends * / here */"},
        {"'it''s' -- c", "'it''s' /* c */"},
        {"x - -1", "x - -1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EndLineComments(c.in), c.out) << c.in;
}

TEST(TextSQL, OuterParenthesesComeOffInOnePass)
{
    struct Case { std::string in; const char* both; const char* outer; };
    const Case cases[] = {
        {"((0))", "(0)", "(0)"},
        {"(((1)))", "(1)", "(1)"},
        {"((a)+(b))", "((a)+(b))", "(a)+(b)"},
        {"([a]>(0))", "([a]>(0))", "([a]>(0))"},
        {"((1))+((2))", "((1))+((2))", "((1))+((2))"},
        {"(((1))+((2)))", "(((1))+((2)))", "((1))+((2))"},
        {"(('a)'))", "('a)')", "('a)')"},
        {"(([x)]] y]))", "([x)]] y])", "([x)]] y])"},
        {"((\"q)\"))", "(\"q)\")", "(\"q)\")"},
        // Quotes and parentheses inside comments do not count.
        {"((a /* ' */) + (b /* ' */))", "((a /* ' */) + (b /* ' */))", "(a /* ' */) + (b /* ' */)"},
        {"((a > 0 /* it's ) */))", "(a > 0 /* it's ) */)", "(a > 0 /* it's ) */)"},
        {"((a -- it's )\n))", "(a -- it's )\n)", "(a -- it's )\n)"},
        {"((a /* /* ) */ ) */))", "(a /* /* ) */ ) */)", "(a /* /* ) */ ) */)"},
        // What does not scan stays as it is.
        {"((a /* open))", "((a /* open))", "((a /* open))"},
        {"(('open))", "(('open))", "(('open))"},
        {"((a)))", "((a)))", "((a)))"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StripOuterParens(c.in, true), c.both) << c.in;
        EXPECT_EQ(StripOuterParens(c.in, false), c.outer) << c.in;
    }
    const std::string deep = std::string(100000, '(') + "x" + std::string(100000, ')');
    EXPECT_EQ(StripOuterParens(deep, true), "(x)");
    EXPECT_EQ(StripOuterParens(deep, false), "(x)");
}

TEST(TextEscape, ControlCharactersAreEscaped)
{
    struct Case { std::string text; const char* out; };
    const Case cases[] = {
        {"plain caf\xc3\xa9", "plain caf\xc3\xa9"},
        {"a\r\nGO\r\nb", "a\\x0D\\x0AGO\\x0D\\x0Ab"},
        {"x\x1b[2Jy\x7f", "x\\x1B[2Jy\\x7F"},
        {"csi \xc2\x9b" "31m", "csi \\u009B31m"},
        {std::string("nul\0", 4), "nul\\x00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeControls(c.text), c.out) << c.text;
}

TEST(TextSQL, SameSQLTextIgnoresCaseOutsideLiterals)
{
    struct Case { const char* a; const char* b; bool same; };
    const Case cases[] = {
        {"DEFAULT (getdate())", "DEFAULT (GETDATE())", true},
        {"DEFAULT ('abc')", "default ('abc')", true},
        {"DEFAULT ('abc')", "DEFAULT ('ABC')", false},
        {"CHECK (a = 'it''s')", "check (A = 'it''s')", true},
        {"CHECK (a = 'it''s')", "CHECK (a = 'IT''S')", false},
        {"CHECK (a > 0)", "CHECK (a > 1)", false},
        {"'unterminated", "'unterminated", true},
        {"x 'a' y", "x 'a'", false},
        // a quote inside a name or a comment opens no literal
        {"CHECK ([O'Brien].k = 'A')", "CHECK ([O'Brien].k = 'a')", false},
        {"CHECK ([O'Brien].k = 'A')", "check ([o'brien].K = 'A')", true},
        {"CHECK (\"it's\" = 'x' AND k = 'Y')", "CHECK (\"it's\" = 'x' AND k = 'y')", false},
        {"CHECK (\"it's\" = 'x')", "CHECK (\"IT'S\" = 'x')", true},
        {"CHECK ([a]]'b] = 'x')", "CHECK ([a]]'b] = 'X')", false},
        {"CHECK (\"a\"\"'b\" = 'x')", "CHECK (\"a\"\"'b\" = 'X')", false},
        {"k = 'A' /* it's */", "k = 'a' /* it's */", false},
        {"k = 'A' /* /* it's */ */ OR m = 'B'", "k = 'A' /* /* it's */ */ OR m = 'b'", false},
        {"k = 'A' -- it's\r\nOR m = 'B'", "k = 'A' -- it's\r\nOR m = 'b'", false},
        {"k = 'A' -- it's\r\nOR m = 'B'", "K = 'A' -- IT'S\r\nor M = 'B'", true},
        // brackets, dashes and slashes inside a literal are its own text
        {"k = '[x' OR m = 'B'", "k = '[x' OR m = 'b'", false},
        {"k = '-- x' OR m = 'B'", "K = '-- x' or M = 'B'", true},
        {"k = '-- x' OR m = 'B'", "k = '-- X' OR m = 'B'", false},
        {"k = 10/2 - 1 OR m = 'B'", "K = 10/2 - 1 OR M = 'b'", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SameSQLText(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(TextNames, ReservedWordsAreFoundInAnyCaseAndOnlyWhole)
{
    struct Case { const char* name; bool reserved; };
    const Case cases[] = {
        {"select", true}, {"SeLeCt", true}, {"AS", true}, {"by", true}, {"CURRENT_TIMESTAMP", true},
        {"SEMANTICSIMILARITYDETAILSTABLE", true}, {"try_convert", true}, {"Dummy", true}, {"WRITETEXT", true},
        {"selects", false}, {"selec", false}, {"A", false}, {"", false}, {"Table1", false}, {"ID", false},
        {"SEMANTICSIMILARITYDETAILSTABLEX", false}, {"current_timestam", false}, {"_SELECT", false},
        {"\xc5\xbf" "elect", true},  // the long s upper-cases to S
        {"s\xc3\xa9lect", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsMSSQLReservedWord(c.name), c.reserved) << c.name;
        const bool regular = c.name[0] != '\0' && std::string_view(c.name).find_first_of("\xc3\xc5") == std::string_view::npos;
        if (regular) {
            EXPECT_EQ(MSSQLQuoteName(c.name), c.reserved ? "[" + std::string(c.name) + "]" : c.name) << c.name;
        }
    }
}

// The spelling table against a plain map, over enough names to fill several
// entry and text blocks and to grow the table many times.
TEST(NameSpellings, AgreesWithAMapOverManyNames)
{
    TNameSpellings s;
    std::map<std::string, std::pair<std::string, bool>> want;  // stored -> spelling, defined
    auto stored = [](int i) { return "NAME_" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 40), 'X'); };
    auto written = [](int i, int round) { return "Name_" + std::to_string(i) + "_r" + std::to_string(round); };
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 5000; ++i) {
            const std::string k = stored(i), w = written(i, round);
            if ((i + round) % 3 == 0) {
                s.Define(k, w);
                auto it = want.find(k);
                if (it == want.end())
                    want[k] = {w, true};
                else if (!it->second.second)
                    it->second = {w, true};
            } else {
                s.Note(k, w);
                want.emplace(k, std::make_pair(w, false));
            }
        }
    EXPECT_FALSE(s.Empty());
    for (const auto& [k, v] : want) {
        const std::string* got = s.Find(k);
        ASSERT_NE(got, nullptr) << k;
        EXPECT_EQ(*got, v.first) << k;
    }
    EXPECT_EQ(s.Find("NAME_5000"), nullptr);
    EXPECT_EQ(s.Find(""), nullptr);
    const std::string* kept = s.Find(stored(7));
    s.Note("OTHER", "Other");  // noting more leaves earlier spellings where they are
    EXPECT_EQ(s.Find(stored(7)), kept);
    s.Clear();
    EXPECT_TRUE(s.Empty());
    EXPECT_EQ(s.Find(stored(7)), nullptr);
    s.Note("A", "a");
    ASSERT_NE(s.Find("A"), nullptr);
    EXPECT_EQ(*s.Find("A"), "a");
}

// A shared name finds what its text finds, in whichever of several tables it
// is asked, while tables grow, redefine, clear, and shared copies are freed
// and made again (perhaps at an address another text had).
TEST(NameSpellings, SharedNamesFindWhatTheirTextFinds)
{
    std::mt19937 rnd(11);
    TNameSpellings tables[3];
    std::vector<std::unique_ptr<TSharedName>> names(60);
    auto text = [](std::size_t i) { return "N" + std::to_string(i % 40) + (i % 7 == 0 ? " X" : ""); };
    for (int step = 0; step < 20000; ++step) {
        const std::size_t i = rnd() % names.size();
        TNameSpellings& t = tables[rnd() % 3];
        switch (rnd() % 8) {
        case 0: t.Note(text(i), "n" + std::to_string(rnd() % 3)); break;
        case 1: t.Define(text(i), "Def " + std::to_string(rnd() % 3)); break;
        case 2:
            if (rnd() % 50 == 0) t.Clear();
            break;
        case 3: names[i].reset(); break;
        default: {
            if (!names[i]) names[i] = std::make_unique<TSharedName>(text(i));
            bool byText = false, byShared = false;
            const std::string* want = t.FindQuoting(std::string_view(*names[i]), byText);
            const std::string* got = t.FindQuoting(*names[i], byShared);
            ASSERT_EQ(got, want) << "step " << step << ", " << text(i);
            if (want) {
                EXPECT_EQ(byShared, byText) << *want;
            }
        }
        }
    }
}
