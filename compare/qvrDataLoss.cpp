#include "compare/qvrDataLoss.h"

#include <cctype>

#include "compare/qvrQuarvex.h"
#include "framework/qvrClasses.h"
#include "framework/qvrText.h"
#include "model/qvrCompColumn.h"
#include "model/qvrComp_Dmn.h"

namespace qvr {

namespace {

constexpr long long kMaxLength = 2147483647LL;

bool IsCharFamily(int C) { return C == tc::Char || C == tc::VarChar || C == tc::Text; }
bool IsNCharFamily(int C) { return C == tc::NChar || C == tc::NVarChar || C == tc::NText; }
bool IsBinaryFamily(int C) { return C == tc::Binary || C == tc::VarBinary || C == tc::Image; }
bool IsStringType(int C) { return IsCharFamily(C) || IsNCharFamily(C); }
bool IsDateFamily(int C)
{
    return C == tc::DateTime || C == tc::SmallDateTime || C == tc::DateTime2 || C == tc::DateTimeOffset ||
           C == tc::Date;
}

// Length in characters (bytes for binary types); MAX and the large object
// types count as unlimited, no length as 1 (the default of a column).
long long LengthOf(const TFldData& F)
{
    if (F.TypeCode == tc::Text || F.TypeCode == tc::NText || F.TypeCode == tc::Image || F.Length == -1)
        return kMaxLength;
    return F.Length > 0 ? F.Length : 1;
}

// Integer types by the range they hold (0: not an integer type).
int IntegerRank(int C)
{
    switch (C) {
    case tc::Bit: return 1;
    case tc::TinyInt: return 2;
    case tc::SmallInt: return 3;
    case tc::Integer: return 4;
    case tc::BigInt: return 5;
    default: return 0;
    }
}
// Decimal digits an integer type needs.
int IntegerDigits(int Rank)
{
    static const int digits[] = {0, 1, 3, 5, 10, 19};
    return digits[Rank];
}

bool IsDecimal(int C) { return C == tc::Decimal || C == tc::Numeric; }
int PrecisionOf(const TFldData& F) { return F.Precision > 0 ? F.Precision : 18; }
int ScaleOf(const TFldData& F) { return F.Scale; }

// Fractional-second digits of the TIME family (7 when not given).
int FractionOf(const TFldData& F)
{
    if (F.Scale != 0)
        return F.Scale;
    return F.Precision >= 0 && F.Precision <= 7 ? F.Precision : 7;
}

bool Lossless(const TFldData& M, const TFldData& T)
{
    const int to = M.TypeCode, from = T.TypeCode;
    // Strings and binary strings: same kind, not shorter; to the N types
    // every character survives.
    if ((IsCharFamily(from) && (IsCharFamily(to) || IsNCharFamily(to))) ||
        (IsNCharFamily(from) && IsNCharFamily(to)) || (IsBinaryFamily(from) && IsBinaryFamily(to))) {
        // Fixed to fixed or variable length may pad; the values are kept.
        if (LengthOf(M) < LengthOf(T))
            return false;
        // The large object types convert only to MAX (and back they are
        // refused by the conversion table anyway).
        if ((from == tc::Text || from == tc::NText || from == tc::Image) && LengthOf(M) != kMaxLength)
            return false;
        // A variable-length value padded into CHAR/BINARY gets trailing
        // blanks or zeros: still the value for comparison, but not the bytes.
        if ((to == tc::Char || to == tc::NChar || to == tc::Binary) && from != to)
            return false;
        if (!T.Collation.empty() && M.Collation != T.Collation && IsStringType(to))
            return false;  // another code page may not hold every character
        return true;
    }
    if (const int rf = IntegerRank(from)) {
        if (const int rt = IntegerRank(to))
            return rt >= rf;
        if (IsDecimal(to))
            return PrecisionOf(M) - ScaleOf(M) >= IntegerDigits(rf);
        if (to == tc::Float)
            return rf <= 4 || M.Precision == 0 || M.Precision > 53 - 1;  // BIGINT needs 64 bits; FLOAT has 53
        return false;
    }
    if (IsDecimal(from) && IsDecimal(to))
        return ScaleOf(M) >= ScaleOf(T) && PrecisionOf(M) - ScaleOf(M) >= PrecisionOf(T) - ScaleOf(T);
    if (from == tc::Real && to == tc::Float)
        return M.Precision == 0 || M.Precision > 24;
    if (from == tc::SmallMoney && to == tc::Money)
        return true;
    if (from == tc::SmallDateTime && (to == tc::DateTime || to == tc::DateTime2 || to == tc::DateTimeOffset))
        return true;
    if (from == tc::DateTime && (to == tc::DateTime2 || to == tc::DateTimeOffset))
        return FractionOf(M) >= 3;  // DATETIME keeps 1/300 s: three digits
    if ((from == tc::DateTime2 && to == tc::DateTime2) || (from == tc::DateTimeOffset && to == tc::DateTimeOffset) ||
        (from == tc::Time && to == tc::Time))
        return FractionOf(M) >= FractionOf(T);
    if (from == tc::Date && (to == tc::DateTime2 || to == tc::DateTimeOffset))
        return true;
    if (from == tc::TinyInt && to == tc::SmallMoney)
        return true;
    return false;
}

std::string Lower(std::string S)
{
    for (char& c : S)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return S;
}

}  // namespace

std::string ColumnTypeWords(const TFldData& F)
{
    if (F.TypeCode == tc::UserType)
        return F.GetTypeText();
    std::string s = F.GetTypeText();
    // Lower-case the type name, keep anything after it (XML collections).
    const std::size_t end = s.find_first_of(" (");
    return Lower(s.substr(0, end)) + (end == std::string::npos ? std::string() : s.substr(end));
}

TColumnChangeRisk ClassifyColumnChange(const TFldData& M, const TFldData& T)
{
    TColumnChangeRisk r;
    if (M.GetTypeText() == T.GetTypeText() && M.Collation == T.Collation)
        return r;
    const std::string from = ColumnTypeWords(T), to = ColumnTypeWords(M);
    if (M.TypeCode != tc::UserType && T.TypeCode != tc::UserType && Lossless(M, T))
        return r;
    if (M.TypeCode == tc::Xml && T.TypeCode == tc::Xml) {
        // Untyped XML holds every typed value; the other way each value
        // must validate against the collection.
        if (M.XmlCollection.empty())
            return r;
        r.Change = TColumnChange::Lossy;
        r.Kind = TDataLossKind::FailsWithRows;
        r.Reason = "types column " + M.Spelled(M.Name) + " as " + to + ": fails when a value does not validate";
        return r;
    }
    const bool allowed = TQuarvex::ConversionAllowed(&M, &T);
    r.Change = allowed ? TColumnChange::Lossy : TColumnChange::Refused;
    if (M.TypeCode == T.TypeCode && M.TypeCode != tc::UserType && M.TypeCode != tc::Xml) {
        if (M.GetTypeText() == T.GetTypeText()) {
            r.Kind = TDataLossKind::LossyConversion;
            r.Reason = "changes the collation of column " + M.Spelled(M.Name) + " from " +
                       (T.Collation.empty() ? std::string("the default") : T.Collation) + " to " +
                       (M.Collation.empty() ? std::string("the default") : M.Collation) +
                       ": characters the new code page lacks are lost";
        } else {
            r.Kind = TDataLossKind::NarrowsColumn;
            r.Reason = "narrows column " + M.Spelled(M.Name) + " from " + from + " to " + to;
        }
    } else if (IsStringType(M.TypeCode) != IsStringType(T.TypeCode) && !(M.TypeCode == tc::UserType) &&
               !(T.TypeCode == tc::UserType)) {
        r.Kind = TDataLossKind::LossyConversion;
        r.Reason = "converts column " + M.Spelled(M.Name) + " from " + from + " to " + to +
                   " through a string: values that do not convert fail or are cut";
    } else {
        r.Kind = (IsStringType(M.TypeCode) && IsStringType(T.TypeCode)) ||
                         (IsBinaryFamily(M.TypeCode) && IsBinaryFamily(T.TypeCode)) ||
                         (IsDateFamily(M.TypeCode) && IsDateFamily(T.TypeCode)) ||
                         (IntegerRank(M.TypeCode) && IntegerRank(T.TypeCode)) ||
                         (IsDecimal(M.TypeCode) && IsDecimal(T.TypeCode))
                     ? TDataLossKind::NarrowsColumn
                     : TDataLossKind::LossyConversion;
        r.Reason = (r.Kind == TDataLossKind::NarrowsColumn ? "narrows column " : "converts column ") + M.Spelled(M.Name) +
                   " from " + from + " to " + to;
        if (r.Kind == TDataLossKind::LossyConversion)
            r.Reason += ": values may be rounded, cut or fail to convert";
    }
    return r;
}

std::string ZeroValueOf(const TFldData& F)
{
    const TFldData* f = &F;
    if (F.TypeCode == tc::UserType) {
        const TDmnData* d = F.GetUserType();
        if (!d || !d->BaseColumn || d->BaseColumn->TypeCode == tc::UserType)
            return std::string();
        f = d->BaseColumn.get();
    }
    switch (f->TypeCode) {
    case tc::Bit: case tc::TinyInt: case tc::SmallInt: case tc::Integer: case tc::BigInt:
    case tc::Decimal: case tc::Numeric: case tc::Float: case tc::Real: case tc::Money: case tc::SmallMoney:
        return "0";
    case tc::Char: case tc::VarChar: case tc::Text: return "''";
    case tc::NChar: case tc::NVarChar: case tc::NText: case tc::SysName: return "N''";
    case tc::Binary: case tc::VarBinary: case tc::Image: return "0x";
    case tc::Date: case tc::DateTime: case tc::SmallDateTime: case tc::DateTime2: case tc::DateTimeOffset:
        return "'19000101'";
    case tc::Time: return "'00:00:00'";
    case tc::UniqueIdentifier: return "'00000000-0000-0000-0000-000000000000'";
    case tc::Xml: return "N''";
    default: return std::string();
    }
}

// ---------------------------------------------------------------------------
// Scripts read from a file

const char* const kDataLossMarker = "quarvex data loss:";

std::string DataLossHeaderLine(const std::string& Object, const std::string& Reason)
{
    std::string line = "-- " + std::string(kDataLossMarker) + " " + Object + ": " + Reason;
    for (char& c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    return line;
}

bool ParseDataLossHeaderLine(const std::string& Line, std::string& Object, std::string& Reason)
{
    const std::string prefix = "-- " + std::string(kDataLossMarker) + " ";
    const std::string t = Trim(Line);
    if (!StartsWith(t, prefix))
        return false;
    const std::string rest = t.substr(prefix.size());
    const std::size_t colon = rest.find(": ");
    Object = colon == std::string::npos ? rest : rest.substr(0, colon);
    Reason = colon == std::string::npos ? std::string() : rest.substr(colon + 2);
    return true;
}

namespace {

// The words of a statement, upper-cased, without comments and string
// literals; bracketed and double-quoted names stay one word each.
std::vector<std::string> Words(const std::string& Text)
{
    std::vector<std::string> out;
    const std::size_t n = Text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = Text[i];
        if (c == '-' && i + 1 < n && Text[i + 1] == '-') {
            while (i < n && Text[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && Text[i + 1] == '*') {
            const std::size_t e = Text.find("*/", i + 2);
            i = e == std::string::npos ? n : e + 2;
        } else if (c == '\'') {
            ++i;
            while (i < n && !(Text[i] == '\'' && (i + 1 >= n || Text[i + 1] != '\'')))
                i += Text[i] == '\'' ? 2 : 1;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c)) || c == ';' || c == '(' || c == ')' || c == ',') {
            ++i;
        } else {
            std::size_t j = i;
            while (j < n) {
                const char d = Text[j];
                if (d == '[') {
                    const std::size_t e = Text.find(']', j);
                    j = e == std::string::npos ? n : e + 1;
                } else if (d == '"') {
                    const std::size_t e = Text.find('"', j + 1);
                    j = e == std::string::npos ? n : e + 1;
                } else if (std::isspace(static_cast<unsigned char>(d)) || d == ';' || d == '(' || d == ')' ||
                           d == ',' || d == '\'') {
                    break;
                } else {
                    ++j;
                }
            }
            out.push_back(UpperCase(Text.substr(i, j - i)));
            i = j;
        }
    }
    return out;
}

bool IsTempRebuildName(const std::string& Name) { return Name.find("QVR$") != std::string::npos; }

}  // namespace

std::vector<TScriptLossItem> ClassifyScriptStatements(const std::vector<const TStatement*>& Statements)
{
    std::vector<TScriptLossItem> out;
    for (std::size_t k = 0; k < Statements.size(); ++k) {
        const TStatement* st = Statements[k];
        if (!st || st->Kind == stkComment)
            continue;
        const std::vector<std::string> w = Words(st->Text());
        const int index = static_cast<int>(k);
        // A drop guarded by a row count belongs to a rebuild.
        bool guardedByCount = false;
        for (std::size_t i = 0; i < w.size(); ++i) {
            const auto at = [&](std::size_t j) -> const std::string& {
                static const std::string none;
                return j < w.size() ? w[j] : none;
            };
            if (w[i] == "COUNT_BIG" || w[i] == "COUNT")
                guardedByCount = true;
            if (w[i] == "DROP" && at(i + 1) == "TABLE" && i + 2 < w.size()) {
                std::size_t j = i + 2;
                if (at(j) == "IF" && at(j + 1) == "EXISTS")
                    j += 2;
                const std::string& name = at(j);
                if (name.empty() || IsTempRebuildName(name))
                    continue;
                if (guardedByCount)
                    out.push_back({TDataLossKind::RebuildsTable, name,
                                   "rebuilds table: its rows are copied through a temporary table", index});
                else
                    out.push_back({TDataLossKind::DropsTable, name, "drops table with its rows", index});
            } else if (w[i] == "ALTER" && at(i + 1) == "TABLE" && i + 2 < w.size()) {
                const std::string table = at(i + 2);
                for (std::size_t j = i + 3; j + 1 < w.size(); ++j)
                    if (w[j] == "DROP" && w[j + 1] == "COLUMN") {
                        std::size_t c = j + 2;
                        if (at(c) == "IF" && at(c + 1) == "EXISTS")
                            c += 2;
                        if (c < w.size())
                            out.push_back({TDataLossKind::DropsColumn, table + "." + w[c],
                                           "drops column " + w[c] + " with its values", index});
                    }
                break;
            } else if (w[i] == "DROP" && at(i + 1) == "SEQUENCE" && i + 2 < w.size()) {
                out.push_back({TDataLossKind::DropsSequence, at(i + 2), "drops sequence: its current value is lost",
                               index});
            } else if ((w[i] == "DROP" && at(i + 1) == "TYPE" && i + 2 < w.size()) ||
                       ((w[i] == "SP_DROPTYPE" || w[i] == "DBO.SP_DROPTYPE" || w[i] == "SYS.SP_DROPTYPE") &&
                        i + 1 < w.size())) {
                // A string argument was dropped with the literals: name the statement.
                const std::string name = w[i] == "DROP" ? at(i + 2) : std::string("(type)");
                out.push_back({TDataLossKind::DropsTypeInUse, name,
                               "drops a type: columns that still use it would have to go first", index});
            }
        }
    }
    return out;
}

}  // namespace qvr
