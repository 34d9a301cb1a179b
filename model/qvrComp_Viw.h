// Views.
#pragma once

#include "framework/qvrClasses.h"
#include "model/qvrCompColumn.h"

namespace qvr {

class TViwData : public TDbObj {
public:
    explicit TViwData(TCustomObjs* AObjs = nullptr);
    ~TViwData() override;
    const char* ClassName() const override { return "TViwData"; }
    static constexpr TDbObjClass Class{TObjListKind::Viw, dboView, dboView, "View ", "view", "view"};
    const TDbObjClass& GetClass() const override { return Class; }

    std::string GetDDL() const override;
    void CreateDependDef() override;
    void DropDependents() override;
    void MarkDropped() override;
    void CreateRequired() override;
    void MarkCreated() override;
    std::string GetDropSQL() const override;
    TDescriptionLevels GetDescriptionLevels() const override;
    void DependencyDropping(TDbObj& Used, TDependObj& Edge) override;
    void DependencyNeeded(TDbObj& User, TDependObj& Edge) override;
    void MarkPartsDropped() override;

    bool GetNeedsRecreate() const { return NeedsRecreate; }
    // Keeps the flag equal on the view and its counterpart.
    void SetNeedsRecreate(bool Value);
    // "(" + CR LF + each column, separated by "," + ")"; empty without columns.
    std::string GetColumnListSQL() const;
    TFldData* FindField(std::string_view FieldName) const;

    // Makes sure view V, used by User, exists in the script and matches the
    // master's text: creates it when missing, drops and recreates it when the
    // two sides' compare texts differ. UserText is " for view: X" or
    // " for procedure: X".
    static void CreateUsedView(TViwData* V, const std::string& UserText);

    bool NeedsRecreate = false;
    TNamedList<TFldData> Columns;
    bool Encryption = false;
    bool SchemaBinding = false;
    bool ViewMetadata = false;
};

// True when a code object has no source text at all (neither a parsed body
// nor the catalog definition, e.g. an object read WITH ENCRYPTION).
bool HasNoSourceText(const TDbObj& Obj);
// Reports that Obj cannot be created because its source text is missing:
// a comment in the update script and an error through the executor (or the
// container's error sink when there is no executor).
void ReportNoSourceText(const TDbObj& Obj, const std::string& KindWord);
// The ALTER form of a catalog definition that begins with CREATE; empty
// for any other text.
std::string AlterFromDefinition(const std::string& Definition);

}  // namespace qvr
