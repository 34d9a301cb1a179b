#include "framework/qvrText.h"

#include "framework/qvrArena.h"

#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <fstream>
#include <mutex>
#include <unordered_set>
#include <sstream>

namespace qvr {

namespace {

locale_t Utf8Locale()
{
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (!l)
            l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
        return l;
    }();
    return loc;
}

// Decodes one UTF-8 sequence at Text[i]; returns its length, or 0 when the
// bytes there are not a valid sequence.
int DecodeUTF8At(std::string_view Text, std::size_t i, char32_t& cp)
{
    const auto b0 = static_cast<unsigned char>(Text[i]);
    int len;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + static_cast<std::size_t>(len) > Text.size())
        return 0;
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(Text[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return len;
}

// Writes the UTF-8 form of cp to Out (room for 4 bytes); returns its length.
int EncodeUTF8(char32_t cp, char* Out)
{
    if (cp < 0x80) {
        Out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        Out[0] = static_cast<char>(0xC0 | (cp >> 6));
        Out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        Out[0] = static_cast<char>(0xE0 | (cp >> 12));
        Out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        Out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    Out[0] = static_cast<char>(0xF0 | (cp >> 18));
    Out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    Out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    Out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

bool HasHighByte(std::string_view Text)
{
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= Text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, Text.data() + i, 8);
        high |= w;
    }
    for (; i < Text.size(); ++i)
        high |= static_cast<unsigned char>(Text[i]);
    return (high & 0x8080808080808080ull) != 0;
}

template <bool Upper>
std::string MapCase(std::string_view Text)
{
    if (!HasHighByte(Text)) {
        // ASCII only: one copy mapped in place
        std::string out(Text);
        MapAsciiCaseInPlace(out.data(), out.size(), Upper);
        return out;
    }
    std::string out;
    out.reserve(Text.size());
    locale_t loc = Utf8Locale();
    std::size_t i = 0;
    while (i < Text.size()) {
        const auto c = static_cast<unsigned char>(Text[i]);
        if (c < 0x80) {
            if (Upper)
                out.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c));
            else
                out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c));
            ++i;
            continue;
        }
        char32_t cp;
        int len = DecodeUTF8At(Text, i, cp);
        if (len == 0) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        char32_t mapped = cp;
        if (loc)
            mapped = static_cast<char32_t>(Upper ? towupper_l(static_cast<wint_t>(cp), loc)
                                                 : towlower_l(static_cast<wint_t>(cp), loc));
        if (mapped == cp)
            out.append(Text.substr(i, static_cast<std::size_t>(len)));
        else
            AppendUTF8(out, mapped);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

const char32_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

}  // namespace

void AppendUTF8(std::string& Out, char32_t cp)
{
    char buf[4];
    Out.append(buf, static_cast<std::size_t>(EncodeUTF8(cp, buf)));
}

bool MapAsciiCaseInPlace(char* Text, std::size_t Size, bool Upper)
{
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    if (HasHighByte(std::string_view(Text, Size)))
        return false;
    std::size_t i = 0;
    // every byte is below 0x80: adding stays inside its byte
    const std::uint64_t from = Upper ? 0x1F1F1F1F1F1F1F1Full : 0x3F3F3F3F3F3F3F3Full;  // bit 7 from 'a' / 'A' on
    const std::uint64_t past = Upper ? 0x0505050505050505ull : 0x2525252525252525ull;  // bit 7 past 'z' / 'Z'
    for (i = 0; i + 8 <= Size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, Text + i, 8);
        w ^= (((w + from) & ~(w + past)) & kHigh) >> 2;
        std::memcpy(Text + i, &w, 8);
    }
    for (; i < Size; ++i) {
        const char c = Text[i];
        if (Upper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z'))
            Text[i] = static_cast<char>(c ^ 0x20);
    }
    return true;
}

std::string UpperCase(std::string_view Text) { return MapCase<true>(Text); }
std::string LowerCase(std::string_view Text) { return MapCase<false>(Text); }

