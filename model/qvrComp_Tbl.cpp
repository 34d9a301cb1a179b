#include "model/qvrComp_Tbl.h"

namespace qvr {

TTblData::TTblData(TObjs* AObjs) : TDbObj(AObjs) { Kind = dboTable; }
TTblData::~TTblData() = default;

TFldData* TTblData::FindField(std::string_view FieldName) const
{
    return Fields.Find(FieldName, CaseSensitiveNames());
}

}  // namespace qvr
