#include "model/qvrComp_Gnr.h"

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

std::string TGnrData::GetDropSQL() const { return std::string(); }

}  // namespace qvr
