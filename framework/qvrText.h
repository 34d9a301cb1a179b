// Text helpers. All text is UTF-8 in std::string; generated and logged text
// uses CR LF line breaks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvr {

using TStringList = std::vector<std::string>;

// Unicode-aware upper-casing of UTF-8 (ASCII fast path). Bytes that are not
// valid UTF-8 are kept as they are; a multi-byte character is never split.
std::string UpperCase(std::string_view Text);
std::string LowerCase(std::string_view Text);
// Maps the ASCII letters of the Size bytes at Text in place, eight bytes at a
// time (upper case when Upper, else lower case). False, with Text unchanged,
// when a byte is 0x80 or above: such text needs UpperCase/LowerCase.
bool MapAsciiCaseInPlace(char* Text, std::size_t Size, bool Upper);
// Comparison of the upper-cased forms: <0, 0, >0.
int CompareText(std::string_view A, std::string_view B);
bool SameTextFolded(std::string_view A, std::string_view B);
// Texts whose upper-cased forms are equal. Most pairs that differ differ in
// their first or last character: an ASCII byte there is compared inline.
inline bool SameText(std::string_view A, std::string_view B)
{
    if (A.empty() || B.empty())
        return A.empty() && B.empty();
    auto differ = [](unsigned char x, unsigned char y) {
        if (x >= 0x80 || y >= 0x80)
            return false;
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        return x != y;
    };
    if (differ(static_cast<unsigned char>(A.back()), static_cast<unsigned char>(B.back())) ||
        differ(static_cast<unsigned char>(A.front()), static_cast<unsigned char>(B.front())))
        return false;
    return SameTextFolded(A, B);
}
// Hash of UpperCase(Text): texts SameText takes for the same have the same
// hash. ASCII text is hashed eight bytes at a time without a copy.
std::size_t FoldedTextHash(std::string_view Text);
// Keys of unordered containers as SameText takes them, looked up without a
// copy of the text asked for.
struct TSameTextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view S) const { return FoldedTextHash(S); }
};
struct TSameTextEqual {
    using is_transparent = void;
    bool operator()(std::string_view A, std::string_view B) const { return SameText(A, B); }
};

// Trim leading/trailing blanks and control characters (code <= 32).
std::string Trim(std::string_view Text);
std::string TrimLeft(std::string_view Text);
std::string TrimRight(std::string_view Text);

bool StartsWith(std::string_view Text, std::string_view Prefix);
bool EndsWith(std::string_view Text, std::string_view Suffix);
bool StartsWithText(std::string_view Text, std::string_view Prefix);  // case-insensitive

// Every line break (CR LF, lone LF, lone CR) becomes CR LF.
std::string NormalizeLineBreaks(std::string_view Text);
// Split at CR LF, LF or CR. An empty text gives no lines; a final line break
// does not add an empty last line.
TStringList SplitLines(std::string_view Text);
std::string JoinLines(const TStringList& Lines, std::string_view Separator = "\r\n");

// Equal as T-SQL text: letter case is ignored except inside string literals
// ('...'), where it is part of the value. A quote inside a bracketed or
// double-quoted name or a comment is no literal's start.
bool SameSQLText(std::string_view A, std::string_view B);

std::string ReplaceAll(std::string Text, std::string_view From, std::string_view To);

// Text that may stand inside a /* ... */ comment: "*/" and "/*" are broken
// apart so the comment cannot be ended or nested by it.
std::string CommentSafe(std::string_view Text);

// Text for one line of a log, a message or a comment: control characters
// (C0, DEL and the C1 range, which includes terminal escapes) become \xNN or
// \u00NN; everything else is kept.
std::string EscapeControls(std::string_view Text);

// A captured T-SQL expression with every "--" comment (outside strings,
// bracketed names and block comments) turned into a block comment, so that
// text written after the expression is never commented out by it.
std::string EndLineComments(std::string_view Text);

