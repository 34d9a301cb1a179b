// Views.
#pragma once

#include "framework/qvrClasses.h"
#include "model/qvrCompColumn.h"

namespace qvr {

class TViwData : public TDbObj {
public:
    explicit TViwData(TObjs* AObjs = nullptr);
    ~TViwData() override;
    const char* ClassName() const override { return "TViwData"; }

    TFldData* FindField(std::string_view FieldName) const;

    bool NeedsRecreate = false;
    TNamedList<TFldData> Columns;
    bool Encryption = false;
    bool SchemaBinding = false;
    bool ViewMetadata = false;
};

}  // namespace qvr
