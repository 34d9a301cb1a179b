#include "model/qvrComp_Rol.h"

namespace qvr {

TRolData::TRolData(TObjs* AObjs) : TDbObj(AObjs) { Kind = dboRole; }
TGntData::TGntData(TObjs* AObjs) : TDbObj(AObjs) { Kind = dboGrant; }

}  // namespace qvr