namespace {

// The bytes of UpperCase(Text), one at a time, without building the string.
class TUpperBytes {
public:
    explicit TUpperBytes(std::string_view Text) : Text(Text) {}
    // Next byte (0..255), or -1 at the end.
    int Next()
    {
        if (BufPos < BufLen) return static_cast<unsigned char>(Buf[BufPos++]);
        if (Pos >= Text.size()) return -1;
        const auto c = static_cast<unsigned char>(Text[Pos]);
        if (c < 0x80) {
            ++Pos;
            return (c >= 'a' && c <= 'z') ? c - 32 : c;
        }
        char32_t cp;
        const int len = DecodeUTF8At(Text, Pos, cp);
        if (len == 0) {
            ++Pos;
            return c;
        }
        char32_t up = cp;
        if (locale_t loc = Utf8Locale()) up = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), loc));
        if (up == cp) {
            for (int k = 0; k < len; ++k) Buf[k] = Text[Pos + static_cast<std::size_t>(k)];
            BufLen = len;
        } else {
            BufLen = EncodeUTF8(up, Buf);
        }
        Pos += static_cast<std::size_t>(len);
        BufPos = 1;
        return static_cast<unsigned char>(Buf[0]);
    }

private:
    std::string_view Text;
    std::size_t Pos = 0;
    char Buf[4] = {};
    int BufLen = 0, BufPos = 0;
};

}  // namespace

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Eight ASCII bytes (no high bit set) with a..z turned into A..Z.
inline std::uint64_t UpperAscii8(std::uint64_t X)
{
    const std::uint64_t geA = X + 0x1f1f1f1f1f1f1f1full;  // high bit: byte >= 'a'
    const std::uint64_t gtZ = X + 0x0505050505050505ull;  // high bit: byte > 'z'
    return X - (((geA & ~gtZ) & kHighBits) >> 2);
}

inline std::uint64_t Load8(const char* P)
{
    std::uint64_t v;
    std::memcpy(&v, P, 8);
    return v;
}

// Length of the common prefix of A and B (both ASCII there) under the
// upper-case fold, looked at eight bytes at a time; stops early (never late)
// at a non-ASCII byte.
inline std::size_t FoldedPrefix(const char* A, const char* B, std::size_t N)
{
    std::size_t i = 0;
    for (; i + 8 <= N; i += 8) {
        const std::uint64_t x = Load8(A + i), y = Load8(B + i);
        if ((x | y) & kHighBits) return i;
        const std::uint64_t d = UpperAscii8(x) ^ UpperAscii8(y);
        if (d) {
            if constexpr (std::endian::native == std::endian::little)
                return i + static_cast<std::size_t>(std::countr_zero(d)) / 8;
            return i;
        }
    }
    return i;
}

// True when every byte of Text is ASCII, looked at eight bytes at a time.
inline bool IsAsciiText(std::string_view Text)
{
    std::size_t i = 0;
    std::uint64_t high = 0;
    for (; i + 8 <= Text.size(); i += 8)
        high |= Load8(Text.data() + i);
    for (; i < Text.size(); ++i)
        high |= static_cast<unsigned char>(Text[i]);
    return (high & kHighBits) == 0;
}

}  // namespace

int CompareText(std::string_view A, std::string_view B)
{
    // Same order as comparing UpperCase(A) with UpperCase(B), without the copies.
    const std::size_t n = std::min(A.size(), B.size());
    std::size_t i = FoldedPrefix(A.data(), B.data(), n);
    for (; i < n; ++i) {
        const auto x = static_cast<unsigned char>(A[i]), y = static_cast<unsigned char>(B[i]);
        if (x >= 0x80 || y >= 0x80) break;
        const int ux = (x >= 'a' && x <= 'z') ? x - 32 : x;
        const int uy = (y >= 'a' && y <= 'z') ? y - 32 : y;
        if (ux != uy) return ux < uy ? -1 : 1;
    }
    if (i == n)
        return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
    TUpperBytes a(A.substr(i)), b(B.substr(i));
    for (;;) {
        const int x = a.Next(), y = b.Next();
        if (x != y) return x < y ? -1 : 1;
        if (x < 0) return 0;
    }
}

namespace {

// a..z to A..Z in any eight bytes; bytes with the high bit set stay as they are
inline std::uint64_t UpperBytes8(std::uint64_t X)
{
    const std::uint64_t low = X & ~kHighBits;
    const std::uint64_t geA = low + 0x1f1f1f1f1f1f1f1full;
    const std::uint64_t gtZ = low + 0x0505050505050505ull;
    return X - (((geA & ~gtZ & ~X) & kHighBits) >> 2);
}

inline std::uint64_t Mix64(std::uint64_t H)
{
    H ^= H >> 33;
    H *= 0xff51afd7ed558ccdull;
    H ^= H >> 33;
    return H;
}

// The hash of the bytes of Text with a..z folded; Ascii is false (and the
// hash unfinished) when a byte at or above 0x80 was met.
std::size_t FoldedBytesHash(std::string_view Text, bool& Ascii)
{
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ (Text.size() * 0xc2b2ae3d27d4eb4full);
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= Text.size(); i += 8) {
        const std::uint64_t x = Load8(Text.data() + i);
        high |= x;
        h = Mix64(h ^ UpperBytes8(x));
    }
    if (i < Text.size()) {
        std::uint64_t x = 0;
        std::memcpy(&x, Text.data() + i, Text.size() - i);
        high |= x;
        h = Mix64(h ^ UpperBytes8(x));
    }
    Ascii = !(high & kHighBits);
    return static_cast<std::size_t>(Mix64(h));
}

}  // namespace

