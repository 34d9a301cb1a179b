// Bound defaults (CREATE DEFAULT).
#pragma once

#include "framework/qvrClasses.h"

namespace qvr {

class TDefData : public TDbObj {
public:
    explicit TDefData(TCustomObjs* AObjs = nullptr);
    const char* ClassName() const override { return "TDefData"; }
    static constexpr TDbObjClass Class{TObjListKind::Def, dboDefault, dboDefault, "", ""};
    const TDbObjClass& GetClass() const override { return Class; }

    std::string GetDDL() const override;
    std::string GetCreateSQL() const override;
    std::string GetDropSQL() const override;
    TDescriptionLevels GetDescriptionLevels() const override;
    void AddCreateDescriptions() override;

    std::string Expression;
};

}  // namespace qvr
