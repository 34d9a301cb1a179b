/*
 * Turns script text into tokens and holds the reading, error and position services that a grammar
 * builds on. ParseFile and ParseScript bring the text into one form, LoadSource resets the reading
 * state and puts the first character in place, and ParseAll then pulls tokens through NextToken,
 * which passes blanks and comments and lets ScanToken set T.Symbol. Words are matched through a
 * hash table that is rebuilt from a sorted list after the list has changed. Offsets into Source
 * count from 0, while T.Position runs two ahead of the current character's offset. A word's text
 * stays a mere range of Source until somebody asks for it.
 */
#include "parse/qvrParser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include "framework/qvrClasses.h"
#include "model/qvrDBStructure.h"

namespace qvr {

namespace {

// Changes only a to z, whatever the locale. Bytes from 0x80 up pass through untouched, so a UTF-8
// sequence is not damaged.
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameAscii(std::string_view A, std::string_view B)
{
    if (A.size() != B.size()) return false;
    for (std::size_t i = 0; i < A.size(); ++i)
        if (AsciiUpper(A[i]) != AsciiUpper(B[i])) return false;
    return true;
}

// Hash of a word with letter case folded (bit 5 set). The fold is exact on
// the characters words are made of (letters, digits, "_").
inline std::uint32_t HashUpper(std::string_view W) { return TResWordList::FoldedWordHash(W); }

// Key (upper-case ASCII) against a token: equal under the same fold.
inline bool SameFolded(std::string_view Key, std::string_view Token)
{
    if (Key.size() != Token.size()) return false;
    for (std::size_t i = 0; i < Key.size(); ++i)
        if ((static_cast<unsigned char>(Key[i]) | 0x20u) != (static_cast<unsigned char>(Token[i]) | 0x20u)) return false;
    return true;
}

// These texts serve error messages: SymbolName turns a symbol back into one of them. A scanned
// word cannot match them by accident, since each holds a character that the TCustomParser
// constructor does not count as a name character.
const TResWordSymb BaseWords[] = {
    {"<EOF>", syEOF},         {"<Ident>", syIdent},     {"<Float value>", syFloat},
    {"<String value>", syString}, {"<Integer value>", syInteger}, {"<(>", syLParen},
    {"<)>", syRParen},        {"<,>", syComma},         {"<->", syMinus},
    {"<+>", syPlus},          {"<*>", syStar},          {"</>", sySlash},
    {"<Terminator>", syTerminator}, {"<;>", sySemicolon}, {"<=>", syEqual},
    {"<.>", syDot},           {"<:>", syColon},         {"<||>", syConcat},
    {"\"<\"", syLess},        {"\">\"", syGreater},     {"\"<=\"", syLessEqual},
    {"\">=\"", syGreaterEqual}, {"[<>]", syNotEqual},   {"<==>", syEqualEqual},
    {"<[>", syLBracket},      {"<]>", syRBracket},      {"<@>", syAt},
    {"\\", syBackslash},      {"%", syPercent},         {"<&>", syAmpersand},
};

}  // namespace

// ---------------------------------------------------------------------------
// TResWordList

void TResWordList::AddWord(std::string_view Word, std::uint8_t Symbol)
{
    std::string key(Word);
    for (char& c : key) c = AsciiUpper(c);
    auto it = std::lower_bound(Entries.begin(), Entries.end(), key,
                               [](const Entry& e, const std::string& k) { return e.Key < k; });
    if (it != Entries.end() && it->Key == key) return;  // duplicates ignored: the first symbol stays
    // Folded tells whether comparing with bit 5 set is enough for this key. For other characters
    // it is too loose: "[" (0x5B) and "{" (0x7B) become equal under it, so such keys get a second,
    // exact comparison in Lookup and MatchedEntry.
    bool folded = !key.empty();
    for (char c : key)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) folded = false;
    // The insertion goes where lower_bound pointed, which keeps Entries sorted by key; the
    // duplicate test above relies on that order. Word is kept as it was written, for messages,
    // beside its upper-case key.
    Entries.insert(it, Entry{std::move(key), std::string(Word), Symbol, folded});
    // An insertion shifts the index of the entries behind it, and the hash slots hold such
    // indexes, so the old table cannot be used any more.
    Dirty = true;
}

void TResWordList::AddWords(const TResWordSymb* Words, std::size_t Count)
{
    for (std::size_t i = 0; i < Count; ++i) AddWord(Words[i].Word, Words[i].Symbol);
}

void TResWordList::Clear()
{
    Entries.clear();
    Dirty = true;
}

// Derives the hash table, the folded key chunks and the symbol names from Entries. It is const
// because it only refreshes derived data, so that a lookup on a const list can call for it.
void TResWordList::Rebuild() const
{
    // The size stays a power of two, so that "& (size - 1)" can stand for the remainder, and is at
    // least four times the number of entries. With 100 entries it goes 64, 128, 256, 512. The
    // empty slots this leaves are what ends the probing here and in Lookup.
    std::size_t size = 64;
    while (size < Entries.size() * 4) size *= 2;
    Hash.assign(size, Slot{});
    FoldedKeys.clear();
    MaxLength = 0;
    // Names keeps its old texts over a rebuild; this reset is what stops the name of a removed
    // word from being shown.
    HasName.fill(false);
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        const Entry& e = Entries[i];
        MaxLength = std::max(MaxLength, e.Key.size());
        const std::uint32_t h = HashUpper(e.Key);
        std::size_t slot = h & (size - 1);
        while (Hash[slot].Index >= 0) slot = (slot + 1) & (size - 1);
        Slot& sl = Hash[slot];
        sl.Hash = h;
        // A slot counts as free while its Index is negative. The index is stored in 16 bits, so
        // the list has to stay within 32767 entries.
        sl.Index = static_cast<std::int16_t>(i);
        sl.Length = static_cast<std::uint16_t>(e.Key.size());
        sl.Symbol = e.Symbol;
        // The position in FoldedKeys where this key's chunks begin. A key of ten characters takes
        // two chunks, one of eight bytes and one of two, and the slot's Length tells how many
        // there are.
        sl.Chunks = static_cast<std::uint32_t>(FoldedKeys.size());
        sl.Folded = e.Folded;
        for (std::size_t k = 0; k < e.Key.size(); k += 8) {
            const std::size_t bytes = std::min<std::size_t>(8, e.Key.size() - k);
            // The first character goes into the lowest byte, the same order in which LoadBytes
            // packs a word from the source. Chunks of the two sides can be compared only while
            // both orders agree.
            std::uint64_t w = 0;
            for (std::size_t b = 0; b < bytes; ++b)
                w |= static_cast<std::uint64_t>(static_cast<unsigned char>(e.Key[k + b])) << (8 * b);
            FoldedKeys.push_back(FoldChunk(w, bytes));
        }
        Names[e.Symbol] = e.Word;  // list order: the last entry wins
        HasName[e.Symbol] = true;
    }
    Dirty = false;
}