// Takes redundant outer parentheses off a captured T-SQL expression in one
// pass: "((x))" -> "(x)". Parentheses inside string literals, bracketed and
// double-quoted names and comments do not count; text that does not scan
// (an unterminated literal or comment, unbalanced parentheses) stays as it
// is. With BothPairsEnclose, a pair goes only while the text starts with
// "((" whose two parentheses close at its last two characters (script
// text: "((a)+(b))" stays); without it, while it starts with "((", ends with
// "))" and the first parenthesis closes at the end (catalog definitions,
// where the server adds the outer pair: "((a)+(b))" -> "(a)+(b)").
std::string StripOuterParens(std::string_view Text, bool BothPairsEnclose);

// Text with every occurrence of Value that stands as a whole value replaced
// by Mask: an occurrence inside a longer word or number is not one (a
// one-letter password does not mask that letter in every word). Nothing
// happens for an empty Value.
std::string MaskWholeValue(std::string_view Text, std::string_view Value, std::string_view Mask);

// Decoding of script files: UTF-16 LE/BE with a byte-order mark is decoded;
// a UTF-8 byte-order mark is skipped. Other bytes are UTF-8 when they are
// valid UTF-8, and also when they carry a UTF-8 byte-order mark or at least as
// many valid multi-byte characters as invalid bytes: each invalid byte then
// becomes U+FFFD with a warning at its line and column. Only bytes that are
// not UTF-8 as a whole are read as Windows-1252, which Warnings says in one
// line. Problems of UTF-16 (odd byte count, bad surrogates) are described in
// Error and decoded as U+FFFD; the text is never narrowed.
struct TDecodeWarning {
    int Line = 0;    // 1-based; 0 for a warning about the whole text
    int Column = 0;  // 1-based, in characters
    std::string Text;
};
struct TDecodeResult {
    std::string Text;
    std::string Error;  // empty when the bytes decoded cleanly
    std::vector<TDecodeWarning> Warnings;
    enum Encoding { UTF8, UTF8BOM, UTF16LE, UTF16BE, CP1252 } Source = UTF8;
};
TDecodeResult DecodeText(std::string_view Bytes);
bool IsValidUTF8(std::string_view Bytes);
// UTF-8 text as UTF-16 LE bytes (no byte-order mark); a byte that is not
// part of a valid UTF-8 sequence becomes U+FFFD.
std::string EncodeUTF16LE(std::string_view Text);
// The same, appended to Out.
void AppendUTF16LE(std::string& Out, std::string_view Text);
void AppendUTF8(std::string& Out, char32_t CodePoint);

// Whole-file helpers. ReadFileBytes gives false and an error text when the
// file cannot be opened or read.
bool ReadFileBytes(const std::string& FileName, std::string& Bytes, std::string& Error);
bool FileExists(const std::string& FileName);
bool WriteTextFile(const std::string& FileName, std::string_view Text, std::string& Error);

// ---------------------------------------------------------------------------
// A text field that most objects leave empty, in one pointer: empty it costs
// 8 bytes instead of a std::string's 32, set it costs one heap block more.
// It reads like a const std::string (and converts to one and to a view);
// assignment, +=, clear and Mutable() change it.

