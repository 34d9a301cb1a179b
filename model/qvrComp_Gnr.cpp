#include "model/qvrComp_Gnr.h"

#include "framework/qvrText.h"

namespace qvr {

TGnrData::TGnrData(TCustomObjs* AObjs) : TDbObj(AObjs), DataType(std::make_unique<TFldData>(AObjs))
{
    Kind = dboGenerator;
    Cycle = false;
    Ordered = false;
    SetNoCache(false);
    SetCache("20");
    MinValue.clear();
    NoMinValue = true;
    SetMaxValue(std::string());
    NoMaxValue = true;
    DataType->Parent = this;
}
TGnrData::~TGnrData() = default;

void TGnrData::SetMaxValue(const std::string& Value)
{
    if (Value == "999999999999999999999999999") {
        MaxValue.clear();
        NoMaxValue = true;
        return;
    }
    MaxValue = Value;
}

void TGnrData::SetCache(const std::string& Value)
{
    if (Value == "0") {
        Cache.clear();
        SetNoCache(true);
        return;
    }
    Cache = Value;
}

void TGnrData::SetNoCache(bool Value)
{
    NoCache = Value;
    if (Value)
        Cache.clear();
}

std::string TGnrData::GetDDL() const
{
    const char* nl = "\r\n    ";
    std::string s = "CREATE SEQUENCE " + GetQualifiedName();
    if (DataType->TypeCode != 0)
        s += nl + std::string("AS ") + DataType->GetTypeText();
    if (!StartWith.empty())
        s += nl + std::string("START WITH ") + StartWith;
    if (!IncrementBy.empty() && IncrementBy != "1")
        s += nl + std::string("INCREMENT BY ") + IncrementBy;
    // The default minimum is the type's lowest value, not 1: a given
    // MINVALUE is always written.
    if (!MinValue.empty())
        s += nl + std::string("MINVALUE ") + MinValue;
    if (!MaxValue.empty())
        s += nl + std::string("MAXVALUE ") + MaxValue;
    if (Cycle)
        s += nl + std::string("CYCLE");
    if (!Cache.empty())
        s += nl + std::string("CACHE ") + Cache;
    else if (NoCache)
        s += nl + std::string("NO CACHE");
    return s;
}

std::string TGnrData::GetDropSQL() const { return "DROP SEQUENCE " + GetQualifiedName(); }

namespace {

// Lowest and highest value of a sequence's integer type, as text.
void TypeBounds(const TFldData& Type, std::string& Low, std::string& High)
{
    switch (Type.TypeCode) {
    case 8: Low = "0"; High = "255"; return;                           // tinyint
    case 54: Low = "-32768"; High = "32767"; return;                   // smallint
    case 1: Low = "-2147483648"; High = "2147483647"; return;          // int
    case 46:                                                           // numeric
    case 47: {                                                         // decimal
        const int p = Type.Precision > 0 ? Type.Precision : 18;
        High = std::string(static_cast<std::size_t>(p), '9');
        Low = "-" + High;
        return;
    }
    default: Low = "-9223372036854775808"; High = "9223372036854775807"; return;  // bigint
    }
}

// A number as the catalog and a script may both write it: no plus sign, no
// leading zeros, no fraction of zeros ("1.0" from a decimal sequence).
std::string SeqNumber(std::string V)
{
    if (!V.empty() && V[0] == '+')
        V.erase(0, 1);
    const std::size_t dot = V.find('.');
    if (dot != std::string::npos && V.find_first_not_of('0', dot + 1) == std::string::npos)
        V.erase(dot);
    const bool minus = !V.empty() && V[0] == '-';
    std::size_t i = minus ? 1 : 0;
    while (i + 1 < V.size() && V[i] == '0')
        ++i;
    V = (minus ? "-" : "") + V.substr(i);
    return V == "-0" ? "0" : V;
}

}  // namespace

std::string TGnrData::GetTypeCompareText() const
{
    return DataType->TypeCode == 0 ? std::string("BIGINT") : UpperCase(DataType->GetTypeText());
}

std::string TGnrData::GetCompareText() const
{
    std::string low, high;
    TypeBounds(*DataType, low, high);
    const std::string inc = IncrementBy.empty() ? std::string("1") : SeqNumber(IncrementBy);
    const std::string min = MinValue.empty() ? low : SeqNumber(MinValue);
    const std::string max = MaxValue.empty() ? high : SeqNumber(MaxValue);
    const bool down = !inc.empty() && inc[0] == '-';
    const std::string start = StartWith.empty() ? (down ? max : min) : SeqNumber(StartWith);
    const std::string cache = NoCache ? std::string("NO CACHE") : Cache.empty() ? std::string() : SeqNumber(Cache);
    return GetTypeCompareText() + " START " + start + " INCREMENT " + inc + " MIN " + min + " MAX " + max +
           (Cycle ? " CYCLE" : " NO CYCLE") + " CACHE " + cache;
}

std::string TGnrData::GetAlterFrom(const TGnrData& Old) const
{
    std::string low, high;
    TypeBounds(*DataType, low, high);
    auto norm = [](const std::string& V, const std::string& Default) { return V.empty() ? Default : SeqNumber(V); };
    std::string s;
    if (norm(IncrementBy, "1") != norm(Old.IncrementBy, "1"))
        s += " INCREMENT BY " + norm(IncrementBy, "1");
    if (norm(MinValue, low) != norm(Old.MinValue, low))
        s += MinValue.empty() ? std::string(" NO MINVALUE") : " MINVALUE " + SeqNumber(MinValue);
    if (norm(MaxValue, high) != norm(Old.MaxValue, high))
        s += MaxValue.empty() ? std::string(" NO MAXVALUE") : " MAXVALUE " + SeqNumber(MaxValue);
    if (Cycle != Old.Cycle)
        s += Cycle ? " CYCLE" : " NO CYCLE";
    const std::string cache = NoCache ? std::string() : Cache, oldCache = Old.NoCache ? std::string() : Old.Cache;
    if (NoCache != Old.NoCache || SeqNumber(cache) != SeqNumber(oldCache))
        s += NoCache ? std::string(" NO CACHE") : " CACHE " + SeqNumber(Cache);
    return s.empty() ? s : "ALTER SEQUENCE " + GetQualifiedName() + s;
}

TDbObj::TDescriptionLevels TGnrData::GetDescriptionLevels() const
{
    return TDescriptionLevels{"SCHEMA", Schema, "SEQUENCE", Name, "", ""};
}

}  // namespace qvr