// Probes slot by slot from the hash's home position and gives the symbol, or -1 at the first free
// slot. It does not look at Dirty, so the table must have been rebuilt before; with an empty Hash
// the mask would be meaningless.
int TResWordList::Lookup(std::string_view Word, std::uint32_t WordHash) const
{
    const std::size_t mask = Hash.size() - 1;
    for (std::size_t slot = WordHash & mask;; slot = (slot + 1) & mask) {
        const Slot& s = Hash[slot];
        if (s.Index < 0) return -1;
        // Hash and length are compared first, as they sit in the slot itself; the entry's text is
        // touched only when both agree.
        if (s.Hash != WordHash || s.Length != Word.size()) continue;
        const Entry& e = Entries[static_cast<std::size_t>(s.Index)];
        if (SameFolded(e.Key, Word) && (e.Folded || SameAscii(e.Key, Word))) return e.Symbol;
    }
}

int TResWordList::MatchedEntry(std::size_t I, std::string_view Word) const
{
    const Entry& e = Entries[I];
    return e.Folded || SameAscii(e.Key, Word) ? e.Symbol : -1;
}

const std::string& TResWordList::SymbolName(std::uint8_t Symbol) const
{
    static const std::string unknown = "<?" "?" "?>";
    if (Dirty) Rebuild();
    return HasName[Symbol] ? Names[Symbol] : unknown;
}

// ---------------------------------------------------------------------------
// TParseContext

TParseContext::TParseContext(TCustomParser* AParser) : Parser(AParser) { SaveState(); }

// Copies the token state T and nothing else. Errors reported between saving and restoring stay
// reported, and Source, Depth and the line cursor are not turned back either.
void TParseContext::SaveState() { Parser->T.CopyTo(State); }

void TParseContext::RestoreState() { State.CopyTo(Parser->T); }

// ---------------------------------------------------------------------------
// TCustomParser

TCustomParser::TCustomParser(TCustomExtract* AExtract) : Extract(AExtract)
{
    OwnMessages = std::make_unique<TMsgManager>();
    // Messages only points at the list; OwnMessages owns it and frees it with the parser.
    Messages = OwnMessages.get();
    IdentChars.fill(false);
    for (int c = '0'; c <= '9'; ++c) IdentChars[static_cast<std::size_t>(c)] = true;
    for (int c = 'A'; c <= 'Z'; ++c) IdentChars[static_cast<std::size_t>(c)] = true;
    for (int c = 'a'; c <= 'z'; ++c) IdentChars[static_cast<std::size_t>(c)] = true;
    IdentChars['$'] = true;
    IdentChars['_'] = true;
    // NextToken calls SkipBlanks only at characters marked here. A character that can open a
    // comment must be marked, or its comment would be scanned as tokens.
    BlankStarts['-'] = true;
    BlankStarts['/'] = true;
    // Letters outside ASCII (UTF-8 sequences) continue a name as well.
    for (int c = 0x80; c <= 0xFF; ++c) IdentChars[static_cast<std::size_t>(c)] = true;
    // Terminator and TerminatorLength describe the same text and have to be changed together,
    // since CheckTerminator uses the length without measuring the string.
    Terminator.assign(1, ';');
    TerminatorLength = 1;
}

TCustomParser::~TCustomParser() = default;

// Starts the list again from the symbol texts and makes it the one that words are looked up in.
// The name and word lookups go through the Words pointer, not through ReservedWords directly.
void TCustomParser::InitReservedWords()
{
    ReservedWords.Clear();
    ReservedWords.AddWords(BaseWords, std::size(BaseWords));
    Words = &ReservedWords;
}

void TCustomParser::SetServerKind(std::uint8_t Kind) { ServerKind = Kind; }

bool TCustomParser::CheckTerminator()
{
    // The comparison of one character sorts out nearly all calls before the offset is worked out.
    // It also covers an empty terminator, which must not match everywhere.
    if (TerminatorLength <= 0 || T.CurrentChar != Terminator[0]) return false;
    const int off = CurrentOffset();
    if (off < 0 || off + TerminatorLength > static_cast<int>(Source.size())) return false;
    if (Source.compare(static_cast<std::size_t>(off), static_cast<std::size_t>(TerminatorLength), Terminator) != 0)
        return false;
    for (int i = 0; i < TerminatorLength; ++i) NextChar();
    T.Symbol = syTerminator;
    return true;
}

void TCustomParser::DoProgressUpdate()
{
    if (!ReportProgress) return;
    if (OnProgressUpdate) OnProgressUpdate(this, LineAt(T.TokenStart), LineCount);
}

// What the handlers keep of a read outlives the structure: they allocate on
// the heap.
void TCustomParser::DoLogNextLine(const std::string& Text)
{
    // Log text may be kept by its receiver for longer than the structure whose arena is in force
    // during a parse, so the arena is switched off for the call.
    const TNoArenaScope heap;
    if (OnLogNextLine) OnLogNextLine(this, Text);
}

void TCustomParser::DoErrorMessage(const std::string& Text)
{
    const TNoArenaScope heap;
    // Without a handler the error is still shown to the user and not dropped; the log and debug
    // messages have no such fallback.
    if (OnErrorMessage)
        OnErrorMessage(this, Text);
    else
        ShowMessage("Error: " + Text);
}

void TCustomParser::DoDebugMessage(const std::string& Text)
{
    const TNoArenaScope heap;
    if (OnDebugMessage) OnDebugMessage(this, Text);
}

void TCustomParser::DoStatement(const std::string& Text, TStatement*& Statement, const std::string& ParentName,
                                TStatementOperation Operation, TDbObject ObjType, const std::string& ObjName,
                                TStatementKind Kind)
{
    if (OnStatement) OnStatement(this, Text, Statement, ParentName, Operation, ObjType, ObjName, Kind);
}

// Reports the text from StatementStart up to the current token. It therefore has to be called when
// the token after the statement has been read, as TextFrom leaves the current token out.
void TCustomParser::EndStatement(TStatementKind Kind, const std::string& ObjName, const std::string& ParentName,
                                 TStatementOperation Operation, TDbObject ObjType)
{
    // The handler gets this pointer by reference and may set it; what it sets is not used here.
    TStatement* st = nullptr;
    DoStatement(TextFrom(StatementStart), st, ParentName, Operation, ObjType, ObjName, Kind);
}

const std::string& TCustomParser::SymbolName(std::uint8_t ASymbol) const { return Words->SymbolName(ASymbol); }