// The reading side of std::string (and appending, and joining with +) for a
// class that keeps its text elsewhere and hands it out through str() and its
// own size().
template <class D>
class TReadsAsText {
public:
    std::size_t length() const noexcept { return Self().size(); }
    const char* c_str() const noexcept { return Self().str().c_str(); }
    const char* data() const noexcept { return Self().str().data(); }
    char operator[](std::size_t Index) const { return Self().str()[Index]; }
    char front() const { return Self().str().front(); }
    char back() const { return Self().str().back(); }
    std::string::const_iterator begin() const noexcept { return Self().str().begin(); }
    std::string::const_iterator end() const noexcept { return Self().str().end(); }
    template <class... A>
    std::size_t find(A&&... Args) const { return Self().str().find(std::forward<A>(Args)...); }
    template <class... A>
    std::size_t rfind(A&&... Args) const { return Self().str().rfind(std::forward<A>(Args)...); }
    template <class... A>
    std::size_t find_first_of(A&&... Args) const { return Self().str().find_first_of(std::forward<A>(Args)...); }
    template <class... A>
    std::size_t find_first_not_of(A&&... Args) const
    {
        return Self().str().find_first_not_of(std::forward<A>(Args)...);
    }
    template <class... A>
    std::size_t find_last_not_of(A&&... Args) const
    {
        return Self().str().find_last_not_of(std::forward<A>(Args)...);
    }
    template <class... A>
    std::string substr(A&&... Args) const { return Self().str().substr(std::forward<A>(Args)...); }
    template <class... A>
    int compare(A&&... Args) const { return Self().str().compare(std::forward<A>(Args)...); }
    bool starts_with(std::string_view Text) const noexcept { return Self().str().starts_with(Text); }
    bool ends_with(std::string_view Text) const noexcept { return Self().str().ends_with(Text); }

    // Appending, for a class with Mutable() (the text to change in place).
    D& operator+=(std::string_view Text)
    {
        if (!Text.empty())
            Self().Mutable().append(Text);
        return Self();
    }
    D& operator+=(char C)
    {
        Self().Mutable().push_back(C);
        return Self();
    }

    friend std::string operator+(const std::string& A, const D& B) { return A + B.str(); }
    friend std::string operator+(std::string&& A, const D& B) { return std::move(A) + B.str(); }
    friend std::string operator+(const char* A, const D& B) { return A + B.str(); }
    friend std::string operator+(char A, const D& B) { return A + B.str(); }
    friend std::string operator+(const D& A, const std::string& B) { return A.str() + B; }
    friend std::string operator+(const D& A, std::string&& B) { return A.str() + std::move(B); }
    friend std::string operator+(const D& A, const char* B) { return A.str() + B; }
    friend std::string operator+(const D& A, char B) { return A.str() + B; }

private:
    const D& Self() const noexcept { return static_cast<const D&>(*this); }
    D& Self() noexcept { return static_cast<D&>(*this); }
};

class TRareString : public TReadsAsText<TRareString> {
public:
    TRareString() noexcept = default;
    explicit TRareString(std::string Text) { Set(std::move(Text)); }
    TRareString(const TRareString& Other) { Set(Other.str()); }
    TRareString(TRareString&& Other) noexcept : P(std::move(Other.P)) {}
    ~TRareString() = default;

    TRareString& operator=(const TRareString& Other)
    {
        if (this != &Other)
            Set(Other.str());
        return *this;
    }
    TRareString& operator=(TRareString&& Other) noexcept
    {
        P = std::move(Other.P);
        return *this;
    }
    TRareString& operator=(std::string Text)
    {
        Set(std::move(Text));
        return *this;
    }
    TRareString& operator=(const char* Text)
    {
        Set(std::string(Text));
        return *this;
    }
    TRareString& operator=(std::string_view Text)
    {
        Set(std::string(Text));
        return *this;
    }

    const std::string& str() const noexcept { return P ? *P : EmptyText(); }
    operator const std::string&() const noexcept { return str(); }
    operator std::string_view() const noexcept { return str(); }
    // The text to change in place (allocated when it was empty).
    std::string& Mutable()
    {
        if (!P)
            P = std::make_unique<std::string>();
        return *P;
    }

    bool empty() const noexcept { return !P || P->empty(); }
    std::size_t size() const noexcept { return P ? P->size() : 0; }
    void clear() noexcept { P.reset(); }

    friend bool operator==(const TRareString& A, const TRareString& B) noexcept { return A.str() == B.str(); }
    friend bool operator==(const TRareString& A, std::string_view B) noexcept { return std::string_view(A.str()) == B; }
    friend bool operator==(const TRareString& A, const std::string& B) noexcept { return A.str() == B; }
    friend bool operator==(const TRareString& A, const char* B) noexcept { return A.str() == B; }

