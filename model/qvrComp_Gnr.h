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
    // DROP SEQUENCE: a target that keeps a sequence the master does not
    // have would never match it.
    std::string GetDropSQL() const override;
    TDescriptionLevels GetDescriptionLevels() const override;

    // 27 nines mean "no maximum": MaxValue is emptied, NoMaxValue set.
    void SetMaxValue(const std::string& Value);
    // "0" means NO CACHE.
    void SetCache(const std::string& Value);
    void SetNoCache(bool Value);

    // The options with what a script leaves out made explicit (type bigint,
    // increment 1, the type's bounds, the start at the bound the sequence
    // counts from): two sequences that behave alike give the same text.
    std::string GetCompareText() const;
    // ALTER SEQUENCE of the options (increment, bounds, cycle, cache) in
    // which Old differs from this one; empty when none does. The data type
    // and the start cannot be altered without losing the current value.
    std::string GetAlterFrom(const TGnrData& Old) const;
    // The data type text compared ("BIGINT" when none is given).
    std::string GetTypeCompareText() const;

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
