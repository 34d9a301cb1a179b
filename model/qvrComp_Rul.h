// Rules (CREATE RULE).
#pragma once

#include "framework/qvrClasses.h"

namespace qvr {

class TRulData : public TDbObj {
public:
    explicit TRulData(TCustomObjs* AObjs = nullptr);
    const char* ClassName() const override { return "TRulData"; }
    static constexpr TDbObjClass Class{TObjListKind::Rul, dboRule, dboRule, "", ""};
    const TDbObjClass& GetClass() const override { return Class; }

    std::string GetDDL() const override;
    std::string GetCreateSQL() const override;
    std::string GetDropSQL() const override;

    std::string Expression;
};

}  // namespace qvr