    friend std::string operator+(const TRareString& A, const TRareString& B) { return A.str() + B.str(); }

private:
    static const std::string& EmptyText() noexcept
    {
        static const std::string empty;
        return empty;
    }
    void Set(std::string Text)
    {
        if (Text.empty())
            P.reset();
        else if (P)
            *P = std::move(Text);
        else
            P = std::make_unique<std::string>(std::move(Text));
    }

    std::unique_ptr<std::string> P;
};

std::ostream& operator<<(std::ostream& Out, const TRareString& Text);

// ---------------------------------------------------------------------------
// A name that many objects hold alike (a schema, the table of a column, an
// index or a constraint), in one pointer to one shared copy per text: the
// objects of one table hold one copy of its name, whatever its length. It
// reads like a const std::string (and converts to one and to a view); only
// assignment and clear change it. Safe to assign and copy on several threads.

template <std::uint8_t Slot>
class TRareField;

class TSharedName : public TReadsAsText<TSharedName> {
public:
    struct TAtom {
        std::string Text;
        std::size_t Hash;
        std::atomic<std::uint32_t> Refs;
        // Where a table of name spellings found this text last
        // (TNameSpellings): a hint it checks before it trusts it.
        std::atomic<std::uint64_t> SpellingHint{0};
    };

    TSharedName() noexcept = default;
    explicit TSharedName(std::string_view Text) : A(Intern(Text)) {}
    TSharedName(const TSharedName& Other) noexcept : A(Other.A) { Retain(A); }
    TSharedName(TSharedName&& Other) noexcept : A(Other.A) { Other.A = nullptr; }
    ~TSharedName() { Release(A); }

    TSharedName& operator=(const TSharedName& Other) noexcept
    {
        if (A != Other.A) {
            Retain(Other.A);
            Release(A);
            A = Other.A;
        }
        return *this;
    }
    TSharedName& operator=(TSharedName&& Other) noexcept
    {
        if (this != &Other) {
            Release(A);
            A = Other.A;
            Other.A = nullptr;
        }
        return *this;
    }
    TSharedName& operator=(std::string_view Text)
    {
        if (!A || std::string_view(A->Text) != Text) {
            TAtom* a = Intern(Text);
            Release(A);
            A = a;
        }
        return *this;
    }
    TSharedName& operator=(const std::string& Text) { return *this = std::string_view(Text); }
    TSharedName& operator=(const char* Text) { return *this = std::string_view(Text); }
    TSharedName& operator=(const TRareString& Text) { return *this = std::string_view(Text.str()); }
    template <std::uint8_t S>
    TSharedName& operator=(const TRareField<S>& Text)
    {
        return *this = std::string_view(Text.str());
    }

    const std::string& str() const noexcept { return A ? A->Text : EmptyText(); }
    operator const std::string&() const noexcept { return str(); }
    operator std::string_view() const noexcept { return str(); }

    bool empty() const noexcept { return !A; }
    std::size_t size() const noexcept { return A ? A->Text.size() : 0; }
    // The shared copy (nullptr for an empty text).
    TAtom* Atom() const noexcept { return A; }
    void clear() noexcept
    {
        Release(A);
        A = nullptr;
    }

    friend bool operator==(const TSharedName& X, const TSharedName& Y) noexcept { return X.A == Y.A; }
    friend bool operator==(const TSharedName& X, std::string_view Y) noexcept { return std::string_view(X.str()) == Y; }
    friend bool operator==(const TSharedName& X, const std::string& Y) noexcept { return X.str() == Y; }
    friend bool operator==(const TSharedName& X, const char* Y) noexcept { return X.str() == Y; }
    friend bool operator==(const TSharedName& X, const TRareString& Y) noexcept { return X.str() == Y.str(); }

    friend std::string operator+(const TSharedName& X, const TSharedName& Y) { return X.str() + Y.str(); }

    friend std::ostream& operator<<(std::ostream& Out, const TSharedName& Text) { return Out << Text.str(); }

