#include "tds/TdsTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "access/qvrDBEngine.h"
#include "framework/qvrText.h"

namespace qvr::test {

namespace {

// Packet types of the protocol.
constexpr std::uint8_t kSqlBatch = 0x01;
constexpr std::uint8_t kRpc = 0x03;
constexpr std::uint8_t kReply = 0x04;
constexpr std::uint8_t kAttention = 0x06;
constexpr std::uint8_t kTransaction = 0x0E;
constexpr std::uint8_t kLogin7 = 0x10;
constexpr std::uint8_t kPrelogin = 0x12;

// Size of a whole packet, its 8 header bytes included. The login answer announces this number and
// SendMessage cuts replies by it, so both must keep using the same constant.
constexpr std::size_t kPacketSize = 4096;

// Tokens.
constexpr std::uint8_t kColMetadata = 0x81;
constexpr std::uint8_t kRow = 0xD1;
constexpr std::uint8_t kDone = 0xFD;
constexpr std::uint8_t kDoneProc = 0xFE;
constexpr std::uint8_t kDoneInProc = 0xFF;
constexpr std::uint8_t kReturnStatus = 0x79;
constexpr std::uint8_t kError = 0xAA;
constexpr std::uint8_t kInfo = 0xAB;
constexpr std::uint8_t kLoginAck = 0xAD;
constexpr std::uint8_t kEnvChange = 0xE3;

// Status bits of the Done tokens, combined with OR. A counted rowset with more to follow has 0x10
// | 0x01 = 0x11.
constexpr std::uint16_t kDoneMore = 0x01;
constexpr std::uint16_t kDoneError = 0x02;
constexpr std::uint16_t kDoneCount = 0x10;
constexpr std::uint16_t kDoneAttention = 0x20;

// SQL_Latin1_General_CP1_CI_AS.
constexpr std::uint8_t kCollation[5] = {0x09, 0x04, 0xD0, 0x00, 0x34};

// Raised by the request readers and by the conversions of fixture values. Session catches this
// type and no other, so helpers that can fail on bad data must throw it or translate their error
// into it.
struct TProtocolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------
// Text

std::u16string ToUtf16(std::string_view S)
{
    // Each pass consumes at least one byte, so the loop ends on malformed input too: a stray byte,
    // or a lead byte with too few bytes after it, becomes U+FFFD and advances by one. Example for
    // two bytes: C3 A9 gives (3 << 6) | 0x29 = U+00E9.
    std::u16string out;
    out.reserve(S.size());
    for (std::size_t i = 0; i < S.size();) {
        auto c = static_cast<unsigned char>(S[i]);
        char32_t cp;
        std::size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c >> 5) == 6 && i + 1 < S.size()) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(S[i + 1]) & 0x3Fu);
            n = 2;
        } else if ((c >> 4) == 14 && i + 2 < S.size()) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(S[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(S[i + 2]) & 0x3Fu);
            n = 3;
        } else if ((c >> 3) == 30 && i + 3 < S.size()) {
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(S[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(S[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(S[i + 3]) & 0x3Fu);
            n = 4;
        } else {
            cp = 0xFFFD;
            n = 1;
        }
        i += n;
        // Code points beyond 16 bits need a surrogate pair. U+1F600 minus 0x10000 is 0xF600; its
        // upper bits 0x3D give D83D and its lower ten bits 0x200 give DE00. The result's size()
        // therefore counts UTF-16 units, which is what the length prefixes need.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// The size of the code point picks the length of the sequence: the lead byte carries the top bits
// and each following byte six more. U+00E9 becomes 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
void AppendUtf8(std::string& Out, char32_t Cp)
{
    if (Cp < 0x80) {
        Out += static_cast<char>(Cp);
    } else if (Cp < 0x800) {
        Out += static_cast<char>(0xC0 | (Cp >> 6));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    } else if (Cp < 0x10000) {
        Out += static_cast<char>(0xE0 | (Cp >> 12));
        Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (Cp >> 18));
        Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    }
}

// UTF-16 LE bytes to UTF-8.
std::string FromUtf16(std::string_view Bytes)
{
    // Pairs are joined only when a high surrogate is directly followed by a low one; an unpaired
    // half goes to AppendUtf8 as it is. An odd last byte is ignored by the loop bound.
    std::string out;
    out.reserve(Bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < Bytes.size(); i += 2) {
        char32_t u = static_cast<unsigned char>(Bytes[i]) | (static_cast<unsigned char>(Bytes[i + 1]) << 8);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < Bytes.size()) {
            char32_t lo = static_cast<unsigned char>(Bytes[i + 2]) | (static_cast<unsigned char>(Bytes[i + 3]) << 8);
            if (lo >= 0xDC00 && lo < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                // Steps over the low half; the loop's own step covers the high half.
                i += 2;
            }
        }
        AppendUtf8(out, u);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Writing tokens

struct TWriter {
    // The bytes written so far. Integers are appended low byte first, so U16(0x1234) adds 34 12;
    // the wider writers build on the narrower ones and keep that order.
    std::string B;
    void U8(std::uint8_t V) { B += static_cast<char>(V); }
    void U16(std::uint16_t V)
    {
        U8(V & 0xFF);
        U8(V >> 8);
    }
    void U32(std::uint32_t V)
    {
        U16(V & 0xFFFF);
        U16(V >> 16);
    }
    void U64(std::uint64_t V)
    {
        U32(static_cast<std::uint32_t>(V));
        U32(static_cast<std::uint32_t>(V >> 32));
    }
    void Raw(std::string_view S) { B.append(S.data(), S.size()); }
    void Utf16(const std::u16string& S)
    {
        for (char16_t c : S)
            U16(c);
    }
    // Text with a one-byte length in characters.
    void BVarchar(std::string_view S)
    {
        // The prefix counts UTF-16 units after conversion, not UTF-8 bytes, and has room for at
        // most 255 of them. "é" is two bytes in S but is written with length 1.
        std::u16string w = ToUtf16(S);
        U8(static_cast<std::uint8_t>(w.size()));
        Utf16(w);
    }
    // Text with a two-byte length in characters.
    void UsVarchar(std::string_view S)
    {
        std::u16string w = ToUtf16(S);
        U16(static_cast<std::uint16_t>(w.size()));
        Utf16(w);
    }
    void Collation() { Raw(std::string_view(reinterpret_cast<const char*>(kCollation), 5)); }

    // Ends a result or a statement with a fixed 13 bytes: token, status, command and a 64-bit
    // count. Callers that pass a row count also set kDoneCount in Status, the bit that marks the
    // count as valid.
    void Done(std::uint8_t Token, std::uint16_t Status, std::uint64_t Rows = 0)
    {
        U8(Token);
        U16(Status);
        U16(0xC1);  // the current command: SELECT
        U64(Rows);
    }
    // Writes an error or an information message; both have the same layout and differ only in
    // Token. The length stands before the body and counts its bytes, without the token and the
    // length field, so the body is first built in a writer of its own.
    void Message(std::uint8_t Token, std::int32_t Number, std::uint8_t Class, std::string_view Text,
                 std::string_view Server)
    {
        TWriter body;
        body.U32(static_cast<std::uint32_t>(Number));
        body.U8(1);  // state
        body.U8(Class);
        body.UsVarchar(Text);
        body.BVarchar(Server);
        body.BVarchar("");
        body.U32(1);  // line number
        U8(Token);
        U16(static_cast<std::uint16_t>(body.B.size()));
        Raw(body.B);
    }
    // Reports a changed session setting as new value, then old value. It fits settings whose
    // values are text; Session writes the collation change by hand because that one carries raw
    // bytes.
    void EnvChange(std::uint8_t Type, std::string_view New, std::string_view Old)
    {
        TWriter body;
        body.U8(Type);
        body.BVarchar(New);
        body.BVarchar(Old);
        U8(kEnvChange);
        U16(static_cast<std::uint16_t>(body.B.size()));
        Raw(body.B);
    }
};

// ---------------------------------------------------------------------------
// Reading requests

struct TReader {
    // A view, not a copy: the request string must stay alive and unchanged while the reader, or a
    // view returned by Bytes, is in use.
    std::string_view B;
    std::size_t P = 0;
    // Checked before each read, so a length field that promises more than the request holds ends
    // in TProtocolError instead of a read past the end.
    void Need(std::size_t N) const
    {
        if (P + N > B.size())
            throw TProtocolError("request ends early");
    }
    std::uint8_t U8()
    {
        Need(1);
        return static_cast<std::uint8_t>(B[P++]);
    }
    std::uint16_t U16()
    {
        std::uint16_t lo = U8();
        return static_cast<std::uint16_t>(lo | (U8() << 8));
    }
    std::uint32_t U32()
    {
        std::uint32_t lo = U16();
        return lo | (static_cast<std::uint32_t>(U16()) << 16);
    }
    std::uint64_t U64()
    {
        std::uint64_t lo = U32();
        return lo | (static_cast<std::uint64_t>(U32()) << 32);
    }
    std::string_view Bytes(std::size_t N)
    {
        Need(N);
        std::string_view v = B.substr(P, N);
        P += N;
        return v;
    }
    bool AtEnd() const { return P >= B.size(); }
    // Partially length-prefixed value: NULL, or its chunks joined.
    std::optional<std::string> Plp()
    {
        // All bits set means NULL. Any other total is not used: the chunks, each with its own
        // 32-bit length, are joined until one of length zero, which must be consumed so that the
        // next parameter starts at the right byte.
        std::uint64_t total = U64();
        if (total == ~std::uint64_t(0))
            return std::nullopt;
        std::string v;
        for (;;) {
            std::uint32_t n = U32();
            if (n == 0)
                break;
            v.append(Bytes(n));
        }
        return v;
    }
};

// Decimal text of a little-endian two's complement integer of up to 8 bytes. The loop runs from
// the last byte down to build the value, then shorter inputs are sign-extended: FE FF gives
// 0xFFFE, the top bit of FF is set, the bits from 16 up are filled, and the result is "-2".
std::string SignedLE(std::string_view Bytes)
{
    std::uint64_t v = 0;
    for (std::size_t i = Bytes.size(); i-- > 0;)
        v = (v << 8) | static_cast<unsigned char>(Bytes[i]);
    if (!Bytes.empty() && Bytes.size() < 8 && (static_cast<unsigned char>(Bytes.back()) & 0x80))
        v |= ~std::uint64_t(0) << (8 * Bytes.size());
    return std::to_string(static_cast<std::int64_t>(v));
}

// The value of one RPC parameter as text (integers in decimal, national
// text as UTF-8, binary as its bytes); NULL as nullopt.
std::optional<std::string> ReadParamValue(TReader& R)
{
    // Each branch must consume exactly the type description and the value, also the parts it has
    // no use for, because the next parameter begins where this one ends.
    std::uint8_t type = R.U8();
    switch (type) {
    // The fixed-size integer types have no length byte, so they cannot express NULL here.
    case 0x30:
        return SignedLE(R.Bytes(1));
    case 0x34:
        return SignedLE(R.Bytes(2));
    case 0x38:
        return SignedLE(R.Bytes(4));
    case 0x7F:
        return SignedLE(R.Bytes(8));
    case 0x26:    // INTN
    case 0x68: {  // BITN
        // The first byte is the declared size and is skipped; the second is the actual size, where
        // 0 stands for NULL.
        R.U8();
        std::uint8_t n = R.U8();
        if (n == 0)
            return std::nullopt;
        return SignedLE(R.Bytes(n));
    }
    case 0xE7:    // NVARCHAR
    case 0xEF:    // NCHAR
    case 0xA7:    // VARCHAR
    case 0xAF:    // CHAR
    case 0xA5:    // VARBINARY
    case 0xAD: {  // BINARY
        bool national = type == 0xE7 || type == 0xEF;
        bool binary = type == 0xA5 || type == 0xAD;
        std::uint16_t max = R.U16();
        // Character types carry a 5-byte collation after the maximum length; binary types do not.
        if (!binary)
            R.Bytes(5);
        std::optional<std::string> raw;
        // A maximum of 0xFFFF marks a "max" type, whose value comes in chunks. Otherwise a 16-bit
        // byte count follows, and in that place 0xFFFF means NULL while 0 is an empty value.
        if (max == 0xFFFF) {
            raw = R.Plp();
        } else {
            std::uint16_t n = R.U16();
            if (n != 0xFFFF)
                raw = std::string(R.Bytes(n));
        }
        if (raw && national)
            raw = FromUtf16(*raw);
        return raw;
    }
    case 0x63:    // NTEXT
    case 0x23:    // TEXT
    case 0x22: {  // IMAGE
        // The declared maximum is skipped. The actual length comes after the collation, which the
        // binary type does not have.
        R.U32();
        if (type != 0x22)
            R.Bytes(5);
        std::uint32_t n = R.U32();
        if (n == 0xFFFFFFFF)
            return std::nullopt;
        std::string raw(R.Bytes(n));
        return type == 0x63 ? FromUtf16(raw) : raw;
    }
    default:
        throw TProtocolError("parameter of type 0x" + std::to_string(type) + " is not understood");
    }
}

// The statement of an sp_executesql call with "@P1", "@P2", ... (as the
// driver names the markers) turned back into "?".
std::string MarkersToQuestionMarks(std::string_view S)
{
    std::string out;
    out.reserve(S.size());
    // Markers inside string literals stay untouched: "a = @P1 AND b = '@P2'" becomes "a = ? AND b
    // = '@P2'". A doubled quote inside a literal flips the flag twice and so leaves it as it was.
    bool quoted = false;
    for (std::size_t i = 0; i < S.size(); ++i) {
        char c = S[i];
        if (c == '\'')
            quoted = !quoted;
        if (!quoted && c == '@' && i + 2 < S.size() && S[i + 1] == 'P' &&
            std::isdigit(static_cast<unsigned char>(S[i + 2]))) {
            // Takes all digits, so that "@P12" becomes one "?" and not "?2". The number itself is
            // dropped; the values are later matched by position.
            std::size_t j = i + 2;
            while (j < S.size() && std::isdigit(static_cast<unsigned char>(S[j])))
                ++j;
            out += '?';
            // The loop's own increment then lands on the first character after the marker.
            i = j - 1;
            continue;
        }
        out += c;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Values of an answer

bool FitsNVarchar(const TQVRRowset& Rs, std::size_t Col)
{
    // The limit is 4000 UTF-16 units, or 8000 bytes, the size WriteTypeInfo declares for ordinary
    // text. NULL cells do not count, and a column without rows fits.
    for (const auto& row : Rs.Rows)
        if (row[Col] && ToUtf16(*row[Col]).size() > 4000)
            return false;
    return true;
}

// Turns the exceptions of std::stoll, for text that is no number and for values out of range, into
// the one type that Session handles.
std::int64_t ToInt(const std::string& S)
{
    try {
        return std::stoll(S);
    } catch (...) {
        throw TProtocolError("\"" + S + "\" is not a whole number");
    }
}

// Days since 1900-01-01 of a civil date.
std::int64_t DaysFrom1900(int Y, unsigned M, unsigned D)
{
    // The year is counted from March, so the leap day falls at its end and January and February
    // belong to the year before. For 1900-01-01: Y = 1899, era = 4, yoe = 299, doy = 306, doe =
    // 109513, and 584388 + 109513 - 719468 + 25567 = 0. Earlier dates give negative results.
    Y -= M <= 2;
    const std::int64_t era = (Y >= 0 ? Y : Y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(Y - era * 400);
    const unsigned doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468 - (-25567);
}

// Reads digit pairs after an optional "0x": "0x0AFF" gives the bytes 0A FF. A character that is
// not a hexadecimal digit throws.
std::string HexToBytes(std::string_view S)
{
    if (S.size() >= 2 && S[0] == '0' && (S[1] == 'x' || S[1] == 'X'))
        S.remove_prefix(2);
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        throw TProtocolError("binary value is not hexadecimal");
    };
    std::string out;
    for (std::size_t i = 0; i + 1 < S.size(); i += 2)
        out += static_cast<char>(nib(S[i]) * 16 + nib(S[i + 1]));
    return out;
}

// How one column is sent. WriteTypeInfo and WriteValue both decide by it, so header and cells
// agree. Max is consulted only for names that none of the specific type branches takes, that is
// for text columns.
struct TColumnType {
    std::string Name;  // as in the fixture's "types:"
    bool Max = false;
};

// Describes the column in the row header. Its branches must stay in step with those of WriteValue:
// the client derives from this description how long the length prefix of each cell is and how NULL
// looks. An unknown or empty name is sent as nvarchar.
void WriteTypeInfo(TWriter& W, const TColumnType& T)
{
    const std::string& n = T.Name;
    if (n == "int" || n == "smallint" || n == "tinyint" || n == "bigint") {
        W.U8(0x26);
        W.U8(n == "int" ? 4 : n == "smallint" ? 2 : n == "tinyint" ? 1 : 8);
    } else if (n == "bit") {
        W.U8(0x68);
        W.U8(1);
    } else if (n == "datetime") {
        W.U8(0x6F);
        W.U8(8);
    } else if (n == "varbinary") {
        W.U8(0xA5);
        W.U16(8000);
    } else if (n == "sql_variant") {
        W.U8(0x62);
        W.U32(8016);
    } else {
        W.U8(0xE7);
        W.U16(T.Max ? 0xFFFF : 8000);
        W.Collation();
    }
}

// Writes one cell in the form its column was declared with. NULL depends on that form: length 0
// for integers, datetime and sql_variant, 0xFFFF for varbinary and ordinary text, and 64 set bits
// for "max" text, so that empty text stays distinct from NULL.
void WriteValue(TWriter& W, const TColumnType& T, const std::optional<std::string>& V)
{
    const std::string& n = T.Name;
    if (n == "int" || n == "smallint" || n == "tinyint" || n == "bigint" || n == "bit") {
        if (!V) {
            W.U8(0);
            return;
        }
        std::int64_t x = ToInt(*V);
        // The length byte is followed by the low bytes of the value, lowest first: 300 as smallint
        // is 02 2C 01, and -2 as int is 04 FE FF FF FF.
        int len = n == "int" ? 4 : n == "smallint" ? 2 : n == "bigint" ? 8 : 1;
        W.U8(static_cast<std::uint8_t>(len));
        for (int i = 0; i < len; ++i)
            W.U8(static_cast<std::uint8_t>(static_cast<std::uint64_t>(x) >> (8 * i)));
    } else if (n == "datetime") {
        if (!V) {
            W.U8(0);
            return;
        }
        int y = 1900, mo = 1, d = 1, h = 0, mi = 0, s = 0, ms = 0;
        // The date is required, the time is not: parts that are absent keep their zeros, so a
        // plain date means midnight.
        if (std::sscanf(V->c_str(), "%d-%d-%d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms) < 3)
            throw TProtocolError("\"" + *V + "\" is not a date and time");
        W.U8(8);
        W.U32(static_cast<std::uint32_t>(DaysFrom1900(y, static_cast<unsigned>(mo), static_cast<unsigned>(d))));
        // The time of day is sent in units of 1/300 second, with milliseconds rounded.
        // 12:00:00.500 gives 43200 * 300 + 1505 / 10 = 12960150.
        W.U32(static_cast<std::uint32_t>((h * 3600 + mi * 60 + s) * 300 + (ms * 3 + 5) / 10));
    } else if (n == "varbinary") {
        if (!V) {
            W.U16(0xFFFF);
            return;
        }
        std::string b = HexToBytes(*V);
        W.U16(static_cast<std::uint16_t>(b.size()));
        W.Raw(b);
    } else if (n == "sql_variant") {
        if (!V) {
            W.U32(0);
            return;
        }
        std::u16string w = ToUtf16(*V);
        // The length covers everything after itself: 2 bytes for base type and property count, 7
        // for the collation and maximum length, then the text. "abc" gives 2 + 7 + 6 = 15.
        W.U32(static_cast<std::uint32_t>(2 + 7 + 2 * w.size()));
        W.U8(0xE7);  // base type nvarchar
        W.U8(7);     // collation and maximum length follow
        W.Collation();
        W.U16(8000);
        W.Utf16(w);
    } else if (T.Max) {
        if (!V) {
            W.U64(~std::uint64_t(0));
            return;
        }
        std::u16string w = ToUtf16(*V);
        // The total comes first in bytes, then the chunks, then a zero length that ends the value.
        // 10000 units are announced as 20000 and go out in chunks of 8000, 8000 and 4000 bytes.
        // Empty text has no chunk, only the total 0 and the end mark.
        W.U64(2 * w.size());
        // Chunks of at most 8000 bytes, as a server sends long texts.
        for (std::size_t i = 0; i < w.size(); i += 4000) {
            std::size_t n16 = std::min<std::size_t>(4000, w.size() - i);
            W.U32(static_cast<std::uint32_t>(2 * n16));
            W.Utf16(w.substr(i, n16));
        }
        W.U32(0);
    } else {
        if (!V) {
            W.U16(0xFFFF);
            return;
        }
        std::u16string w = ToUtf16(*V);
        W.U16(static_cast<std::uint16_t>(2 * w.size()));
        W.Utf16(w);
    }
}

// Settles the column types once, writes the header, then the rows from the same list. Types may be
// null or shorter than the columns; a column without a name there is sent as text. Every row must
// have at least as many cells as there are columns.
void WriteRowset(TWriter& W, const TQVRRowset& Rs, const std::vector<std::string>* Types)
{
    std::vector<TColumnType> types;
    for (std::size_t c = 0; c < Rs.Columns.size(); ++c) {
        TColumnType t;
        t.Name = Types && c < Types->size() ? (*Types)[c] : "";
        // The whole column has to be scanned before the header goes out, because the declared
        // width cannot change once rows follow. Only untyped columns are measured; a given type
        // name is taken as it stands.
        if (t.Name == "nvarchar(max)" || (t.Name.empty() && !FitsNVarchar(Rs, c)))
            t.Max = true;
        types.push_back(t);
    }
    W.U8(kColMetadata);
    W.U16(static_cast<std::uint16_t>(Rs.Columns.size()));
    for (std::size_t c = 0; c < Rs.Columns.size(); ++c) {
        W.U32(0);       // user type
        W.U16(0x0001);  // nullable
        WriteTypeInfo(W, types[c]);
        W.BVarchar(Rs.Columns[c]);
    }
    for (const auto& row : Rs.Rows) {
        W.U8(kRow);
        for (std::size_t c = 0; c < Rs.Columns.size(); ++c)
            WriteValue(W, types[c], row[c]);
    }
}

// ---------------------------------------------------------------------------
// Sockets

bool ReadAll(int Fd, char* Buf, std::size_t N)
{
    // recv may deliver less than was asked for, so the loop goes on until N bytes are there. A
    // closed connection and an error both give false, and Buf may then be partly filled. N = 0
    // succeeds without touching the socket.
    while (N > 0) {
        ssize_t got = ::recv(Fd, Buf, N, 0);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            return false;
        }
        Buf += got;
        N -= static_cast<std::size_t>(got);
    }
    return true;
}

// Counterpart of ReadAll for partial sends. MSG_NOSIGNAL turns a write to a connection the client
// has closed into an error return; without it SIGPIPE would by default end the whole test process.
bool WriteAll(int Fd, const char* Buf, std::size_t N)
{
    while (N > 0) {
        ssize_t put = ::send(Fd, Buf, N, MSG_NOSIGNAL);
        if (put <= 0) {
            if (put < 0 && errno == EINTR)
                continue;
            return false;
        }
        Buf += put;
        N -= static_cast<std::size_t>(put);
    }
    return true;
}

// One request: the packets up to the one marked last.
bool ReadMessage(int Fd, std::uint8_t& Type, std::string& Payload)
{
    Payload.clear();
    for (;;) {
        char h[8];
        if (!ReadAll(Fd, h, 8))
            return false;
        Type = static_cast<std::uint8_t>(h[0]);
        // Unlike the numbers inside the tokens, the packet length is stored high byte first, and
        // it includes the header: 01 2C means 300 bytes, of which 292 are payload. Anything below
        // 8 is refused, since len - 8 would wrap around.
        std::size_t len = (static_cast<unsigned char>(h[2]) << 8) | static_cast<unsigned char>(h[3]);
        if (len < 8)
            return false;
        std::size_t at = Payload.size();
        Payload.resize(at + len - 8);
        if (!ReadAll(Fd, Payload.data() + at, len - 8))
            return false;
        if (static_cast<unsigned char>(h[1]) & 0x01)
            return true;
    }
}

// Splits the payload into packets of at most 4088 bytes plus header and marks the last one. 5000
// bytes go out as 4088 and 912, with header lengths 4096 and 920. The packet number is a single
// byte and wraps after 255.
bool SendMessage(int Fd, std::uint8_t Type, const std::string& Payload)
{
    const std::size_t room = kPacketSize - 8;
    std::size_t at = 0;
    std::uint8_t id = 1;
    // The body runs at least once, so an empty payload still yields one packet marked last and the
    // client is not left waiting.
    do {
        std::size_t n = std::min(room, Payload.size() - at);
        bool last = at + n == Payload.size();
        char h[8] = {static_cast<char>(Type), static_cast<char>(last ? 1 : 0), static_cast<char>((n + 8) >> 8),
                     static_cast<char>((n + 8) & 0xFF), 0, 0, static_cast<char>(id++), 0};
        if (!WriteAll(Fd, h, 8) || !WriteAll(Fd, Payload.data() + at, n))
            return false;
        at += n;
    } while (at < Payload.size());
    return true;
}

// Builds a table of options followed by their data. Each table entry holds the option, its offset
// and its size, high byte first. Parts of Version that do not parse keep the defaults; "15.0.2000"
// puts 0F 00 07 D0 at the start of the version data.
std::string PreloginReply(const std::string& Version)
{
    int major = 15, minor = 0, build = 2000;
    std::sscanf(Version.c_str(), "%d.%d.%d", &major, &minor, &build);
    // VERSION, ENCRYPTION (not supported), INSTOPT, THREADID, MARS.
    const std::uint8_t tokens[] = {0, 1, 2, 3, 4};
    const std::uint16_t sizes[] = {6, 1, 1, 4, 1};
    std::string head, data;
    // The table has five entries of 5 bytes and one end byte, so the data starts at 26, and the
    // offsets come out as 26, 32, 33, 34 and 38. The sizes must equal what the switch appends, or
    // the later offsets point to the wrong bytes.
    const std::size_t start = 5 * 5 + 1;
    for (int i = 0; i < 5; ++i) {
        std::size_t off = start + data.size();
        head += static_cast<char>(tokens[i]);
        head += static_cast<char>(off >> 8);
        head += static_cast<char>(off & 0xFF);
        head += static_cast<char>(sizes[i] >> 8);
        head += static_cast<char>(sizes[i] & 0xFF);
        switch (tokens[i]) {
        case 0:
            data += static_cast<char>(major);
            data += static_cast<char>(minor);
            data += static_cast<char>(build >> 8);
            data += static_cast<char>(build & 0xFF);
            data += std::string(2, '\0');
            break;
        case 1:
            data += '\x02';
            break;
        case 3:
            data += std::string(4, '\0');
            break;
        default:
            data += '\0';
        }
    }
    head += '\xFF';
    return head + data;
}

struct TLogin {
    std::string User, Password, Database;
};

// The record has a fixed part with pairs of 16-bit numbers: the offset of a text from the start of
// the record, and its length in characters. The lambda checks both the pair and the text it points
// to against the record before reading.
TLogin ParseLogin7(std::string_view B)
{
    auto field = [&](std::size_t At, bool Password) {
        if (At + 4 > B.size())
            throw TProtocolError("login record is too short");
        TReader f{B, At};
        std::uint16_t off = f.U16(), chars = f.U16();
        if (static_cast<std::size_t>(off) + 2u * chars > B.size())
            throw TProtocolError("login field lies outside the record");
        std::string raw(B.substr(off, 2u * chars));
        if (Password)
            // Each byte is stored with its nibbles swapped, then XOR 0xA5.
            for (char& c : raw) {
                // Undoes the two steps in reverse, on the raw bytes before the UTF-16 conversion:
                // 'a' is 61, stored as 16 XOR A5 = B3; here B3 XOR A5 = 16, swapped back to 61.
                auto u = static_cast<unsigned char>(c) ^ 0xA5u;
                c = static_cast<char>(((u << 4) | (u >> 4)) & 0xFF);
            }
        return FromUtf16(raw);
    };
    TLogin l;
    l.User = field(40, false);
    l.Password = field(44, true);
    l.Database = field(68, false);
    return l;
}

}  // namespace

// ---------------------------------------------------------------------------

TTdsTestServer::TTdsTestServer(const std::string& FixtureFile) : TTdsTestServer(FixtureFile, TOptions{}) {}

// Needs no lock, as the worker does not run before Start. An empty file name gives a server with
// only the entries below. Session takes the first entry that matches, which is why the order of
// loading matters.
TTdsTestServer::TTdsTestServer(const std::string& FixtureFile, TOptions Options) : Opt(std::move(Options))
{
    if (!FixtureFile.empty())
        Fixture.LoadFromFile(FixtureFile);
    // What every server answers about itself (after the fixture's entries,
    // so a fixture may answer otherwise).
    Fixture.AddEntry("EXEC master.dbo.xp_msver 'ProductName'",
                     {TQVRRowset{{"Index", "Name", "Internal_Value", "Character_Value"},
                                 {{"1", "ProductName", std::nullopt, "Microsoft SQL Server"}}}});
    Fixture.AddEntry("EXEC master.dbo.xp_msver 'Language'",
                     {TQVRRowset{{"Index", "Name", "Internal_Value", "Character_Value"},
                                 {{"19", "Language", "1033", "English (United States)"}}}});
    Fixture.AddEntry("Select ServerProperty('Edition') Edition, ServerProperty('ProductLevel') ProductLevel, "
                     "ServerProperty('ProductVersion') ProductVersion, ServerProperty('Collation') Collation",
                     {TQVRRowset{{"Edition", "ProductLevel", "ProductVersion", "Collation"},
                                 {{"Developer Edition (64-bit)", "RTM", Opt.ProductVersion,
                                   "SQL_Latin1_General_CP1_CI_AS"}}}});
}

TTdsTestServer::~TTdsTestServer() { Stop(); }

// Takes the lock because the worker may be searching the entries at the same time.
TReplayConnection::TEntry& TTdsTestServer::AddEntry(const std::string& Text)
{
    std::lock_guard<std::mutex> g(Lock);
    return Fixture.AddEntry(Text);
}

// Returns false with the reason in StartError. The socket is already listening before the worker
// starts, so a client may connect as soon as this returns; the connection waits in the backlog
// until Serve accepts it.
bool TTdsTestServer::Start()
{
    ListenSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (ListenSocket < 0) {
        StartError = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int one = 1;
    ::setsockopt(ListenSocket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, so several servers can run side by side. The
    // chosen number is read back with getsockname below.
    a.sin_port = 0;
    if (::bind(ListenSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(ListenSocket, 8) != 0) {
        StartError = std::string("bind/listen: ") + std::strerror(errno);
        ::close(ListenSocket);
        ListenSocket = -1;
        return false;
    }
    socklen_t len = sizeof a;
    ::getsockname(ListenSocket, reinterpret_cast<sockaddr*>(&a), &len);
    ListenPort = ntohs(a.sin_port);
    Worker = std::thread([this] { Serve(); });
    return true;
}

// Does nothing when no worker is running, so the destructor may call it after an explicit Stop.
// The flag has to be set before the join, since the worker's loops end by it, and the socket is
// closed after the join because Serve still polls it until then.
void TTdsTestServer::Stop()
{
    if (!Worker.joinable())
        return;
    Stopping = true;
    Worker.join();
    if (ListenSocket >= 0)
        ::close(ListenSocket);
    ListenSocket = -1;
}

// The port is known only after a successful Start. The credentials are the ones Session compares
// at login.
std::string TTdsTestServer::ConnectionString(const std::string& Database) const
{
    return "Data Source=127.0.0.1," + std::to_string(ListenPort) + ";Initial Catalog=" + Database +
           ";User ID=" + Opt.User + ";Password=" + Opt.Password;
}

// Hands out a copy made under the lock, so the caller can inspect it while the worker goes on
// appending.
std::vector<std::string> TTdsTestServer::Received() const
{
    std::lock_guard<std::mutex> g(Lock);
    return ReceivedTexts;
}

std::vector<std::string> TTdsTestServer::Unmatched() const
{
    std::lock_guard<std::mutex> g(Lock);
    return UnmatchedTexts;
}

void TTdsTestServer::Serve()
{
    // One connection at a time: the clients under test open one each.
    while (!Stopping) {
        pollfd p{ListenSocket, POLLIN, 0};
        // The short timeout lets the loop look at Stopping again when no client comes. Timeouts
        // and failed polls are treated alike: try again.
        int r = ::poll(&p, 1, 50);
        if (r <= 0)
            continue;
        int s = ::accept(ListenSocket, nullptr, nullptr);
        if (s < 0)
            continue;
        // SendMessage writes header and payload separately; without this option the second small
        // write could be held back until the client acknowledges the first.
        int one = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Session(s);
        ::close(s);
    }
}

// Handles one connection until the client leaves, a reply cannot be sent, the server stops or a
// request is malformed. Serve owns the socket and closes it afterwards. In the switch, "continue"
// means the request is fully answered, while "break" leads on to the statement lookup.
void TTdsTestServer::Session(int Socket)
{
    std::uint8_t type = 0;
    std::string req;
    // The current database of this connection. Login and USE change it, and the db_name() query
    // reports it.
    std::string database = "master";
    // The session waits for requests with a short poll so that Stop ends it.
    auto wait = [&]() {
        while (!Stopping) {
            pollfd p{Socket, POLLIN, 0};
            int r = ::poll(&p, 1, 50);
            if (r > 0)
                return true;
            if (r < 0 && errno != EINTR)
                return false;
        }
        return false;
    };
    try {
        while (wait() && ReadMessage(Socket, type, req)) {
            TWriter w;
            switch (type) {
            case kPrelogin:
                if (!SendMessage(Socket, kReply, PreloginReply(Opt.ProductVersion)))
                    return;
                continue;
            case kLogin7: {
                TLogin l = ParseLogin7(req);
                // A refused login gets the error and a Done with the error bit, then the
                // connection ends. LoginCount below therefore counts successful logins only.
                if (l.User != Opt.User || l.Password != Opt.Password) {
                    w.Message(kError, 18456, 14, "Login failed for user '" + l.User + "'.", Opt.ServerName);
                    w.Done(kDone, kDoneError);
                    SendMessage(Socket, kReply, w.B);
                    return;
                }
                ++LoginCount;
                if (!l.Database.empty())
                    database = l.Database;
                w.EnvChange(1, database, "master");
                w.Message(kInfo, 5701, 0, "Changed database context to '" + database + "'.", Opt.ServerName);
                {
                    // The new value is the collation as 5 raw bytes with its length in front; the
                    // old value is empty, hence the final 0.
                    TWriter body;
                    body.U8(7);
                    body.U8(5);
                    body.Collation();
                    body.U8(0);
                    w.U8(kEnvChange);
                    w.U16(static_cast<std::uint16_t>(body.B.size()));
                    w.Raw(body.B);
                }
                w.EnvChange(2, "us_english", "");
                w.EnvChange(4, std::to_string(kPacketSize), std::to_string(kPacketSize));
                {
                    int major = 15, minor = 0, build = 2000;
                    std::sscanf(Opt.ProductVersion.c_str(), "%d.%d.%d", &major, &minor, &build);
                    TWriter body;
                    body.U8(1);  // T-SQL
                    // The explicit length is needed because the literal contains zero bytes, at
                    // which a plain C string would end.
                    body.Raw(std::string("\x74\x00\x00\x04", 4));
                    body.BVarchar("Microsoft SQL Server");
                    body.U8(static_cast<std::uint8_t>(major));
                    body.U8(static_cast<std::uint8_t>(minor));
                    body.U8(static_cast<std::uint8_t>(build >> 8));
                    body.U8(static_cast<std::uint8_t>(build & 0xFF));
                    w.U8(kLoginAck);
                    w.U16(static_cast<std::uint16_t>(body.B.size()));
                    w.Raw(body.B);
                }
                w.Done(kDone, 0);
                if (!SendMessage(Socket, kReply, w.B))
                    return;
                continue;
            }
            case kAttention:
                // Requests are handled one after another, so by the time an attention is read the
                // answer to the previous request has been sent in full. What remains is to confirm
                // it.
                w.Done(kDone, kDoneAttention);
                SendMessage(Socket, kReply, w.B);
                continue;
            case kTransaction:
                w.Done(kDone, 0);
                SendMessage(Socket, kReply, w.B);
                continue;
            case kSqlBatch:
            case kRpc:
                break;
            default:
                return;
            }

            // A batch or a call: find the statement and the parameter values.
            TReader r{req};
            // The request starts with a header block whose first number is its total length,
            // itself included, hence the minimum of 4. Setting the read position to that number
            // skips the whole block.
            std::uint32_t headers = r.U32();
            if (headers < 4 || headers > req.size())
                throw TProtocolError("bad request headers");
            r.P = headers;
            std::string text;
            std::vector<std::optional<std::string>> values;
            bool rpc = type == kRpc;
            if (!rpc) {
                text = FromUtf16(req.substr(r.P));
            } else {
                std::uint16_t nameLen = r.U16();
                bool executeSql;
                // A call names its procedure either by text or, when the length is 0xFFFF, by a
                // number; both ways are checked for sp_executesql. The name length counts
                // characters, so the bytes are twice that.
                if (nameLen == 0xFFFF) {
                    executeSql = r.U16() == 10;
                } else {
                    std::string name = FromUtf16(r.Bytes(2u * nameLen));
                    executeSql = SameText(name, "sp_executesql");
                }
                r.U16();  // option flags
                std::vector<std::optional<std::string>> params;
                while (!r.AtEnd()) {
                    std::uint8_t n = r.U8();
                    r.Bytes(2u * n);  // parameter name
                    r.U8();           // status flags
                    params.push_back(ReadParamValue(r));
                }
                // Parameter 0 is the statement. For "id = @P1" with the declaration "@P1 int" and
                // the value 5, text becomes "id = ?" and values holds just "5".
                if (!executeSql || params.empty() || !params[0])
                    throw TProtocolError("only sp_executesql calls are understood");
                text = MarkersToQuestionMarks(*params[0]);
                // The second parameter declares the others.
                for (std::size_t i = 2; i < params.size(); ++i)
                    values.push_back(params[i]);
            }

            const TReplayConnection::TEntry* hit = nullptr;
            {
                // The lock covers recording the text, the search and the note about a miss, so the
                // lists and the entries are consistent for the test's thread.
                std::lock_guard<std::mutex> g(Lock);
                ReceivedTexts.push_back(text);
                for (const auto& e : Fixture.Entries) {
                    TQVRParsedSQL parsed = QVRParseParams(e.Text);
                    if (rpc) {
                        // A call matches when the statement with its markers is equal and every
                        // position has the recorded value. The position gives the parameter name
                        // through parsed.Names, and the name gives the value in e.Params. Values
                        // are compared as text, so integers must be recorded in plain decimal as
                        // SignedLE writes them.
                        if (parsed.SendText != text || parsed.Names.size() != values.size())
                            continue;
                        bool same = true;
                        for (std::size_t i = 0; same && i < values.size(); ++i) {
                            bool found = false;
                            for (const auto& [name, value] : e.Params)
                                if (SameText(name, parsed.Names[i])) {
                                    found = true;
                                    // This cannot hide an earlier mismatch: the loop condition
                                    // stops at the first position where same is false. A name
                                    // without a recorded value counts as a mismatch too.
                                    same = value == values[i];
                                    break;
                                }
                            same = same && found;
                        }
                        if (!same)
                            continue;
                    } else if (!e.Params.empty() || (e.Text != text && parsed.SendText != text)) {
                        // A batch has no separate values, so entries with parameters are passed
                        // over. The text may equal the entry as written or in its parsed form.
                        continue;
                    }
                    hit = &e;
                    break;
                }
                // SET and USE statements and the db_name() query need no recorded answer and are
                // therefore not listed as unmatched.
                if (!hit && !(text.size() > 4 && SameText(text.substr(0, 4), "SET ")) &&
                    !SameText(text, "select db_name() as DBNAME") &&
                    !(text.size() > 5 && SameText(text.substr(0, 5), "USE [")))
                    UnmatchedTexts.push_back(text);
            }

            // Statements inside a call end with the in-procedure token; the call as a whole is
            // closed by kDoneProc at the end.
            const std::uint8_t innerDone = rpc ? kDoneInProc : kDone;
            if (!hit) {
                if (!rpc && SameText(text, "select db_name() as DBNAME")) {
                    WriteRowset(w, TQVRRowset{{"DBNAME"}, {{database}}}, nullptr);
                    w.Done(kDone, kDoneCount, 1);
                } else if (!rpc && text.size() > 6 && SameText(text.substr(0, 5), "USE [") && text.back() == ']') {
                    // Cuts off "USE [" and the closing bracket, then turns doubled brackets back
                    // into single ones: "USE [a]]b]" has 10 characters, the 4 from position 5 are
                    // "a]]b", and the name is "a]b".
                    std::string db = ReplaceAll(text.substr(5, text.size() - 6), "]]", "]");
                    // Must come before the assignment, as the message reports the old name as well
                    // as the new one.
                    w.EnvChange(1, db, database);
                    database = db;
                    w.Done(kDone, 0);
                } else if (text.size() > 4 && SameText(text.substr(0, 4), "SET ")) {
                    w.Done(innerDone, 0);
                } else {
                    w.Message(kError, 50000, 16, "Replay: no recorded answer for this query", Opt.ServerName);
                    w.Done(innerDone, kDoneError);
                }
            } else {
                for (const auto& info : hit->Infos)
                    w.Message(kInfo, 0, 0, info, Opt.ServerName);
                // Rowsets without columns are not sent. Their original indexes are kept because
                // hit->Types runs parallel to hit->Rowsets: with an empty set at 1, sets is {0, 2}
                // and the second answer still uses Types[2].
                std::vector<std::size_t> sets;
                for (std::size_t i = 0; i < hit->Rowsets.size(); ++i)
                    if (!hit->Rowsets[i].Columns.empty())
                        sets.push_back(i);
                for (std::size_t k = 0; k < sets.size(); ++k) {
                    std::size_t i = sets[k];
                    WriteRowset(w, hit->Rowsets[i], i < hit->Types.size() ? &hit->Types[i] : nullptr);
                    // The client stops reading at a Done without this bit, so it is set whenever
                    // something follows: another rowset, the recorded error, or the closing tokens
                    // of a call. Two rowsets in a plain batch get 0x11 and then 0x10.
                    bool more = k + 1 < sets.size() || hit->Error || rpc;
                    w.Done(innerDone, static_cast<std::uint16_t>(kDoneCount | (more ? kDoneMore : 0)),
                           hit->Rowsets[i].Rows.size());
                }
                if (hit->Error) {
                    w.Message(kError, 50000, 16, *hit->Error, Opt.ServerName);
                    w.Done(innerDone, static_cast<std::uint16_t>(kDoneError | (rpc ? kDoneMore : 0)));
                } else if (sets.empty()) {
                    // An entry with neither rowsets nor an error still needs a Done, or the client
                    // would find no end to the statement.
                    w.Done(innerDone, rpc ? kDoneMore : 0);
                }
            }
            if (rpc) {
                // A call closes with its return status 0 and a last Done without the "more" bit,
                // matching the bits set above.
                w.U8(kReturnStatus);
                w.U32(0);
                w.Done(kDoneProc, 0);
            }
            if (!SendMessage(Socket, kReply, w.B))
                return;
        }
    } catch (const TProtocolError& e) {
        // The test sees a malformed request in the list of unmatched texts. The request gets no
        // reply; leaving the loop ends the connection.
        std::lock_guard<std::mutex> g(Lock);
        UnmatchedTexts.push_back(std::string("protocol error: ") + e.what());
    }
}

}  // namespace qvr::test
