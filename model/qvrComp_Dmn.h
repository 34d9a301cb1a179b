// User data types, XML schema collections and schemas.
#pragma once

#include <memory>

#include "framework/qvrClasses.h"
#include "model/qvrCompColumn.h"

namespace qvr {

class TDmnData : public TDbObj {
public:
    explicit TDmnData(TObjs* AObjs = nullptr);
    ~TDmnData() override;
    const char* ClassName() const override { return "TDmnData"; }
    static constexpr TDbObjClass Class{TObjListKind::Dmn, dboDomain, dboDomain, "", "domain"};
    const TDbObjClass& GetClass() const override { return Class; }

    std::string GetCaption() const override;
    std::string GetDDL() const override;
    void DropDependents() override;
    void CreateRequired() override;
    std::string GetDropSQL() const override;
    TDescriptionLevels GetDescriptionLevels() const override;

    bool IsXmlSchemaCollection() const { return BaseTypeText == "XML SCHEMA COLLECTION"; }

    std::unique_ptr<TFldData> BaseColumn;
    std::string BaseTypeText;
    bool CreateTypeForm = false;
};

class TSchData : public TDbObj {
public:
    explicit TSchData(TObjs* AObjs = nullptr) : TDbObj(AObjs) {}
    const char* ClassName() const override { return "TSchData"; }
    static constexpr TDbObjClass Class{TObjListKind::Sch, dboSchema, dboSchema, "", ""};
    const TDbObjClass& GetClass() const override { return Class; }

    std::string GetDDL() const override;
    std::string GetDropSQL() const override;
    TDescriptionLevels GetDescriptionLevels() const override;

    std::string Owner;
};

}  // namespace qvr