    // Drops one holder of Atom (nullptr: nothing).
    static void ReleaseAtom(TAtom* Atom) noexcept { Release(Atom); }

private:
    // The shared copy of Text with one more holder; nullptr for an empty text.
    static TAtom* Intern(std::string_view Text);
    static TAtom* InternLocked(std::string_view Text);
    static void Retain(TAtom* Atom) noexcept
    {
        if (Atom)
            Atom->Refs.fetch_add(1, std::memory_order_relaxed);
    }
    static void Release(TAtom* Atom) noexcept;
    static const std::string& EmptyText() noexcept
    {
        static const std::string empty;
        return empty;
    }
    TAtom* A = nullptr;
};

// ---------------------------------------------------------------------------
// The rare texts of one object behind one pointer: a class keeps the texts
// most of its objects leave empty as TRareField members of one anonymous
// union whose first member is the TRareTexts that holds them, so that all of
// them together cost 8 bytes:
//
//     union {
//         TRareTexts RareTexts{};
//         TRareField<0> Description;
//         TRareField<1> Body;
//     };
//
// and the class's destructor calls RareTexts.Free(). A set text is a node of
// a short list (its address stays put while other texts are set or cleared;
// setting a text empty frees its node). A field reads and assigns like a
// TRareString; it cannot be copied on its own (it is a place in its object),
// so declare copies as std::string.

class TRareTexts {
public:
    struct TNode {
        TNode* Next;
        std::string Text;
        std::uint8_t Slot;
    };
    // The node of slot kMapSlot holds a name -> text map (TRareTextMap)
    // instead of a text.
    static constexpr std::uint8_t kMapSlot = 255;
    using TTextMap = std::map<std::string, std::string>;
    struct TMapNode : TNode {
        TTextMap Map;
    };
    // The text in Slot, or nullptr when it is empty.
    const std::string* Find(std::uint8_t Slot) const noexcept
    {
        for (const TNode* n = Head; n; n = n->Next)
            if (n->Slot == Slot)
                return &n->Text;
        return nullptr;
    }
    // The text in Slot to change in place (a node is made when it is empty).
    std::string& Get(std::uint8_t Slot);
    // Empty Text frees the slot's node.
    void Set(std::uint8_t Slot, std::string Text);
    void Erase(std::uint8_t Slot) noexcept;
    // The map, or nullptr while there is none; the map to change (made when
    // there is none).
    const TTextMap* FindMap() const noexcept
    {
        for (const TNode* n = Head; n; n = n->Next)
            if (n->Slot == kMapSlot)
                return &static_cast<const TMapNode*>(n)->Map;
        return nullptr;
    }
    TTextMap& GetMap();
    void Free() noexcept;

    TNode* Head;  // no initializer: the holder's union stays trivial
};

template <std::uint8_t Slot>
class TRareField : public TReadsAsText<TRareField<Slot>> {
public:
    TRareField() noexcept = default;
    TRareField(const TRareField&) = delete;
    ~TRareField() = default;

    TRareField& operator=(const TRareField& Other)
    {
        if (this != &Other)
            Texts().Set(Slot, Other.str());
        return *this;
    }
    template <std::uint8_t S>
    TRareField& operator=(const TRareField<S>& Other)
    {
        Texts().Set(Slot, Other.str());
        return *this;
    }
    TRareField& operator=(const TRareString& Other)
    {
        Texts().Set(Slot, Other.str());
        return *this;
    }
    TRareField& operator=(std::string Text)
    {
        Texts().Set(Slot, std::move(Text));
        return *this;
    }
    TRareField& operator=(const char* Text)
    {
        Texts().Set(Slot, std::string(Text));
        return *this;
    }
    TRareField& operator=(std::string_view Text)
    {
        Texts().Set(Slot, std::string(Text));
        return *this;
    }

    const std::string& str() const noexcept
    {
        const std::string* s = Texts().Find(Slot);
        return s ? *s : EmptyText();
    }
    operator const std::string&() const noexcept { return str(); }
    operator std::string_view() const noexcept { return str(); }
    std::string& Mutable() { return Texts().Get(Slot); }

