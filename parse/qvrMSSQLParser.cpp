// T-SQL lexical rules, the statement loop, statement dispatch, settings,
// names, and the hand-over of parsed objects to the structure.
#include "parse/qvrMSSQLParser.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <array>
#include <utility>
#include <cctype>
#include <cstring>

#include "model/qvrCompColumn.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Trg.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"

namespace qvr {

namespace {

// Changes ASCII letters only and ignores the locale, so bytes of 0x80 and above compare as they
// are.
inline char Up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Characters that are a token by themselves whatever follows them, with
// their symbols; 0 for every other character.
constexpr std::array<std::uint8_t, 256> MakeLoneCharSymbols()
{
    // A character belongs here only if no longer token starts with it. "*" is absent because of
    // "*=", and "[" because it opens a name; such characters keep 0 and go to ScanOtherToken.
    std::array<std::uint8_t, 256> t{};
    t[static_cast<unsigned char>('(')] = syLParen;
    t[static_cast<unsigned char>(')')] = syRParen;
    t[static_cast<unsigned char>(',')] = syComma;
    t[static_cast<unsigned char>(';')] = sySemicolon;
    t[static_cast<unsigned char>(']')] = syRBracket;
    t[static_cast<unsigned char>('\\')] = syBackslash;
    t[static_cast<unsigned char>('{')] = syLBrace;
    t[static_cast<unsigned char>('}')] = syRBrace;
    t[static_cast<unsigned char>('~')] = syTilde;
    return t;
}

constexpr std::array<std::uint8_t, 256> kLoneCharSymbols = MakeLoneCharSymbols();

// Characters a word starts with: letters, "@", "_" and bytes of letters outside ASCII.
constexpr std::array<bool, 256> MakeWordStarts()
{
    std::array<bool, 256> t{};
    for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = t[static_cast<std::size_t>(c + 32)] = true;
    // "#" and "$" are left out although they can begin names: both need a look at the following
    // characters, which ScanOtherToken does.
    t[static_cast<unsigned char>('@')] = true;
    t[static_cast<unsigned char>('_')] = true;
    for (int c = 0x80; c <= 0xFF; ++c) t[static_cast<std::size_t>(c)] = true;
    return t;
}

constexpr std::array<bool, 256> kWordStarts = MakeWordStarts();

// Several spellings may share a symbol, such as EXEC and EXECUTE, so the parsing code tests for
// one symbol only. Entries in angle brackets and "END CONVERSATION" cannot be read as a single
// word; the scanner sets the latter's symbol in AfterToken.
const TResWordSymb MSSQLWords[] = {
    {"SET", sySET}, {"ON", syON}, {"OFF", syOFF}, {"INSERT", syINSERT}, {"DELETE", syDELETE},
    {"RECONFIGURE", syRECONFIGURE}, {"CREATE", syCREATE}, {"RULE", syRULE}, {"AS", syAS},
    {"DEFAULT", syDEFAULT}, {"SETUSER", sySETUSER}, {"EXEC", syEXEC}, {"EXECUTE", syEXEC},
    {"TABLE", syTABLE}, {"CONSTRAINT", syCONSTRAINT}, {"PRIMARY", syPRIMARY}, {"FOREIGN", syFOREIGN},
    {"KEY", syKEY}, {"UNIQUE", syUNIQUE}, {"DATABASE", syDATABASE}, {"COMPUTE", syCOMPUTE},
    {"COALESCE", syCOALESCE}, {"TRUNCATE", syTRUNCATE}, {"EXISTS", syEXISTS}, {"AND", syAND}, {"OR", syOR},
    {"IS", syIS}, {"CONTAINS", syCONTAINS}, {"LIKE", syLIKE}, {"TSEQUAL", syTSEQUAL}, {"IN", syIN},
    {"SHUTDOWN", sySHUTDOWN}, {"UPDATETEXT", syUPDATETEXT}, {"WRITETEXT", syWRITETEXT}, {"UNION", syUNION},
    {"BETWEEN", syBETWEEN}, {"DISTINCT", syDISTINCT}, {"ESCAPE", syESCAPE}, {"ANY", syANY},
    {"SESSION_USER", sySESSION_USER}, {"SOME", sySOME}, {"NOT", syNOT}, {"NULL", syNULL},
    {"IDENTITY", syIDENTITY}, {"ROWGUIDCOL", syROWGUIDCOL}, {"FOR", syFOR}, {"REPLICATION", syREPLICATION},
    {"GRANT", syGRANT}, {"REFERENCES", syREFERENCES}, {"SELECT", sySELECT}, {"BEGIN", syBEGIN},
    {"UPDATE", syUPDATE}, {"REVOKE", syREVOKE}, {"TO", syTO}, {"TEXTSIZE", syTEXTSIZE},
    {"CLUSTERED", syCLUSTERED}, {"NONCLUSTERED", syNONCLUSTERED}, {"INDEX", syINDEX}, {"USER", syUSER},
    {"SYSTEM_USER", sySYSTEM_USER}, {"IF", syIF}, {"VARYING", syVARYING}, {"VIEW", syVIEW},
    {"PROC", syPROCEDURE}, {"PROCEDURE", syPROCEDURE}, {"TRIGGER", syTRIGGER}, {"DECLARE", syDECLARE},
    {"ALTER", syALTER}, {"DROP", syDROP}, {"ADD", syADD}, {"COLUMN", syCOLUMN}, {"COLLATE", syCOLLATE},
    {"WITH", syWITH}, {"CHECK", syCHECK}, {"NOCHECK", syNOCHECK}, {"FILLFACTOR", syFILLFACTOR},
    {"FUNCTION", syFUNCTION}, {"USE", syUSE}, {"RAISERROR", syRAISERROR}, {"OPEN", syOPEN},
    {"DEALLOCATE", syDEALLOCATE}, {"DUMP", syDUMP}, {"CHECKPOINT", syCHECKPOINT}, {"PRINT", syPRINT},
    {"IDENTITY_INSERT", syIDENTITY_INSERT}, {"ALL", syALL}, {"FROM", syFROM}, {"STATISTICS", sySTATISTICS},
    {"INNER", syINNER}, {"OUTER", syOUTER}, {"LEFT", syLEFT}, {"RIGHT", syRIGHT}, {"JOIN", syJOIN},
    {"WAITFOR", syWAITFOR}, {"BY", syBY}, {"FULL", syFULL}, {"CROSS", syCROSS}, {"WHERE", syWHERE},
    {"END", syEND}, {"ASC", syASC}, {"DESC", syDESC}, {"DISTRIBUTED", syDISTRIBUTED},
    {"PRECISION", syPRECISION}, {"TRAN", syTRANSACTION}, {"TRANSACTION", syTRANSACTION}, {"ELSE", syELSE},
    {"ROLLBACK", syROLLBACK}, {"COMMIT", syCOMMIT}, {"INTO", syINTO}, {"VALUES", syVALUES},
    {"CONVERT", syCONVERT}, {"CURSOR", syCURSOR}, {"CASE", syCASE}, {"WHEN", syWHEN}, {"THEN", syTHEN},
    {"CASCADE", syCASCADE}, {"RETURN", syRETURN}, {"NULLIF", syNULLIF}, {"WHILE", syWHILE},
    {"BREAK", syBREAK}, {"CONTINUE", syCONTINUE}, {"GROUP", syGROUP}, {"ORDER", syORDER},
    {"<|>", syBar}, {"<^>", syCaret}, {"<~>", syTilde}, {"\"!<\"", syNotLess}, {"\"!>\"", syNotGreater},
    {"<=*>", syEqualStar}, {"<*=>", syStarEqual}, {"READ", syREAD}, {"OF", syOF}, {"FETCH", syFETCH},
    {"AUTHORIZATION", syAUTHORIZATION}, {"BACKUP", syBACKUP}, {"BROWSE", syBROWSE}, {"BULK", syBULK},
    {"HAVING", syHAVING}, {"DBCC", syDBCC}, {"GOTO", syGOTO}, {"SAVE", sySAVE}, {"TOP", syTOP},
    {"PERCENT", syPERCENT}, {"CLOSE", syCLOSE}, {"CONTAINSTABLE", syCONTAINSTABLE}, {"CURRENT", syCURRENT},
    {"CURRENT_DATE", syCURRENT_DATE}, {"CURRENT_TIME", syCURRENT_TIME},
    {"CURRENT_TIMESTAMP", syCURRENT_TIMESTAMP}, {"CURRENT_USER", syCURRENT_USER}, {"DENY", syDENY},
    {"DISK", syDISK}, {"DOUBLE", syDOUBLE}, {"ERRLVL", syERRLVL}, {"EXCEPT", syEXCEPT}, {"EXIT", syEXIT},
    {"FILE", syFILE}, {"FREETEXT", syFREETEXT}, {"FREETEXTTABLE", syFREETEXTTABLE}, {"HOLDLOCK", syHOLDLOCK},
    {"IDENTITYCOL", syIDENTITYCOL}, {"INTERSECT", syINTERSECT}, {"KILL", syKILL}, {"LINENO", syLINENO},
    {"LOAD", syLOAD}, {"NATIONAL", syNATIONAL}, {"OFFSETS", syOFFSETS}, {"OPENDATASOURCE", syOPENDATASOURCE},
    {"OPENQUERY", syOPENQUERY}, {"OPENROWSET", syOPENROWSET}, {"OPENXML", syOPENXML}, {"OPTION", syOPTION},
    {"OVER", syOVER}, {"PLAN", syPLAN}, {"PUBLIC", syPUBLIC}, {"READTEXT", syREADTEXT}, {"RESTORE", syRESTORE},
    {"RESTRICT", syRESTRICT}, {"ROWCOUNT", syROWCOUNT}, {"SCHEMA", sySCHEMA}, {"<Label:>", syLabel},
    {"<::>", syScope}, {"<{>", syLBrace}, {"<}>", syRBrace}, {"END CONVERSATION", syEND_CONVERSATION},
    {"<+=>", syPlusAssign}, {"<-=>", syMinusAssign}, {"<*=>", 215}, {"</=>", sySlashAssign},
    {"<%=>", syPercentAssign}, {"<^=>", syCaretAssign}, {"<&=>", syAmpAssign}, {"<|=>", syBarAssign},
};

}  // namespace

TMSSQLParser::TMSSQLParser(TCustomExtract* AExtract) : TCustomSQLParser(AExtract)
{
    InitReservedWords();
    // Objs has to be set before SetServerKind below, which passes the kind on to the container.
    if (Extract && Extract->GetDBStructure()) Objs = ObjsOf(Extract->GetDBStructure());
    SetServerKind(skMSSQL);
    Terminator = "\r\nGO";
    TerminatorLength = static_cast<int>(Terminator.size());
    IdentChars['#'] = true;
    IdentChars['@'] = true;
    IdentChars['$'] = true;
    IdentChars['_'] = true;
    BlankStarts[':'] = true;  // SQLCMD command lines
    // names (GO, labels, the name check), quoted identifiers, END CONVERSATION
    AfterTokenSymbols[syIdent] = AfterTokenSymbols[syString] = AfterTokenSymbols[syEND] = true;
    // The helper parser is built with a null extractor, which keeps its own constructor from
    // building yet another one. The extractor and container are filled in afterwards, and
    // ParentParser leads its messages back to this parser.
    if (AExtract) {
        SubParser = std::make_unique<TMSSQLParser>(nullptr);
        SubParser->Extract = AExtract;
        SubParser->Objs = Objs;
        SubParser->FullParse = FullParse;
        SubParser->ParentParser = this;
    }
}

TMSSQLParser::~TMSSQLParser() { SubParser.reset(); }

void TMSSQLParser::InitReservedWords()
{
    // built once and shared by every parser
    static const TResWordList words = [] {
        const TNoArenaScope heap;  // built on first use, kept for the process
        // The general words come from a plain base parser, and the T-SQL words are added to a copy
        // of its list.
        TCustomParser base;
        base.InitReservedWords();
        TResWordList l = base.ReservedWords;
        l.AddWords(MSSQLWords, std::size(MSSQLWords));
        l.Find("SELECT");  // builds the lookup table while only one thread sees it
        return l;
    }();
    Words = &words;
}

void TMSSQLParser::SetServerKind(std::uint8_t Kind)
{
    TCustomSQLParser::SetServerKind(Kind);
    if (Objs) Objs->SetServerKind(static_cast<TServerKind>(Kind));
}

void TMSSQLParser::LoadSettings()
{
    // Without a container the current settings stay as they are.
    if (!Objs) return;
    if (Objs->ServerKind != ServerKind) Objs->SetServerKind(static_cast<TServerKind>(ServerKind));
    const TMSSQLServerOptions& o = Objs->MSSQLServerOptions;
    ServerVersion = o.SQLServerVersion;
    ServerCollation = o.Collation;
    CaseSensitiveIdentifiers = o.MSSQLCompareOptions.CaseSensitiveIdentifiers;
    // With case-sensitive identifiers a name is stored as written, so there is no separate
    // spelling to keep. Spellings are recorded only where names are stored in upper case.
    KeepNameCase = o.MSSQLCompareOptions.KeepNameCase && !CaseSensitiveIdentifiers;
    IgnoreFileGroup = o.MSSQLCompareOptions.IgnoreFileGroup;
}

TMsgManager* TMSSQLParser::MessageList()
{
    // Climbs to the outermost parser, so errors found by a helper parser land in the same list as
    // those of the script itself.
    return ParentParser ? ParentParser->MessageList() : Messages;
}

// ---------------------------------------------------------------------------
// Tokenizer

void TMSSQLParser::ScanToken()
{
    // Takes the frequent tokens by short routes, namely words, single characters and simple
    // bracketed names, and leaves everything else to ScanOtherToken.
    const char c = T.CurrentChar;
    const unsigned char uc0 = static_cast<unsigned char>(c);
    if (kWordStarts[uc0]) {
        const char p = PeekChar();
        // a GO line
        if ((c == 'G' || c == 'g') && (p == 'O' || p == 'o')) {
            // Here GO counts only in the first column and with a blank, a line end or the end of
            // the text behind it, so "GOTO" is read as a word. An indented GO or "GO;" is also
            // read as a word first, and AfterToken then turns it into the terminator.
            const int off = CurrentOffset();
            if (off == 0 || Source[static_cast<std::size_t>(off - 1)] == '\n') {
                const char a = CharAt(off + 2);
                if (a == 0 || a == '\t' || a == '\n' || a == '\r' || a == ' ') {
                    NextChar();
                    NextChar();
                    T.Symbol = syTerminator;
                    return;
                }
            }
        }
        // identifiers, the most common token, and keywords
        if (!((c == 'N' || c == 'n') && p == '\'')) {
            // Zero marks a bare word. AfterToken and the name readers rely on it to tell GO from
            // [GO] and to know that the text is already in its stored case.
            T.QuoteChar = 0;
            ReadWord(!CaseSensitiveIdentifiers);
            return;
        }
    } else if (const std::uint8_t single = kLoneCharSymbols[uc0];
               single && (TerminatorLength <= 0 || c != Terminator[0])) {
        // characters that are a token by themselves, whatever follows
        T.Symbol = single;
        NextChar();
        return;
    } else if (c == '[' && ScanPlainBracketName()) {
        return;
    }
    ScanOtherToken();
}

bool TMSSQLParser::ScanPlainBracketName()
{
    // a name on one line without a doubled "]"
    const int n = static_cast<int>(Source.size());
    const int i = CurrentOffset() + 1;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(Source.data());
    int j = i;
    // Collects a flag for the characters the byte loop visits. The eight-byte loop passes over
    // printable ones only, so it has nothing to add here.
    unsigned odd = 0;  // any character outside printable ASCII
    // eight bytes at a time while none of them is "]", a control character or above "~"
    constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    while (j + 8 <= n) {
        std::uint64_t x;
        std::memcpy(&x, u + j, 8);
        const std::uint64_t close = x ^ (ones * ']');
        // Sets the high bit of a byte that is "]" (zero after the XOR), below 32 or above 126.
        // Carries and borrows can mark bytes only after a true hit, so the lowest mark counts. If
        // "]" is byte 5, its mark is bit 47, and 47 / 8 gives 5. This relies on the first byte in
        // memory being the lowest of the word.
        const std::uint64_t stop = (((close - ones) & ~close) | ((x - ones * 32) & ~x) | ((x + ones) | x)) & high;
        if (stop) {
            // the first flagged byte is a true one: the bytes before it are ordinary
            j += std::countr_zero(stop) / 8;
            break;
        }
        j += 8;
    }
    while (j < n && u[j] != ']' && u[j] != '\n') {
        // The unsigned subtraction puts both ends into one test: "~" gives 94 and passes, 127
        // gives 95, and a tab wraps round to a huge number.
        odd |= static_cast<unsigned>(u[j] - 32u) >= 95u;
        ++j;
    }
    // A line break, a missing "]" or a doubled "]]" gives up here. Nothing in the token or the
    // position has been changed yet, so ScanOtherToken can start again at the "[".
    if (!(j < n && u[j] == ']' && !(j + 1 < n && u[j + 1] == ']'))) return false;
    SetTokenTextAt(i, j - i, false);
    // PlainName lets AfterToken skip CheckName, so it may be true only for text CheckName would
    // accept at once: not empty, within the length limit, and printable ASCII. "[]" is therefore
    // not plain and gets the full check.
    T.PlainName = !odd && j > i && static_cast<std::size_t>(j - i) <= kMaxIdentifierLength;
    AdvanceInLine(j + 1);
    T.QuoteChar = '[';
    T.Symbol = syIdent;
    return true;
}

void TMSSQLParser::ScanOtherToken()
{
    const int n = static_cast<int>(Source.size());
    const char c = T.CurrentChar;
    const char p = PeekChar();
    const int off = CurrentOffset();
    // A case either returns with a finished token or breaks out to the operator tests below the
    // switch; whatever they do not take goes to the base scanner.
    switch (c) {
    case '!':
        NextChar();
        while (T.CurrentChar == ' ' || T.CurrentChar == '\t') NextChar();
        if (T.CurrentChar == '=') {
            T.Symbol = syNotEqual;
            NextChar();
        } else if (T.CurrentChar == '<') {
            T.Symbol = syNotLess;
            NextChar();
        } else if (T.CurrentChar == '>') {
            T.Symbol = syNotGreater;
            NextChar();
        } else {
            Error("Invalid char in source text: \"!\".");
            T.Symbol = syEOF;
        }
        return;
    case '#': {
        // Covers "#name" and "##name". A "#" with no name character behind it is left to the code
        // below.
        int i = off + 1;
        if (i < n && Source[static_cast<std::size_t>(i)] == '#') ++i;
        if (i < n && IdentChars[static_cast<unsigned char>(Source[static_cast<std::size_t>(i)])]) {
            while (i < n && IdentChars[static_cast<unsigned char>(Source[static_cast<std::size_t>(i)])]) ++i;
            SetTokenTextAt(off, i - off, false);
            SeekTo(i);
            T.Symbol = syIdent;
            return;
        }
        break;
    }
    case 'N':
    case 'n':
        if (p == '\'') {
            NextChar();
            ReadQuoted();
            // Set after the literal has been read, as in the plain quote case below, so the flag
            // describes this literal and not an earlier one.
            T.NationalString = true;
            return;
        }
        break;
    case '$':
        if (p == '(') {
            // a SQLCMD variable, $(Name): stands for a name
            int i = off + 2;
            while (i < n && Source[static_cast<std::size_t>(i)] != ')' && Source[static_cast<std::size_t>(i)] != '\n') ++i;
            if (i < n && Source[static_cast<std::size_t>(i)] == ')') {
                // The token text keeps the whole "$(Name)". The "$" in QuoteChar exempts it from
                // the name check and from the GO and label tests in AfterToken, since the real
                // name is not known here.
                SetTokenTextAt(off, i + 1 - off, false);
                SeekTo(i + 1);
                T.QuoteChar = '$';
                T.Symbol = syIdent;
                return;
            }
        }
        if (p >= '0' && p <= '9') {
            // A money literal such as "$5" is read as the number behind the sign.
            NextChar();
            ReadNumber();
            return;
        }
        break;
    case '\'':
        ReadQuoted();
        T.NationalString = false;
        return;
    case '*':
        NextChar();
        while (T.CurrentChar == ' ' || T.CurrentChar == '\t') NextChar();
        // Blanks may stand between the two characters, so "* =" is the same token as "*=". When no
        // "=" follows, the blanks are already consumed and the token is a plain star.
        if (T.CurrentChar == '=') {
            NextChar();
            T.Symbol = syStarEqual;
        } else {
            T.Symbol = syStar;
        }
        return;
    case '0':
        if (p == 'x' || p == 'X') {
            int i = off + 2;
            while (i < n && std::isxdigit(static_cast<unsigned char>(Source[static_cast<std::size_t>(i)]))) ++i;
            std::string_view hex(Source.data() + off + 2, static_cast<std::size_t>(i - off - 2));
            T.StringValue.clear();
            auto nib = [](char h) {
                return h <= '9' ? h - '0' : (Up(h) - 'A' + 10);
            };
            std::size_t k = 0;
            // With an odd number of digits the first one makes a byte of its own, as if a zero
            // stood before it: 0xABC becomes the bytes 0A and BC.
            if (hex.size() % 2) {
                T.StringValue += static_cast<char>(nib(hex[0]));
                k = 1;
            }
            for (; k + 1 < hex.size(); k += 2) T.StringValue += static_cast<char>(nib(hex[k]) * 16 + nib(hex[k + 1]));
            SeekTo(i);
            // A binary literal shares syString with quoted text; the zero here keeps it from being
            // taken for a double-quoted name.
            T.QuoteChar = 0;
            T.Symbol = syString;
            return;
        }
        break;
    case ':':
        if (p == ':') {
            NextChar();
            NextChar();
            T.Symbol = syScope;
            return;
        }
        break;
    case '=': {
        NextChar();
        if (T.CurrentChar == '=') {
            NextChar();
            T.Symbol = syEqualEqual;
            return;
        }
        // "=*" (old outer join), blanks allowed between
        int i = CurrentOffset();
        while (i < n && (Source[static_cast<std::size_t>(i)] == ' ' || Source[static_cast<std::size_t>(i)] == '\t')) ++i;
        if (i < n && Source[static_cast<std::size_t>(i)] == '*' &&
            !(i + 1 < n && (Source[static_cast<std::size_t>(i + 1)] == '/'))) {
            SeekTo(i + 1);
            T.Symbol = syEqualStar;
            return;
        }
        T.Symbol = syEqual;
        return;
    }
    case '[': {
        std::string& txt = T.TextBuffer;
        // From ScanToken, names come here when they hold a line break or "]]" or lack the closing
        // bracket. The text is built in a buffer because it can differ from the source: "[a]]b]"
        // gives "a]b".
        T.TextKind = tkTextReady;
        int i = off + 1;
        txt.clear();
        int goLine = -1;
        bool closed = false;
        const char* s = Source.data();
        while (i < n) {
            // copy up to the next "]" or line break at once
            const char* close = static_cast<const char*>(std::memchr(s + i, ']', static_cast<std::size_t>(n - i)));
            const int end = close ? static_cast<int>(close - s) : n;
            const char* nl = static_cast<const char*>(std::memchr(s + i, '\n', static_cast<std::size_t>(end - i)));
            if (nl) {
                const int k = static_cast<int>(nl - s);
                txt.append(s + i, static_cast<std::size_t>(k + 1 - i));
                // Remembers the first line break that is followed by a GO line. It matters only if
                // the closing bracket never comes, because a properly closed name may contain such
                // a line.
                if (goLine < 0 && IsGoLineAt(k + 1)) goLine = k;
                i = k + 1;
                continue;
            }
            txt.append(s + i, static_cast<std::size_t>(end - i));
            i = end;
            if (i >= n) break;
            if (i + 1 < n && s[i + 1] == ']') {
                txt += ']';
                i += 2;
                continue;
            }
            closed = true;
            ++i;
            break;
        }
        if (!closed) {
            Error("Unterminated bracket Identifier");
            if (goLine >= 0) {
                txt.resize(static_cast<std::size_t>(goLine - off - 1));
                // Goes back to the line break before GO, so a missing bracket spoils one batch and
                // not the rest of the script.
                i = goLine;
            }
        }
        SeekTo(i);
        T.QuoteChar = '[';
        T.Symbol = syIdent;
        return;
    }
    case '{': NextChar(); T.Symbol = syLBrace; return;
    case '}': NextChar(); T.Symbol = syRBrace; return;
    case '~': NextChar(); T.Symbol = syTilde; return;
    default:
        break;
    }
    // compound assignment and single operators
    if (p == '=' && (c == '%' || c == '&' || c == '+' || c == '-' || c == '/' || c == '^' || c == '|')) {
        NextChar();
        NextChar();
        // "*=" is missing here because the star case above handles it. These operators need the
        // "=" directly behind them.
        switch (c) {
        case '%': T.Symbol = syPercentAssign; break;
        case '&': T.Symbol = syAmpAssign; break;
        case '+': T.Symbol = syPlusAssign; break;
        case '-': T.Symbol = syMinusAssign; break;
        case '/': T.Symbol = sySlashAssign; break;
        case '^': T.Symbol = syCaretAssign; break;
        default: T.Symbol = syBarAssign; break;
        }
        return;
    }
    if (c == '^') {
        NextChar();
        T.Symbol = syCaret;
        return;
    }
    // A double bar is left to the base scanner.
    if (c == '|' && p != '|') {
        NextChar();
        T.Symbol = syBar;
        return;
    }
    // identifiers
    const unsigned char uc = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '@' || c == '$' || c == '_' || uc >= 0x80) {
        // ScanToken has already read words with other first characters, so what it sends here
        // begins with "$". The word is looked up and upper-cased to match what ReadWord gives for
        // the rest.
        ReadIdentChars();
        T.QuoteChar = 0;
        T.Symbol = LookupWord();
        if (T.Symbol == syIdent && !CaseSensitiveIdentifiers && TokenText()[0] != '#') UpperTokenText();
        return;
    }
    TCustomSQLParser::ScanToken();
}

