// Procedures and functions.
#pragma once

#include "framework/qvrClasses.h"
#include "model/qvrCompColumn.h"

namespace qvr {

class TPrcData : public TDbObj {
public:
    explicit TPrcData(TObjs* AObjs = nullptr);
    ~TPrcData() override;
    const char* ClassName() const override { return "TPrcData"; }

    void SetBodyReplaced(bool Value);
    bool ReturnsTable() const;
    virtual std::string GetEmptyBody() const;
    virtual std::string GetEmptyCreateSQL() const;
    virtual void ReplaceBodyWithEmpty(bool WriteStatement);

    bool BodyReplaced = false;
    TNamedList<TFldData> Params;
    TNamedList<TFldData> Results;
    bool IsInlineFunction = false;
    int GroupNumber = 0;
    bool IsFunction = false;
    std::string WithOptions;
};

}  // namespace qvr
