// Tables.
#pragma once

#include "framework/qvrClasses.h"
#include "model/qvrCompColumn.h"

namespace qvr {

class TTblData : public TDbObj {
public:
    explicit TTblData(TObjs* AObjs = nullptr);
    ~TTblData() override;
    const char* ClassName() const override { return "TTblData"; }

    // The column named Name under the list's case rule, or nullptr.
    TFldData* FindField(std::string_view FieldName) const;

    bool OmitComputedColumns = false;
    bool ColumnsChanged = false;
    TNamedList<TFldData> Fields;
    bool Matched = false;
    bool Temporary = false;
    std::string FileGroup;
};

}  // namespace qvr