std::size_t FoldedTextHash(std::string_view Text)
{
    bool ascii = true;
    const std::size_t h = FoldedBytesHash(Text, ascii);
    if (ascii)
        return h;
    // UpperCase folds ASCII letters as the byte hash does: the upper-cased
    // text hashes alike for every spelling SameText accepts.
    const std::string up = UpperCase(Text);
    return FoldedBytesHash(up, ascii);
}

bool SameTextFolded(std::string_view A, std::string_view B)
{
    if (A.size() == B.size()) {
        const std::size_t n = A.size();
        std::size_t i = FoldedPrefix(A.data(), B.data(), n);
        bool ascii = true, same = true;
        for (; i < n; ++i) {
            auto x = static_cast<unsigned char>(A[i]), y = static_cast<unsigned char>(B[i]);
            if (x >= 0x80 || y >= 0x80) {
                ascii = false;
                break;
            }
            if (x >= 'a' && x <= 'z') x -= 32;
            if (y >= 'a' && y <= 'z') y -= 32;
            if (x != y) {
                same = false;
                // a later non-ASCII byte could still fold to the same text
                for (std::size_t k = i + 1; k < n && ascii; ++k)
                    if (static_cast<unsigned char>(A[k]) >= 0x80 || static_cast<unsigned char>(B[k]) >= 0x80)
                        ascii = false;
                break;
            }
        }
        if (ascii)
            return same;
    } else if (IsAsciiText(A) && IsAsciiText(B)) {
        // ASCII folds byte for byte: texts of two lengths differ.
        return false;
    }
    return CompareText(A, B) == 0;
}

std::string TrimLeft(std::string_view Text)
{
    std::size_t i = 0;
    while (i < Text.size() && IsBlank(Text[i])) ++i;
    return std::string(Text.substr(i));
}

std::string TrimRight(std::string_view Text)
{
    std::size_t n = Text.size();
    while (n > 0 && IsBlank(Text[n - 1])) --n;
    return std::string(Text.substr(0, n));
}

std::string Trim(std::string_view Text)
{
    std::size_t i = 0, n = Text.size();
    while (i < n && IsBlank(Text[i])) ++i;
    while (n > i && IsBlank(Text[n - 1])) --n;
    return std::string(Text.substr(i, n - i));
}

bool StartsWith(std::string_view Text, std::string_view Prefix)
{
    return Text.size() >= Prefix.size() && Text.compare(0, Prefix.size(), Prefix) == 0;
}

bool EndsWith(std::string_view Text, std::string_view Suffix)
{
    return Text.size() >= Suffix.size() && Text.compare(Text.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
}

bool StartsWithText(std::string_view Text, std::string_view Prefix)
{
    return Text.size() >= Prefix.size() && SameText(Text.substr(0, Prefix.size()), Prefix);
}

namespace {

// First CR or LF in [P, End), or End; eight bytes at a time.
inline const char* FindLineBreak(const char* P, const char* End)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    while (End - P >= 8) {
        const std::uint64_t x = Load8(P);
        const std::uint64_t lf = x ^ (ones * '\n'), cr = x ^ (ones * '\r');
        const std::uint64_t hit = ((lf - ones) & ~lf & kHighBits) | ((cr - ones) & ~cr & kHighBits);
        if (hit) break;
        P += 8;
    }
    while (P < End && *P != '\r' && *P != '\n') ++P;
    return P;
}

}  // namespace

std::string NormalizeLineBreaks(std::string_view Text)
{
    // Runs without a line break are copied whole.
    std::string out;
    out.reserve(Text.size() + Text.size() / 16);
    const char* p = Text.data();
    const char* const end = p + Text.size();
    while (p < end) {
        const char* q = FindLineBreak(p, end);
        out.append(p, static_cast<std::size_t>(q - p));
        if (q == end) break;
        out += "\r\n";
        p = q + ((*q == '\r' && q + 1 < end && q[1] == '\n') ? 2 : 1);
    }
    return out;
}