// Checks the current token without moving past it, and reports a mismatch without raising
// anything, so the caller goes on either way. The one case in which it reads ahead is a sign where
// a number is wanted.
void TCustomParser::Expect(std::uint8_t ASymbol)
{
    if (T.Symbol == ASymbol) return;
    // A sign arrives as a token of its own. For "-5" with an integer expected, the "-" is passed,
    // the number becomes the current token and its StringValue becomes "-5"; IntValue and
    // FloatValue keep the unsigned 5.
    if ((ASymbol == syFloat || ASymbol == syInteger) && (T.Symbol == syMinus || T.Symbol == syPlus)) {
        const char sign = T.Symbol == syMinus ? '-' : '+';
        TParseContext ctx(this);
        NextToken();
        if (T.Symbol == ASymbol) {
            T.StringValue.insert(T.StringValue.begin(), sign);
            return;
        }
        // No number followed the sign, so the sign becomes the current token again and the message
        // below names it, not the token after it.
        ctx.RestoreState();
    }
    // The message names the wanted symbol and then the one found, with its text if it is an
    // identifier. A comma in place of a closing parenthesis gives "Missing: <)> (<,>)".
    std::string msg = "Missing: ";
    msg += ASymbol == syTerminator ? std::string("<TERM>") : SymbolName(ASymbol);
    msg += " (";
    msg += SymbolName(T.Symbol);
    if (T.Symbol == syIdent) {
        msg += ": ";
        msg += TokenText();
    }
    msg += ")";
    Error(msg);
}

// Moves on even after a mismatch, so that the wrong token is dropped and the caller cannot stay at
// it for ever.
void TCustomParser::ExpectNext(std::uint8_t ASymbol)
{
    Expect(ASymbol);
    NextToken();
}

// The other order from ExpectNext: the expected token is still the current one afterwards, and its
// text and value can be read.
void TCustomParser::NextExpect(std::uint8_t ASymbol)
{
    NextToken();
    Expect(ASymbol);
}


// Moves the cached cursor (offset, line, start of line) to an offset, counting line feeds only
// over the distance from the last place asked for. Queries that follow the reading position thus
// stay cheap in a long script. A line feed belongs to the line it ends.
void TCustomParser::Locate(int Offset0) const
{
    const int n = static_cast<int>(Source.size());
    TLineCursor& c = Cursor;
    // This test has to come before the limits below. ParseFile empties Source after locating the
    // last token, and the same offset must then still give the line found earlier.
    if (Offset0 == c.Offset) return;
    if (Offset0 > n) Offset0 = n;
    if (Offset0 < 0) Offset0 = 0;
    const char* s = Source.data();
    if (c.Offset > n) c = TLineCursor{};  // the text has changed under it
    if (Offset0 < c.LineStart) {
        // Chooses the shorter way. With the cursor's line starting at 1000, offset 400 is nearer
        // to the start of the text (400 against 600) and is counted from there; offset 700 is
        // reached by going back.
        if (c.LineStart - Offset0 > Offset0) {
            c = TLineCursor{};  // nearer to the start of the text: count from there
        } else {
            // back over the line feeds before the cursor's line
            for (int k = c.LineStart - 1; k >= Offset0; --k) c.Line -= s[k] == '\n';
            // The line number is right by now; this finds where that line begins, which the column
            // is measured from.
            int k = Offset0 - 1;
            while (k >= 0 && s[k] != '\n') --k;
            c.LineStart = k + 1;
            c.Offset = Offset0;
            return;
        }
    }
    // An offset before the cursor but on the same line skips this loop, as line and line start
    // already hold for it.
    for (int i = std::max(c.Offset, c.LineStart); i < Offset0;) {
        const void* p = std::memchr(s + i, '\n', static_cast<std::size_t>(Offset0 - i));
        if (!p) break;
        const int k = static_cast<int>(static_cast<const char*>(p) - s);
        ++c.Line;
        c.LineStart = k + 1;
        i = k + 1;
    }
    c.Offset = Offset0;
}

void TCustomParser::ErrorAt(int Offset0, const std::string& Message)
{
    // Messages take their place from the current token, so its start is lent to the other offset
    // for one call and put back, which keeps the token itself intact.
    const int start = T.TokenStart;
    T.TokenStart = Offset0;
    Error(Message);
    T.TokenStart = start;
}

void TCustomParser::NoteReadProgress()
{
    // about every 4096 lines of ordinary scripts
    ProgressAt = T.TokenStart + (1 << 17);
    DoProgressUpdate();
}

// Tells whether a line consisting of GO begins at the offset, which must be the start of the text
// or follow a line break. Blanks may stand before GO, in any letter case; after it come only
// blanks, digits or a "--" comment. "GO 5 -- again" counts, "GOTO done" fails at its T.
bool TCustomParser::IsGoLineAt(int Offset0) const
{
    const int n = static_cast<int>(Source.size());
    int i = Offset0;
    if (i > 0 && Source[static_cast<std::size_t>(i - 1)] != '\n' && Source[static_cast<std::size_t>(i - 1)] != '\r')
        return false;
    while (i < n && (Source[static_cast<std::size_t>(i)] == ' ' || Source[static_cast<std::size_t>(i)] == '\t')) ++i;
    if (i + 2 > n) return false;
    if (AsciiUpper(Source[static_cast<std::size_t>(i)]) != 'G' || AsciiUpper(Source[static_cast<std::size_t>(i + 1)]) != 'O')
        return false;
    i += 2;
    while (i < n) {
        const char c = Source[static_cast<std::size_t>(i)];
        if (c == '\r' || c == '\n') return true;
        if (c == '-' && i + 1 < n && Source[static_cast<std::size_t>(i + 1)] == '-') return true;
        if (c != ' ' && c != '\t' && !(c >= '0' && c <= '9')) return false;
        ++i;
    }
    return true;
}