void TMSSQLParser::CheckName(const std::string& Text)
{
    // the common case: a short name of printable ASCII characters
    if (!Text.empty() && Text.size() <= kMaxIdentifierLength) {
        bool plain = true;
        for (char ch : Text) {
            const unsigned char c = static_cast<unsigned char>(ch);
            plain &= c >= 32 && c < 127;
        }
        if (plain) return;
    }
    // Reached by empty and overlong names and by names with control characters or bytes outside
    // ASCII. An empty answer from IdentifierProblem means the name is acceptable.
    const std::string problem = IdentifierProblem(Text);
    if (!problem.empty()) Error("Invalid name: " + problem);
}

void TMSSQLParser::AfterToken()
{
    // A name the server would refuse (or one that could split or end the
    // script it is written into) stops at the reader.
    auto checkName = [this] {
        // A SQLCMD variable is skipped because its final text is unknown, and a plain name because
        // the scanner has already established what CheckName would test.
        if (T.QuoteChar != '$' && !T.PlainName) CheckName(TokenText());
    };
    if (T.Symbol == syIdent) {
        checkName();
        // (the first two characters read the same as stored: only their case may differ)
        const std::string_view text = T.TextKind == tkTextReady
                                          ? std::string_view(T.TextBuffer)
                                          : std::string_view(Source.data() + T.TextAt, static_cast<std::size_t>(T.TextLength));
        // Only a bare word qualifies, so [GO] and "GO" remain usable as names.
        if (T.QuoteChar == 0 && text.size() == 2 && Up(text[0]) == 'G' && Up(text[1]) == 'O') {
            T.Symbol = syTerminator;
            return;
        }
        // a label: the identifier followed by ":" (blanks and comments between)
        if (const unsigned char next = static_cast<unsigned char>(T.CurrentChar);
            next > 32 && next != ':' && next != '-' && next != '/')
            return;
        const int n = static_cast<int>(Source.size());
        int i = CurrentOffset();
        while (i < n && static_cast<unsigned char>(Source[static_cast<std::size_t>(i)]) <= 32 &&
               Source[static_cast<std::size_t>(i)] != 0)
            ++i;
        // A "-" or "/" may open a comment, which SkipBlanks has to work out. For any other
        // character except ":" the scanner stays where it is.
        const char next = CharAt(i);
        if (next == '-' || next == '/')
            SkipBlanks();
        else if (next == ':')
            SeekTo(i);
        // "retry:" becomes a label, while "geometry::Parse" stays a name because "::" is the scope
        // operator. Names starting with "@" are variables and cannot be labels.
        if (T.CurrentChar == ':' && PeekChar() != ':' && T.QuoteChar == 0 && (text.empty() || text[0] != '@')) {
            NextChar();
            T.Symbol = syLabel;
        }
        return;
    }
    if (T.Symbol == syString && T.QuoteChar == '"' && QuotedIdentifier) {
        // With QUOTED_IDENTIFIER on, the unescaped string becomes the token text and the token a
        // name. With it off the token stays a string, though IsNameToken still accepts it where a
        // name is expected.
        SetTokenText(T.StringValue);
        T.Symbol = syIdent;
        checkName();
        return;
    }
    if (T.Symbol == syEND) {
        SkipBlanks();
        static const char word[] = "CONVERSATION";
        const int off = CurrentOffset();
        const int len = static_cast<int>(sizeof(word) - 1);
        if (off + len <= static_cast<int>(Source.size())) {
            bool same = true;
            for (int i = 0; i < len && same; ++i) same = Up(Source[static_cast<std::size_t>(off + i)]) == word[i];
            // The character after the word is tested too, so that END followed by a longer name
            // such as CONVERSATIONS is not joined.
            if (same && !IdentChars[static_cast<unsigned char>(CharAt(off + len))]) {
                SeekTo(off + len);
                T.Symbol = syEND_CONVERSATION;
                // The token now spans both words and whatever stood between them.
                T.TokenLength = off + len - T.TokenStart;
            }
        }
    }
}