TStringList SplitLines(std::string_view Text)
{
    TStringList lines;
    std::size_t start = 0, i = 0;
    while (i < Text.size()) {
        char c = Text[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(Text.substr(start, i - start));
            if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < Text.size())
        lines.emplace_back(Text.substr(start));
    return lines;
}

std::string JoinLines(const TStringList& Lines, std::string_view Separator)
{
    std::string out;
    std::size_t total = 0;
    for (const auto& l : Lines) total += l.size() + Separator.size();
    out.reserve(total);
    for (std::size_t i = 0; i < Lines.size(); ++i) {
        if (i) out.append(Separator);
        out.append(Lines[i]);
    }
    return out;
}

namespace {

// Where the name, comment or literal opening at Text[I] ends (one past its
// last character, or the end of an unterminated one); I itself when nothing
// opens there. A closing character written twice stands for itself.
std::size_t SkipSQLToken(std::string_view Text, std::size_t I)
{
    const std::size_t n = Text.size();
    const char c = Text[I];
    if (c == '\'' || c == '"' || c == '[') {
        const char close = c == '[' ? ']' : c;
        std::size_t k = I + 1;
        while (k < n) {
            if (Text[k] != close)
                ++k;
            else if (k + 1 < n && Text[k + 1] == close)
                k += 2;
            else
                return k + 1;
        }
        return n;
    }
    if (c == '-' && I + 1 < n && Text[I + 1] == '-') {
        std::size_t k = I + 2;
        while (k < n && Text[k] != '\n' && Text[k] != '\r')
            ++k;
        return k;
    }
    if (c == '/' && I + 1 < n && Text[I + 1] == '*') {
        // block comments nest
        std::size_t k = I + 2;
        int depth = 1;
        while (k < n && depth > 0) {
            if (Text[k] == '/' && k + 1 < n && Text[k + 1] == '*') {
                ++depth;
                k += 2;
            } else if (Text[k] == '*' && k + 1 < n && Text[k + 1] == '/') {
                --depth;
                k += 2;
            } else {
                ++k;
            }
        }
        return k;
    }
    return I;
}

// Splits T-SQL text into alternating pieces: outside a string literal,
// literal (with its quotes), outside, ... A quote inside a bracketed or
// double-quoted name or inside a comment opens no literal.
std::vector<std::string_view> SQLPieces(std::string_view Text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0, i = 0;
    while (i < Text.size()) {
        const char c = Text[i];
        if (c != '\'' && c != '"' && c != '[' && c != '-' && c != '/') {
            ++i;
            continue;
        }
        const std::size_t end = SkipSQLToken(Text, i);
        if (end == i) {
            ++i;
        } else if (c == '\'') {
            pieces.push_back(Text.substr(start, i - start));
            pieces.push_back(Text.substr(i, end - i));
            start = i = end;
        } else {
            i = end;  // part of the text outside literals
        }
    }
    pieces.push_back(Text.substr(start));
    return pieces;
}

}  // namespace

bool SameSQLText(std::string_view A, std::string_view B)
{
    if (A == B)
        return true;
    const auto a = SQLPieces(A), b = SQLPieces(B);
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (i % 2 == 0 ? !SameText(a[i], b[i]) : a[i] != b[i])
            return false;
    return true;
}

std::string ReplaceAll(std::string Text, std::string_view From, std::string_view To)
{
    if (From.empty()) return Text;
    std::size_t pos = 0;
    while ((pos = Text.find(From, pos)) != std::string::npos) {
        Text.replace(pos, From.size(), To);
        pos += To.size();
    }
    return Text;
}

std::string CommentSafe(std::string_view Text)
{
    std::string out;
    out.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        out.push_back(Text[i]);
        if (i + 1 < Text.size() && ((Text[i] == '*' && Text[i + 1] == '/') || (Text[i] == '/' && Text[i + 1] == '*')))
            out.push_back(' ');
    }
    return out;
}

