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
    TDescriptionLevels GetDescriptionLevels() const override;
    void AddCreateDescriptions() override;

    std::string Expression;
};

// The name of a rule or bound default as CREATE and DROP write it: bracketed,
// with its schema only when that is not dbo.
std::string BoundName(const TDbObj& O);
// "/* Drop: name (class) */" and DROP RULE|DEFAULT, schema-qualified as above.
std::string BoundDropSQL(const TDbObj& O, const char* Word);

class TFldData;
class TDmnData;

// The @objname of sp_bindrule / sp_bindefault for a table column
// ("[schema].[table].[column]") or an alias type ("[type]", "[schema].[type]").
std::string BindTarget(const TFldData& Column, const std::string& TableSchema, const std::string& TableName);
std::string BindTarget(const TDmnData& Type);
// EXEC sp_bindrule|sp_bindefault N'name', N'target' of the rule or default
// keyed Key in Objs (the key itself when Objs does not hold it), or
// EXEC sp_unbindrule|sp_unbindefault N'target' when Key is empty.
std::string BindSQL(const TCustomObjs* Objs, bool Default, const std::string& Key, const std::string& Target);

}  // namespace qvr
