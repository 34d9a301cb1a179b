#include "model/qvrComp_Gnr.h"

namespace qvr {

TGnrData::TGnrData(TObjs* AObjs) : TDbObj(AObjs), DataType(std::make_unique<TFldData>(AObjs))
{
    Kind = dboGenerator;
    DataType->Parent = this;
}
TGnrData::~TGnrData() = default;

}  // namespace qvr
