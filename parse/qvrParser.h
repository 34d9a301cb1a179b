// Parser core: the character reader, the tokenizer skeleton, the word table,
// the expectation operations with their messages, the error model and the
// saved tokenizer state.
//
// Tokens are views into the source buffer: TokenStart/TokenLength locate the
// current token; TokenText and StringValue are reused buffers (assign keeps
// their capacity), so reading a token allocates nothing once they have grown.
// The reader keeps no line count: line and column of an offset are worked
// out when a message or a recorded position asks for them (LineAt/ColumnAt).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/qvrComponent.h"
#include "framework/qvrDBOptions.h"
#include "framework/qvrMsgMngr.h"
#include "framework/qvrText.h"

namespace qvr {

class TObjs;
class TCustomExtract;
class TStatement;
class TDbObj;
class TCustomParser;

// Base symbols every parser knows. Their words are their display names.
enum : std::uint8_t {
    syEOF = 0,
    syIdent = 1,
    syFloat = 2,
    syString = 3,
    syInteger = 4,
    syLParen = 5,
    syRParen = 6,
    syComma = 7,
    syMinus = 8,
    syPlus = 9,
    syStar = 10,
    sySlash = 11,
    syTerminator = 12,
    sySemicolon = 13,
    syEqual = 14,
    syDot = 15,
    syColon = 16,
    syConcat = 17,
    syLess = 18,
    syGreater = 19,
    syLessEqual = 20,
    syGreaterEqual = 21,
    syNotEqual = 22,
    syEqualEqual = 23,
    syLBracket = 24,
    syRBracket = 25,
    syAt = 26,
    syBackslash = 27,
    syPercent = 28,
    syAmpersand = 29,
};

struct TResWordSymb {
    const char* Word;
    std::uint8_t Symbol;
};

// Word-to-symbol table. Sorted case-insensitively, duplicates ignored (the
// first symbol given for a word stays). Lookup goes through an open-address
// hash over the case-folded ASCII text whose slots carry each word's hash
// and length, so that a name that is no word is turned away without touching
// a word's text; nothing is allocated per lookup.
class TResWordList {
public:
    void AddWord(std::string_view Word, std::uint8_t Symbol);
    void AddWords(const TResWordSymb* Words, std::size_t Count);
    void Clear();
    // The symbol of Word, or -1 when it is not in the table.
    int Find(std::string_view Word) const
    {
        if (Dirty) Rebuild();
        if (Word.size() - 1 >= MaxLength) return -1;  // empty, or longer than every word
        return Lookup(Word, FoldedWordHash(Word));
    }
    // The same with the word's folded hash (FoldedWordHash) already known.
    int Find(std::string_view Word, std::uint32_t Hash) const
    {
        if (Dirty) Rebuild();
        if (Word.size() - 1 >= MaxLength) return -1;
        return Lookup(Word, Hash);
    }
    // The same for the word's bytes as eight-byte chunks, little-endian,
    // each with bit 5 of its bytes set and zero past the word (the inputs of
    // MixFolded), and its hash: a word is matched chunk by chunk. Word must
    // not be longer than MaxWordLength().
    int FindChunks(std::string_view Word, const std::uint64_t* Chunks, std::uint32_t WordHash) const
    {
        if (Dirty) Rebuild();
        const std::size_t mask = Hash.size() - 1;
        const std::size_t count = (Word.size() + 7) / 8;
        for (std::size_t slot = WordHash & mask;; slot = (slot + 1) & mask) {
            const Slot& s = Hash[slot];
            if (s.Index < 0) return -1;
            if (s.Hash != WordHash || s.Length != Word.size()) continue;
            const std::uint64_t* key = FoldedKeys.data() + s.Chunks;
            bool same = true;
            for (std::size_t k = 0; k < count; ++k) same &= key[k] == Chunks[k];
            if (!same) continue;
            if (s.Folded) return s.Symbol;  // the folded compare is exact for this word
            if (const int symbol = MatchedEntry(static_cast<std::size_t>(s.Index), Word); symbol >= 0) return symbol;
        }
    }
    // Length of the longest word (0 when empty).
    std::size_t MaxWordLength() const
    {
        if (Dirty) Rebuild();
        return MaxLength;
    }
    // Hash of a word with letter case folded (bit 5 of every byte set), as
    // Find uses it: eight bytes at a time.
    static std::uint32_t FoldedWordHash(std::string_view Word)
    {
        std::uint64_t h = 0x9E3779B97F4A7C15ull ^ Word.size();
        std::size_t i = 0;
        for (; i + 8 <= Word.size(); i += 8) {
            std::uint64_t w = 0;
            for (std::size_t k = 0; k < 8; ++k) w |= static_cast<std::uint64_t>(static_cast<unsigned char>(Word[i + k])) << (8 * k);
            h = MixFolded(h, w, 8);
        }
        if (i < Word.size()) {
            std::uint64_t w = 0;
            for (std::size_t k = 0; i + k < Word.size(); ++k)
                w |= static_cast<std::uint64_t>(static_cast<unsigned char>(Word[i + k])) << (8 * k);
            h = MixFolded(h, w, Word.size() - i);
        }
        return FinishFolded(h);
    }
    // One step of FoldedWordHash: Bytes (1..8) little-endian bytes of a word.
    static std::uint64_t MixFolded(std::uint64_t H, std::uint64_t Chunk, std::size_t Bytes)
    {
        return MixFoldedChunk(H, FoldChunk(Chunk, Bytes));
    }
    // A chunk of Bytes (1..8) bytes with bit 5 of each of them set.
    static std::uint64_t FoldChunk(std::uint64_t Chunk, std::size_t Bytes)
    {
        return Chunk | (0x2020202020202020ull >> (8 * (8 - Bytes)));
    }
    static std::uint64_t MixFoldedChunk(std::uint64_t H, std::uint64_t Folded)
    {
        H = (H ^ Folded) * 0xFF51AFD7ED558CCDull;
        return H ^ (H >> 29);
    }
    static std::uint32_t FinishFolded(std::uint64_t H)
    {
        H *= 0xC4CEB9FE1A85EC53ull;
        return static_cast<std::uint32_t>(H ^ (H >> 32));
    }
    // The word of the last entry in list order that carries Symbol, or "<???>".
    const std::string& SymbolName(std::uint8_t Symbol) const;
    int Count() const { return static_cast<int>(Entries.size()); }

private:
    struct Entry {
        std::string Key;   // upper-cased
        std::string Word;  // as given: the display name
        std::uint8_t Symbol;
        bool Folded;       // letters, digits and "_" only: the folded compare is exact
    };
    struct Slot {
        std::uint32_t Hash = 0;
        std::int16_t Index = -1;  // into Entries; -1: free
        std::uint16_t Length = 0;
        std::uint32_t Chunks = 0;  // the word's folded chunks in FoldedKeys
        std::uint8_t Symbol = 0;   // the entry's
        bool Folded = false;       // the entry's Folded
    };
    void Rebuild() const;
    int Lookup(std::string_view Word, std::uint32_t Hash) const;
    // The symbol of entry I, whose folded text is Word's: -1 when the fold
    // is not exact for it and the ASCII texts differ.
    int MatchedEntry(std::size_t I, std::string_view Word) const;
    std::vector<Entry> Entries;  // sorted by Word
    mutable bool Dirty = true;
    mutable std::vector<Slot> Hash;
    mutable std::vector<std::uint64_t> FoldedKeys;
    mutable std::array<std::string, 256> Names;
    mutable std::array<bool, 256> HasName{};
    mutable std::size_t MaxLength = 0;
};

// Event types of the parser; the owning component copies its handlers in.
using TParserErrorEvent = std::function<void(TObject* Sender, const std::string& Text)>;
using TParserLogEvent = std::function<void(TObject* Sender, const std::string& Text)>;
using TParserProgressEvent = std::function<void(TObject* Sender, int Position, int Count)>;
// Statement callback of the split-only mode: Text is the statement's source
// text (trimmed); the handler may hand back the statement it created.
using TParserStatementEvent =
    std::function<void(TCustomParser* Sender, const std::string& Text, TStatement*& Statement,
                       const std::string& ParentName, TStatementOperation Operation, TDbObject ObjType,
                       const std::string& ObjName, TStatementKind Kind)>;

// How TTokenState holds the token's text.
enum : std::uint8_t { tkTextReady = 0, tkSourceText = 1, tkUpperText = 2 };

// Everything that makes up the reading position and the current token,
// but for its two texts (TTokenState).
struct TTokenPlace {
    int Position = 1;  // 1-based index of the next character to read
    char CurrentChar = 0;
    std::uint8_t Symbol = syEOF;
    int TokenStart = 0;   // 0-based offset of the current token
    int TokenLength = 0;  // source characters the current token covers
    // The token's text (TokenText) is read from the source when first asked:
    // TextLength characters at TextAt, as they stand (TextKind tkSourceText)
    // or upper-cased (tkUpperText); tkTextReady: TextBuffer holds it.
    int TextAt = 0;
    int TextLength = 0;
    mutable std::uint8_t TextKind = 0;
    std::int64_t IntValue = 0;
    double FloatValue = 0.0;
    char QuoteChar = 0;
    bool NationalString = false;
    // The scanner saw that TokenText is a name of 1 to 128 printable ASCII
    // characters: the name check has nothing to say about it.
    bool PlainName = false;
};

struct TTokenState : TTokenPlace {
    mutable std::string TextBuffer;
    std::string StringValue;
    // Makes Out this state; the text buffer is copied only where it holds
    // the token's text (otherwise the text is read from the source again).
    void CopyTo(TTokenState& Out) const
    {
        static_cast<TTokenPlace&>(Out) = *this;
        Out.StringValue = StringValue;
        if (TextKind == tkTextReady) Out.TextBuffer = TextBuffer;
    }
};

// A saved tokenizer state; RestoreState puts the parser back exactly where
// SaveState (done on creation) found it.
class TParseContext {
public:
    explicit TParseContext(TCustomParser* AParser);
    void SaveState();
    void RestoreState();

private:
    TCustomParser* Parser;
    TTokenState State;
};

class TCustomParser : public TObject {
public:
    explicit TCustomParser(TCustomExtract* AExtract = nullptr);
    ~TCustomParser() override;
    TCustomParser(const TCustomParser&) = delete;
    TCustomParser& operator=(const TCustomParser&) = delete;

