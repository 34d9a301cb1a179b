#include "model/qvrComp_Dmn.h"

namespace qvr {

TDmnData::TDmnData(TObjs* AObjs) : TDbObj(AObjs), BaseColumn(std::make_unique<TFldData>(AObjs))
{
    Kind = dboDomain;
    BaseColumn->Parent = this;
}
TDmnData::~TDmnData() = default;

}  // namespace qvr
