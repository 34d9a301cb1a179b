#include "model/qvrComp_Ctr.h"

namespace qvr {

TCtrData::TCtrData(TObjs* AObjs) : TDbObj(AObjs) { SetConstraintType(ctForeignKey); }
TCtrData::~TCtrData() = default;

void TCtrData::SetConstraintType(std::uint8_t Value)
{
    ConstraintType = Value;
    switch (Value) {
    case ctPrimaryKey: Kind = dboPKey; break;
    case ctUnique: Kind = dboUnique; break;
    case ctForeignKey: Kind = dboFKey; break;
    case ctCheck: Kind = dboCheck; break;
    case ctDefault: Kind = dboDefault; break;
    default: Kind = dboConstraint; break;
    }
}

}  // namespace qvr