bool TMSSQLParser::SkipBlanks()
{
    bool skipped = false;
    for (;;) {
        // The call stands before the "||" on purpose: the other way round it would no longer run
        // once skipped is true, and blanks after a command line would stay.
        skipped = TCustomSQLParser::SkipBlanks() || skipped;
        // SQLCMD commands (":setvar", ":on error exit", ":r file") take a line of their own
        if (T.CurrentChar != ':' || !std::isalpha(static_cast<unsigned char>(PeekChar()))) return skipped;
        const int off = CurrentOffset();
        int lineStart = off;
        while (lineStart > 0 && (Source[static_cast<std::size_t>(lineStart - 1)] == ' ' ||
                                 Source[static_cast<std::size_t>(lineStart - 1)] == '\t'))
            --lineStart;
        // Only blanks may stand between the line start and the colon. A colon later in a line, as
        // after a label, is not a command.
        if (lineStart != 0 && Source[static_cast<std::size_t>(lineStart - 1)] != '\n') return skipped;
        const void* nl = std::memchr(Source.data() + off, '\n', Source.size() - static_cast<std::size_t>(off));
        // Continues behind the line break, or at the end of the text when the command is on the
        // last line. The loop then looks for more blanks and further commands.
        SeekTo(nl ? static_cast<int>(static_cast<const char*>(nl) - Source.data()) + 1 : static_cast<int>(Source.size()));
        skipped = true;
    }
}

