#include "model/qvrComp_Def.h"

namespace qvr {

TDefData::TDefData(TObjs* AObjs) : TDbObj(AObjs) { Kind = dboDefault; }

}  // namespace qvr