// Reads a number from the current character, which the caller has found to be a digit, or a dot
// with a digit behind it. The first character is taken unchecked. A dot or an exponent makes it a
// float; otherwise it is an integer.
void TCustomParser::ReadNumber()
{
    const int n = static_cast<int>(Source.size());
    const int start = CurrentOffset();
    int i = start;
    bool dotOk = true, expOk = true, signOk = false, isFloat = false;
    if (i < n) {
        if (Source[static_cast<std::size_t>(i)] == '.') {
            dotOk = false;
            isFloat = true;
        }
        ++i;
    }
    while (i < n) {
        const char c = AsciiUpper(Source[static_cast<std::size_t>(i)]);
        const bool ok = (c >= '0' && c <= '9') || (c == '.' && dotOk) || (c == 'E' && expOk) ||
                        ((c == '+' || c == '-') && signOk);
        if (!ok) break;
        // Two dots in a row end the number: "1..10" gives the integer 1 and leaves both dots to
        // the next tokens.
        if (c == '.' && i + 1 < n && Source[static_cast<std::size_t>(i + 1)] == '.') break;
        signOk = false;
        if (c == '.') {
            dotOk = false;
            isFloat = true;
        } else if (c == 'E') {
            // After the exponent letter neither a second one nor a dot may follow, and a sign only
            // directly behind it. "1E-5" is one token, while in "1E5-2" the minus is left for the
            // next.
            expOk = false;
            dotOk = false;
            signOk = true;
            isFloat = true;
        }
        ++i;
    }
    T.StringValue.assign(Source, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    AdvanceInLine(i);  // a number holds no line break
    if (T.StringValue.empty()) {
        Error("Missing: Integer(Float) value...");
        return;
    }
    const char* b = T.StringValue.data();
    const char* e = b + T.StringValue.size();
    T.FloatValue = 0.0;
    if (isFloat) {
        std::from_chars(b, e, T.FloatValue);  // locale-independent; a malformed tail is ignored
        T.Symbol = syFloat;
        T.IntValue = 0;
    } else {
        T.Symbol = syInteger;
        auto r = std::from_chars(b, e, T.IntValue);
        if (r.ec == std::errc::result_out_of_range) {
            // An integer too large for 64 bits is held at the largest value; FloatValue carries
            // its approximate size and StringValue its exact digits.
            T.IntValue = std::numeric_limits<std::int64_t>::max();
            std::from_chars(b, e, T.FloatValue);
        } else if (r.ec == std::errc() && r.ptr == e) {
            // digits only: the conversion rounds to the nearest double, as parsing the text does
            T.FloatValue = static_cast<double>(T.IntValue);
        } else {
            std::from_chars(b, e, T.FloatValue);
        }
    }
}

// Reads a quoted text whose delimiter is the current character, and leaves the contents in
// StringValue with each doubled quote reduced to one: "a""b" gives a"b. The symbol is syString for
// every delimiter; QuoteChar tells which one it was.
void TCustomParser::ReadQuoted()
{
    const int n = static_cast<int>(Source.size());
    T.QuoteChar = T.CurrentChar;
    const char q = T.QuoteChar;
    T.StringValue.clear();
    int i = CurrentOffset() + 1;
    // Remembers the line break before the first GO line met inside the text. If the quote is never
    // closed, reading resumes there, so the error costs one batch and not the rest of the script.
    // If it is closed, the GO line is ordinary contents.
    int goLine = -1;
    for (;;) {
        if (i >= n) {
            Error("Unterminated string");
            if (goLine >= 0) {
                SeekTo(goLine);
            } else {
                SeekTo(n);
            }
            break;
        }
        const char c = Source[static_cast<std::size_t>(i)];
        if (c == q) {
            if (i + 1 < n && Source[static_cast<std::size_t>(i + 1)] == q) {
                T.StringValue += q;
                i += 2;
                continue;
            }
            SeekTo(i + 1);
            break;
        }
        // The copying below stops in front of each line feed, so this test sees every line start
        // inside the text.
        if (c == '\n' && goLine < 0 && IsGoLineAt(i + 1)) goLine = i;
        // Copy a run of ordinary characters at once.
        int j = i + 1;
        while (j < n) {
            const char d = Source[static_cast<std::size_t>(j)];
            if (d == q || d == '\n') break;
            ++j;
        }
        T.StringValue.append(Source, static_cast<std::size_t>(i), static_cast<std::size_t>(j - i));
        i = j;
    }
    if (goLine >= 0 && AtEnd() == false && CurrentOffset() == goLine) {
        // resumed at the line break before a GO line: the text from there on belongs to the next batch
        const std::size_t cut = static_cast<std::size_t>(goLine - (T.TokenStart + 1));
        if (cut < T.StringValue.size()) T.StringValue.resize(cut);
    }
    T.Symbol = syString;
}

// Takes the current character whatever it is, then all name characters after it. The caller
// decides whether the first one may start a name.
void TCustomParser::ReadIdentChars()
{
    const int n = static_cast<int>(Source.size());
    const int start = CurrentOffset();
    int i = start + 1;
    while (i < n && IdentChars[static_cast<unsigned char>(Source[static_cast<std::size_t>(i)])]) ++i;
    SetTokenText(std::string_view(Source).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    AdvanceInLine(i);
}

namespace {

// Little-endian load of the Bytes (1..8) bytes at P.
inline std::uint64_t LoadBytes(const unsigned char* P, std::size_t Bytes, bool Whole8)
{
    // Both ways must give the same value, first byte lowest. The eight-byte copy does so only on a
    // little-endian machine, and may be used only when eight bytes can be read at P; the bytes
    // beyond the wanted ones are masked off, so for three bytes 0xFFFFFF remains. Bytes must not
    // be 0, as the shift would then be 64.
    std::uint64_t w = 0;
    if (Whole8) {
        std::memcpy(&w, P, 8);
        if (Bytes < 8) w &= ~0ull >> (8 * (8 - Bytes));
    } else {
        for (std::size_t k = 0; k < Bytes; ++k) w |= static_cast<std::uint64_t>(P[k]) << (8 * k);
    }
    return w;
}

// Gathers all bytes first and tests once, with no early exit; names are short, and one branch is
// cheaper than one for each byte.
inline bool HasHighBit(const unsigned char* P, std::size_t Size)
{
    unsigned high = 0;
    for (std::size_t k = 0; k < Size; ++k) high |= P[k];
    return (high & 0x80u) != 0;
}

}  // namespace

// Reads a word and settles in one go whether it is reserved. The first character is taken
// unchecked. The word is hashed straight from the source in folded chunks, without being copied or
// upper-cased.
void TCustomParser::ReadWord(bool UpperIdent)
{
    const int n = static_cast<int>(Source.size());
    const int start = CurrentOffset();
    const unsigned char* s = reinterpret_cast<const unsigned char*>(Source.data());
    int i = start + 1;
    // Four characters at a time while four are left; each exit sets i to the first character that
    // is no longer part of the word. The plain loop after it finishes the last few at the end of
    // the text.
    for (; i + 4 <= n; i += 4) {
        if (!IdentChars[s[i]]) goto scanned;
        if (!IdentChars[s[i + 1]]) {
            i += 1;
            goto scanned;
        }
        if (!IdentChars[s[i + 2]]) {
            i += 2;
            goto scanned;
        }
        if (!IdentChars[s[i + 3]]) {
            i += 3;
            goto scanned;
        }
    }
    while (i < n && IdentChars[s[i]]) ++i;
scanned:
    const std::size_t len = static_cast<std::size_t>(i - start);
    const unsigned char* w = s + start;
    const std::string_view word(Source.data() + start, len);
    // whole eight-byte loads stay inside the text
    const std::size_t room = static_cast<std::size_t>(n - start);
    int sym = -1;
    // A word longer than the longest reserved one cannot be reserved, so long names skip the
    // hashing.
    if (len <= Words->MaxWordLength()) {
        std::uint64_t chunks[8];
        // The chunk buffer holds 64 characters. A longer word that still passes the length test
        // goes through Find, which needs no buffer.
        if (len <= 8 * std::size(chunks)) {
            // Seed, chunk order and finishing have to give the same value as FoldedWordHash, since
            // Rebuild places the slots by that one. With a different value, reserved words would
            // be read as identifiers.
            std::uint64_t h = 0x9E3779B97F4A7C15ull ^ len;
            for (std::size_t k = 0; k < len; k += 8) {
                const std::size_t bytes = std::min<std::size_t>(8, len - k);
                chunks[k / 8] = TResWordList::FoldChunk(LoadBytes(w + k, bytes, k + 8 <= room), bytes);
                h = TResWordList::MixFoldedChunk(h, chunks[k / 8]);
            }
            sym = Words->FindChunks(word, chunks, TResWordList::FinishFolded(h));
        } else {
            sym = Words->Find(word);
        }
    }
    T.Symbol = static_cast<std::uint8_t>(sym >= 0 ? sym : static_cast<int>(syIdent));
    // the text is read from the source when the grammar asks for it
    const bool ident = T.Symbol == syIdent;
    // Only the range and the wish for upper case are noted here; AssignTokenText does the work
    // later. A reserved word is never marked for upper case and keeps its spelling.
    SetTokenTextAt(start, static_cast<int>(len), UpperIdent && ident);
    // name characters below 0x80 are printable: such a name needs no check
    if (ident) T.PlainName = len <= kMaxIdentifierLength && !HasHighBit(w, len);
    AdvanceInLine(i);
}

// Takes a whole parenthesised text as written, both outer parentheses included, without making
// tokens of it. It gives an empty string when no "(" follows the blanks. The token state is not
// renewed, so the caller goes on with NextToken. An unclosed text runs to the end of the source,
// without a message.
std::string TCustomParser::ReadParenthesized()
{
    while (T.CurrentChar == ' ' || T.CurrentChar == '\t' || T.CurrentChar == '\r' || T.CurrentChar == '\n') NextChar();
    const int n = static_cast<int>(Source.size());
    const int start = CurrentOffset();
    if (AtEnd() || T.CurrentChar != '(') return std::string();
    int depth = 0;
    int i = start;
    while (i < n) {
        const char c = Source[static_cast<std::size_t>(i)];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) {
                ++i;
                break;
            }
        } else if (c == '\'' || c == '"' || c == '[') {
            // Parentheses inside quotes or brackets do not count: "(a, ')', [b)])" is taken whole.
            // A doubled closing character is part of the quoted text, also for "]".
            const char close = c == '[' ? ']' : c;
            ++i;
            while (i < n) {
                if (Source[static_cast<std::size_t>(i)] == close) {
                    if (i + 1 < n && Source[static_cast<std::size_t>(i + 1)] == close) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
        } else if (c == '-' && i + 1 < n && Source[static_cast<std::size_t>(i + 1)] == '-') {
            while (i < n && Source[static_cast<std::size_t>(i)] != '\n') ++i;
            // The comment loops leave i on the next character to look at, so the step at the end
            // of the loop must be skipped; a quoted text leaves i on its closing character and
            // needs that step.
            continue;
        } else if (c == '/' && i + 1 < n && Source[static_cast<std::size_t>(i + 1)] == '*') {
            int level = 1;
            i += 2;
            while (i < n && level > 0) {
                if (Source[static_cast<std::size_t>(i)] == '/' && i + 1 < n && Source[static_cast<std::size_t>(i + 1)] == '*') {
                    ++level;
                    i += 2;
                } else if (Source[static_cast<std::size_t>(i)] == '*' && i + 1 < n &&
                           Source[static_cast<std::size_t>(i + 1)] == '/') {
                    --level;
                    i += 2;
                } else {
                    ++i;
                }
            }
            continue;
        }
        ++i;
    }
    // The step behind an unclosed quote can take i one past the end of the text.
    const int end = std::min(i, n);
    std::string text = Source.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    SeekTo(end);
    return text;
}

void TCustomParser::StartToken()
{
    SetTokenText(std::string_view());
    while (T.CurrentChar == ' ' || T.CurrentChar == '\t' || T.CurrentChar == '\r' || T.CurrentChar == '\n') NextChar();
}

void TCustomParser::SkipWhiteSpace()
{
    const int n = static_cast<int>(Source.size());
    const char* s = Source.data();
    // white space (control characters count as white space, as the server takes them)
    const int start = CurrentOffset();
    int i = start;
    while (i < n && static_cast<unsigned char>(s[i]) <= 32 && s[i] != 0) ++i;
    if (i != start) SeekTo(i);
}

// Passes any mix of white space, "--" comments and block comments, and tells whether there was
// one. It starts over after each comment, as another may follow directly.
bool TCustomParser::SkipBlanks()
{
    // the common case: the next token starts right here
    if (const unsigned char c0 = static_cast<unsigned char>(T.CurrentChar); c0 > 32 && c0 != '-' && c0 != '/')
        return false;
    bool skipped = false;
    const int n = static_cast<int>(Source.size());
    for (;;) {
        if (AtEnd()) return skipped;
        const int before = T.Position;
        SkipWhiteSpace();
        if (T.Position != before) skipped = true;
        const char c = T.CurrentChar;
        if (c == '-' && PeekChar() == '-') {
            const int off = CurrentOffset();
            const void* p = std::memchr(Source.data() + off, '\n', static_cast<std::size_t>(n - off));
            // Continues behind the line feed, or at the end of the text when the comment is on the
            // last line.
            SeekTo(p ? static_cast<int>(static_cast<const char*>(p) - Source.data()) + 1 : n);
            skipped = true;
            continue;
        }
        if (c == '/' && PeekChar() == '*') {
            // Block comments nest.
            const int commentStart = CurrentOffset();
            int i = commentStart + 2;
            int level = 1;
            int goLine = -1;
            while (i < n && level > 0) {
                const char d = Source[static_cast<std::size_t>(i)];
                if (d == '/' && i + 1 < n && Source[static_cast<std::size_t>(i + 1)] == '*') {
                    ++level;
                    i += 2;
                } else if (d == '*' && i + 1 < n && Source[static_cast<std::size_t>(i + 1)] == '/') {
                    --level;
                    i += 2;
                } else {
                    // As with quoted texts, the first GO line is noted for the case that the
                    // comment is never closed. Here it is the start of the line itself, so that GO
                    // is the next thing read.
                    if (d == '\n' && goLine < 0 && IsGoLineAt(i + 1)) goLine = i + 1;
                    ++i;
                }
            }
            if (level > 0) {
                // The token start still belongs to the token before the comment, so the place
                // where the comment opens is given explicitly.
                ErrorAt(commentStart, "Unterminated comment");
                SeekTo(goLine >= 0 ? goLine : n);
            } else {
                SeekTo(i);
            }
            skipped = true;
            continue;
        }
        return skipped;
    }
}

namespace {

// Character classes of the token scanner: the symbol of a character that is
// a token by itself, 0 for every other character.
constexpr std::array<std::uint8_t, 256> MakeSingleCharSymbols()
{
    // Characters that may begin a longer token ("<", ">", "|", ".") stay out and are handled in
    // ScanToken. "-" and "/" can be in, because NextToken has passed the comments by then. A
    // symbol with the value 0 could not be used here, as 0 means "not a single token".
    std::array<std::uint8_t, 256> t{};
    t[static_cast<unsigned char>('(')] = syLParen;
    t[static_cast<unsigned char>(')')] = syRParen;
    t[static_cast<unsigned char>(',')] = syComma;
    t[static_cast<unsigned char>(';')] = sySemicolon;
    t[static_cast<unsigned char>(':')] = syColon;
    t[static_cast<unsigned char>(']')] = syRBracket;
    t[static_cast<unsigned char>('%')] = syPercent;
    t[static_cast<unsigned char>('&')] = syAmpersand;
    t[static_cast<unsigned char>('+')] = syPlus;
    t[static_cast<unsigned char>('-')] = syMinus;
    t[static_cast<unsigned char>('/')] = sySlash;
    t[static_cast<unsigned char>('\\')] = syBackslash;
    return t;
}

constexpr std::array<std::uint8_t, 256> kSingleCharSymbols = MakeSingleCharSymbols();

// White space as the reader skips it: the control characters and the blank
// (the server takes control characters as white space); not NUL.
constexpr std::array<bool, 256> MakeWhiteSpace()
{
    std::array<bool, 256> t{};
    for (int c = 1; c <= 32; ++c) t[static_cast<std::size_t>(c)] = true;
    return t;
}

constexpr std::array<bool, 256> kWhiteSpace = MakeWhiteSpace();

}  // namespace

// Sets T.Symbol for the token at the current character and leaves the reading position directly
// behind it. NextToken measures the token's length from that position, so each path has to consume
// at least one character.
void TCustomParser::ScanToken()
{
    // Comes first, so that a terminator wins over an ordinary reading of its characters: while it
    // is ";", that character gives syTerminator and not sySemicolon.
    if (CheckTerminator()) return;
    const char c = T.CurrentChar;
    if (const std::uint8_t single = kSingleCharSymbols[static_cast<unsigned char>(c)]) {
        T.Symbol = single;
        NextChar();
        return;
    }
    if (c == '|' && PeekChar() == '|') {
        NextChar();
        NextChar();
        T.Symbol = syConcat;
        return;
    }
    switch (c) {
    case '"':
    case '`':
        ReadQuoted();
        return;
    case '.': {
        // ".5" is a number, whereas the dot in "a.b" stands alone.
        const char d = PeekChar();
        if (d >= '0' && d <= '9') {
            ReadNumber();
            return;
        }
        T.Symbol = syDot;
        break;
    }
    case '<': {
        // Blanks are allowed inside the two-character operators, so "< =" is read like "<=". When
        // no second part follows, the position is already behind the operator, hence the return;
        // the other cases break out, and the NextChar at the end takes the second character.
        NextChar();
        while (T.CurrentChar == ' ' || T.CurrentChar == '\t') NextChar();
        if (T.CurrentChar == '=') {
            T.Symbol = syLessEqual;
            break;
        }
        if (T.CurrentChar == '>') {
            T.Symbol = syNotEqual;
            break;
        }
        T.Symbol = syLess;
        return;
    }
    case '>': {
        NextChar();
        while (T.CurrentChar == ' ' || T.CurrentChar == '\t') NextChar();
        if (T.CurrentChar == '=') {
            T.Symbol = syGreaterEqual;
            break;
        }
        T.Symbol = syGreater;
        return;
    }
    default:
        if (c >= '0' && c <= '9') {
            ReadNumber();
            return;
        }
        {
            std::string msg = "Invalid char in source text: \"";
            // An unprintable character is named by its code, so a NUL in the text appears as "#0".
            if (static_cast<unsigned char>(c) < 32) {
                msg += '#';
                msg += std::to_string(static_cast<unsigned char>(c));
            } else {
                msg += c;
            }
            msg += "\".";
            Error(msg);
        }
        NextChar();
        T.Symbol = syEOF;
        return;
    }
    NextChar();
}

std::uint8_t TCustomParser::LookupWord()
{
    const int s = Words->Find(TokenText());
    if (s >= 0) return static_cast<std::uint8_t>(s);
    return syIdent;
}

void TCustomParser::UpperTokenText()
{
    if (T.TextKind != tkTextReady) ReadTokenText();
    std::string& text = T.TextBuffer;
    bool ascii = true;
    for (char& c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
        c = AsciiUpper(c);
    }
    // The loop has dealt with ASCII letters only; a text with other characters goes through
    // UpperCase as a whole.
    if (!ascii) text = UpperCase(text);
}

// Writes the current token's text to Out: from the buffer if it was made before, else from the
// source, as written or in upper case. T itself is left alone.
void TCustomParser::AssignTokenText(std::string& Out) const
{
    if (T.TextKind == tkTextReady) {
        if (&Out != &T.TextBuffer) Out.assign(T.TextBuffer);
        return;
    }
    const std::size_t len = static_cast<std::size_t>(T.TextLength);
    const std::string_view raw = len > 0 ? std::string_view(Source.data() + T.TextAt, len) : std::string_view();
    Out.clear();  // (append: cheaper than assign)
    if (T.TextKind == tkSourceText) {
        Out.append(raw.data(), len);
        return;
    }
    if (T.PlainName && len <= kMaxIdentifierLength) {
        // printable ASCII: upper-cased eight bytes at a time into a buffer, then appended at once
        const unsigned char* w = reinterpret_cast<const unsigned char*>(raw.data());
        const std::size_t room = Source.size() - static_cast<std::size_t>(T.TextAt);  // whole loads stay inside the text
        // Each store writes eight whole bytes, also for a shorter last chunk, so the buffer needs
        // up to seven bytes beyond the longest name. Only len bytes are appended.
        char buf[kMaxIdentifierLength + 8];
        for (std::size_t k = 0; k < len; k += 8) {
            const std::uint64_t c = LoadBytes(w + k, std::min<std::size_t>(8, len - k), k + 8 <= room);
            // Upper-cases eight letters at once. In each byte the first sum sets the high bit from
            // "a" upwards and the second from "{" upwards, so the mask picks a to z, and shifted
            // by two it becomes 0x20. For "a": 0x61 + 0x1F = 0x80, 0x61 + 0x05 = 0x66, and 0x61 ^
            // 0x20 = 0x41, "A". With bytes below 0x80, as PlainName grants, no sum carries into
            // its neighbour.
            const std::uint64_t up = c ^ ((((c + 0x1F1F1F1F1F1F1F1Full) & ~(c + 0x0505050505050505ull)) &
                                          0x8080808080808080ull) >> 2);
            std::memcpy(buf + k, &up, 8);
        }
        Out.append(buf, len);
        return;
    }
    Out.append(raw.data(), len);
    // When the quick conversion returns false, the text is made again from the untouched source
    // range, not from the partly changed Out.
    if (!MapAsciiCaseInPlace(Out.data(), Out.size(), true)) Out = UpperCase(raw);
}

void TCustomParser::ReadTokenText() const
{
    // The kind may change only afterwards: AssignTokenText chooses its way by it, and would take
    // the old buffer for the finished text.
    AssignTokenText(T.TextBuffer);
    T.TextKind = tkTextReady;
}

// Moves to the next token and sets its start, length and symbol. syEOF together with AtEnd means
// the end of the text; at the end further calls change nothing.
void TCustomParser::NextToken()
{
    // While HoldTerminator is set, reading stays at a terminator or at the end, so that a rule
    // reading ahead cannot run into the next statement.
    if (HoldTerminator && (T.Symbol == syTerminator || (T.Symbol == syEOF && AtEnd()))) return;
    const int n = static_cast<int>(Source.size());
    for (;;) {
        T.Symbol = syEOF;
        int at = T.Position - 2;  // the current character
        if (at >= n) {
            T.TokenStart = n;
            T.TokenLength = 0;
            return;
        }
        // white space (control characters count as such); comments and the
        // like through SkipBlanks
        // (the text ends in a NUL: no bound check while skipping)
        const unsigned char* s = reinterpret_cast<const unsigned char*>(Source.data());
        // The NUL is not in the white space table, so the skipping stops at the end of the text by
        // itself.
        if (kWhiteSpace[s[at]]) {
            if (s[at] == ' ' && s[at + 1] > 32) {
                ++at;  // one blank, the most common case
            } else {
                do ++at;
                while (kWhiteSpace[s[at]]);
            }
            SeekTo(at);
        }
        if (BlankStarts[static_cast<unsigned char>(T.CurrentChar)]) {
            SkipBlanks();
            at = T.Position - 2;
        }
        // The old text range is dropped before scanning; ScanToken fills it only for tokens that
        // carry text.
        T.TextLength = 0;
        T.TextKind = tkSourceText;
        // Only blanks or comments were left; the next round takes the branch for the end of the
        // text.
        if (at >= n) continue;
        T.TokenStart = at;
        if (at >= ProgressAt) NoteReadProgress();
        T.PlainName = false;
        ScanToken();
        int end = T.Position - 2;
        // A scan that consumed nothing would give the same token for ever, and a loop that reads
        // to the end would not finish. ReportDeadlock forces one character forward.
        if (end == at) [[unlikely]] {
            ReportDeadlock();
            end = T.Position - 2;
        }
        T.TokenLength = std::max(0, std::min(end, n) - at);
        // An invalid character yields no symbol: read on to the next real one.
        if (T.Symbol == syEOF && end < n) continue;
        // Runs last, when symbol, start and length of the token are complete.
        if (AfterTokenSymbols[T.Symbol]) AfterToken();
        return;
    }
}

void TCustomParser::ReportDeadlock()
{
    DoErrorMessage(std::string("Parser ") + ClassName() + " deadlock.");
    NextChar();
}

bool TCustomParser::IsWordText(std::string_view Word) const { return SameAscii(TokenText(), Word); }

void TCustomParser::ExpectWord(std::string_view Word)
{
    if (IsWord(Word)) return;
    std::string w(Word);
    for (char& c : w) c = AsciiUpper(c);
    Error("Must be: " + w);
}

// Resets what belongs to one source: token state, line cursor, progress mark, nesting depth, error
// count. The order matters at the end: NextChar reads the first character from the new Source,
// taking Position from 1 to 2 and so the current offset to 0.
void TCustomParser::LoadSource(std::string Text)
{
    Source = std::move(Text);
    T = TTokenState{};
    T.Position = 1;
    Cursor = TLineCursor{};
    ProgressAt = 1 << 17;
    Depth = 0;
    DepthReported = false;
    SourceErrors = 0;
    HoldTerminator = false;
    StatementStart = 0;
    NextChar();
}

void TCustomParser::SetSource(std::string Text) { LoadSource(std::move(Text)); }

bool TCustomParser::ParseFile(const std::string& FileName, TObjs* AObjs)
{
    Objs = AObjs;
    const TArenaScope arena(Objs ? &Objs->Arena : nullptr);
    // Clears the state of an earlier script first, so that a failure to read the file is reported
    // with a fresh error count and not at a place in the old text.
    LoadSource(std::string());
    LineCount = 0;
    std::string bytes, err;
    if (!ReadFileBytes(FileName, bytes, err)) {
        Error("Cannot read script: " + err);
        return false;
    }
    // UTF-16 written without a byte-order mark: most odd (or even) bytes are 0
    if (bytes.size() >= 4 && !(static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) &&
        !(static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF)) {
        // Text in Latin letters has one zero byte in each UTF-16 pair. At least 40 percent of the
        // probed bytes must be zeros at odd places and none at even ones for little-endian, and
        // the reverse for big-endian. With 4096 bytes probed, that is 1639 of the 2048 pairs. The
        // mark then inserted also makes the UTF-8 test fail, so the bytes reach DecodeText.
        std::size_t zeroOdd = 0, zeroEven = 0;
        // Rounded down to an even number, so that each pair has its second byte.
        const std::size_t probe = std::min<std::size_t>(bytes.size() & ~static_cast<std::size_t>(1), 4096);
        for (std::size_t i = 0; i < probe; i += 2) {
            zeroEven += bytes[i] == 0;
            zeroOdd += bytes[i + 1] == 0;
        }
        if (zeroOdd * 10 >= probe * 4 && zeroEven == 0) bytes.insert(0, "\xFF\xFE");
        else if (zeroEven * 10 >= probe * 4 && zeroOdd == 0) bytes.insert(0, "\xFE\xFF");
    }
    TDecodeResult dec;
    // A file with a UTF-8 mark can be valid UTF-8 as well; taken as it stands, its text would
    // begin with the three bytes of the mark.
    const bool bom8 = bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
                      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF;
    if (!bom8 && IsValidUTF8(bytes))
        dec.Text = std::move(bytes);  // clean UTF-8 is taken as it stands, without a copy
    else
        dec = DecodeText(bytes);
    std::string().swap(bytes);
    // Line breaks become CR LF, so that every GO line and every captured
    // text looks the same whatever editor wrote the file.
    bool normal = true;
    {
        const std::string& s = dec.Text;
        const std::size_t n = s.size();
        // Checks whether every break is CR LF already, which spares a copy of the whole text. Each
        // round handles one line up to its LF at k: the first CR in it must stand directly before
        // that LF, and the LF must have one. "a\r\nb" passes; "a\nb" and a CR at the very end do
        // not.
        for (std::size_t i = 0; i < n; ++i) {
            const void* p = std::memchr(s.data() + i, '\n', n - i);
            std::size_t k = p ? static_cast<std::size_t>(static_cast<const char*>(p) - s.data()) : n;
            if (std::memchr(s.data() + i, '\r', k - i)) {
                // a CR not directly before this LF is a lone CR
                const char* q = static_cast<const char*>(std::memchr(s.data() + i, '\r', k - i));
                if (static_cast<std::size_t>(q - s.data()) + 1 != k || k == n) {
                    normal = false;
                    break;
                }
            }
            if (k < n && (k == 0 || s[k - 1] != '\r')) {
                normal = false;
                break;
            }
            i = k;
        }
    }
    if (!normal) dec.Text = NormalizeLineBreaks(dec.Text);
    {
        std::size_t lines = 0;
        const char* p = dec.Text.data();
        const char* const end = p + dec.Text.size();
        while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))))) {
            ++lines;
            ++p;
        }
        LineCount = static_cast<int>(lines);
    }
    LoadSource(std::move(dec.Text));
    // Reported only now, because LoadSource sets the error count back to 0 and gives the message
    // its place in the new text.
    if (!dec.Error.empty()) Error(dec.Error);
    // Warnings go straight to the list and do not use up the error limit. A line or column below 1
    // is raised to 1.
    for (const TDecodeWarning& w : dec.Warnings)
        MessageList()->AddSourceMessage(w.Text, ScriptName, std::max(w.Column, 1), std::max(w.Line, 1), mtWarning);
    DoProgressUpdate();
    DoLogNextLine("Parse file: " + FileName);
    ParseAll();
    // the last token's place and text stay known once the text is gone
    Locate(T.TokenStart);
    ReadTokenText();
    Source.clear();
    Source.shrink_to_fit();
    return true;
}