    const char* ClassName() const override { return "TCustomParser"; }

    // ---- fields -----------------------------------------------------------
    TCustomExtract* Extract = nullptr;
    std::string Terminator;
    int TerminatorLength = 0;
    std::uint8_t ServerKind = 0;
    bool ReportProgress = true;
    std::string Source;
    int LineCount = 0;
    std::string ScriptName;
    int StatementStart = 0;
    TMsgManager* Messages = nullptr;  // owned (OwnMessages)
    TResWordList ReservedWords;
    // The table lookups use: ReservedWords, or a shared table built once for
    // all parsers of a dialect (no copy per parser).
    const TResWordList* Words = &ReservedWords;
    std::array<bool, 256> IdentChars{};
    // Characters at which SkipBlanks may have more than white space to skip
    // (comments, a dialect's command lines): NextToken skips white space
    // itself and calls SkipBlanks only where one of them follows.
    std::array<bool, 256> BlankStarts{};
    // Symbols after which NextToken calls AfterToken (a dialect that
    // overrides AfterToken lists the symbols it looks at).
    std::array<bool, 256> AfterTokenSymbols{};
    // Stored names keep their case when set; otherwise identifiers are upper-cased.
    bool CaseSensitiveIdentifiers = false;
    // Names are stored in upper case but their spellings are noted in the
    // structure (Objs->Spellings) for writing them back as read.
    bool KeepNameCase = false;
    // Deepest nesting of grammar rules before "Expression too deeply nested" is reported.
    int MaxDepth = 1000;
    // While set (inside a statement), NextToken never moves past a
    // "<Terminator>" or the end of the text: no error path can eat a batch end.
    bool HoldTerminator = false;
    // Errors recorded per source before further ones are dropped.
    int MaxErrorsPerSource = 10000;

