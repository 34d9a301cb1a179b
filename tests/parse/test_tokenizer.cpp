// The T-SQL tokenizer: token rules, comments, strings, numbers, positions,
// and the lexical errors.
#include <gtest/gtest.h>

#include <cctype>

#include "ParseTestUtil.h"

using namespace qvr;
using namespace qvr::test;

TEST(Tokenizer, WordsIdentifiersAndOperators)
{
    TMSSQLParser p;
    auto t = Tokens(p, "create Table [Order Details] (a <> b != c <= d >= e) @v @@ROWCOUNT #tmp ##g x.y::z");
    std::vector<std::uint8_t> syms;
    for (auto& k : t) syms.push_back(k.Symbol);
    std::vector<std::uint8_t> want = {syCREATE, syTABLE,  syIdent,      syLParen,       syIdent, syNotEqual, syIdent,
                                      syNotEqual, syIdent, syLessEqual, syIdent, syGreaterEqual, syIdent, syRParen,
                                      syIdent,  syIdent,  syIdent,      syIdent,        syIdent, syDot,   syIdent,
                                      syScope,  syIdent};
    EXPECT_EQ(syms, want);
    EXPECT_EQ(t[2].Text, "Order Details");   // brackets keep blank and case
    EXPECT_EQ(t[4].Text, "A");               // plain identifiers are upper-cased
    EXPECT_EQ(t[14].Text, "@V");
    EXPECT_EQ(t[15].Text, "@@ROWCOUNT");
    EXPECT_EQ(t[16].Text, "#tmp");           // temporary names keep their case
    EXPECT_EQ(t[17].Text, "##g");
    EXPECT_EQ(p.SymbolName(syNotEqual), "[<>]");
    EXPECT_EQ(p.SymbolName(syEXEC), "EXECUTE");
    EXPECT_EQ(p.SymbolName(syTerminator), "<Terminator>");
    EXPECT_EQ(p.SymbolName(180), "<?" "?" "?>");
}

// Words are matched eight bytes at a time: words of every length around
// those steps, in any case, at the end of the text or not, and names that
// differ from a word in one letter or are longer than any word.
TEST(Tokenizer, WordsOfEveryLengthAroundTheEightByteSteps)
{
    TMSSQLParser p;
    struct Case {
        const char* Src;
        std::uint8_t Symbol;
    } cases[] = {
        {"DISTINCT", syDISTINCT},        {"distinct ", syDISTINCT},    {"Clustered", syCLUSTERED},
        {"nonclustered", syNONCLUSTERED}, {"IDENTITY_INSERT", syIDENTITY_INSERT},
        {"current_timestamp", syCURRENT_TIMESTAMP}, {"CURRENT_TIMESTAMP\r\n", syCURRENT_TIMESTAMP},
        {"Current_Timestamq", syIdent},  {"CURRENT_TIMESTAMPS", syIdent}, {"DISTINCU", syIdent},
        {"IDENTITY_INSERTX", syIdent},   {"ON", syON},                  {"OX", syIdent},
        {"openquery", syOPENQUERY},      {"OPENQUERYX", syIdent},
    };
    for (const Case& c : cases) {
        auto t = Tokens(p, c.Src);
        ASSERT_EQ(t.size(), 1u) << c.Src;
        EXPECT_EQ(t[0].Symbol, c.Symbol) << c.Src;
        if (c.Symbol == syIdent) {
            std::string up = c.Src;
            for (char& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            EXPECT_EQ(t[0].Text, up) << c.Src;
        }
    }
    // a long name, upper-cased in eight-byte steps up to its last byte
    const std::string longName = "abcdefghijklmnopqrstuvwxyz_0123456789_abcdefghijklmnopqrstuvwxyz";
    std::string upper = longName;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (std::size_t len = 1; len <= longName.size(); ++len) {
        auto t = Tokens(p, "x " + longName.substr(0, len));
        ASSERT_EQ(t.size(), 2u) << len;
        EXPECT_EQ(t[1].Text, upper.substr(0, len)) << len;
    }
    EXPECT_EQ(p.MessageList()->Count(), 0);
}

TEST(Tokenizer, StringsAndNumbers)
{
    TMSSQLParser p;
    struct Case {
        const char* Src;
        std::uint8_t Symbol;
        const char* Value;
    } cases[] = {
        {"'It''s'", syString, "It's"},      {"N'abc'", syString, "abc"},         {"1.5E+3", syFloat, "1.5E+3"},
        {".5", syFloat, ".5"},              {"12", syInteger, "12"},             {"1e5", syFloat, "1e5"},
        {"99999999999999999999", syInteger, "99999999999999999999"},
        {"0x1F2", syString, "\x01\xF2"},    {"$12.5", syFloat, "12.5"},
    };
    for (const Case& c : cases) {
        auto t = Tokens(p, c.Src);
        ASSERT_EQ(t.size(), 1u) << c.Src;
        EXPECT_EQ(t[0].Symbol, c.Symbol) << c.Src;
        EXPECT_EQ(t[0].Text, c.Value) << c.Src;
    }
    auto t = Tokens(p, "1..2");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].Symbol, syInteger);
    EXPECT_EQ(t[1].Symbol, syDot);
    EXPECT_EQ(t[2].Symbol, syFloat);
    Tokens(p, "1.5E+3");
    EXPECT_DOUBLE_EQ(p.FloatValue(), 1500.0);
    Tokens(p, "9223372036854775807");
    EXPECT_EQ(p.IntValue(), INT64_MAX);
    EXPECT_EQ(p.MessageList()->Count(), 0);
}

