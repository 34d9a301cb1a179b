#include "model/qvrComp_Rul.h"

namespace qvr {

TRulData::TRulData(TObjs* AObjs) : TDbObj(AObjs) { Kind = dboRule; }

}  // namespace qvr