// ---------------------------------------------------------------------------
// Events and errors

void TMSSQLParser::DoProgressUpdate() { ReportProgressValue(LineAt(T.TokenStart), LineCount); }

void TMSSQLParser::ReportProgressValue(int Value, int MaxValue)
{
    if (!ReportProgress) return;
    // The parser's own handler comes first, and the extractor's is used only when there is none.
    // DoLogNextLine follows the same order.
    if (OnProgressUpdate) {
        OnProgressUpdate(this, Value, MaxValue);
        return;
    }
    if (Objs && Objs->Structure && Objs->Structure->Extractor && Objs->Structure->Extractor->OnProgressUpdate)
        Objs->Structure->Extractor->OnProgressUpdate(this, Value, MaxValue);
}

void TMSSQLParser::DoLogNextLine(const std::string& Text)
{
    const TNoArenaScope heap;  // what a handler keeps outlives the structure
    if (OnLogNextLine) {
        OnLogNextLine(this, Text);
        return;
    }
    if (Objs && Objs->Structure && Objs->Structure->Extractor && Objs->Structure->Extractor->OnLogNextLine)
        Objs->Structure->Extractor->OnLogNextLine(this, Text);
}

void TMSSQLParser::Error(const std::string& Message)
{
    // Counted before the limit below, so the count also includes errors that are no longer listed.
    if (InTableStatement) ++TableStatementErrors;
    // Without a current object the error belongs to the script, and the base class reports it. The
    // rest of the method reports against an object and names it in the message.
    if (!CurrentObject) {
        TCustomSQLParser::Error(Message);
        return;
    }
    if (SourceErrors >= MaxErrorsPerSource) return;
    ++SourceErrors;
    TDbObj* o = CurrentObject;
    std::string prefix = o->GetMessagePrefix();
    prefix += o->Name + ": ";
    TMsgManager* list = MessageList();
    // Only the first error reaches the handler; once the list holds one, later errors are just
    // added to it. This has to come before the message is added.
    if (!list->HasErrors()) DoErrorMessage(prefix + Message + PositionText());
    // With a script name the message points to a place in that file; otherwise it points into the
    // object's own text, and the position is written into the message as well.
    if (!ScriptName.empty())
        list->AddSourceMessage(prefix + Message, ScriptName, CurrentColumn(), CurrentLine(), mtError);
    else
        list->AddObjectMessage(prefix + Message + PositionText(), o, CurrentColumn(), CurrentLine(), mtError);
}