    TParserErrorEvent OnErrorMessage;
    TParserLogEvent OnLogNextLine;
    TParserLogEvent OnDebugMessage;
    TParserProgressEvent OnProgressUpdate;
    TParserStatementEvent OnStatement;
    TObjs* Objs = nullptr;

    // The tokenizer state (line, column, current token and its values).
    TTokenState T;

    // ---- accessors in the vocabulary of the grammar -------------------------
    std::uint8_t Symbol() const { return T.Symbol; }
    // The token's text: a name or a word as the grammar sees it (a bare name
    // upper-cased when names are not case-sensitive, a bracketed one without
    // its brackets).
    const std::string& TokenText() const
    {
        if (T.TextKind != tkTextReady) ReadTokenText();
        return T.TextBuffer;
    }
    // TokenText into Out, without keeping a copy of it.
    void AssignTokenText(std::string& Out) const;
    // The token's text is Text from now on.
    void SetTokenText(std::string_view Text)
    {
        T.TextBuffer.assign(Text.data(), Text.size());
        T.TextKind = tkTextReady;
    }
    // The token's text is the source text at Offset0 (upper-cased when Upper).
    void SetTokenTextAt(int Offset0, int Length, bool Upper)
    {
        T.TextAt = Offset0;
        T.TextLength = Length;
        T.TextKind = Upper ? tkUpperText : tkSourceText;
    }
    // The token's text as it stands in the source, unless it was built
    // (a bracketed name with "]]" or line breaks, a quoted identifier).
    std::string_view TokenTextView() const
    {
        if (T.TextKind == tkSourceText)
            return std::string_view(Source.data() + T.TextAt, static_cast<std::size_t>(T.TextLength));
        return TokenText();
    }
    const std::string& StringValue() const { return T.StringValue; }
    std::int64_t IntValue() const { return T.IntValue; }
    double FloatValue() const { return T.FloatValue; }
    char CurrentChar() const { return T.CurrentChar; }
    int TokenStart() const { return T.TokenStart; }
    std::string_view TokenView() const
    {
        return std::string_view(Source).substr(static_cast<std::size_t>(T.TokenStart),
                                               static_cast<std::size_t>(T.TokenLength));
    }
    const std::string& SymbolText() const { return SymbolName(T.Symbol); }
    // Line and 1-based column of the current token's first character.
    int CurrentLine() const { return LineAt(T.TokenStart); }
    int CurrentColumn() const { return ColumnAt(T.TokenStart); }
    // Line and 1-based column (in bytes; a line starts after its line feed)
    // of the character at the 0-based offset Offset0; an offset past the
    // text is placed at its end.
    int LineAt(int Offset0) const
    {
        Locate(Offset0);
        return Cursor.Line;
    }
    int ColumnAt(int Offset0) const
    {
        Locate(Offset0);
        return Cursor.Offset - Cursor.LineStart + 1;
    }
    // True once the reader has gone past the last character.
    bool AtEnd() const { return T.Position > static_cast<int>(Source.size()) + 1; }

