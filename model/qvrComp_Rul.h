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

// The name of a rule or bound default as CREATE and DROP write it: bracketed,
// with its schema only when that is not dbo.
std::string BoundName(const TDbObj& O);
// "/* Drop: name (class) */" and DROP RULE|DEFAULT, schema-qualified as above.
std::string BoundDropSQL(const TDbObj& O, const char* Word);

}  // namespace qvr
