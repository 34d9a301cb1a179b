/*
 * Provides the shared groundwork for reading a database's structure, comparing two of them and
 * writing the SQL script that follows from it. Text helpers turn names and values into keys,
 * quoted identifiers and string literals, which the object methods use to build their SQL. An
 * extractor filters what it reads by name, owner and handler, and hands accepted objects to the
 * container of its structure. An object then drops its dependents before itself, or asks for what
 * it needs before creating itself, and sends the resulting statements to the executor. Components
 * name one another by plain pointers that are kept valid through free notifications, so the
 * setters must be used. Dependency edges live in compact lists that move their entries when they
 * grow.
 */
#include "framework/qvrClasses.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <fstream>
#include <istream>

#include "framework/qvrDBOptions.h"

namespace qvr {

// ===========================================================================
// Text helpers

std::string SQLString(std::string_view Text, TServerKind)
{
    std::string out;
    // Room for the two outer quotes; doubled quotes can still make the string grow. O'Neil becomes
    // 'O''Neil', and empty text gives a literal of two quotes with nothing between them.
    out.reserve(Text.size() + 2);
    out.push_back('\'');
    for (char c : Text) {
        if (c == '\'')
            out.push_back('\'');
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

// GO is a batch separator that client tools recognise only on a line of its own, so those
// terminators begin with a line break as well as ending with one. Server kinds without a case here
// end a statement with a semicolon.
std::string StatementTerminator(TServerKind ServerKind)
{
    switch (ServerKind) {
    case skMSSQL: return "\r\nGO\r\n";
    case skASA:
    case skASE: return "\r\ngo\r\n";
    default: return ";\r\n";
    }
}

namespace {

// Adds one part of a dotted key and puts it in brackets only when it holds a character that would
// make the key ambiguous, doubling each closing bracket inside. "a.b" becomes [a.b] and "x]y"
// becomes [x]]y], while "ab" stays as it is, so the common case is a plain append.
void AppendKeyPart(std::string& Out, std::string_view Part)
{
    // no . ; [ ]: looked up in a table (find_first_of searches the set for each character)
    static constexpr auto special = [] {
        std::array<bool, 256> t{};
        t['.'] = t[';'] = t['['] = t[']'] = true;
        return t;
    }();
    bool plain = true;
    for (char c : Part)
        plain &= !special[static_cast<unsigned char>(c)];
    if (plain) {
        Out.append(Part);
        return;
    }
    // From here the part needs brackets. Only the closing bracket is doubled, because an opening
    // one inside the brackets can't end the part early.
    Out.push_back('[');
    for (char c : Part) {
        Out.push_back(c);
        if (c == ']')
            Out.push_back(']');
    }
    Out.push_back(']');
}

}  // namespace

std::string KeyPart(std::string_view Part)
{
    std::string out;
    AppendKeyPart(out, Part);
    return out;
}

// Both parts are escaped on their own, so schema "a" with name "b.c" gives a.[b.c] and schema
// "a.b" with name "c" gives [a.b].c, two different keys. An empty prefix adds no dot.
std::string QualifyName(std::string_view Prefix, std::string_view Name)
{
    std::string out;
    out.reserve(Prefix.size() + Name.size() + 1);
    if (!Prefix.empty()) {
        AppendKeyPart(out, Prefix);
        out.push_back('.');
    }
    AppendKeyPart(out, Name);
    return out;
}

// Key has to be a finished key, since it is copied as it stands and only Part is escaped.
// SubKey("dbo.T", "C") gives dbo.T.C, where QualifyName would treat the first argument as a single
// name and give [dbo.T].C.
std::string SubKey(std::string_view Key, std::string_view Part)
{
    std::string out;
    out.reserve(Key.size() + Part.size() + 1);
    if (!Key.empty()) {
        out.append(Key);
        out.push_back('.');
    }
    AppendKeyPart(out, Part);
    return out;
}

namespace {

// Sorted, upper case: the reserved keywords of SQL Server up to 2022 (and the
// older DUMMY, still bracketed so that scripts stay valid on old servers).
constexpr std::array<std::string_view, 186> kReservedWords = {
    "ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "AUTHORIZATION", "BACKUP", "BEGIN", "BETWEEN", "BREAK",
    "BROWSE", "BULK", "BY", "CASCADE", "CASE", "CHECK", "CHECKPOINT", "CLOSE", "CLUSTERED", "COALESCE",
    "COLLATE", "COLUMN", "COMMIT", "COMPUTE", "CONSTRAINT", "CONTAINS", "CONTAINSTABLE", "CONTINUE",
    "CONVERT", "CREATE", "CROSS", "CURRENT", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "CURRENT_USER", "CURSOR", "DATABASE", "DBCC", "DEALLOCATE", "DECLARE", "DEFAULT", "DELETE", "DENY",
    "DESC", "DISK", "DISTINCT", "DISTRIBUTED", "DOUBLE", "DROP", "DUMMY", "DUMP", "ELSE", "END", "ERRLVL",
    "ESCAPE", "EXCEPT", "EXEC", "EXECUTE", "EXISTS", "EXIT", "EXTERNAL", "FETCH", "FILE", "FILLFACTOR", "FOR",
    "FOREIGN", "FREETEXT", "FREETEXTTABLE", "FROM", "FULL", "FUNCTION", "GOTO", "GRANT", "GROUP", "HAVING",
    "HOLDLOCK", "IDENTITY", "IDENTITYCOL", "IDENTITY_INSERT", "IF", "IN", "INDEX", "INNER", "INSERT",
    "INTERSECT", "INTO", "IS", "JOIN", "KEY", "KILL", "LEFT", "LIKE", "LINENO", "LOAD", "MERGE", "NATIONAL",
    "NOCHECK", "NONCLUSTERED", "NOT", "NULL", "NULLIF", "OF", "OFF", "OFFSETS", "ON", "OPEN",
    "OPENDATASOURCE", "OPENQUERY", "OPENROWSET", "OPENXML", "OPTION", "OR", "ORDER", "OUTER", "OVER",
    "PERCENT", "PIVOT", "PLAN", "PRECISION", "PRIMARY", "PRINT", "PROC", "PROCEDURE", "PUBLIC", "RAISERROR",
    "READ", "READTEXT", "RECONFIGURE", "REFERENCES", "REPLICATION", "RESTORE", "RESTRICT", "RETURN", "REVERT",
    "REVOKE", "RIGHT", "ROLLBACK", "ROWCOUNT", "ROWGUIDCOL", "RULE", "SAVE", "SCHEMA", "SECURITYAUDIT",
    "SELECT", "SEMANTICKEYPHRASETABLE", "SEMANTICSIMILARITYDETAILSTABLE", "SEMANTICSIMILARITYTABLE",
    "SESSION_USER", "SET", "SETUSER", "SHUTDOWN", "SOME", "STATISTICS", "SYSTEM_USER", "TABLE", "TABLESAMPLE",
    "TEXTSIZE", "THEN", "TO", "TOP", "TRAN", "TRANSACTION", "TRIGGER", "TRUNCATE", "TRY_CONVERT", "TSEQUAL",
    "UNION", "UNIQUE", "UNPIVOT", "UPDATE", "UPDATETEXT", "USE", "USER", "VALUES", "VARYING", "VIEW",
    "WAITFOR", "WHEN", "WHERE", "WHILE", "WITH", "WITHIN", "WRITETEXT",
};

// Also catches a wrong array size: if the declared count exceeded the number of words, the rest
// would be empty views, which sort before everything and fail this check. Such empty entries would
// break the table constructor, which takes the first and last letter of each word.
static_assert(std::is_sorted(kReservedWords.begin(), kReservedWords.end()));

// Computed from the list at compile time, so it follows when words are added. It is 30 now, the
// length of SEMANTICSIMILARITYDETAILSTABLE. It must stay below 64, because the reserved-word table
// keeps its letter masks in arrays of 64 entries indexed by length.
constexpr std::size_t LongestReservedWord()
{
    std::size_t n = 0;
    for (std::string_view w : kReservedWords)
        n = w.size() > n ? w.size() : n;
    return n;
}

// Character classes of regular identifiers: bit 1 may start one, bit 2 may
// follow.
constexpr std::array<unsigned char, 256> MakeIdentClasses()
{
    // Digits, "$" and "@" may follow but not start, so "a1" is regular and "1a" is not. Bytes from
    // 0x80 up get neither bit, which means that a name with non-ASCII letters is written in
    // brackets.
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (letter || c == '#' || c == '_')
            t[static_cast<std::size_t>(c)] |= 1;
        if (letter || c == '#' || c == '$' || c == '@' || c == '_' || (c >= '0' && c <= '9'))
            t[static_cast<std::size_t>(c)] |= 2;
    }
    return t;
}

constexpr std::array<unsigned char, 256> kIdentClasses = MakeIdentClasses();

bool IsIdentStart(unsigned char c) { return (kIdentClasses[c] & 1) != 0; }
bool IsIdentPart(unsigned char c) { return (kIdentClasses[c] & 2) != 0; }

}  // namespace

namespace {

// Touches only a to z and ignores the locale, so hashing, the letter masks and the comparison fold
// exactly alike. They have to agree, or a word could be stored under one slot and looked for under
// another.
unsigned char FoldASCII(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// Compares an ASCII identifier with an upper-case word, ignoring the case of
// the identifier: <0, 0, >0 like strcmp.
int CompareFolded(std::string_view Ident, std::string_view UpperWord)
{
    const std::size_t n = std::min(Ident.size(), UpperWord.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char a = FoldASCII(static_cast<unsigned char>(Ident[i]));
        const unsigned char b = static_cast<unsigned char>(UpperWord[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    // All characters up to the shorter length are equal here, so the shorter text sorts first:
    // "IN" comes before "INDEX".
    return Ident.size() < UpperWord.size() ? -1 : (Ident.size() > UpperWord.size() ? 1 : 0);
}

bool IsASCII(std::string_view Text)
{
    for (char c : Text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

constexpr std::size_t kLongestReservedWord = LongestReservedWord();

}  // namespace

namespace {

// Open-address table over the reserved words, hashed with the letter case
// folded; built once, looked up without copying the identifier.
inline std::uint32_t FoldedHash(std::string_view W)
{
    // Every letter is folded before it is mixed in, so "select" and "SELECT" give the same hash
    // and start probing at the same slot.
    std::uint32_t h = 2166136261u;
    for (char c : W)
        h = (h ^ FoldASCII(static_cast<unsigned char>(c))) * 16777619u;
    return h;
}

// Collisions are resolved by stepping to the next slot, with wrap-around. The 186 words fill less
// than a fifth of the 1024 slots, so a search meets a free slot soon, and that free slot is what
// ends it. The size must remain a power of two, because kSize - 1 serves as the bit mask.
struct TReservedTable {
    static constexpr std::size_t kSize = 1024;  // power of two, > 4 times the words
    // Index into kReservedWords, or -1 for a free slot. The zeros set here would all mean the
    // first word, which is why the constructor fills the array with -1 before it inserts anything.
    std::array<std::int16_t, kSize> Slot{};
    // per length: the letters words of that length begin and end with
    std::array<std::uint32_t, 64> First{}, Last{};
    // Maps a character to one bit of a mask: letters of either case take bits 0 to 25, the
    // underscore bit 26 and everything else shares bit 27. "c" and "C" both give 1 << 2. Sharing a
    // bit can only let a name through to the full search; it never hides a word.
    static std::uint32_t Bit(char C)
    {
        const unsigned char u = FoldASCII(static_cast<unsigned char>(C));
        return u >= 'A' && u <= 'Z' ? 1u << (u - 'A') : (u == '_' ? 1u << 26 : 1u << 27);
    }
    TReservedTable()
    {
        Slot.fill(-1);
        for (std::size_t i = 0; i < kReservedWords.size(); ++i) {
            // Letters are gathered per word length, so a lookup can ask whether any word of this
            // length begins, and any ends, with the given letters.
            First[kReservedWords[i].size()] |= Bit(kReservedWords[i].front());
            Last[kReservedWords[i].size()] |= Bit(kReservedWords[i].back());
            std::size_t s = FoldedHash(kReservedWords[i]) & (kSize - 1);
            while (Slot[s] >= 0)
                s = (s + 1) & (kSize - 1);
            Slot[s] = static_cast<std::int16_t>(i);
        }
    }
    // Ident must be neither empty nor longer than 63 bytes, because its ends are read and its
    // length indexes the masks without a check. Callers see to this by passing only lengths from 2
    // to kLongestReservedWord.
    bool Contains(std::string_view Ident) const
    {
        // Rejects most ordinary names before any hashing. "Amount" has six letters and no
        // six-letter reserved word begins with A, so the answer is already no.
        if (!(First[Ident.size()] & Bit(Ident.front())) || !(Last[Ident.size()] & Bit(Ident.back())))
            return false;
        std::size_t s = FoldedHash(Ident) & (kSize - 1);
        // Stopping at the first free slot is correct because words are only inserted, never
        // removed; a removal would cut the chain to words stored behind it.
        while (Slot[s] >= 0) {
            const std::string_view w = kReservedWords[static_cast<std::size_t>(Slot[s])];
            if (w.size() == Ident.size() && CompareFolded(Ident, w) == 0)
                return true;
            s = (s + 1) & (kSize - 1);
        }
        return false;
    }
};

// A local static is built on the first call, and the language makes that construction safe between
// threads. It also avoids depending on the order in which globals of different source files are
// initialised.
const TReservedTable& ReservedTable()
{
    static const TReservedTable table;
    return table;
}

}  // namespace

bool IsMSSQLReservedWord(std::string_view Ident)
{
    // The wide limit, 120 bytes at present, leaves room for non-ASCII names whose upper-case form
    // may be shorter in bytes than the original, while very long text is turned away without
    // copying it.
    if (Ident.empty() || Ident.size() > 4 * kLongestReservedWord)
        return false;
    if (Ident.size() <= kLongestReservedWord && Ident.size() >= 2 && IsASCII(Ident))
        return ReservedTable().Contains(Ident);
    if (!IsASCII(Ident)) {
        // Locale upper-casing can turn some non-ASCII letters into ASCII ones;
        // such names are rare enough to pay for the copy.
        const std::string up = UpperCase(Ident);
        // The recursion goes one level deep: it is entered only with pure ASCII text, which never
        // comes back to this branch.
        return IsASCII(up) && IsMSSQLReservedWord(up);
    }
    if (Ident.size() > kLongestReservedWord || Ident.size() < 2)
        return false;
    return ReservedTable().Contains(Ident);
}

namespace {

// No bracket, quote, semicolon, comment mark or control character; "<" and
// ">" only when AngleBrackets.
bool IsTemplateSafe(std::string_view Text, bool AngleBrackets)
{
    // Comment marks are found by looking one character ahead, so "a-b" passes and "a--b" does not.
    // At the last character the look-ahead is a zero byte, which matches no pair. Empty text
    // passes, and AppendTemplateText tests for that itself.
    const std::string_view inner = Text;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(inner[i]);
        if (c < 32 || c == 127)
            return false;
        switch (c) {
        case '<': case '>':
            if (!AngleBrackets)
                return false;
            break;
        case '[': case ']': case '\'': case '"': case ';':
            return false;
        case '-':
        case '/':
        case '*': {
            const char next = i + 1 < inner.size() ? inner[i + 1] : '\0';
            if ((c == '-' && next == '-') || (c == '/' && next == '*') || (c == '*' && next == '/'))
                return false;
            break;
        }
        default: break;
        }
    }
    // a text ending in "-" or "/" could start a comment with what follows
    return Text.empty() || (Text.back() != '-' && Text.back() != '/');
}

}  // namespace

// Accepts one pair of angle brackets around text that has none inside: "<name>" is a placeholder,
// "<a<b>" is not. The two characters "<>" alone count as one too, as the empty text between them
// passes the check.
bool IsTemplatePlaceholder(std::string_view Ident)
{
    return Ident.size() >= 2 && Ident.front() == '<' && Ident.back() == '>' &&
           IsTemplateSafe(Ident.substr(1, Ident.size() - 2), false);
}

// Lets mixed text such as "<schema>.<table>" through unchanged, angle brackets included. Text that
// fails the check is written as a single bracketed name, so its quotes or semicolons stay part of
// that name. Empty text comes out as [].
void AppendTemplateText(std::string& Out, std::string_view Text)
{
    if (!Text.empty() && IsTemplateSafe(Text, true))
        Out.append(Text);
    else
        AppendBracketName(Out, Text);
}

// Names that the index treats as equal must have equal hashes, so the case-insensitive mode needs
// the folded hash. A value made in one mode must not be looked up in the other.
std::uint64_t TNameIndex::HashOf(std::string_view Name, bool CaseSensitive)
{
    return CaseSensitive ? std::hash<std::string_view>()(Name) : FoldedTextHash(Name);
}

std::string BracketName(std::string_view Ident)
{
    std::string out;
    AppendBracketName(out, Ident);
    return out;
}

// Follows the bracket quoting of SQL Server, where a closing bracket inside a name is written
// twice: a]b becomes [a]]b]. It brackets without asking whether that is needed; AppendQuotedName
// makes that choice.
void AppendBracketName(std::string& Out, std::string_view Ident)
{
    Out.reserve(Out.size() + Ident.size() + 2);
    Out.push_back('[');
    for (char c : Ident) {
        Out.push_back(c);
        if (c == ']')
            Out.push_back(']');
    }
    Out.push_back(']');
}

// A regular identifier can stand in a script without brackets: it has a permitted first character,
// permitted others, and is not a reserved word. "Order_1" and "#tmp" qualify; "Order", "1st" and
// "@x" do not, nor does an empty name. Names of one character or longer than the longest keyword
// skip the table, which also keeps the length within the range that Contains requires.
bool IsRegularIdentifier(std::string_view Ident)
{
    if (Ident.empty() || !IsIdentStart(static_cast<unsigned char>(Ident[0])))
        return false;
    unsigned char high = static_cast<unsigned char>(Ident[0]);
    for (std::size_t i = 1; i < Ident.size(); ++i) {
        const auto c = static_cast<unsigned char>(Ident[i]);
        if (!IsIdentPart(c))
            return false;
        high |= c;
    }
    if (high & 0x80)
        return !IsMSSQLReservedWord(Ident);
    // ASCII, seen in the same pass: only the reserved-word table is left
    return Ident.size() < 2 || Ident.size() > kLongestReservedWord || !ReservedTable().Contains(Ident);
}

// Brackets are added only where the name needs them. An empty name adds nothing, so that an unset
// name does not show up as [] in a statement.
void AppendQuotedName(std::string& Out, std::string_view Ident)
{
    if (Ident.empty() || IsRegularIdentifier(Ident))
        Out.append(Ident);
    else
        AppendBracketName(Out, Ident);
}

// Stricter than AppendTemplateText: only a complete placeholder goes out bare. "Orders" is written
// as [Orders] here, even though it is a regular identifier.
void AppendPlaceholder(std::string& Out, std::string_view Text)
{
    if (IsTemplatePlaceholder(Text))
        Out.append(Text);
    else
        AppendBracketName(Out, Text);
}

std::string MSSQLQuoteName(std::string_view Ident)
{
    std::string out;
    AppendQuotedName(out, Ident);
    return out;
}

// Restricts collation names to ASCII letters, digits and underscores, at most 128 of them, so that
// they can be written into a statement without quoting.
bool IsCollationName(std::string_view Name)
{
    if (Name.empty() || Name.size() > 128)
        return false;
    for (char ch : Name) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (!(c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

std::string CollationText(std::string_view Name)
{
    // A name that fails the check is written as one bracketed name, so blanks or punctuation in it
    // can't turn into separate tokens.
    return IsCollationName(Name) ? std::string(Name) : BracketName(Name);
}

// Returns a description of the first problem found, or an empty string when there is none, so
// callers test for empty.
std::string IdentifierProblem(std::string_view Ident)
{
    if (Ident.empty())
        return "empty identifier";
    std::size_t units = 0;  // UTF-16 code units, as the server counts
    for (std::size_t i = 0; i < Ident.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(Ident[i]);
        if (c < 32 || c == 127)
            return "identifier with a control character";
        // Counts from UTF-8 without decoding: continuation bytes (10xxxxxx) are skipped and each
        // lead byte counts once. A lead byte from 0xF0 up starts a character outside the basic
        // plane, which takes two UTF-16 units. So "é" is two bytes but one unit, and an emoji of
        // four bytes is two units.
        if ((c & 0xC0) != 0x80)
            units += c >= 0xF0 ? 2 : 1;
    }
    // A name of exactly kMaxIdentifierLength units is still accepted.
    if (units > kMaxIdentifierLength)
        return "identifier longer than " + std::to_string(kMaxIdentifierLength) + " characters";
    return std::string();
}

// ===========================================================================
// TCustomSQLExec

TCustomSQLExec::TCustomSQLExec(TComponent* AOwner) : TComponent(AOwner) {}

// The statements keep a pointer back to this executor, so they are destroyed in the body, while
// the other members and the base class still exist.
TCustomSQLExec::~TCustomSQLExec() { Statements.clear(); }

void TCustomSQLExec::DoLogNextLine(const std::string& LogText)
{
    if (OnLogNextLine)
        OnLogNextLine(this, LogText);
}

void TCustomSQLExec::DoProgressUpdate(int Value, int MaxValue)
{
    if (OnProgressUpdate)
        OnProgressUpdate(this, Value, MaxValue);
}

// The message goes to the handler if there is one, otherwise to ShowMessage. Either way it is
// counted, and Execute sets the count back to zero.
void TCustomSQLExec::DoErrorMessage(const std::string& ErrText)
{
    if (OnErrorMessage)
        OnErrorMessage(this, ErrText);
    else
        ShowMessage(ErrText);
    ++ErrorCount;
}

bool TCustomSQLExec::GetShowFullLog() const { return false; }

// Without a handler Accept keeps the value the caller gave it, which in AddStatement is true.
void TCustomSQLExec::DoStatementAdd(TStatement* Statement, bool& Accept)
{
    if (OnStatementAdd)
        OnStatementAdd(Statement, Accept);
}

void TCustomSQLExec::DoBeforeStatementExecute(int Index)
{
    if (OnBeforeStatementExecute)
        OnBeforeStatementExecute(this, Index);
}

void TCustomSQLExec::DoAfterStatementExecute(int Index)
{
    if (OnAfterStatementExecute)
        OnAfterStatementExecute(this, Index);
}

// A handler may supply its own statement object; if it leaves the pointer null, a plain TStatement
// is made. The caller takes ownership of the raw pointer, as AddStatement does by wrapping it at
// once.
TStatement* TCustomSQLExec::CreateStatement()
{
    TStatement* st = nullptr;
    if (OnStatementCreate)
        OnStatementCreate(this, st);
    if (!st)
        st = new TStatement(this);
    return st;
}

void TCustomSQLExec::SetCurrentSchema(const std::string& Text) { CurrentSchema = Text; }
// These base versions do nothing, and ExecuteStatement reports success without sending anything to
// a server.
void TCustomSQLExec::Connect() {}
void TCustomSQLExec::Disconnect() {}
void TCustomSQLExec::Hook12() {}
bool TCustomSQLExec::ExecuteStatement(TStatement*) { return true; }

void TCustomSQLExec::LoadScriptFromFile(const std::string& FileName)
{
    // With a handler the disk is not consulted at all: the lines come from the handler, and
    // FileName may be anything it understands. The script name is set before the call, so the
    // handler can already read it from this object.
    if (OnLoadScript) {
        TStringList list;
        ScriptFileName = FileName;
        bool loaded = false;
        OnLoadScript(this, FileName, list, loaded);
        LoadScriptFromStrings(list);
        return;
    }
    // Cleared first and set again only once the bytes have been read, so a missing or unreadable
    // file leaves no script name behind.
    ScriptFileName.clear();
    if (!FileExists(FileName)) {
        DoErrorMessage("File not found: " + FileName);
        return;
    }
    std::string bytes, error;
    if (!ReadFileBytes(FileName, bytes, error)) {
        DoErrorMessage(error);
        return;
    }
    ScriptFileName = FileName;
    TDecodeResult text = DecodeText(bytes);
    // A decoding error is reported but does not stop the load; the text that was decoded is still
    // split and passed on.
    if (!text.Error.empty())
        DoErrorMessage(FileName + ": " + text.Error);
    // Warnings take the form "file:line:column: warning: text". The position is left out when the
    // line is 0, since lines count from 1 when one is known.
    for (const TDecodeWarning& w : text.Warnings)
        DoLogNextLine(FileName + (w.Line > 0 ? ":" + std::to_string(w.Line) + ":" + std::to_string(w.Column) : "") +
                      ": warning: " + w.Text);
    LoadScriptFromStrings(SplitLines(text.Text));
}

void TCustomSQLExec::LoadScriptFromStream(std::istream* Stream)
{
    TStringList list;
    if (Stream) {
        // Stream buffer iterators copy every byte, blanks and line breaks included, where
        // formatted reading with >> would skip them. A null stream loads an empty script.
        std::string bytes((std::istreambuf_iterator<char>(*Stream)), std::istreambuf_iterator<char>());
        list = SplitLines(DecodeText(bytes).Text);
    }
    LoadScriptFromStrings(list);
}

void TCustomSQLExec::LoadScriptFromStrings(const TStringList&) {}

// The shared way for statements to enter the list. The result is null for empty text that isn't a
// comment and for a statement the handler refused, so callers have to check it. Otherwise the list
// owns the statement. The pointer stays valid while the list grows, because the list moves its
// owning pointers and not the statements, but it dies with Clear or DeleteStatement.
TStatement* TCustomSQLExec::AddStatement(const std::string& Text, TStatementKind Kind, const std::string& ObjName,
                                         TDbObject ObjType, TStatementOperation Operation,
                                         const std::string& ParentName, const std::string& Terminator)
{
    if (Text.empty() && Kind != stkComment)
        return nullptr;
    std::unique_ptr<TStatement> st(CreateStatement());
    // Set here as well, because a statement supplied by OnStatementCreate need not know its
    // executor.
    st->Executor = this;
    st->Lines = SplitLines(Text);
    st->Kind = Kind;
    st->ObjName = ObjName;
    st->ParentName = ParentName;
    st->ObjType = ObjType;
    st->Operation = Operation;
    st->LineCount = static_cast<int>(st->Lines.size());
    // A terminator passed in wins over the one of the server kind. A comment without one keeps
    // whatever it was created with, since there is nothing in it to end.
    if (!Terminator.empty())
        st->Terminator = Terminator;
    else if (Kind != stkComment)
        st->Terminator = StatementTerminator(ServerKind);
    // The handler sees the statement completely filled in but not yet in the list. If it refuses,
    // the owning pointer destroys the statement on return.
    bool accept = true;
    DoStatementAdd(st.get(), accept);
    if (!accept)
        return nullptr;
    Statements.push_back(std::move(st));
    return Statements.back().get();
}

TStatement* TCustomSQLExec::AddComment(const std::string&) { return nullptr; }
void TCustomSQLExec::AddReconnect() {}
void TCustomSQLExec::Hook20() {}

// Starts a new script: the pending statements go, and group numbering begins at 1 again. Statement
// pointers obtained earlier are invalid afterwards. ErrorCount is left alone.
void TCustomSQLExec::Clear()
{
    Statements.clear();
    Incomplete = false;
    NextGroup = 1;
}

// An index outside the list is ignored. Later statements move down by one, so a loop that deletes
// several should run from the end.
void TCustomSQLExec::DeleteStatement(int Index)
{
    if (Index < 0 || Index >= StatementCount())
        return;
    Statements.erase(Statements.begin() + Index);
}

void TCustomSQLExec::AddCommit() {}

// Writes one statement per extended property of the object and returns the first that was
// accepted, or null if there was none. The parent name is filled in only when the owner is a
// table, view or procedure.
TStatement* TCustomSQLExec::AddDescription(TDbObj* Obj)
{
    if (!Obj)
        return nullptr;
    std::string parent;
    if (const TDbObj* owner = Obj->GetOwner();
        owner && (owner->IsA(dboTable) || owner->IsA(dboView) || owner->IsA(dboProcedure)))
        parent = owner->Name;
    // The description first, then the other properties by name.
    TStatement* first = nullptr;
    auto add = [&](const std::string& PropName, const std::string& Value) {
        // The SQL is empty when the server or the compare options rule descriptions out, or when
        // the object has no place in the property hierarchy. No statement is added then.
        const std::string sql = Obj->PropertySQL("sp_addextendedproperty", PropName, Value);
        if (sql.empty())
            return;
        TStatement* st = AddStatement(sql, stkDescription, Obj->Name, Obj->Kind, sopDescription, parent, std::string());
        if (st) {
            // The value and the object are stored beside the SQL, so a reader of the list needn't
            // parse them out of the text.
            st->Description = Value;
            st->Object = Obj;
            if (!first)
                first = st;
        }
    };
    if (!Obj->Description.empty())
        add("MS_Description", Obj->Description);
    for (const auto& [name, value] : Obj->Properties)
        add(name, value);
    return first;
}

void TCustomSQLExec::GetScript(TStringList&, bool) {}

bool TCustomSQLExec::Execute()
{
    ErrorCount = 0;
    return true;
}

TStatement* TCustomSQLExec::GetStatement(int Index) const
{
    if (Index < 0 || Index >= StatementCount())
        return nullptr;
    return Statements[static_cast<std::size_t>(Index)].get();
}

// Normally the object name followed by the text for the operation. A statement for a column is
// shown under its table instead, as in "ORDERS (PRICE): alter". If name and operation text are
// both empty, the first line of the statement serves.
std::string TCustomSQLExec::GetStatementCaption(const TStatement* Statement) const
{
    if (!Statement)
        return std::string();
    std::string caption = Statement->ObjName + StatementOperationCaption(Statement->Operation);
    if (Statement->ObjType == dboField)
        caption = Statement->ParentName + " (" + Statement->ObjName + ")" + ": alter";
    if (caption.empty() && !Statement->Lines.empty())
        caption = Statement->Lines.front();
    return caption;
}

// ===========================================================================
// TCustomExtract

TCustomExtract::TCustomExtract(TComponent* AOwner) : TComponent(AOwner) {}

// Detaching matters here because the structure's container holds a handler that captures this
// extractor; left in place it would call a destroyed object.
TCustomExtract::~TCustomExtract() { SetDBStructure(nullptr); }

void TCustomExtract::SetOnProgressUpdate(TProgressUpdateEvent Handler) { OnProgressUpdate = std::move(Handler); }
void TCustomExtract::SetOnErrorMessage(TErrorMessageEvent Handler) { OnErrorMessage = std::move(Handler); }
void TCustomExtract::SetOnLogNextLine(TLogNextLineEvent Handler) { OnLogNextLine = std::move(Handler); }

void TCustomExtract::SetDBStructure(TCustomDBStructure* Structure)
{
    // The old structure is unhooked only if it still names this extractor. Another one may have
    // attached itself in the meantime, and its handler must stay.
    if (DBStructure && DBStructure != Structure && DBStructure->Extractor == this) {
        DBStructure->Extractor = nullptr;
        if (DBStructure->Objs)
            DBStructure->Objs->OnAcceptObject = nullptr;
    }
    if (DBStructure && DBStructure != Structure)
        DBStructure->RemoveFreeNotification(this);
    DBStructure = Structure;
    // Sets up both directions: the structure reports its destruction to this extractor, and its
    // container asks this extractor about the objects it is offered. The handler captures a bare
    // pointer to this, so whoever ends the link has to reset it, as the destructors and the two
    // Notification methods do.
    if (Structure) {
        Structure->FreeNotification(this);
        Structure->Extractor = this;
        if (Structure->Objs)
            Structure->Objs->OnAcceptObject = [this](TCustomObjs* Sender, TDbObj* Obj, bool& Accept) {
                AcceptObject(Sender, Obj, Accept);
            };
    }
}

TCmpObjSetType TCustomExtract::GetExtractObjects() const { return ExtractObjects; }

void TCustomExtract::DoProgressUpdate(int Value, int MaxValue)
{
    if (OnProgressUpdate)
        OnProgressUpdate(this, Value, MaxValue);
}

// What the handlers keep of a read outlives the structure: they allocate on
// the heap.
void TCustomExtract::DoExtractStage(int Stage, const std::string& Text, int Position, int Total)
{
    const TNoArenaScope heap;
    if (OnExtractStage)
        OnExtractStage(this, Stage, Text, Position, Total);
}

TMsgManager* TCustomExtract::GetMessages() { return &Messages; }

void TCustomExtract::DoDebugMessage(const std::string& Text)
{
    const TNoArenaScope heap;
    if (OnDebugMessage)
        OnDebugMessage(this, Text);
}

void TCustomExtract::DoLogNextLine(const std::string& LogText)
{
    const TNoArenaScope heap;
    if (OnLogNextLine)
        OnLogNextLine(this, LogText);
}

// Writes nothing to the log when the version text is empty, for example because it has not been
// read yet.
void TCustomExtract::LogServerVersion()
{
    if (!DBStructure || !DBStructure->Objs)
        return;
    std::string text = DBStructure->Objs->GetServerVersionText();
    if (!text.empty())
        DoLogNextLine(text);
}

void TCustomExtract::DoErrorMessage(const std::string& ErrText)
{
    // Covers the stored message too: what Messages keeps must be on the heap, like what the
    // handler keeps.
    const TNoArenaScope heap;
    if (OnErrorMessage)
        OnErrorMessage(this, ErrText);
    else
        ShowMessage(ErrText);
    Messages.AddMessage(ErrText, mtError, nullptr);
}

// The base version only empties the messages of the previous run and reports that nothing was
// extracted.
bool TCustomExtract::ExtractDatabase()
{
    Messages.Clear();
    return false;
}

bool TCustomExtract::MatchesMask(std::string_view Name, std::string_view Mask)
{
    // An empty mask matches nothing, not even an empty name, so a blank entry in a filter list has
    // no effect. The underscore is an ordinary character here, unlike in SQL's LIKE.
    if (Mask.empty())
        return false;
    // Glob match with '%' or '*' standing for any run of characters,
    // case-sensitive. Iterative with one backtrack point: linear in practice.
    std::size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
    auto wild = [](char c) { return c == '%' || c == '*'; };
    while (n < Name.size()) {
        if (m < Mask.size() && wild(Mask[m])) {
            // Notes where the wildcard stands and where its run starts, and first tries an empty
            // run.
            starM = m++;
            starN = n;
        } else if (m < Mask.size() && Mask[m] == Name[n]) {
            ++m;
            ++n;
        } else if (starM != std::string_view::npos) {
            // On a mismatch the last wildcard swallows one more character and matching resumes
            // right after it. With name "aab" and mask "%ab", the first "a" matches, then "b"
            // meets "a"; the run grows to one character and "ab" matches the rest. Earlier
            // wildcards need no second try, because the last one can absorb whatever they could.
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Wildcards left at the end match an empty run, so "ORD%" accepts "ORD" itself.
    while (m < Mask.size() && wild(Mask[m]))
        ++m;
    return m == Mask.size();
}

bool TCustomExtract::IsIncluded(std::string_view Name) const
{
    // An empty include list means no restriction, whereas an empty exclude list excludes nothing;
    // both defaults let names through.
    if (IncludeObjsNames.empty())
        return true;
    for (const auto& mask : IncludeObjsNames)
        if (MatchesMask(Name, mask))
            return true;
    return false;
}

bool TCustomExtract::IsExcluded(std::string_view Name) const
{
    for (const auto& mask : ExcludeObjsNames)
        if (MatchesMask(Name, mask))
            return true;
    return false;
}

// A shortcut past the name tests, valid only while it lists everything AcceptObjectName consults:
// both mask lists, the handler and the name prefix. A new filter added there must be added here
// too, or it would be skipped.
bool TCustomExtract::LetsEverythingIn() const
{
    return IncludeObjsNames.empty() && ExcludeObjsNames.empty() && !OnAcceptObj &&
           !(DBStructure && !DBStructure->NamePrefix.empty());
}

bool TCustomExtract::AcceptObjectName(const std::string& Name, TDbObject ObjType)
{
    // Exclusion wins when a name matches both lists.
    bool accept = !IsExcluded(Name) && IsIncluded(Name);
    if (accept && DBStructure && !DBStructure->NamePrefix.empty()) {
        // The prefix restricts only these kinds. Others, such as indexes, pass this step and are
        // judged by the masks and the handler.
        switch (ObjType) {
        case dboTable:
        case dboProcedure:
        case dboFunction:
        case dboException:
        case dboDomain:
        case dboView:
        case dboGenerator:
        case dboEvent: accept = StartsWith(Name, DBStructure->NamePrefix); break;
        default: break;
        }
    }
    // The handler is asked last and receives the verdict so far, so it can refuse an accepted name
    // as well as bring back a refused one.
    if (OnAcceptObj)
        OnAcceptObj(this, Name, ObjType, accept);
    return accept;
}

namespace {


}  // namespace

// Decides for objects offered to the structure's container. An OnAccept_Obj handler replaces the
// built-in filter entirely, starting from acceptance. Classes without a filter kind are accepted
// without looking at their name.
void TCustomExtract::AcceptObject(TObject*, TDbObj* Obj, bool& Accept)
{
    if (OnAccept_Obj) {
        Accept = true;
        OnAccept_Obj(this, Obj, Accept);
        return;
    }
    const TDbObject kind = Obj->GetClass().FilterKind;
    if (kind == dboUnknown || LetsEverythingIn()) {
        Accept = true;
        return;
    }
    Accept = AcceptNameOrOwner(Obj->GetFilterName(), *Obj, kind);
}

// Tries the object's own name first and then its owner's. With the include mask "ORD%", an index
// IX_1 on table ORDERS fails by its own name but comes in with its table. The owner's name is
// tested under the object's kind, and an OnAcceptObj handler can therefore be called twice for one
// object.
bool TCustomExtract::AcceptNameOrOwner(const std::string& Name, const TDbObj& Obj, TDbObject ObjType)
{
    if (LetsEverythingIn())
        return true;
    if (AcceptObjectName(Name, ObjType))
        return true;
    // An index or constraint excluded by its own name stays out, whatever its
    // table. A trigger comes with its table or view even then: dropping the
    // view drops it, and it must be created again with the view.
    if (IsExcluded(Name) && !Obj.IsA(dboTrigger))
        return false;
    const std::string owner = Obj.GetOwnerFilterName();
    return !owner.empty() && AcceptObjectName(owner, ObjType);
}

// Picks out indexes and constraints that were refused themselves although the table they belong
// to, or the one they refer to, is accepted. AddExtractedObject hands them to KeepAside instead of
// letting them go.
bool TCustomExtract::KeepsAside(const TDbObj& Obj)
{
    const TObjListKind list = Obj.GetClass().List;
    if (list != TObjListKind::Idx && list != TObjListKind::Ctr)
        return false;
    const TDbObject kind = Obj.GetClass().FilterKind;
    const std::string owner = Obj.GetOwnerFilterName();
    if (!owner.empty() && AcceptObjectName(owner, kind))
        return true;
    const std::string referenced = Obj.GetReferencedFilterName();
    return !referenced.empty() && AcceptObjectName(referenced, kind);
}

// Takes ownership in every case: an object that is neither accepted nor kept aside is destroyed on
// return, as is one that arrives while no structure is attached. The caller must not use its
// pointer afterwards.
void TCustomExtract::AddExtractedObject(std::unique_ptr<TDbObj> Obj, std::string* Key)
{
    if (!Obj || !DBStructure || !DBStructure->Objs)
        return;
    if (AcceptNameOrOwner(Obj->Name, *Obj, Obj->Kind))
        DBStructure->Objs->AddObject(std::move(Obj), true, nullptr, Key);
    else if (KeepsAside(*Obj))
        DBStructure->Objs->KeepAside(std::move(Obj));
}

// The structure is being destroyed at this point, so only the pointer is cleared; its container
// isn't touched.
void TCustomExtract::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == DBStructure)
        DBStructure = nullptr;
}

// ===========================================================================
// TCustomDBStructure

TCustomDBStructure::TCustomDBStructure(TComponent* AOwner) : TComponent(AOwner) {}

TCustomDBStructure::~TCustomDBStructure()
{
    // The handler goes before the objects do, so nothing in their destruction can reach the
    // extractor. The container is then released in the body, while the structure's other members
    // still exist.
    if (Extractor) {
        if (Objs)
            Objs->OnAcceptObject = nullptr;
        Extractor = nullptr;
    }
    Objs.reset();
}

// Empties the structure for another read but leaves the extractor and its handler attached.
void TCustomDBStructure::Clear()
{
    if (Objs)
        Objs->Clear();
    NamePrefix.clear();
}

void TCustomDBStructure::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == Extractor) {
        // The pointer and the handler must go together, because the handler captures the extractor
        // that is disappearing.
        Extractor = nullptr;
        if (Objs)
            Objs->OnAcceptObject = nullptr;
    }
}

// ===========================================================================
// TCustomQuarvex

TCustomQuarvex::TCustomQuarvex(TComponent* AOwner)
    : TComponent(AOwner),
      TargetConnection(std::make_unique<TConnectionOptions>()),
      IBCompareOptions(std::make_unique<TIBCompareOptions>()),
      MSSQLCompareOptions(std::make_unique<TMSSQLCompareOptions>()),
      MySQLCompareOptions(std::make_unique<TMySQLCompareOptions>()),
      ASACompareOptions(std::make_unique<TASACompareOptions>()),
      ASECompareOptions(std::make_unique<TASECompareOptions>()),
      OracleCompareOptions(std::make_unique<TOracleCompareOptions>()),
      PGSQLCompareOptions(std::make_unique<TPgSQLCompareOptions>()),
      DB2CompareOptions(std::make_unique<TDB2CompareOptions>())
{
}

// Setting the references to null withdraws this object's free notifications, without which the
// components would later notify a destroyed object. The executor owned here is released last, when
// SQLExec can no longer refer to it.
TCustomQuarvex::~TCustomQuarvex()
{
    SetSQLExec(nullptr);
    SetDBStructureMaster(nullptr);
    SetDBStructureTarget(nullptr);
    SetExtractorMaster(nullptr);
    SetExtractorTarget(nullptr);
    OwnSQLExec.reset();
}

bool TCustomQuarvex::ExtractDatabases() { return false; }
void TCustomQuarvex::CompareDatabases() {}

void TCustomQuarvex::ExtractAndCompare()
{
    // Comparing needs two complete structures, so it is skipped when extraction reports failure.
    if (ExtractDatabases())
        CompareDatabases();
}

bool TCustomQuarvex::Refers(const TComponent* C) const
{
    return C == SQLExec || C == DBStructureMaster || C == DBStructureTarget || C == ExtractorMaster ||
           C == ExtractorTarget;
}

template <class T>
void TCustomQuarvex::SetReference(T*& Field, T* Value)
{
    if (Field == Value)
        return;
    // The field changes before Refers is asked, so the answer concerns the remaining references
    // only. If one structure serves as both master and target and the master is cleared, the
    // target still names it and the notification stays.
    T* old = Field;
    Field = Value;
    // Keep watching the old one while another reference still names it.
    if (old && !Refers(old))
        old->RemoveFreeNotification(this);
    if (Value)
        Value->FreeNotification(this);
}

void TCustomQuarvex::SetSQLExec(TCustomSQLExec* Value) { SetReference(SQLExec, Value); }
void TCustomQuarvex::SetDBStructureMaster(TCustomDBStructure* Value) { SetReference(DBStructureMaster, Value); }
void TCustomQuarvex::SetDBStructureTarget(TCustomDBStructure* Value) { SetReference(DBStructureTarget, Value); }
void TCustomQuarvex::SetExtractorMaster(TCustomExtract* Value) { SetReference(ExtractorMaster, Value); }
void TCustomQuarvex::SetExtractorTarget(TCustomExtract* Value) { SetReference(ExtractorTarget, Value); }

void TCustomQuarvex::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    // Separate tests and no else, because one component may fill several of these roles and every
    // matching pointer has to be cleared.
    if (AComponent == SQLExec) SQLExec = nullptr;
    if (AComponent == DBStructureMaster) DBStructureMaster = nullptr;
    if (AComponent == DBStructureTarget) DBStructureTarget = nullptr;
    if (AComponent == ExtractorMaster) ExtractorMaster = nullptr;
    if (AComponent == ExtractorTarget) ExtractorTarget = nullptr;
}

// ===========================================================================
// TDbObj

TDbObj::TDbObj(TCustomObjs* AObjs) : Objs(AObjs) {}

namespace {

// Removes from Other's list every edge that targets Obj.
void UnlinkEdges(TDependList& List, const TDbObj* Obj)
{
    // Runs from the end because Delete moves the later entries down; going forward would skip the
    // entry after each deleted one.
    for (int i = List.Count() - 1; i >= 0; --i)
        if (List[i]->Target == Obj)
            List.Delete(i);
}

}  // namespace

void TDbObj::SetCounterpart(TDbObj* Obj)
{
    // Nothing to do only if the link already holds in both directions; a one-sided link is rebuilt
    // below.
    if (Counterpart == Obj && (!Obj || Obj->Counterpart == this))
        return;
    auto unpair = [](TDbObj* O) {
        if (O->Counterpart && O->Counterpart->Counterpart == O)
            O->Counterpart->Counterpart = nullptr;
        O->Counterpart = nullptr;
    };
    // Both objects leave their old partners first, so a pairing is always mutual. With pairs A-B
    // and C-D, pairing A with C leaves B and D without a counterpart. Passing null or the object
    // itself only dissolves the present pair.
    unpair(this);
    if (Obj && Obj != this) {
        unpair(Obj);
        Obj->Counterpart = this;
        Counterpart = Obj;
    }
}

TDbObj::~TDbObj()
{
    RareTexts.Free();
    // The partner's pointer is reset only if it still points here; it may have been paired anew.
    if (Counterpart && Counterpart->Counterpart == this)
        Counterpart->Counterpart = nullptr;
    // Edges come in pairs; when one object goes on its own, the other end's
    // edges to it go too, so no edge points at a destroyed object.
    if (!Objs || !Objs->Clearing) {
        // Skipped while the container is clearing: all objects go then, and a target may already
        // be destroyed. An edge to the object itself is passed over, as unlinking it would delete
        // from the list this loop is walking.
        for (auto& e : UseOf)
            if (e.Obj->Target && e.Obj->Target != this)
                UnlinkEdges(e.Obj->Target->UseIn, this);
        for (auto& e : UseIn)
            if (e.Obj->Target && e.Obj->Target != this)
                UnlinkEdges(e.Obj->Target->UseOf, this);
    }
}

bool TDbObj::GetExists() const { return Exists; }

// Both sides of a pair share this state, so dropping or creating an object through one side is
// seen from the other.
void TDbObj::SetExists(bool Value)
{
    Exists = Value;
    if (Counterpart)
        Counterpart->Exists = Value;
}

std::string TDbObj::GetCaption() const
{
    std::string_view n = Name;
    if (Objs && Objs->Structure && !Objs->Structure->NamePrefix.empty() &&
        StartsWith(n, Objs->Structure->NamePrefix))
        n.remove_prefix(Objs->Structure->NamePrefix.size());
    // The prefix was removed only to see whether a name remains; the caption itself uses the full
    // name. Unnamed objects show the name the server gave them or, failing that, their DDL.
    if (!n.empty())
        return IsA(dboField) ? Name : GetQualifiedName();
    if (!SystemName.empty())
        return SystemName;
    return GetDDL();
}

std::string TDbObj::GetKey() const { return QualifyName(Schema, Name); }

std::string TDbObj::GetDDL() const { return std::string(); }
std::string TDbObj::GetCompareDDL() const { return GetDDL(); }
std::string TDbObj::GetCreateSQL() const { return GetDDL(); }
std::string TDbObj::GetAlterSQL() const { return "/* Alter <...> */"; }
std::string TDbObj::GetSourceSQL() const { return CreateText.empty() ? GetDDL() : CreateText; }
std::string TDbObj::CommentSQL(const std::string& Text) const { return "/* " + CommentSafe(Text) + " */"; }

namespace {

// Whether names are written in a spelling noted while reading, and whose
// spellings those are: the master's first, then the target's.
bool LooksUpSpellings(const TCustomObjs* O)
{
    // Spellings matter only when names are stored in upper case but should be written as they were
    // read. With case-sensitive identifiers the stored name already is the spelling.
    return O->MSSQLServerOptions.MSSQLCompareOptions.KeepNameCase &&
           !O->MSSQLServerOptions.MSSQLCompareOptions.CaseSensitiveIdentifiers;
}
// Role 2 marks the target side and role 1 the master side. A container outside a comparison acts
// as its own master and has no target, so its names come from its own spellings.
const TCustomObjs* SpellingMaster(const TCustomObjs* O) { return O->Role == 2 && O->Pair ? O->Pair : O; }
const TCustomObjs* SpellingTarget(const TCustomObjs* O) { return O->Role == 2 ? O : O->Role == 1 ? O->Pair : nullptr; }

// SpelledName; with Regular, also whether the spelling is a regular
// identifier (known for a noted spelling without looking at its text again).
// Ident a std::string or a TSharedName (whose spelling is found again
// through its shared copy).
template <class TName>
const std::string& SpelledAs(const TCustomObjs* Objs, const TName& Ident, bool* Regular)
{
    // The reference returned points either into a spellings table or at Ident itself, so it must
    // not outlive them.
    if (Objs && LooksUpSpellings(Objs)) {
        // Both sides of a comparison spell alike: the master's spelling, else
        // the target's (a name only the target has), so that a name spelled
        // differently on the two sides gives the same text on both.
        const TCustomObjs* master = SpellingMaster(Objs);
        const TCustomObjs* target = SpellingTarget(Objs);
        bool regular = false;
        const std::string* s =
            Regular ? master->Spellings.FindQuoting(Ident, regular) : master->Spellings.Find(std::string_view(Ident));
        // The target is asked only when it is a different container. For a target without a
        // partner both pointers are the same, and the search would merely be repeated.
        if (!s && target && target != master)
            s = Regular ? target->Spellings.FindQuoting(Ident, regular) : target->Spellings.Find(std::string_view(Ident));
        if (s) {
            if (Regular)
                *Regular = regular;
            return *s;
        }
    }
    // No spelling was noted, so the stored name is used as it is and has to be checked in full.
    const std::string& text = Ident;
    if (Regular)
        *Regular = IsRegularIdentifier(text);
    return text;
}

// AppendQuotedName(Out, Spelled(Ident)) for either kind of name.
template <class TName>
void AppendSpelledQuoted(const TCustomObjs* Objs, std::string& Out, const TName& Ident)
{
    // An object without a container has no options to go by, so its name is written without
    // quoting.
    if (!Objs) {
        Out.append(std::string_view(Ident));
        return;
    }
    bool regular = false;
    const std::string& spelled = SpelledAs(Objs, Ident, &regular);
    if (spelled.empty() || regular)
        Out.append(spelled);
    else
        AppendBracketName(Out, spelled);
}

}  // namespace

// Tells whether both containers would write any given name the same way, judged by their settings
// and spelling sources and not by comparing names. The two sides of a comparison satisfy this,
// because both resolve to the same master and the same target.
bool SpellAlike(const TCustomObjs* A, const TCustomObjs* B)
{
    if (A == B)
        return true;
    // Without a container a name is written as it is; with one, quoted.
    if (!A || !B)
        return false;
    // as SpelledAs: whether the spellings are looked up, and where
    if (LooksUpSpellings(A) != LooksUpSpellings(B))
        return false;
    if (!LooksUpSpellings(A))
        return true;
    return SpellingMaster(A) == SpellingMaster(B) && SpellingTarget(A) == SpellingTarget(B);
}

const std::string& SpelledName(const TCustomObjs* Objs, const std::string& Ident)
{
    return SpelledAs(Objs, Ident, nullptr);
}

const std::string& TDbObj::Spelled(const std::string& Ident) const { return SpelledName(Objs, Ident); }

std::string TDbObj::QuoteName(const std::string& Ident) const
{
    if (!Objs)
        return Ident;
    return MSSQLQuoteName(Spelled(Ident));
}

void TDbObj::AppendQuoted(std::string& Out, const std::string& Ident) const { AppendSpelledQuoted(Objs, Out, Ident); }

void TDbObj::AppendQuoted(std::string& Out, const TSharedName& Ident) const { AppendSpelledQuoted(Objs, Out, Ident); }

std::string TDbObj::GetDropSQL() const
{
    // Starts with a comment that names the object, then adds the statement. Kinds without a case
    // get the comment alone.
    std::string text = "/* Drop: " + CommentSafe(Spelled(Name)) + " (" + ClassName() + ")" + " */" + "\r\n";
    switch (Kind) {
    case dboIndex: text += "DROP INDEX " + QuoteName(Name); break;
    case dboField: text += "ALTER TABLE " + QuoteName(ColumnTableName()) + " DROP " + QuoteName(Name); break;
    case dboDomain: text += "DROP DOMAIN " + QuoteName(Name); break;
    case dboRule: text += "DROP RULE " + QuoteName(Name); break;
    case dboDefault: text += "DROP DEFAULT " + QuoteName(Name); break;
    default: break;
    }
    return text;
}

std::string TDbObj::GetDescriptionSQL() const
{
    return PropertySQL("sp_addextendedproperty", "MS_Description", Description);
}

std::string TDbObj::PropertySQL(const char* Proc, const std::string& PropName, const std::string& Value) const
{
    const TDescriptionLevels L = GetDescriptionLevels();
    // Without a first level there is nothing to attach the property to. The empty result tells
    // callers such as AddDescription to write no statement.
    if (L.Type0.empty() || L.Name0.empty())
        return std::string();
    return ExtendedPropertyCall(Objs, Proc, PropName, Value, L);
}

// Builds the procedure call, or returns an empty string if descriptions are not compared or the
// server is SQL Server 2000. Names and values go in as Unicode literals with their quotes doubled.
std::string TDbObj::ExtendedPropertyCall(const TCustomObjs* Objs, const char* Proc, const std::string& PropName,
                                         const std::string& Value, const TDescriptionLevels& L)
{
    if (!Objs || !InSet(Objs->CompareObjects, coDescription))
        return std::string();
    if (Objs->MSSQLServerOptions.SQLServerVersion == st_MSSQL2000)
        return std::string();
    const int level = Objs->MSSQLServerOptions.DatabaseOptions.CompatibilityLevel;
    // A known compatibility level up to 90 selects the dbo prefix; 100 and above, or 0 for an
    // unknown level, selects sys.
    std::string s = (level != 0 && level <= 90) ? "exec dbo." : "exec sys.";
    s += std::string(Proc) + " @name=N" + SQLString(PropName);
    // The drop procedure takes no @value parameter, so passing one would make the call fail.
    if (std::string_view(Proc) != "sp_dropextendedproperty")
        s += ", @value=N" + SQLString(Value);
    // The names as the other statements write them (their spelling, when
    // names keep their case).
    auto name = [Objs](const std::string& N) { return SQLString(SpelledName(Objs, N)); };
    // The levels lead from the outside in, for a column typically schema, table and column. Each
    // one is written only if its type is set.
    if (!L.Type0.empty())
        s += ", @level0type=N" + SQLString(L.Type0) + ", @level0name=N" + name(L.Name0);
    if (!L.Type1.empty() && !L.Name1.empty())
        s += ", @level1type=N" + SQLString(L.Type1) + ", @level1name=N" + name(L.Name1);
    if (!L.Type2.empty())
        s += ", @level2type=N" + SQLString(L.Type2) + ", @level2name=N" + name(L.Name2);
    return s;
}

void TDbObj::SetProperty(const std::string& PropName, const std::string& Value)
{
    // The description lives in its own field and not among the other properties, so it is never
    // written twice. Values are trimmed and their line breaks unified here, which lets
    // SameDescriptions compare them as plain text.
    if (PropName == "MS_Description")
        SetDescription(Value);
    else
        Properties[PropName] = Trim(NormalizeLineBreaks(Value));
}

void TDbObj::RemoveProperty(const std::string& PropName)
{
    if (PropName == "MS_Description")
        Description.clear();
    else
        Properties.erase(PropName);
}

bool TDbObj::SameDescriptions(const TDbObj& Other) const
{
    return Description == Other.Description && Properties == Other.Properties;
}

// True means that names are stored as written. That holds for other servers and for objects
// without a container, whose options are not known.
bool TDbObj::CaseSensitiveNames() const
{
    if (!Objs || GetServerKind() != skMSSQL)
        return true;
    return Objs->MSSQLServerOptions.MSSQLCompareOptions.CaseSensitiveIdentifiers;
}

std::string TDbObj::StoredName(const std::string& Text) const
{
    if (CaseSensitiveNames())
        return Text;
    // With case-insensitive names "Orders" is stored as "ORDERS", so different spellings meet
    // under one key; the spelling read is noted beside it if it is wanted for output.
    std::string stored = UpperCase(Text);
    // Names already in their stored form say nothing about their spelling
    // (the parser passes those on after noting what it read).
    if (Objs && stored != Text && Objs->MSSQLServerOptions.MSSQLCompareOptions.KeepNameCase)
        Objs->Spellings.Note(stored, Text);
    return stored;
}

namespace {

// Target = Text upper-cased unless the names keep their case; ASCII text is
// folded in place, without a second string.
void StoreName(std::string& Target, const std::string& Text, bool KeepCase)
{
    Target = Text;
    if (KeepCase)
        return;
    bool ascii = true;
    for (char& c : Target) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    }
    // Letters beyond ASCII need the full conversion. The ASCII letters already folded above are
    // not affected by it.
    if (!ascii)
        Target = UpperCase(Target);
}

// Notes how a name stored in upper case was spelled (KeepNameCase); an
// object's own name is its definition's spelling.
void NoteSpelling(TCustomObjs* Objs, const std::string& Stored, const std::string& Text, bool Definition = false)
{
    if (!Objs || Stored == Text || !Objs->MSSQLServerOptions.MSSQLCompareOptions.KeepNameCase)
        return;
    if (Definition)
        Objs->Spellings.Define(Stored, Text);
    else
        Objs->Spellings.Note(Stored, Text);
}

}  // namespace

void TDbObj::SetName(const std::string& Text)
{
    // The stored form must exist first, because the spelling is filed under it.
    StoreName(Name, Text, CaseSensitiveNames());
    NoteSpelling(Objs, Name, Text, true);
}
void TDbObj::SetSchema(const std::string& Text)
{
    std::string stored;
    StoreName(stored, Text, CaseSensitiveNames());
    Schema = stored;
    NoteSpelling(Objs, Schema, Text);
}
void TDbObj::SetDescription(const std::string& Text) { Description = Trim(NormalizeLineBreaks(Text)); }
void TDbObj::SetBody(const std::string& Text) { Body = Trim(NormalizeLineBreaks(Text)); }

TServerKind TDbObj::GetServerKind() const
{
    if (!Objs)
        return skNone;
    // During a comparison across server kinds this side can be told to behave like its partner's
    // server.
    if (Objs->UsePairServerKind && Objs->Pair)
        return Objs->Pair->ServerKind;
    return Objs->ServerKind;
}

std::string TDbObj::GetQualifiedName() const
{
    std::string s;
    AppendQualifiedName(s);
    return s;
}

void TDbObj::AppendQualifiedName(std::string& Out) const
{
    // A column is written without a schema, since it is named within its table.
    if (IsA(dboField))
        AppendQuoted(Out, Name);
    else
        AppendQualified(Out, Schema, Name);
}

void TDbObj::AppendQualified(std::string& Out, const std::string& Schema, const std::string& Name) const
{
    if (!Schema.empty()) {
        AppendQuoted(Out, Schema);
        Out.push_back('.');
    }
    AppendQuoted(Out, Name);
}

void TDbObj::AppendQualified(std::string& Out, const TSharedName& Schema, const std::string& Name) const
{
    if (!Schema.empty()) {
        AppendQuoted(Out, Schema);
        Out.push_back('.');
    }
    AppendQuoted(Out, Name);
}

void TDbObj::AppendQualified(std::string& Out, const TSharedName& Schema, const TSharedName& Name) const
{
    if (!Schema.empty()) {
        AppendQuoted(Out, Schema);
        Out.push_back('.');
    }
    AppendQuoted(Out, Name);
}

// An object outside a container is treated as if everything were compared.
TCmpObjSetType TDbObj::GetCompareObjects() const { return Objs ? Objs->CompareObjects : coAllObjects; }

TCustomSQLExec* TDbObj::GetSQLExec() const { return Objs ? Objs->SQLExec : nullptr; }

namespace {

bool IsHexDigits(std::string_view s, std::size_t Count)
{
    // Only upper-case A to F count as hex digits.
    if (s.size() != Count)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// The names the server makes up: prefix, "__", part of the table name, then
// "__" and 8 hex digits (up to SQL Server 2000), or 16 hex digits right
// after the table-name part (2005 and later: PK__T__3214EC27A1B2C3D4).
bool IsGeneratedConstraintName(std::string_view Name)
{
    // The older form, as in PK__ORDERS__0A1B2C3D: the last ten characters are two underscores and
    // eight hex digits.
    if (Name.size() >= 10 && Name.substr(Name.size() - 10, 2) == "__" &&
        IsHexDigits(Name.substr(Name.size() - 8), 8))
        return true;
    // The newer form needs at least 23 characters: a four-character prefix, one of the table name,
    // two underscores and 16 digits. The prefix itself is checked by the caller.
    const std::size_t tail = 2 + 16;
    return Name.size() >= 4 + 1 + tail && Name.substr(Name.size() - tail, 2) == "__" &&
           IsHexDigits(Name.substr(Name.size() - 16), 16);
}

}  // namespace

// More than a test: when the name proves to be server-made, it moves to SystemName and Name
// becomes empty, so objects whose names differ only by a random suffix no longer differ by name. A
// second call therefore returns false.
bool TDbObj::IsSystemNamed()
{
    const char* want = SystemNamePrefix();
    if (!want || Name.size() < 10)
        return false;
    // The prefix is compared with exactly four characters, so SystemNamePrefix has to return four,
    // or null for kinds the server never names.
    std::string_view p = std::string_view(Name).substr(0, 4);
    if (p != want || !IsGeneratedConstraintName(Name))
        return false;
    // Saved before SetName empties the name.
    SystemName = Name;
    SetName(std::string());
    return true;
}

// Looks at active edges only and ignores one that leads back to the object itself.
bool TDbObj::UsesMissingObject() const
{
    for (const auto& e : UseOf)
        if (e.Obj->Active && e.Obj->Target && e.Obj->Target != this && !e.Obj->Target->GetExists())
            return true;
    return false;
}

// Adds the link from the statement to this object. The result is null without an executor and
// whenever the executor takes no statement.
TStatement* TDbObj::AddStatement(const std::string& Text, TStatementKind Kind, const std::string& ObjName,
                                 TDbObject ObjType, TStatementOperation Operation,
                                 const std::string& ParentName) const
{
    TCustomSQLExec* exec = GetSQLExec();
    if (!exec)
        return nullptr;
    TStatement* st = exec->AddStatement(Text, Kind, ObjName, ObjType, Operation, ParentName, std::string());
    if (st)
        st->Object = this;
    return st;
}

void TDbObj::MarkDropped() { SetExists(false); }
void TDbObj::MarkCreated() { SetExists(true); }

void TDbObj::Drop()
{
    if (!GetExists())
        return;
    DropDependents();
    // Asked again because dropping the dependents can lead back to this object and drop it on the
    // way; a second DROP statement would fail.
    if (GetExists()) {
        MarkPartsDropped();
        AddStatement(GetDropSQL(), stkDDL, GetDropName(), Kind, sopDrop, ColumnTableName());
        SetExists(false);
    }
    MarkDropped();
}

void TDbObj::DropDependents()
{
    HandleDependents();
    DropActiveDependents();
}

// Settles which edges count before anything is dropped. An existing view is always made active, a
// target that no longer exists never is, and other targets keep their flag. Those still active are
// told through DependencyDropping, so they can prepare.
void TDbObj::HandleDependents()
{
    const bool column = IsA(dboField);
    const std::string ownTable = ColumnTableName();
    // Index-based: propagation may add edges to this list.
    for (int i = 0; i < UseIn.Count(); ++i) {
        TDependObj* e = UseIn[i];
        TDbObj* target = e->Target;
        if (column && target && target->Name == ownTable)
            e->Active = false;  // a column never drops its own table
        if (!target) {
            e->Active = false;
            continue;
        }
        if (target->IsA(dboView) && target->GetExists())
            e->Active = true;
        else if (!target->GetExists())
            e->Active = false;
        if (e->Active)
            target->DependencyDropping(*this, *e);
    }
}

void TDbObj::DropActiveDependents()
{
    for (int i = 0; i < UseIn.Count(); ++i) {
        TDependObj* e = UseIn[i];
        // Columns are passed over, so an object that goes does not take the columns using it
        // along. The entry is fetched by index in each round, since Drop can add edges and a
        // growing list moves its entries.
        if (e->Active && e->Target && e->Target->GetExists() && !e->Target->IsA(dboField)) {
            // Cleared before the call, as Drop can work its way back to this same list.
            e->Active = false;
            e->Target->Drop();
        }
    }
}

void TDbObj::DependencyDropping(TDbObj&, TDependObj&) {}
void TDbObj::DependencyNeeded(TDbObj&, TDependObj&) {}

void TDbObj::CreateDependDef()
{
    // What this object needs comes first, so its CREATE statement finds it in place. The test that
    // follows is made afterwards, because that step may have created this object already.
    CreateRequired();
    if (!GetExists()) {
        AddCreateStatement();
        if (InSet(GetCompareObjects(), coDescription) && GetSQLExec())
            AddCreateDescriptions();
        SetExists(true);
    }
    MarkCreated();
}

void TDbObj::AddCreateStatement()
{
    AddStatement(GetCreateSQL(), stkDDL, GetQualifiedName(), Kind, sopCreate, ColumnTableName());
    SetExists(true);
}

void TDbObj::AddCreateDescriptions() {}

void TDbObj::CreateRequired()
{
    if (IsA(dboField)) {
        const std::string ownTable = ColumnTableName();
        // A column is created as part of its table, so it must not ask for that table to be
        // created first.
        for (auto& u : UseOf)
            if (u.Obj->Target && u.Obj->Target->Name == ownTable)
                u.Obj->Active = false;
    }
    for (int i = 0; i < UseOf.Count(); ++i) {
        TDependObj* e = UseOf[i];
        if (e->Active && e->Target)
            e->Target->DependencyNeeded(*this, *e);
    }
}

// ===========================================================================
// TDependObj

std::string TDependObj::GetCaption() const { return Target ? Target->GetCaption() : std::string(); }

static_assert(std::is_trivially_copyable_v<TDependObj> && std::is_trivially_copyable_v<TDependList::Item>,
              "edges are moved by copying their bytes");
static_assert(alignof(TDependList::Item) <= 8, "entries follow the 8-byte block header");
static_assert(sizeof(TDependList::Item) == sizeof(TDependObj), "an entry is its edge");

// Checked access: an index outside the list throws instead of reading past the block.
TDependList::Item& TDependList::At(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw std::out_of_range("TDependList index out of range");
    return Store->Items()[Index];
}

std::size_t TDependList::SlotOf(const TDbObj* Target, std::uint32_t Mask)
{
    const auto p = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(Target));
    // The low four bits of an object's address hardly vary, so they are dropped; the
    // multiplication spreads the rest and its upper half is used. Mask must be a power of two
    // minus one.
    return static_cast<std::size_t>(((p >> 4) * 0x9E3779B97F4A7C15ull) >> 32) & Mask;
}

// Slots hold the position plus one, so that 0 can mean free: entry 0 is stored as 1. A further
// edge to the same target is not entered, so Find returns the first one, just as the linear search
// does. The entry must already be in the block.
void TDependList::IndexEntry(std::uint32_t Pos)
{
    const std::uint32_t mask = Store->SlotCount() - 1;
    std::uint32_t* slots = Store->Slots();
    const TDbObj* target = Store->Items()[Pos].Edge.Target;
    for (std::size_t i = SlotOf(target, mask);; i = (i + 1) & mask) {
        if (slots[i] == 0) {
            slots[i] = Pos + 1;
            return;
        }
        if (Store->Items()[slots[i] - 1].Edge.Target == target) return;  // the first edge to it answers
    }
}

// Positions are stored in the slots, so they all become stale when entries shift or the block is
// replaced. Lists without an index need nothing.
void TDependList::Reindex()
{
    if (!Store || !Store->Indexed()) return;
    std::memset(Store->Slots(), 0, std::size_t{Store->SlotCount()} * sizeof(std::uint32_t));
    for (std::uint32_t i = 0; i < Store->Count; ++i) IndexEntry(i);
}

// Short lists are searched in order, indexed ones through the slots up to the first free one. The
// pointer returned is valid only until the list next changes, since entries move.
TDependObj* TDependList::Find(const TDbObj* Target) const
{
    if (!Store) return nullptr;
    Item* items = Store->Items();
    if (!Store->Indexed()) {
        for (std::uint32_t i = 0; i < Store->Count; ++i)
            if (items[i].Edge.Target == Target) return &items[i].Edge;
        return nullptr;
    }
    const std::uint32_t mask = Store->SlotCount() - 1;
    const std::uint32_t* slots = Store->Slots();
    for (std::size_t i = SlotOf(Target, mask); slots[i] != 0; i = (i + 1) & mask)
        if (items[slots[i] - 1].Edge.Target == Target) return &items[slots[i] - 1].Edge;
    return nullptr;
}

// One allocation holds the header, then the entries, then the index slots. Capacity must not be
// less than the present count, because all entries are copied.
void TDependList::Grow(std::uint32_t Capacity)
{
    const std::uint32_t count = Store ? Store->Count : 0;
    // A temporary header, made only to learn how many slots this capacity needs before the real
    // block exists.
    const TBlock shape{count, Capacity};
    void* raw = ::operator new(sizeof(TBlock) + Capacity * sizeof(Item) + shape.SlotCount() * sizeof(std::uint32_t));
    auto* block = new (raw) TBlock{count, Capacity};
    if (Store) {
        std::memcpy(static_cast<void*>(block->Items()), Store->Items(), count * sizeof(Item));
        ::operator delete(Store);
    }
    Store = block;
    // The slots of the new block are still uninitialised; this clears them and enters the copied
    // edges.
    Reindex();
}

// Never shrinks; zero, negative and already covered sizes are ignored.
void TDependList::Reserve(int Count)
{
    if (Count > 0 && static_cast<std::uint32_t>(Count) > (Store ? Store->Capacity : 0))
        Grow(static_cast<std::uint32_t>(Count));
}

TDependObj* TDependList::Add(const TDependObj& Edge)
{
    const std::uint32_t count = Store ? Store->Count : 0;
    // The capacity doubles from one: 1, 2, 4, 8. Edge must not be an entry of this same list,
    // because growing releases the old block before the edge is copied.
    if (!Store || count == Store->Capacity)
        Grow(count ? count * 2 : 1);  // most lists hold one or two edges: grow from one
    Item* item = new (Store->Items() + count) Item(Edge);
    ++Store->Count;
    // Done once the entry is written, because the index reads the target from it.
    if (Store->Indexed()) IndexEntry(count);
    return &item->Edge;
}

void TDependList::Delete(int Index)
{
    At(Index);  // range check
    Item* items = Store->Items();
    // Later entries move down one place, which keeps their order; the capacity stays as it is.
    for (std::uint32_t i = static_cast<std::uint32_t>(Index); i + 1 < Store->Count; ++i)
        items[i].Edge = items[i + 1].Edge;
    --Store->Count;
    Reindex();
}

// Frees the whole block at once. The entries are trivially copyable and so need no destructors,
// and a null Store stands for an empty list.
void TDependList::Clear()
{
    ::operator delete(Store);
    Store = nullptr;
}

}  // namespace qvr