// Parses lines held in memory. They are joined with CR LF, with none after the last, and breaks
// inside a line are brought to the same form. Unlike ParseFile, it keeps Source afterwards.
void TCustomParser::ParseScript(const TStringList& Lines, TObjs* AObjs)
{
    Objs = AObjs;
    const TArenaScope arena(Objs ? &Objs->Arena : nullptr);
    std::string text;
    std::size_t total = 0;
    for (const auto& l : Lines) total += l.size() + 2;
    text.reserve(total);
    for (std::size_t i = 0; i < Lines.size(); ++i) {
        if (i) text += "\r\n";
        text += NormalizeLineBreaks(Lines[i]);
    }
    LoadSource(std::move(text));
    LineCount = static_cast<int>(Lines.size());
    DoProgressUpdate();
    DoLogNextLine("Parse Script: " + ScriptName);
    ParseAll();
}

// Reads through the whole text without a grammar, so only faults of the token level are reported.
// syEOF alone does not end it; the position must be at the end too.
void TCustomParser::ParseAll()
{
    NextToken();
    while (!(T.Symbol == syEOF && AtEnd())) NextToken();
}

void TCustomParser::Error(const std::string& Message)
{
    TMsgManager* list = MessageList();
    if (SourceErrors >= MaxErrorsPerSource) return;
    // The last allowed error is replaced by the notice. With a limit of 3, two errors are
    // recorded, the third gives the notice and later ones are dropped.
    if (++SourceErrors == MaxErrorsPerSource) {
        list->AddSourceMessage("Too many errors; the rest of the errors of this script are not recorded", ScriptName,
                               CurrentColumn(), CurrentLine(), mtError);
        return;
    }
    // Only the first error is shown at once; the others are just listed. The question has to come
    // before the new entry, which would make the list non-empty.
    if (!list->HasErrors()) DoErrorMessage(Message + PositionText());
    list->AddSourceMessage(Message, ScriptName, CurrentColumn(), CurrentLine(), mtError);
}

