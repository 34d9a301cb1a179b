// Tables.
#pragma once

#include "framework/qvrClasses.h"
#include "model/qvrCompColumn.h"

namespace qvr {

// The target side of a compared pair; a container that is not paired
// stands for itself.
TObjs* TargetContainer(TObjs* Objs);

class TTblData : public TDbObj {
public:
    explicit TTblData(TCustomObjs* AObjs = nullptr);
    ~TTblData() override;
    const char* ClassName() const override { return "TTblData"; }
    static constexpr TDbObjClass Class{TObjListKind::Tbl, dboTable, dboTable, "", "table"};
    const TDbObjClass& GetClass() const override { return Class; }

    std::string GetDDL() const override;
    void CreateDependDef() override;
    // A table the master side has is never dropped.
    void Drop() override;
    void DropDependents() override;
    void CreateRequired() override;
    std::string GetCreateSQL() const override;
    std::string GetDropSQL() const override;
    TDescriptionLevels GetDescriptionLevels() const override;
    void DependencyNeeded(TDbObj& User, TDependObj& Edge) override;
    void MarkPartsDropped() override;

    // The column named Name under the list's case rule, or nullptr.
    TFldData* FindField(std::string_view FieldName) const;
    // "TABLE " + qualified name + the column list.
    std::string GetTableText() const;
    void SetOmitComputedColumns(bool Value) { OmitComputedColumns = Value; }
    // Also marks the counterpart's columns as changed.
    void SetColumnsChanged(bool Value);
    // Every view that uses the table is to be dropped and created again.
    void MarkDependentViews();
    bool HasIdentityColumn() const;
    // Appends a column owned by the table (Parent, TableName, Position set).
    TFldData* AddField(std::unique_ptr<TFldData> Field);

    bool OmitComputedColumns = false;
    bool ColumnsChanged = false;
    TNamedList<TFldData> Fields;
    bool Matched = false;
    bool Temporary = false;
    std::string FileGroup;
    // "NODE" or "EDGE" for a graph table, "FILETABLE" for a file table
    // (CREATE TABLE ... AS NODE / AS EDGE / AS FILETABLE); empty for others.
    std::string TableKind;
};

}  // namespace qvr
