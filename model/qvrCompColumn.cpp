#include "model/qvrCompColumn.h"

#include "model/qvrComp_Tbl.h"

namespace qvr {

TFldData::TFldData(TObjs* AObjs) : TDbObj(AObjs) { Kind = dboField; }
TFldData::~TFldData() = default;

}  // namespace qvr