bool IsValidUTF8(std::string_view Bytes)
{
    std::size_t i = 0;
    const std::size_t n = Bytes.size();
    while (i < n) {
        // runs of ASCII, eight bytes at a time
        while (i + 8 <= n && !(Load8(Bytes.data() + i) & kHighBits)) i += 8;
        if (i >= n) break;
        if (static_cast<unsigned char>(Bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        int len = DecodeUTF8At(Bytes, i, cp);
        if (!len) return false;
        i += static_cast<std::size_t>(len);
    }
    return true;
}

std::string EncodeUTF16LE(std::string_view Text)
{
    std::string out;
    AppendUTF16LE(out, Text);
    return out;
}

void AppendUTF16LE(std::string& Out, std::string_view Text)
{
    // Sized for all-ASCII text (two bytes a byte, the most a byte can take:
    // two to four bytes of UTF-8 give two or four), cut to what was written.
    const std::size_t start = Out.size();
    Out.resize(start + Text.size() * 2);
    char* o = Out.data() + start;
    auto unit = [&o](char32_t u) {
        o[0] = static_cast<char>(u & 0xFF);
        o[1] = static_cast<char>((u >> 8) & 0xFF);
        o += 2;
    };
    const std::size_t n = Text.size();
    std::size_t i = 0;
    while (i < n) {
        // runs of ASCII, eight bytes at a time
        for (; i + 8 <= n; i += 8) {
            if (Load8(Text.data() + i) & kHighBits) break;
            for (std::size_t k = 0; k < 8; ++k) {
                o[2 * k] = Text[i + k];
                o[2 * k + 1] = 0;
            }
            o += 16;
        }
        if (i >= n) break;
        char32_t cp = static_cast<unsigned char>(Text[i]);
        std::size_t len = 1;
        if (cp >= 0x80) {
            const int k = DecodeUTF8At(Text, i, cp);
            if (k == 0)
                cp = 0xFFFD;
            else
                len = static_cast<std::size_t>(k);
        }
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
        i += len;
    }
    Out.resize(static_cast<std::size_t>(o - Out.data()));
}

TDecodeResult DecodeText(std::string_view Bytes)
{
    TDecodeResult r;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(Bytes[i]); };
    if (Bytes.size() >= 2 && ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF))) {
        const bool le = b(0) == 0xFF;
        r.Source = le ? TDecodeResult::UTF16LE : TDecodeResult::UTF16BE;
        r.Text.reserve(Bytes.size());
        std::size_t i = 2;
        auto unit = [&](std::size_t k) -> char32_t {
            return le ? static_cast<char32_t>(b(k) | (b(k + 1) << 8)) : static_cast<char32_t>((b(k) << 8) | b(k + 1));
        };
        int line = 1;
        while (i + 1 < Bytes.size()) {
            char32_t u = unit(i);
            i += 2;
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (i + 1 < Bytes.size()) {
                    char32_t lo = unit(i);
                    if (lo >= 0xDC00 && lo <= 0xDFFF) {
                        i += 2;
                        AppendUTF8(r.Text, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                        continue;
                    }
                }
                if (r.Error.empty()) r.Error = "Invalid UTF-16 surrogate pair at line " + std::to_string(line);
                AppendUTF8(r.Text, 0xFFFD);
                continue;
            }
            if (u >= 0xDC00 && u <= 0xDFFF) {
                if (r.Error.empty()) r.Error = "Invalid UTF-16 surrogate pair at line " + std::to_string(line);
                AppendUTF8(r.Text, 0xFFFD);
                continue;
            }
            if (u == '\n') ++line;
            AppendUTF8(r.Text, u);
        }
        if (i < Bytes.size()) {
            if (r.Error.empty()) r.Error = "Odd number of bytes in a UTF-16 file";
            AppendUTF8(r.Text, 0xFFFD);
        }
        return r;
    }
    if (Bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
        Bytes.remove_prefix(3);
        r.Source = TDecodeResult::UTF8BOM;
    }
    if (IsValidUTF8(Bytes)) {
        r.Text.assign(Bytes);
        return r;
    }
    // Mostly UTF-8 with a few stray bytes (a paste from elsewhere, a cut
    // character) stays UTF-8; the stray bytes are marked where they stand.
    std::size_t multi = 0, invalid = 0;
    for (std::size_t i = 0; i < Bytes.size();) {
        if (b(i) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        const int len = DecodeUTF8At(Bytes, i, cp);
        if (len) {
            ++multi;
            i += static_cast<std::size_t>(len);
        } else {
            ++invalid;
            ++i;
        }
    }
    if (r.Source == TDecodeResult::UTF8BOM || (multi > 0 && invalid <= multi)) {
        constexpr std::size_t kMaxWarnings = 100;
        r.Text.reserve(Bytes.size() + 2 * invalid);
        int line = 1, column = 1;
        std::size_t warned = 0;
        for (std::size_t i = 0; i < Bytes.size();) {
            const unsigned char c = b(i);
            char32_t cp;
            const int len = c < 0x80 ? 1 : DecodeUTF8At(Bytes, i, cp);
            if (len) {
                r.Text.append(Bytes.substr(i, static_cast<std::size_t>(len)));
                i += static_cast<std::size_t>(len);
                if (c == '\n' || (c == '\r' && (i >= Bytes.size() || b(i) != '\n'))) {
                    ++line;
                    column = 1;
                } else if (c != '\r') {
                    ++column;
                }
                continue;
            }
            AppendUTF8(r.Text, 0xFFFD);
            if (warned < kMaxWarnings) {
                static const char hex[] = "0123456789ABCDEF";
                std::string text = "Invalid UTF-8 byte 0x";
                text += hex[c >> 4];
                text += hex[c & 15];
                text += " read as U+FFFD";
                r.Warnings.push_back({line, column, std::move(text)});
            } else if (warned == kMaxWarnings) {
                r.Warnings.push_back({line, column, "More invalid UTF-8 bytes follow; they are read as U+FFFD too"});
            }
            ++warned;
            ++column;
            ++i;
        }
        return r;
    }
    r.Source = TDecodeResult::CP1252;
    r.Warnings.push_back({0, 0, "Not UTF-8: read as Windows-1252"});
    r.Text.reserve(Bytes.size() + Bytes.size() / 8);
    for (char ch : Bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) r.Text.push_back(ch);
        else if (c < 0xA0) AppendUTF8(r.Text, kCp1252High[c - 0x80]);
        else AppendUTF8(r.Text, c);
    }
    return r;
}