std::string TCustomParser::PositionText() const
{
    return "\r\nScript: " + ScriptName + " Line:" + std::to_string(CurrentLine()) +
           " Pos:" + std::to_string(CurrentColumn()) + "\r\n";
}

// Looks at the current token first, so it does not move when already at one of the symbols. It
// also stops at a terminator or the end, so the caller must check what it found.
void TCustomParser::SkipUntil(std::initializer_list<std::uint8_t> Symbols)
{
    for (;;) {
        if (T.Symbol == syTerminator || (T.Symbol == syEOF && AtEnd())) return;
        for (std::uint8_t s : Symbols)
            if (T.Symbol == s) return;
        NextToken();
    }
}

// From counts from 1, unlike the offsets used elsewhere here: GetText(1, 3) on "SELECT" gives
// "SEL". A Count beyond the end gives what there is; a From outside the text gives an empty
// string.
std::string TCustomParser::GetText(int From, int Count) const
{
    if (From < 1 || Count <= 0 || From > static_cast<int>(Source.size())) return std::string();
    return Source.substr(static_cast<std::size_t>(From - 1), static_cast<std::size_t>(Count));
}

std::string_view TCustomParser::TextViewFrom(int Start) const
{
    // The text ends before the current token, which already belongs to what follows. With ";" as
    // the current token of "SELECT 1 ;", the result from 0 is "SELECT 1". The view points into
    // Source and holds only until that is replaced.
    const int end = std::min(T.TokenStart, static_cast<int>(Source.size()));
    if (Start < 0) Start = 0;
    if (Start >= end) return std::string_view();
    std::string_view v(Source.data() + Start, static_cast<std::size_t>(end - Start));
    while (!v.empty() && static_cast<unsigned char>(v.front()) <= 32) v.remove_prefix(1);
    while (!v.empty() && static_cast<unsigned char>(v.back()) <= 32) v.remove_suffix(1);
    return v;
}

std::string TCustomParser::TextFrom(int Start) const { return std::string(TextViewFrom(Start)); }

// Guards recursive rules against exhausting the stack. Depth goes up for a refused call too, so
// the count on the way out has to include it. The error appears once for each source, however many
// rules are refused.
bool TCustomParser::EnterRule()
{
    if (++Depth <= MaxDepth) return true;
    if (!DepthReported) {
        DepthReported = true;
        Error("Expression too deeply nested");
    }
    return false;
}

// ---------------------------------------------------------------------------
// TCustomSQLParser

TCustomSQLParser::TCustomSQLParser(TCustomExtract* AExtract) : TCustomParser(AExtract) {}

std::string TCustomSQLParser::MakeQualifiedName(const std::string& Name, const std::string& Schema, bool UseDefault)
{
    std::string s = Schema;
    // Without UseDefault, an empty schema is handed on as empty, so the caller decides whether a
    // missing schema means dbo.
    if (s.empty() && UseDefault) s = "dbo";
    return QualifyName(s, Name);
}

}  // namespace qvr
