// Sequences (generators).
#pragma once

#include <memory>

#include "framework/qvrClasses.h"
#include "model/qvrCompColumn.h"

namespace qvr {

class TGnrData : public TDbObj {
public:
    explicit TGnrData(TObjs* AObjs = nullptr);
    ~TGnrData() override;
    const char* ClassName() const override { return "TGnrData"; }

    std::string MaxValue;
    std::string Cache = "20";
    bool NoCache = false;
    std::unique_ptr<TFldData> DataType;
    std::string MinValue;
    std::string StartWith;
    std::string IncrementBy;
    std::string OwnedBy;
    bool NoMinValue = true;
    bool NoMaxValue = true;
};

}  // namespace qvr