    // ---- virtual operations -------------------------------------------------
    virtual void SetServerKind(std::uint8_t Kind);
    virtual bool CheckTerminator();
    virtual void DoProgressUpdate();
    virtual void DoLogNextLine(const std::string& Text);
    virtual void DoErrorMessage(const std::string& Text);
    virtual void DoDebugMessage(const std::string& Text);
    virtual void DoStatement(const std::string& Text, TStatement*& Statement, const std::string& ParentName,
                             TStatementOperation Operation, TDbObject ObjType, const std::string& ObjName,
                             TStatementKind Kind);
    virtual void EndStatement(TStatementKind Kind, const std::string& ObjName, const std::string& ParentName,
                              TStatementOperation Operation, TDbObject ObjType);
    virtual const std::string& SymbolName(std::uint8_t ASymbol) const;
    virtual void Expect(std::uint8_t ASymbol);
    void ExpectNext(std::uint8_t ASymbol);
    void NextExpect(std::uint8_t ASymbol);
    void NextChar()
    {
        const int n = static_cast<int>(Source.size());
        if (T.Position > n) {
            T.CurrentChar = 0;
            T.Position = n + 2;
            return;
        }
        const char c = Source[static_cast<std::size_t>(T.Position - 1)];
        ++T.Position;
        T.CurrentChar = c == 26 ? ' ' : c;
    }
    // Makes the character at the 0-based offset Offset0 (after the current
    // one) the current character.
    void SeekTo(int Offset0)
    {
        if (Offset0 < T.Position - 1) return;
        if (Offset0 >= static_cast<int>(Source.size())) {
            T.CurrentChar = 0;
            T.Position = static_cast<int>(Source.size()) + 2;
            return;
        }
        T.Position = Offset0 + 2;
        const char c = Source[static_cast<std::size_t>(Offset0)];
        T.CurrentChar = c == 26 ? ' ' : c;
    }
    // 0-based offset of the current character.
    int CurrentOffset() const { return T.Position - 2; }
    char PeekChar() const { return CharAt(T.Position - 1); }
    char PeekNextChar() const { return CharAt(T.Position); }
    // Moves to the 0-based offset Offset0 (after the current character).
    void AdvanceInLine(int Offset0) { SeekTo(Offset0); }
    char CharAt(int Offset0) const
    {
        return Offset0 >= 0 && Offset0 < static_cast<int>(Source.size()) ? Source[static_cast<std::size_t>(Offset0)]
                                                                          : '\0';
    }
    virtual void ReadNumber();
    virtual void ReadQuoted();
    void NextToken();
    virtual void ReadIdentChars();
    // Reads the word at the current character (its name characters), looks
    // it up in the word table and, for a plain identifier, upper-cases it
    // when names are not case-sensitive (UpperIdent). One pass, no copies
    // but the token text itself.
    void ReadWord(bool UpperIdent);
    // Raw text of a balanced (...) group starting at the current character;
    // strings, bracketed names and comments inside do not count parentheses.
    virtual std::string ReadParenthesized();
    virtual void ScanToken();
    virtual void StartToken();
    virtual void AfterToken() {}
    virtual bool SkipBlanks();
    // Moves over white space (control characters count as such).
    void SkipWhiteSpace();
    virtual void InitReservedWords();
    // The token is the name Word (ASCII, in any case).
    bool IsWord(std::string_view Word) const
    {
        if (T.Symbol != syIdent) return false;
        // an ASCII name compares as it stands in the source
        if (T.TextKind == tkSourceText || (T.TextKind == tkUpperText && T.PlainName)) {
            if (static_cast<std::size_t>(T.TextLength) != Word.size()) return false;
            const char* s = Source.data() + T.TextAt;
            for (std::size_t i = 0; i < Word.size(); ++i) {
                const char a = s[i], b = Word[i];
                if (a != b && ((a | 0x20) != (b | 0x20) || static_cast<unsigned char>((a | 0x20) - 'a') > 25)) return false;
            }
            return true;
        }
        return IsWordText(Word);
    }
    void ExpectWord(std::string_view Word);
    // Reads a file into Objs. False when the file could not be read (the
    // error is recorded, with the file name, as a parse error).
    virtual bool ParseFile(const std::string& FileName, TObjs* AObjs);
    virtual void ParseScript(const TStringList& Lines, TObjs* AObjs);
    virtual void ParseAll();
    virtual void Error(const std::string& Message);
    std::string PositionText() const;
    virtual std::uint8_t LookupWord();
    virtual std::string DefaultTerminator() const { return ";"; }
    virtual std::string CommentText(const std::string& Text) const { return "/* " + Text + " */"; }
    virtual void LinkDependencies() {}
    // Reports what the scripts read since the last call refer to without
    // defining it (run once after the last file of a side).
    virtual void CheckReferences() {}
    void SkipUntil(std::initializer_list<std::uint8_t> Symbols);