TEST(Tokenizer, CommentsNestAndLinesAreCounted)
{
    TMSSQLParser p;
    auto t = Tokens(p, "a /* x /* y */ still comment */ b -- line\r\n  c\n/*\n*/d");
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[1].Text, "B");
    EXPECT_EQ(t[2].Line, 2);
    EXPECT_EQ(t[2].Column, 3);
    EXPECT_EQ(t[3].Line, 4);
    EXPECT_EQ(t[3].Column, 3);
}

TEST(Tokenizer, GoEndsBatchButGotoDoesNot)
{
    TMSSQLParser p;
    auto t = Tokens(p, "x\r\nGO\r\ngo\r\nGoto lbl\r\nlbl:\r\nGO;");
    std::vector<std::uint8_t> syms;
    for (auto& k : t) syms.push_back(k.Symbol);
    std::vector<std::uint8_t> want = {syIdent, syTerminator, syTerminator, syGOTO, syIdent, syLabel, syTerminator,
                                      sySemicolon};
    EXPECT_EQ(syms, want);
}

TEST(Tokenizer, QuotedIdentifierState)
{
    TMSSQLParser p;
    p.QuotedIdentifier = false;
    auto t = Tokens(p, "\"a b\"");
    EXPECT_EQ(t[0].Symbol, syString);
    p.QuotedIdentifier = true;
    t = Tokens(p, "\"a b\"");
    EXPECT_EQ(t[0].Symbol, syIdent);
    EXPECT_EQ(t[0].Text, "a b");
}

TEST(Tokenizer, BracketsEscapeClosingBracket)
{
    TMSSQLParser p;
    auto t = Tokens(p, "[a]]b] c");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].Text, "a]b");
}

TEST(Tokenizer, LexicalErrorsAreReportedAndSkipped)
{
    struct Case {
        const char* Src;
        const char* Message;
        int Line, Column;
        std::size_t Tokens;  // tokens that still follow
    } cases[] = {
        {"a ? b", "Invalid char in source text: \"?\".", 1, 3, 2},
        {"a\r\n  'open\r\nGO\r\nb", "Unterminated string", 2, 3, 4},
        {"a [open\r\nGO\r\nb", "Unterminated bracket Identifier", 1, 3, 4},
        {"a /* open\r\nGO\r\nb", "Unterminated comment", 1, 3, 3},
        {"'open to the end", "Unterminated string", 1, 1, 1},
    };
    for (const Case& c : cases) {
        TMSSQLParser p;
        p.OnErrorMessage = [](TObject*, const std::string&) {};
        auto t = Tokens(p, c.Src);
        ASSERT_GE(p.Messages->Count(), 1) << c.Src;
        EXPECT_EQ((*p.Messages)[0].Text, c.Message) << c.Src;
        EXPECT_EQ((*p.Messages)[0].Line, c.Line) << c.Src;
        EXPECT_EQ((*p.Messages)[0].Column, c.Column) << c.Src;
        EXPECT_EQ(t.size(), c.Tokens) << c.Src;
    }
}