void TMSSQLParser::EndStatement(TStatementKind Kind, const std::string& ObjName, const std::string& ParentName,
                                TStatementOperation Operation, TDbObject ObjType)
{
    // Stays null unless an OnStatement handler supplies a statement, so CurrentStatement is null
    // when nobody listens.
    TStatement* st = nullptr;
    DoStatement(TextFrom(StatementStart), st, ParentName, Operation, ObjType, ObjName, Kind);
    CurrentStatement = st;
}

void TMSSQLParser::DoStatement(const std::string& Text, TStatement*& Statement, const std::string& ParentName,
                               TStatementOperation Operation, TDbObject ObjType, const std::string& ObjName,
                               TStatementKind Kind)
{
    if (OnStatement) OnStatement(this, Text, Statement, ParentName, Operation, ObjType, ObjName, Kind);
}

std::string TMSSQLParser::QuoteName(const std::string& Name) const { return MSSQLQuoteName(Name); }

// ---------------------------------------------------------------------------
// Loading

bool TMSSQLParser::ParseFile(const std::string& FileName, TObjs* AObjs)
{
    Objs = AObjs;
    // The options have to be loaded before reading starts, since the scanner needs to know whether
    // to upper-case names.
    LoadSettings();
    StatementCount = 0;
    TableStatementErrors = 0;
    // Every file starts from the same session state.
    QuotedIdentifier = false;
    AnsiNulls = false;
    return TCustomSQLParser::ParseFile(FileName, AObjs);
}

void TMSSQLParser::ParseScript(const TStringList& Lines, TObjs* AObjs)
{
    Objs = AObjs;
    LoadSettings();
    QuotedIdentifier = false;
    FullParse = false;
    // Cleared so that a non-empty name after the parse must come from this script. Otherwise the
    // container keeps the database name it had.
    ConnectionOptions.DatabaseName.clear();
    TCustomSQLParser::ParseScript(Lines, AObjs);
    if (Objs && !ConnectionOptions.DatabaseName.empty())
        Objs->ConnectionOptions.DatabaseName = ConnectionOptions.DatabaseName;
    FullParse = true;
    // A script parsed from lines is complete in itself and is linked at once. ParseFile does not
    // link, because the extractor does so after its last file.
    LinkDependencies();
}

void TMSSQLParser::ParseAll()
{
    // HoldTerminator is on while the statements of a batch are parsed and off while this loop
    // steps over the GO between batches.
    HoldTerminator = false;
    NextToken();
    int statements = 0;
    // syEOF alone is not enough to stop: the scanner also returns it for an invalid "!", with text
    // still to come.
    while (!(T.Symbol == syEOF && AtEnd()) && !StopRequested) {
        StatementStart = T.TokenStart;
        if (T.Symbol == syTerminator) {
            const int goAt = T.TokenStart;
            HoldTerminator = false;
            NextToken();
            // "GO 5": the count belongs to the batch separator (on the same line)
            if (T.Symbol == syInteger &&
                !std::memchr(Source.data() + goAt, '\n', static_cast<std::size_t>(T.TokenStart - goAt)))
                NextToken();
            continue;
        }
        HoldTerminator = true;
        FirstInBatch = true;
        ParseStatementList(nullptr);
        HoldTerminator = false;
        if (!IsBatchEnd()) {
            Error("Must be: <TERM>, <EOF>");
            HoldTerminator = true;
            SkipBatch();
            HoldTerminator = false;
        }
        // Messages are processed once every 64 batches.
        if ((++statements & 63) == 0) ProcessMessages();
    }
    HoldTerminator = false;
}

void TMSSQLParser::ResetStatementReport()
{
    StmtKind = stkDDL;
    StmtObjName.clear();
    StmtParentName.clear();
    StmtObjType = dboUnknown;
    StmtOperation = sopNone;
}

void TMSSQLParser::ParseStatementList(TDbObj* Owner)
{
    while (T.Symbol == sySemicolon) NextToken();
    while (!IsBatchEnd()) {
        // An error is noticed by comparing this count after the statement. The rest of the batch
        // is then skipped, and parsing starts afresh after the next GO.
        const int before = SourceErrors;
        const int start = T.TokenStart;
        // The nesting depth is counted for each statement separately.
        Depth = 0;
        DepthReported = false;
        ParseStatement(Owner);
        FirstInBatch = false;
        if (SourceErrors != before) {
            // resynchronise at the batch end
            SkipBatch();
            break;
        }
        while (T.Symbol == sySemicolon) NextToken();
        if (T.TokenStart == start && !IsBatchEnd()) NextToken();  // never stand still
    }
}

void TMSSQLParser::SkipBatch()
{
    while (!IsBatchEnd()) NextToken();
}

void TMSSQLParser::SkipParenGroup()
{
    if (T.Symbol != syLParen) return;
    int depth = 0;
    // Ends on the token after the matching ")". With "(a(b)c) d" the depth goes 1, 2, 1, 0 and the
    // current token is then "d". The batch end stops it if a bracket is missing.
    do {
        if (T.Symbol == syLParen) ++depth;
        if (T.Symbol == syRParen) --depth;
        NextToken();
    } while (depth > 0 && !IsBatchEnd());
}

