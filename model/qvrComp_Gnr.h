// Sequences (generators).
#pragma once

#include <memory>

#include "framework/qvrClasses.h"
#include "model/qvrCompColumn.h"

namespace qvr {

class TGnrData : public TDbObj {
public:
    explicit TGnrData(TCustomObjs* AObjs = nullptr);
    ~TGnrData() override;
    const char* ClassName() const override { return "TGnrData"; }
    static constexpr TDbObjClass Class{TObjListKind::Gnr, dboGenerator, dboGenerator, "", "generator"};
    const TDbObjClass& GetClass() const override { return Class; }

    std::string GetDDL() const override;
    // Empty: a sequence is never dropped by a statement of its own.
    std::string GetDropSQL() const override;

    // 27 nines mean "no maximum": MaxValue is emptied, NoMaxValue set.
    void SetMaxValue(const std::string& Value);
    // "0" means NO CACHE.
    void SetCache(const std::string& Value);
    void SetNoCache(bool Value);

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
    bool Ordered = false;
    bool Cycle = false;
    bool Temporary = false;
};

}  // namespace qvr
