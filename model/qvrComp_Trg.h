// Triggers on tables, views, the database and the server.
#pragma once

#include <cstdint>

#include "framework/qvrClasses.h"

namespace qvr {

// Trigger timing (Timing) and events (Events bit set).
enum : std::uint8_t {
    trgAfter = 2,
    trgFor = 4,
    trgInsteadOf = 5,
};
enum : std::uint8_t {
    trgInsert = 2,
    trgUpdate = 4,
    trgDelete = 8,
};

class TTrgData : public TDbObj {
public:
    explicit TTrgData(TCustomObjs* AObjs = nullptr);
    ~TTrgData() override;
    const char* ClassName() const override { return "TTrgData"; }
    static constexpr TDbObjClass Class{TObjListKind::Trg, dboTrigger, dboTrigger, "Trigger ", "trigger", "trigger"};
    const TDbObjClass& GetClass() const override { return Class; }

    std::string GetDDL() const override;
    std::string GetOwnerFilterName() const override { return TableName; }
    // Refuses (and reports) a trigger without any source text.
    void CreateDependDef() override;
    void DropDependents() override;
    std::string GetDropSQL() const override;
    std::string GetAlterSQL() const override;
    std::string GetSourceSQL() const override;
    TDescriptionLevels GetDescriptionLevels() const override;
    void DependencyDropping(TDbObj& Used, TDependObj& Edge) override;
    void AddCreateStatement() override;

    // Stores the table name and looks the table (or view) up in the container.
    void SetTableName(const std::string& AName);
    // A trigger ON DATABASE or ON ALL SERVER.
    bool IsDDLTrigger() const;
    std::string GetHeaderSQL(bool IsAlter) const;
    void SetBodyReplaced(bool Value);
    virtual std::string GetEmptyBody() const;
    virtual std::string GetEmptyCreateSQL() const;
    virtual void ReplaceBodyWithEmpty();

    TSharedName TableName;
    TDbObj* Table = nullptr;
    bool BodyReplaced = false;
    // Filled from Body the first time the source text is asked for.
    mutable std::string SourceBody;
    std::string CreatedBody;
    std::uint8_t Timing = 0;
    std::uint8_t Events = 0;
    bool WithAppend = false;
    bool NotForReplication = false;
    std::string EventText;

private:
    std::string BuildDDL(const std::string& BodyText) const;
};

}  // namespace qvr