void TMSSQLParser::ParseSet()
{
    // Each round of the loop takes one option. Most branches leave a closing ON or OFF and the
    // comma before the next option to the common lines at the end of the loop.
    NextToken();  // SET
    for (;;) {
        if (T.Symbol == syTEXTSIZE) {
            NextToken();
            ExpectNext(syInteger);
        } else if (T.Symbol == syIDENTITY_INSERT) {
            NextToken();
            ReadName();
            if (T.Symbol != syON && T.Symbol != syOFF) Error("Must be: ON / OFF.");
            else NextToken();
        } else if (T.Symbol == syTRANSACTION) {
            // SET TRANSACTION ISOLATION LEVEL ...
            NextToken();
            while (!IsBatchEnd() && T.Symbol != sySemicolon &&
                   (T.Symbol == syIdent || T.Symbol == syREAD)) NextToken();
        } else if (T.Symbol == syROWCOUNT) {
            NextToken();
            ParseCondition(nullptr);
        } else if (T.Symbol == syIdent) {
            // Both tests look at the current token, so they have to be made before NextToken
            // below.
            const bool ansiNulls = IsWord("ANSI_NULLS");
            const bool quoted = IsWord("QUOTED_IDENTIFIER");
            if (IsWord("BLOBFILE")) {
                NextExpect(syString);
                // The file name is handed on through the statement report fields and has to be
                // copied before the next token is read.
                StmtKind = stkBlobFile;
                StmtObjName = T.StringValue;
                StmtOperation = sopSetSchema;
                NextToken();
            } else if (IsWord("DATEFORMAT") || IsWord("LANGUAGE") || IsWord("DEADLOCK_PRIORITY") ||
                       IsWord("LOCK_TIMEOUT") || IsWord("DATEFIRST") || IsWord("CONTEXT_INFO")) {
                NextToken();
                // Takes the option's value as one token, but leaves a comma, semicolon or batch
                // end for the callers.
                if (T.Symbol != syComma && !IsBatchEnd() && T.Symbol != sySemicolon) NextToken();
            } else if (TokenText()[0] == '@') {
                NextToken();
                if (IsAssignOperator()) {
                    NextToken();
                    ParseCondition(nullptr);
                } else {
                    NextToken();
                }
            } else {
                // An option name; the options of a list share the ON or OFF
                // after the last of them.
                std::vector<int> flags;
                // Only the two options that affect parsed objects are noted: 1 is ANSI_NULLS and 2
                // is QUOTED_IDENTIFIER. "SET QUOTED_IDENTIFIER, ANSI_NULLS ON" collects 2 and 1,
                // and both are switched on below. Other names are read and ignored.
                if (ansiNulls) flags.push_back(1);
                if (quoted) flags.push_back(2);
                NextToken();
                while (T.Symbol == syComma) {
                    NextToken();
                    if (T.Symbol != syIdent) break;
                    if (IsWord("ANSI_NULLS")) flags.push_back(1);
                    if (IsWord("QUOTED_IDENTIFIER")) flags.push_back(2);
                    NextToken();
                }
                if (T.Symbol == syON || T.Symbol == syOFF) {
                    const bool on = T.Symbol == syON;
                    // Has to happen before NextToken: the next token may already be a
                    // double-quoted one, and AfterToken decides by QuotedIdentifier whether it is
                    // a name.
                    for (int f : flags) (f == 1 ? AnsiNulls : QuotedIdentifier) = on;
                    NextToken();
                }
                break;
            }
        } else if (T.Symbol >= sySET && std::isalpha(static_cast<unsigned char>(SymbolName(T.Symbol)[0]))) {
            // SET STATISTICS IO ON, SET OFFSETS ..., SET FMTONLY ...
            NextToken();
            while (T.Symbol == syIdent) NextToken();
        } else {
            Error("Unknown SET-statement.");
            NextToken();
            return;
        }
        if (T.Symbol == syON || T.Symbol == syOFF) NextToken();
        if (T.Symbol != syComma) break;
        NextToken();
    }
}

// ---------------------------------------------------------------------------
// Names

void TMSSQLParser::UpperInPlace(std::string& Text)
{
    // The quick ASCII mapping works in place; when it reports that it could not do the job, the
    // general routine converts the text.
    if (!MapAsciiCaseInPlace(Text.data(), Text.size(), true)) Text = UpperCase(Text);
}

std::string_view TMSSQLParser::NoteSpelling(const std::string* Stored)
{
    // An empty view means that no spelling was noted. A returned view points into the current
    // token, so callers copy it before they read on.
    if (!KeepNameCase || !Objs) return std::string_view();
    // A bare name (or a keyword used as one) as it stands in the source; a
    // bracketed or quoted one as its text.
    if (T.Symbol == syIdent && T.QuoteChar == 0 && !CaseSensitiveIdentifiers) {
        // the scanner has upper-cased a bare name already (names are not
        // case-sensitive where spellings are kept): its text is the stored form
        const std::string_view written = TokenView();
        if (written.empty() || written[0] == '#') return std::string_view();
        Objs->Spellings.Note(Stored ? *Stored : TokenText(), written);
        return written;
    }
    std::string_view written;
    if (T.Symbol == syString)
        written = T.StringValue;
    else if (T.QuoteChar != 0)
        written = TokenTextView();
    else
        written = TokenView();
    // Names starting with "#" are not recorded.
    if (written.empty() || written[0] == '#') return std::string_view();
    SpellingScratch.assign(written);
    UpperInPlace(SpellingScratch);
    Objs->Spellings.Note(SpellingScratch, written);
    return written;
}

std::string TMSSQLParser::StoredCase(const std::string& Text) const
{
    if (CaseSensitiveIdentifiers) return Text;
    std::string s = Text;
    UpperInPlace(s);
    return s;
}

bool TMSSQLParser::IsNameToken() const
{
    // Accepts a double-quoted string even with QUOTED_IDENTIFIER off, so the name readers take "T"
    // under either setting.
    return T.Symbol == syIdent || (T.Symbol == syString && T.QuoteChar == '"');
}

std::string TMSSQLParser::ReadPlaceholder()
{
    // "<name, type, default>" template parameters: the raw text is the name
    const int start = T.TokenStart;
    while (!IsBatchEnd() && T.Symbol != syGreater && T.Symbol != syGreaterEqual) NextToken();
    const bool closed = T.Symbol == syGreater || T.Symbol == syGreaterEqual;
    const int end = closed ? T.TokenStart + 1 : T.TokenStart;  // through the ">"
    if (T.Symbol == syGreaterEqual) {
        // "<p, , int> = 0": the ">" ends the placeholder, the "=" stays
        const std::size_t eq = Source.find('=', static_cast<std::size_t>(T.TokenStart));
        T.TokenStart = static_cast<int>(eq);
        T.Symbol = syEqual;
        SetTokenText("=");
    }
    std::string s = Source.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(std::max(0, end - start)));
    if (!IdentifierProblem(s).empty()) {
        // reported at the placeholder's start
        const int at = T.TokenStart;
        T.TokenStart = start;
        CheckName(s);
        T.TokenStart = at;
    }
    // After ">=" the current token has already been rewritten to "=", so only a plain ">" is
    // stepped over.
    if (T.Symbol == syGreater) NextToken();
    // a placeholder standing for a name keeps its spelling: substituting the
    // template matches it as written
    if (KeepNameCase && Objs && !s.empty()) Objs->Spellings.Note(UpperCase(s), s);
    return s;
}

