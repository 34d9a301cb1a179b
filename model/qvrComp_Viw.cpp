#include "model/qvrComp_Viw.h"

namespace qvr {

TViwData::TViwData(TObjs* AObjs) : TDbObj(AObjs) { Kind = dboView; }
TViwData::~TViwData() = default;

TFldData* TViwData::FindField(std::string_view FieldName) const
{
    return Columns.Find(FieldName, CaseSensitiveNames());
}

}  // namespace qvr