    bool empty() const noexcept
    {
        const std::string* s = Texts().Find(Slot);
        return !s || s->empty();
    }
    std::size_t size() const noexcept
    {
        const std::string* s = Texts().Find(Slot);
        return s ? s->size() : 0;
    }
    void clear() noexcept { Texts().Erase(Slot); }

    friend bool operator==(const TRareField& A, std::string_view B) noexcept { return std::string_view(A.str()) == B; }
    friend bool operator==(const TRareField& A, const TRareString& B) noexcept { return A.str() == B.str(); }
    // Two fields of one slot (of two objects): the exact match, so that the
    // reversed forms of the ones above are never candidates.
    friend bool operator==(const TRareField& A, const TRareField& B) noexcept { return A.str() == B.str(); }

    friend std::string operator+(const TRareField& A, const TRareString& B) { return A.str() + B.str(); }
    friend std::string operator+(const TRareString& A, const TRareField& B) { return A.str() + B.str(); }
    template <std::uint8_t S>
    friend std::string operator+(const TRareField& A, const TRareField<S>& B) { return A.str() + B.str(); }

    friend std::ostream& operator<<(std::ostream& Out, const TRareField& Text) { return Out << Text.str(); }

private:
    // The field is a member of the union that holds the TRareTexts, at its
    // address.
    TRareTexts& Texts() const noexcept
    {
        return *std::launder(reinterpret_cast<TRareTexts*>(const_cast<TRareField*>(this)));
    }
    static const std::string& EmptyText() noexcept
    {
        static const std::string empty;
        return empty;
    }
};

// A name -> text map among the rare texts of an object (a member of the
// union that holds them, like TRareField), empty for most objects. It reads
// like a const std::map; operator[], erase, clear and assignment change it.
class TRareTextMap {
public:
    using Map = TRareTexts::TTextMap;
    using value_type = Map::value_type;
    using const_iterator = Map::const_iterator;
    using iterator = Map::const_iterator;

    TRareTextMap() noexcept = default;
    TRareTextMap(const TRareTextMap&) = delete;
    ~TRareTextMap() = default;
    TRareTextMap& operator=(const TRareTextMap& Other)
    {
        if (this != &Other)
            *this = Other.get();
        return *this;
    }
    TRareTextMap& operator=(const Map& Value)
    {
        if (Value.empty())
            clear();
        else if (&Value != Texts().FindMap())
            Texts().GetMap() = Value;
        return *this;
    }

    const Map& get() const noexcept
    {
        const Map* m = Texts().FindMap();
        return m ? *m : EmptyMap();
    }
    operator const Map&() const noexcept { return get(); }
    std::string& operator[](const std::string& Name) { return Texts().GetMap()[Name]; }
    std::size_t erase(const std::string& Name)
    {
        if (!Texts().FindMap())
            return 0;
        Map& m = Texts().GetMap();
        const std::size_t n = m.erase(Name);
        if (m.empty())
            clear();
        return n;
    }
    void clear() noexcept { Texts().Erase(TRareTexts::kMapSlot); }
    bool empty() const noexcept { return get().empty(); }
    std::size_t size() const noexcept { return get().size(); }
    const_iterator begin() const noexcept { return get().begin(); }
    const_iterator end() const noexcept { return get().end(); }
    const_iterator find(const std::string& Name) const { return get().find(Name); }
    std::size_t count(const std::string& Name) const { return get().count(Name); }

    friend bool operator==(const TRareTextMap& A, const TRareTextMap& B) { return A.get() == B.get(); }
    friend bool operator==(const TRareTextMap& A, const Map& B) { return A.get() == B; }

private:
    TRareTexts& Texts() const noexcept
    {
        return *std::launder(reinterpret_cast<TRareTexts*>(const_cast<TRareTextMap*>(this)));
    }
    static const Map& EmptyMap() noexcept
    {
        static const Map empty;
        return empty;
    }
};

}  // namespace qvr