std::string TMSSQLParser::ReadNamePlaceholder()
{
    // Kept to see whether the following word touches the placeholder. With a blank between them
    // the word starts later and is not part of the name.
    const int start = T.TokenStart;
    std::string s = ReadPlaceholder();
    // <view_name, sysname, v>_IndexedView: a name the template builds from the placeholder
    if (T.Symbol == syIdent && T.QuoteChar == 0 && T.TokenStart == start + static_cast<int>(s.size())) {
        s += std::string(TokenView());
        CheckName(s);
        NextToken();
        if (KeepNameCase && Objs) Objs->Spellings.Note(UpperCase(s), s);
    }
    return s;
}

std::string TMSSQLParser::ReadTemplatePlaceholder()
{
    // Taken before the placeholder is read, because afterwards the current position is already
    // behind it.
    const int line = CurrentLine(), column = CurrentColumn();
    std::string s = ReadPlaceholder();
    if (!IsTemplatePlaceholder(s))
        InputError("A template placeholder that stands for a type, NULL or a value holds a bracket, quote, "
                   "semicolon or comment mark: " + s,
                   line, column);
    return s;
}

void TMSSQLParser::ReadObjectName(int Kind, bool UseDefaultSchema)
{
    // The result is left in these five members, and each call overwrites them, so callers take
    // what they need before reading another name.
    ServerPart.clear();
    DatabasePart.clear();
    SchemaPart.clear();
    NamePart.clear();
    SubNamePart.clear();
    // The name a CREATE statement defines: its last part's spelling wins.
    const bool defining = std::exchange(DefiningName, false) && Kind == 0 && KeepNameCase && Objs;
    // The exchange above uses up DefiningName, so only the first name read after it was set counts
    // as the defined one.
    std::string lastWritten;
    // Reads one part into Out (whose buffer is reused), in its stored case.
    auto readPart = [&](std::string& Out) {
        lastWritten.clear();
        if (T.Symbol == syIdent) {
            AssignTokenText(Out);
            // a bare ASCII name comes upper-cased already
            if (!CaseSensitiveIdentifiers && !(T.QuoteChar == 0 && T.PlainName)) UpperInPlace(Out);
            // (a bare ASCII name's Out is its stored form as it stands)
            const std::string* stored = T.QuoteChar == 0 && T.PlainName ? &Out : nullptr;
            if (defining)
                lastWritten.assign(NoteSpelling(stored));
            else
                NoteSpelling(stored);
            NextToken();
            return;
        }
        if (T.Symbol == syString && T.QuoteChar == '"') {
            Out.assign(T.StringValue);
            CheckName(Out);
            if (!CaseSensitiveIdentifiers) UpperInPlace(Out);
            if (defining)
                lastWritten.assign(NoteSpelling());
            else
                NoteSpelling();
            NextToken();
            return;
        }
        if (T.Symbol == syStar) {
            NextToken();
            Out.assign(1, '*');
            return;
        }
        if (T.Symbol == syLess) {
            Out = ReadNamePlaceholder();
            if (!CaseSensitiveIdentifiers) UpperInPlace(Out);
            return;
        }
        // Nothing that can be a name stands here, so an error is reported and the part stays
        // empty.
        Expect(syDot);
        Out.clear();
    };
    readPart(NamePart);
    int dots = 0;
    while (T.Symbol == syDot && dots < 3) {
        // For "srv.db.dbo.T" the first part lands in NamePart and moves up one place at each dot,
        // ending in ServerPart after three. In "db..T" the part between the dots is empty, so the
        // database is DB and the schema is left for the default below.
        NextToken();
        // every part moves one place up: Server <- Database <- Schema <- Name
        ServerPart.swap(DatabasePart);
        DatabasePart.swap(SchemaPart);
        SchemaPart.swap(NamePart);
        if (T.Symbol == syDot) {
            lastWritten.clear();
            NamePart.clear();
        } else {
            readPart(NamePart);
        }
        ++dots;
    }
    // lastWritten describes the final part only, because it is cleared for each part read.
    if (defining && !lastWritten.empty()) {
        std::string stored = lastWritten;
        UpperInPlace(stored);
        Objs->Spellings.Define(stored, lastWritten);
    }
    // These two kinds name something inside an object. A further dot brings the inner name;
    // otherwise the last part was the inner name and the rest move back one place. "dbo.T.C"
    // becomes schema DBO, name T and sub-name C.
    if (Kind == 6 || Kind == 11) {
        if (T.Symbol == syDot) {
            NextToken();
            readPart(SubNamePart);
        } else {
            SubNamePart.swap(NamePart);  // SubNamePart was empty
            NamePart.swap(SchemaPart);
            SchemaPart.swap(DatabasePart);
            DatabasePart.swap(ServerPart);
        }
    }
    if (SchemaPart.empty() && UseDefaultSchema) {
        // ElementSchema has priority over "dbo" when it is set. The result is brought to stored
        // case so that it matches schemas written out in the script.
        SchemaPart = ElementSchema.empty() ? "dbo" : ElementSchema;
        if (!CaseSensitiveIdentifiers) UpperInPlace(SchemaPart);
        if (KeepNameCase && Objs && ElementSchema.empty()) Objs->Spellings.Note("DBO", "dbo");
    }
}

bool TMSSQLParser::ReadIfExists()
{
    if (T.Symbol != syIF) return false;
    // IF alone is enough for a true result; EXISTS is stepped over when it follows.
    NextToken();
    if (T.Symbol == syEXISTS) NextToken();
    return true;
}

std::string TMSSQLParser::ReadName()
{
    std::string result;
    bool upper = false;  // result is in its stored case already
    auto part = [&]() {
        upper = false;
        if (T.Symbol == syIdent) {
            AssignTokenText(result);
            upper = T.QuoteChar == 0 && T.PlainName;  // upper-cased already
            NoteSpelling(upper ? &result : nullptr);
            NextToken();
        } else if (T.Symbol == syString && T.QuoteChar == '"') {
            result = T.StringValue;
            CheckName(result);
            NoteSpelling();
            NextToken();
        } else if (T.Symbol == syLess) {
            result = ReadNamePlaceholder();
        } else {
            Expect(syIdent);
        }
    };
    part();
    // Up to two qualifiers are read and dropped, since each part overwrites result: "dbo.T.c"
    // returns "C". ReadObjectName is the one that keeps the parts.
    for (int i = 0; i < 2 && T.Symbol == syDot; ++i) {
        NextToken();
        part();
    }
    // Bracketed and quoted names and placeholders still have the case of the source here.
    if (!CaseSensitiveIdentifiers && !upper) UpperInPlace(result);
    return result;
}

void TMSSQLParser::ReadColumnList(TNamedList<TFldData>* List, bool ColumnObjects)
{
    // The brackets are optional because ParseObjectBody passes column lists without them.
    const bool paren = T.Symbol == syLParen;
    if (paren) NextToken();
    std::optional<TDbObj> rule;  // the container's name rule for entries without an object
    for (;;) {
        if (!IsNameToken() && T.Symbol != syLess) {
            Expect(syIdent);
            break;
        }
        const int nameAt = T.TokenStart;
        const std::string name = ReadName();
        // The duplicate is reported at its own position, and reading goes on so that the rest of
        // the list is still consumed.
        if (List && List->IndexOf(name) >= 0)
            InputError("Duplicate column name in a column list: " + name, LineAt(nameAt), ColumnAt(nameAt));
        std::uint8_t order = 0;
        if (T.Symbol == syASC) {
            order = 1;
            NextToken();
        } else if (T.Symbol == syDESC) {
            order = 2;
            NextToken();
        }
        if (List && ColumnObjects) {
            // ColumnObjects decides whether each entry gets a field object of its own or is added
            // as a key column by name. With no list at all the names are only parsed.
            auto f = std::make_unique<TFldData>(Objs);
            f->SetName(name);
            f->SortOrder = order;
            { std::string nm_ = f->Name; List->Add(nm_, std::move(f)); }
        } else if (List) {
            // The name under the container's name rule.
            if (!rule) rule.emplace(Objs);
            AppendKeyColumn(*rule, *List, name, order == soDescending);
        }
        if (T.Symbol != syComma) break;
        NextToken();
    }
    if (paren) ExpectNext(syRParen);
}

