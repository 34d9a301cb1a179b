// Procedures and functions.
#pragma once

#include "framework/qvrClasses.h"
#include "model/qvrCompColumn.h"

namespace qvr {

class TPrcData : public TDbObj {
public:
    explicit TPrcData(TCustomObjs* AObjs = nullptr);
    ~TPrcData() override;
    const char* ClassName() const override { return "TPrcData"; }
    static constexpr TDbObjClass Class{TObjListKind::Prc, dboProcedure, dboProcedure, "Procedure ", "procedure",
                                       "procedure"};
    const TDbObjClass& GetClass() const override { return Class; }
    std::string GetKindWord() const override { return IsFunction ? "function" : "procedure"; }

    std::string GetCaption() const override;
    std::string GetKey() const override;
    std::string GetDDL() const override;
    // Refuses (and reports) an object without any source text instead of
    // writing an empty statement and counting it as created.
    void CreateDependDef() override;
    void DropDependents() override;
    void CreateRequired() override;
    std::string GetDropSQL() const override;
    std::string GetAlterSQL() const override;
    TDescriptionLevels GetDescriptionLevels() const override;
    // A dependent's body is emptied when what it uses is dropped; a missing
    // procedure a dependent needs is created (or its empty form).
    void DependencyDropping(TDbObj& Used, TDependObj& Edge) override;
    void DependencyNeeded(TDbObj& User, TDependObj& Edge) override;
    void AddCreateStatement() override;
    void AddCreateDescriptions() override;

    void SetBodyReplaced(bool Value);
    bool ReturnsTable() const;
    // Everything between the name and the body: parameters and RETURNS.
    std::string GetParamsSQL() const;
    // "FUNCTION "/"PROCEDURE " + name + parameters + options + BodyText.
    std::string GetHeaderSQL(const std::string& BodyText) const;
    virtual std::string GetEmptyBody() const;
    virtual std::string GetEmptyCreateSQL() const;
    std::string GetEmptyAlterSQL() const;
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