bool ReadFileBytes(const std::string& FileName, std::string& Bytes, std::string& Error)
{
    struct stat st{};
    if (::stat(FileName.c_str(), &st) != 0) {
        Error = std::string("cannot open ") + FileName + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        Error = "cannot read " + FileName + ": it is a folder";
        return false;
    }
    std::FILE* f = std::fopen(FileName.c_str(), "rb");
    if (!f) {
        Error = std::string("cannot open ") + FileName + ": " + std::strerror(errno);
        return false;
    }
    // One buffer of the file's size; a file that grows (or a device that
    // gives no size) is read on to its end.
    std::string data;
    std::size_t used = 0;
    data.resize(S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 65536);
    for (;;) {
        if (used == data.size()) data.resize(data.size() * 2);
        const std::size_t got = std::fread(data.data() + used, 1, data.size() - used, f);
        used += got;
        if (got == 0) break;
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        Error = "cannot read " + FileName;
        return false;
    }
    data.resize(used);
    Bytes = std::move(data);
    return true;
}

bool FileExists(const std::string& FileName)
{
    struct stat st{};
    return ::stat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool WriteTextFile(const std::string& FileName, std::string_view Text, std::string& Error)
{
    std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
    if (!out) {
        Error = std::string("cannot create ") + FileName + ": " + std::strerror(errno);
        return false;
    }
    out.write(Text.data(), static_cast<std::streamsize>(Text.size()));
    out.close();
    if (!out) {
        Error = "cannot write " + FileName;
        return false;
    }
    return true;
}

std::string EscapeControls(std::string_view Text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::size_t i = 0;
    auto isControlAt = [&](std::size_t k) {
        const unsigned char c = static_cast<unsigned char>(Text[k]);
        return c < 32 || c == 127 ||
               (c == 0xC2 && k + 1 < Text.size() && static_cast<unsigned char>(Text[k + 1]) >= 0x80 &&
                static_cast<unsigned char>(Text[k + 1]) <= 0x9F);
    };
    while (i < Text.size() && !isControlAt(i)) ++i;
    if (i == Text.size()) return std::string(Text);
    std::string out(Text.substr(0, i));
    for (; i < Text.size(); ++i) {
        if (!isControlAt(i)) {
            out.push_back(Text[i]);
            continue;
        }
        unsigned char c = static_cast<unsigned char>(Text[i]);
        if (c == 0xC2) {
            c = static_cast<unsigned char>(Text[++i]);
            out += "\\u00";
        } else {
            out += "\\x";
        }
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

std::string MaskWholeValue(std::string_view Text, std::string_view Value, std::string_view Mask)
{
    if (Value.empty())
        return std::string(Text);
    auto word = [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u >= 0x80 || u == '_' || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
    };
    const bool wordStart = word(Value.front()), wordEnd = word(Value.back());
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = Text.find(Value); at != std::string_view::npos; at = Text.find(Value, at + 1)) {
        const std::size_t end = at + Value.size();
        if (at < from || (wordStart && at > 0 && word(Text[at - 1])) || (wordEnd && end < Text.size() && word(Text[end])))
            continue;
        out.append(Text.substr(from, at - from)).append(Mask);
        from = end;
    }
    out.append(Text.substr(from));
    return out;
}

std::string StripOuterParens(std::string_view Text, bool BothPairsEnclose)
{
    const std::size_t n = Text.size();
    if (n < 4 || Text[0] != '(' || Text[1] != '(')
        return std::string(Text);
    std::size_t lead = 0;
    while (lead < n && Text[lead] == '(')
        ++lead;
    // Where each of the leading parentheses closes: the k-th one is the
    // only open one at depth k + 1 until it closes.
    std::vector<std::size_t> closeAt(lead, std::string_view::npos);
    std::size_t depth = 0;
    std::size_t i = 0;
    while (i < n) {
        const char c = Text[i];
        if (c == '\'' || c == '"' || c == '[') {
            const char close = c == '[' ? ']' : c;
            std::size_t k = i + 1;
            for (;;) {
                if (k >= n)
                    return std::string(Text);  // unterminated
                if (Text[k] == close) {
                    if (k + 1 < n && Text[k + 1] == close) {
                        k += 2;
                        continue;
                    }
                    break;
                }
                ++k;
            }
            i = k + 1;
        } else if (c == '-' && i + 1 < n && Text[i + 1] == '-') {
            while (i < n && Text[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && Text[i + 1] == '*') {
            int level = 1;
            i += 2;
            while (level > 0) {
                if (i + 1 >= n)
                    return std::string(Text);  // unterminated
                if (Text[i] == '/' && Text[i + 1] == '*') {
                    ++level;
                    i += 2;
                } else if (Text[i] == '*' && Text[i + 1] == '/') {
                    --level;
                    i += 2;
                } else {
                    ++i;
                }
            }
        } else {
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (depth == 0)
                    return std::string(Text);
                if (depth <= lead && closeAt[depth - 1] == std::string_view::npos)
                    closeAt[depth - 1] = i;
                --depth;
            }
            ++i;
        }
    }
    if (depth != 0)
        return std::string(Text);
    std::size_t k = 0;  // pairs taken off
    for (;;) {
        const std::size_t size = n - 2 * k;
        if (size < 4 || k + 1 >= lead || closeAt[k] != n - 1 - k)
            break;
        if (BothPairsEnclose ? closeAt[k + 1] != n - 2 - k : Text[n - 2 - k] != ')')
            break;
        ++k;
    }
    return std::string(Text.substr(k, n - 2 * k));
}

std::string EndLineComments(std::string_view Text)
{
    if (Text.find("--") == std::string_view::npos)
        return std::string(Text);
    std::string out;
    out.reserve(Text.size() + 8);
    const std::size_t n = Text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = Text[i];
        if (c == '\'' || c == '"' || c == '[' || (c == '/' && i + 1 < n && Text[i + 1] == '*')) {
            // names, literals and (nesting) block comments are kept whole
            const std::size_t k = SkipSQLToken(Text, i);
            out.append(Text.substr(i, k - i));
            i = k;
        } else if (c == '-' && i + 1 < n && Text[i + 1] == '-') {
            std::size_t k = i + 2;
            while (k < n && Text[k] != '\n' && Text[k] != '\r') ++k;
            out += "/*";
            out += CommentSafe(Text.substr(i + 2, k - i - 2));
            out += " */";
            i = k;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

std::ostream& operator<<(std::ostream& Out, const TRareString& Text) { return Out << Text.str(); }

namespace {

// The shared copies of TSharedName, one per text, each freed with its last
// holder. Made once and never destroyed: names may be released by objects
// that outlive static destruction.
struct TNamePool {
    struct TKey {
        std::string_view Text;
        std::size_t Hash;
    };
    struct THash {
        using is_transparent = void;
        std::size_t operator()(const TSharedName::TAtom* A) const noexcept { return A->Hash; }
        std::size_t operator()(const TKey& K) const noexcept { return K.Hash; }
    };
    struct TSame {
        using is_transparent = void;
        bool operator()(const TSharedName::TAtom* X, const TSharedName::TAtom* Y) const noexcept { return X == Y; }
        bool operator()(const TKey& K, const TSharedName::TAtom* A) const noexcept
        {
            return K.Hash == A->Hash && K.Text == std::string_view(A->Text);
        }
        bool operator()(const TSharedName::TAtom* A, const TKey& K) const noexcept { return (*this)(K, A); }
    };
    std::mutex Lock;
    std::unordered_set<TSharedName::TAtom*, THash, TSame> Atoms;
};

TNamePool& NamePool()
{
    static TNamePool* pool = new TNamePool;
    return *pool;
}

}  // namespace

TSharedName::TAtom* TSharedName::InternLocked(std::string_view Text)
{
    // The pool outlives the structure being read: not in its arena.
    const TNoArenaScope heap;
    const std::size_t hash = std::hash<std::string_view>()(Text);
    TNamePool& pool = NamePool();
    std::lock_guard<std::mutex> hold(pool.Lock);
    auto it = pool.Atoms.find(TNamePool::TKey{Text, hash});
    if (it != pool.Atoms.end()) {
        (*it)->Refs.fetch_add(1, std::memory_order_relaxed);
        return *it;
    }
    auto* atom = new TAtom{std::string(Text), hash, 1};
    pool.Atoms.insert(atom);
    return atom;
}

namespace {

// The texts a thread interned last (a table's name for each of its
// columns, the schema for each object of a script, column names that
// repeat from table to table), one per slot chosen by length and end
// characters: found again without the pool's lock. Each entry holds a
// reference, dropped when it is pushed out or the thread ends.
struct TRecentNames {
    static constexpr std::size_t kSize = 32;
    TSharedName::TAtom* Atoms[kSize] = {};
    static std::size_t SlotOf(std::string_view Text) noexcept
    {
        const auto first = static_cast<unsigned char>(Text.front());
        const auto last = static_cast<unsigned char>(Text.back());
        return (Text.size() * 7 + first * 3 + last) % kSize;
    }
    ~TRecentNames()
    {
        for (TSharedName::TAtom*& a : Atoms) {
            TSharedName::TAtom* held = a;
            a = nullptr;
            TSharedName::ReleaseAtom(held);
        }
    }
};

thread_local TRecentNames RecentNames;

}  // namespace

TSharedName::TAtom* TSharedName::Intern(std::string_view Text)
{
    if (Text.empty())
        return nullptr;
    TAtom*& recent = RecentNames.Atoms[TRecentNames::SlotOf(Text)];
    if (recent && std::string_view(recent->Text) == Text) {
        recent->Refs.fetch_add(1, std::memory_order_relaxed);
        return recent;
    }
    TAtom* atom = InternLocked(Text);
    atom->Refs.fetch_add(1, std::memory_order_relaxed);  // the entry's own
    TAtom* out = recent;
    recent = atom;
    Release(out);
    return atom;
}

void TSharedName::Release(TAtom* Atom) noexcept
{
    if (!Atom)
        return;
    // Above one holder the count drops without the lock (it never reaches
    // zero so). The last holder drops it under the lock, as Intern finds
    // atoms under it, so an atom is never found while it is being freed.
    std::uint32_t refs = Atom->Refs.load(std::memory_order_relaxed);
    while (refs > 1)
        if (Atom->Refs.compare_exchange_weak(refs, refs - 1, std::memory_order_acq_rel, std::memory_order_relaxed))
            return;
    TNamePool& pool = NamePool();
    std::lock_guard<std::mutex> hold(pool.Lock);
    if (Atom->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        pool.Atoms.erase(Atom);
        delete Atom;
    }
}

std::string& TRareTexts::Get(std::uint8_t Slot)
{
    for (TNode* n = Head; n; n = n->Next)
        if (n->Slot == Slot)
            return n->Text;
    Head = new TNode{Head, std::string(), Slot};
    return Head->Text;
}

void TRareTexts::Set(std::uint8_t Slot, std::string Text)
{
    if (Text.empty())
        Erase(Slot);
    else
        Get(Slot) = std::move(Text);
}

namespace {
void DeleteNode(TRareTexts::TNode* Node) noexcept
{
    if (Node->Slot == TRareTexts::kMapSlot)
        delete static_cast<TRareTexts::TMapNode*>(Node);
    else
        delete Node;
}
}  // namespace

void TRareTexts::Erase(std::uint8_t Slot) noexcept
{
    for (TNode** at = &Head; *at; at = &(*at)->Next)
        if ((*at)->Slot == Slot) {
            TNode* n = *at;
            *at = n->Next;
            DeleteNode(n);
            return;
        }
}

TRareTexts::TTextMap& TRareTexts::GetMap()
{
    for (TNode* n = Head; n; n = n->Next)
        if (n->Slot == kMapSlot)
            return static_cast<TMapNode*>(n)->Map;
    auto* node = new TMapNode{{Head, std::string(), kMapSlot}, TTextMap()};
    Head = node;
    return node->Map;
}

void TRareTexts::Free() noexcept
{
    while (TNode* n = Head) {
        Head = n->Next;
        DeleteNode(n);
    }
}

}  // namespace qvr