// ---------------------------------------------------------------------------
// Model hand-over and dependencies

void TMSSQLParser::AddObject(std::unique_ptr<TDbObj> Obj)
{
    if (!Obj) return;
    // An object read from a script was created under the settings in force
    // at its statement, as the server would record them.
    Obj->QuotedIdentifier = QuotedIdentifier;
    Obj->AnsiNulls = AnsiNulls;
    // the key, worked out once for the check below and the container
    std::string key;
    bool keyed = false;
    // The duplicate check needs a container and is left out while objects are being discarded.
    if (Objs && !Discarding) {
        // a second definition under a key the side already has; unnamed
        // constraints are keyed by their text and may well be written twice
        const TDbObjClass& cls = Obj->GetClass();
        const bool ctr = &cls == &TCtrData::Class;
        // where the objects the reference check may report on stand
        const bool placed = ctr || &cls == &TIdxData::Class || &cls == &TTrgData::Class;
        const bool unnamedCtr = ctr && Obj->Name.empty();
        auto listed = [&] {
            key = Obj->GetKey();
            keyed = true;
            // The object is new, so no list holds it itself: in a keyed list
            // its key answers at once (looking for the object itself would
            // scan the whole list for every object read).
            const TObjList* list = Objs->ListOf(Obj.get());
            if (list && list->GetSorted()) return list->Find(key) != nullptr;
            return Objs->FindListed(Obj.get()) != nullptr;
        };
        if (!unnamedCtr && listed()) {
            InputError("Duplicate definition: " + Obj->GetKindWord() + " " + Obj->GetCaption() +
                           " is already defined",
                       StatementLine, StatementColumn);
            // The first definition stays in the container. The new object is freed here, because
            // this method owns it.
            return;
        }
        if (placed) {
            // Script names are stored once for a run of objects from the same file, and each place
            // refers to one by index. After two files with such objects the indexes are 0 and 1.
            if (DefinedScripts.empty() || DefinedScripts.back() != ScriptName) DefinedScripts.push_back(ScriptName);
            DefinedAt.push_back({Obj.get(), static_cast<std::uint32_t>(DefinedScripts.size() - 1), StatementLine,
                                 StatementColumn});
        }
    } else if (!DefinedAt.empty()) {
        DefinedAt.push_back({Obj.get(), 0, 0, 0});  // an earlier object's place, freed, is not this one's
    }
    if (Extract) {
        // Ownership moves to the extractor, or to the container when there is no extractor. The
        // key goes along if it was worked out above, so it need not be built twice.
        Extract->AddExtractedObject(std::move(Obj), keyed ? &key : nullptr);
    } else if (Objs) {
        Objs->AddObject(std::move(Obj), true, nullptr, keyed ? &key : nullptr);
    }
}

void TMSSQLParser::AddDepend(TDbObj* Obj, TDbObj* Used, const std::string& ColumnName)
{
    if (!Obj || !Used || !Objs || Obj == Used) return;
    // (an edge the object already has is refused by AddDependency)
    Objs->AddDependency(Obj, Used, ColumnName);
    // A view that uses a table column is also linked to the user types of that table's columns, as
    // it depends on them through the table. The type is looked up with its schema first and then
    // by name alone.
    if (!ColumnName.empty() && ObjCast<TViwData>(Obj)) {
        if (auto* tbl = ObjCast<TTblData>(Used)) {
            for (const auto& f : tbl->Fields) {
                if (f.Obj->UserTypeName.empty()) continue;
                TDbObj* dom = Objs->FindDomain(QualifyName(f.Obj->UserTypeSchema, f.Obj->UserTypeName));
                if (!dom) dom = Objs->FindDomain(KeyPart(f.Obj->UserTypeName));
                // The empty column name keeps this nested call from looking at columns again.
                if (dom) AddDepend(Obj, dom, "");
            }
        }
    }
}

void TMSSQLParser::ParseObjectBody(TDbObj* Obj)
{
    if (!Obj) return;
    Terminator = "\r\nGO";
    TerminatorLength = static_cast<int>(Terminator.size());
    // While this is set, Error reports against the object instead of the script.
    CurrentObject = Obj;
    auto split = [this](TNamedList<TFldData>& List) {
        // Columns may arrive as one entry holding the whole list. "A,B DESC" is parsed again and
        // becomes two entries, the second descending. The text is copied first because Clear
        // removes the entry it came from.
        if (List.Count() != 1) return;
        const std::string text = List[0] && !List[0]->Name.empty() ? List[0]->Name : List.Names(0);
        if (text.find(',') == std::string::npos) return;  // one column: the entry stays as it is
        List.Clear();
        SetSource(text);
        NextToken();
        HoldTerminator = true;
        ReadColumnList(&List);
        SetSource(std::string());
    };
    if (auto* idx = ObjCast<TIdxData>(Obj)) {
        split(idx->Columns);
    } else if (auto* c = ObjCast<TCtrData>(Obj)) {
        const std::string& b = c->Body;
        if (c->ConstraintType == ctDefault && b.size() >= 4 && b.compare(0, 2, "((") == 0 &&
            b.compare(b.size() - 2, 2, "))") == 0)
            c->SetBody(b.substr(1, b.size() - 2));
        split(c->Columns);
        split(c->RefColumns);
    } else {
        ParseCodeDefinition(Obj);
    }
    CurrentObject = nullptr;
}

void TMSSQLParser::ScanExpressionText(TDbObj* Owner, const std::string& Text)
{
    // An expression is scanned only for the sake of the procedure list, so with an empty list the
    // parse is saved.
    if (!Owner || !Objs || Text.empty() || Objs->PrcList.Empty()) return;
    TMSSQLParser& p = TextParser(Text);
    p.ParseCondition(Owner);
    p.SetSource(std::string());
}

void TMSSQLParser::LinkDepend(TDbObj* Obj, const std::string& Name, std::initializer_list<TDbObject> Kinds)
{
    if (!Objs || !Obj || Name.empty()) return;
    auto has = [&](TDbObject k) {
        // Keeps an object from finding itself under its own kind and name; the other kinds are
        // still searched for that name.
        if (Obj->Kind == k && Obj->Name == Name) return false;
        return std::find(Kinds.begin(), Kinds.end(), k) != Kinds.end();
    };
    TDbObj* hit = nullptr;
    // The order of these lines decides when several kinds share a name: the first match wins, so a
    // table comes before a view.
    if (!hit && has(dboTable)) hit = Objs->TblList.Find(Name);
    if (!hit && has(dboView)) hit = Objs->ViwList.Find(Name);
    if (!hit && has(dboProcedure)) hit = Objs->PrcList.Find(Name);
    if (!hit && has(dboTrigger)) hit = Objs->TrgList.Find(Name);
    if (!hit && has(dboGenerator)) hit = Objs->GnrList.Find(Name);
    if (!hit && has(dboIndex)) hit = Objs->IdxList.Find(Name);
    if (!hit && has(dboException)) hit = Objs->ExcList.Find(Name);
    if (!hit && has(dboDomain)) hit = Objs->DmnList.Find(Name);
    if (!hit && has(dboFunction)) hit = Objs->FncList.Find(Name);
    // Rules and defaults are named without their schema where they are used.
    if (has(dboRule))
        if (TDbObj* r = Objs->RulList.Find(Name); r || (r = Objs->RulList.Find(StoredCase("dbo") + "." + Name)))
            hit = r;
    // This lookup does not depend on hit, so a default found here replaces an earlier match. "D1"
    // is tried as written and then with the dbo schema in front.
    if (has(dboDefault))
        if (TDbObj* d = Objs->DefList.Find(Name); d || (d = Objs->DefList.Find(StoredCase("dbo") + "." + Name)))
            hit = d;
    if (hit && hit != Obj) AddDepend(Obj, hit, "");
}

}  // namespace qvr