    // ---- source handling ----------------------------------------------------
    // Replaces the source (text is taken as it stands) and reads the first character.
    void SetSource(std::string Text);
    std::string GetText(int From, int Count) const;
    // Trimmed source text from the 0-based offset Start to the current token.
    std::string TextFrom(int Start) const;
    std::string_view TextViewFrom(int Start) const;
    // The messages the parser records its errors in (a sub-parser uses its parent's).
    virtual TMsgManager* MessageList() { return Messages; }
    bool HasErrors() { return MessageList()->HasErrors(); }

    // Depth guard of the recursive rules: Enter gives false (and reports the
    // error once per statement) when the nesting is too deep.
    bool EnterRule();
    void LeaveRule() { --Depth; }
    struct TDepthGuard {
        TCustomParser& P;
        bool Ok;
        explicit TDepthGuard(TCustomParser& AP) : P(AP), Ok(AP.EnterRule()) {}
        ~TDepthGuard() { P.LeaveRule(); }
        explicit operator bool() const { return Ok; }
    };

protected:
    // Positions of the first GO line met while scanning a long token, so that
    // an unterminated one can resume there instead of eating the rest of the file.
    bool IsGoLineAt(int Offset0) const;
    void UpperTokenText();
    void LoadSource(std::string Text);

    // Error with the message placed at the 0-based offset Offset0 instead of
    // the current token.
    void ErrorAt(int Offset0, const std::string& Message);
    // Reading progress is reported each time a token starts past this offset.
    void NoteReadProgress();

    int Depth = 0;
    bool DepthReported = false;
    int SourceErrors = 0;
    int ProgressAt = 0;
    std::unique_ptr<TMsgManager> OwnMessages;

private:
    // Where line and column were last worked out: the reader asks nearly
    // always in reading order, so each line feed is counted about once.
    struct TLineCursor {
        int Offset = 0;     // the offset asked for (within the text)
        int Line = 1;
        int LineStart = 0;  // offset of the first character of that line
    };
    void Locate(int Offset0) const;
    void ReadTokenText() const;
    bool IsWordText(std::string_view Word) const;
    void ReportDeadlock();
    mutable TLineCursor Cursor;
};

// SQL layer: the SQL base rules of the tokenizer and the dependency helpers.
class TCustomSQLParser : public TCustomParser {
public:
    explicit TCustomSQLParser(TCustomExtract* AExtract = nullptr);
    const char* ClassName() const override { return "TCustomSQLParser"; }

    TStringList ScratchList;
    // A CREATE DATABASE statement stores the database name here.
    TConnectionOptions ConnectionOptions;

    static std::string MakeQualifiedName(const std::string& Name, const std::string& Schema, bool UseDefault);
    virtual std::string QuoteName(const std::string& Name) const { return Name; }
};

}  // namespace qvr