TEST(Tokenizer, NonAsciiLettersAreIdentifierCharacters)
{
    TMSSQLParser p;
    auto t = Tokens(p, "Größe Ärger");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].Text, UpperCase("Größe"));
    EXPECT_EQ(p.Messages->Count(), 0);
}

TEST(Tokenizer, BacktrackRestoresWholeState)
{
    TMSSQLParser p;
    p.SetSource("a\r\n\r\nb c");
    p.NextToken();
    TParseContext ctx(&p);
    p.NextToken();
    p.NextToken();
    EXPECT_EQ(p.CurrentLine(), 3);
    ctx.RestoreState();
    EXPECT_EQ(p.TokenText(), "A");
    EXPECT_EQ(p.CurrentLine(), 1);
    p.NextToken();
    EXPECT_EQ(p.TokenText(), "B");
    EXPECT_EQ(p.CurrentLine(), 3);
}

TEST(Tokenizer, LineAndColumnOfEveryOffsetAskedInAnyOrder)
{
    // line breaks of every kind the reader meets, a long line, an empty text end
    const std::string text = "ab\r\n\r\n  c\td\n\nx" + std::string(300, 'y') + "\r\n'multi\r\nline' [br\r\nk] z\r\n";
    TMSSQLParser p;
    p.SetSource(text);
    std::vector<std::pair<int, int>> want;  // by offset, up to and with the end of the text
    int line = 1, column = 1;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        want.emplace_back(line, column);
        if (i < text.size() && text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    // forward, backward, and jumps both ways
    std::vector<int> order;
    for (int i = 0; i <= static_cast<int>(text.size()); ++i) order.push_back(i);
    for (int i = static_cast<int>(text.size()); i >= 0; --i) order.push_back(i);
    for (int i = 0; i <= static_cast<int>(text.size()); ++i) order.push_back((i * 37) % static_cast<int>(text.size() + 1));
    order.push_back(static_cast<int>(text.size()) + 5);  // past the end: at the end
    for (int at : order) {
        const auto& w = want[static_cast<std::size_t>(std::min(at, static_cast<int>(text.size())))];
        ASSERT_EQ(p.LineAt(at), w.first) << "offset " << at;
        ASSERT_EQ(p.ColumnAt(at), w.second) << "offset " << at;
    }
    // the tokens read after all that are placed the same way
    auto t = Tokens(p, text);
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(std::make_pair(t[4].Line, t[4].Column), std::make_pair(6, 1));   // 'multi ... line'
    EXPECT_EQ(std::make_pair(t[5].Line, t[5].Column), std::make_pair(7, 7));   // [br ... k]
    EXPECT_EQ(std::make_pair(t[6].Line, t[6].Column), std::make_pair(8, 4));   // z
}

TEST(Tokenizer, EndOfTextIsPlacedWhereTheTextEnds)
{
    // a message about the end of the text points just past its last character,
    // whatever stands before it (blank lines, a comment, an open comment)
    struct Case {
        const char* Src;
        const char* Errors;
    } cases[] = {
        {"CREATE TABLE t (a int,\r\n  b int\r\n\r\n", "4:1 Missing: <)> (<EOF>)\n"},
        {"CREATE TABLE t (a int,\r\n  b int -- tail\r\n", "3:1 Missing: <)> (<EOF>)\n"},
        {"CREATE TABLE t (a int,\r\n  b int -- tail", "2:16 Missing: <)> (<EOF>)\n"},
        {"CREATE TABLE t (a int,\r\n  b int   ", "2:11 Missing: <)> (<EOF>)\n"},
        {"CREATE TABLE t (a int,\r\n  b int /* never\r\n closed", "2:9 Unterminated comment\n3:8 Missing: <)> (<EOF>)\n"},
    };
    for (const Case& c : cases) {
        TMSSQLParser p;
        TObjs objs;
        ParseText(p, objs, c.Src);
        EXPECT_EQ(ErrorsText(p), c.Errors) << c.Src;
    }
}

TEST(Tokenizer, TokenTextAsAskedForAndWordTests)
{
    // the text each way the grammar takes it: TokenText, AssignTokenText, IsWord
    struct Case {
        const char* Src;
        std::uint8_t Symbol;
        const char* Text;
        const char* Word;  // IsWord(Word) holds
        const char* NotWord;
    } cases[] = {
        {"select", sySELECT, "select", "", "SELECT"},  // a word of the table: no name
        {"abc", syIdent, "ABC", "aBc", "ab"},
        {"Col_12345678901234567", syIdent, "COL_12345678901234567", "col_12345678901234567", "col_1234567890123456"},
        {"[Mixed Case]", syIdent, "Mixed Case", "MIXED case", "Mixed"},
        {"[a]]b]", syIdent, "a]b", "A]B", "a]]b"},
        {"[two\r\nlines]", syIdent, "two\r\nlines", "TWO\r\nLINES", "two"},
        {"Gr\xC3\xB6\xC3\x9F" "e", syIdent, "GR\xC3\x96\xC3\x9F" "E", "", "GR"},
        {"#tmp", syIdent, "#tmp", "#TMP", "#tm"},
        {"@Var", syIdent, "@VAR", "@var", "@"},
        {"$(Var)", syIdent, "$(Var)", "$(VAR)", "$(V)"},
        {"a@", syIdent, "A@", "A@", "A`"},
    };
    for (const Case& c : cases) {
        TMSSQLParser p;
        p.SetSource(c.Src);
        p.NextToken();
        ASSERT_EQ(p.Symbol(), c.Symbol) << c.Src;
        std::string assigned = "left over";
        p.AssignTokenText(assigned);
        EXPECT_EQ(assigned, c.Text) << c.Src;
        if (*c.Word) {
            EXPECT_TRUE(p.IsWord(c.Word)) << c.Src;
        }
        EXPECT_FALSE(p.IsWord(c.NotWord)) << c.Src;
        EXPECT_EQ(p.TokenText(), c.Text) << c.Src;
        if (*c.Word) {
            EXPECT_TRUE(p.IsWord(c.Word)) << c.Src << " (text read)";
        }
        EXPECT_FALSE(p.IsWord(c.NotWord)) << c.Src << " (text read)";
    }
    // a saved state gives back the token's text whether it was read before or not
    TMSSQLParser p;
    p.SetSource("[First] second third");
    p.NextToken();
    TParseContext ctx(&p);
    p.NextToken();
    EXPECT_EQ(p.TokenText(), "SECOND");
    p.NextToken();
    ctx.RestoreState();
    EXPECT_EQ(p.TokenText(), "First");
}

TEST(Tokenizer, ExpectMessagesAndSignedNumbers)
{
    TMSSQLParser p;
    p.OnErrorMessage = [](TObject*, const std::string&) {};
    p.ScriptName = "s.sql";
    p.SetSource("PRICE");
    p.NextToken();
    p.Expect(syLParen);
    ASSERT_EQ(p.Messages->Count(), 1);
    EXPECT_EQ((*p.Messages)[0].Text, "Missing: <(> (<Ident>: PRICE)");
    EXPECT_EQ((*p.Messages)[0].SourceName, "s.sql");
    p.Expect(syTerminator);
    EXPECT_EQ((*p.Messages)[1].Text, "Missing: <TERM> (<Ident>: PRICE)");
    p.ExpectWord("price2");
    EXPECT_EQ((*p.Messages)[2].Text, "Must be: PRICE2");
    p.SetSource("-5");
    p.NextToken();
    p.Expect(syInteger);
    EXPECT_EQ(p.Symbol(), syInteger);
    EXPECT_EQ(p.StringValue(), "-5");
    EXPECT_EQ(p.IntValue(), 5);
    EXPECT_EQ(p.Messages->Count(), 3);
}
