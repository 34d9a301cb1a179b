#include "model/qvrComp_Idx.h"

namespace qvr {

TIdxData::TIdxData(TObjs* AObjs) : TDbObj(AObjs) { Kind = dboIndex; }
TIdxData::~TIdxData() = default;

std::string TIdxData::GetKey() const
{
    std::string key = TableName.empty() ? Name : TableName + "." + Name;
    return Schema.empty() ? key : Schema + "." + key;
}

}  // namespace qvr
