// User data types, XML schema collections and schemas.
#pragma once

#include <memory>
#include <vector>

#include "framework/qvrClasses.h"
#include "model/qvrCompColumn.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Tbl.h"

namespace qvr {

class TDmnData : public TDbObj {
public:
    explicit TDmnData(TCustomObjs* AObjs = nullptr);
    ~TDmnData() override;
    const char* ClassName() const override { return "TDmnData"; }
    static constexpr TDbObjClass Class{TObjListKind::Dmn, dboDomain, dboDomain, "", "domain", "type"};
    const TDbObjClass& GetClass() const override { return Class; }

    std::string GetCaption() const override;
    std::string GetDDL() const override;
    // A table type's text with its expressions in a form that reads the
    // same whoever wrote them (a script, or the server's catalog).
    std::string GetCompareDDL() const override;
    void DropDependents() override;
    void CreateRequired() override;
    std::string GetDropSQL() const override;
    TDescriptionLevels GetDescriptionLevels() const override;

    bool IsXmlSchemaCollection() const { return BaseTypeText == "XML SCHEMA COLLECTION"; }
    bool IsTableType() const { return TableType != nullptr; }
    bool IsClrType() const { return !AssemblyName.empty(); }

    // Makes the type a table type: an owned table of the type's name that
    // holds its columns. Returns it.
    TTblData* MakeTableType();
    // Takes a key, check or default of the table type (unnamed: SQL Server
    // names them itself) or one of its indexes.
    void AddTableConstraint(std::unique_ptr<TCtrData> Constraint);
    void AddTableIndex(std::unique_ptr<TIdxData> Index);
    // True when Proc names this type for a parameter or its result: SQL
    // Server refuses to drop the type while such a procedure exists.
    bool UsedInHeaderOf(const TDbObj& Proc) const;

    std::unique_ptr<TFldData> BaseColumn;
    std::string BaseTypeText;
    bool CreateTypeForm = false;
    // A table type: columns in TableType->Fields; keys, checks and column
    // defaults in TableConstraints (a default names its one column);
    // INDEX entries in TableIndexes.
    std::unique_ptr<TTblData> TableType;
    std::vector<std::unique_ptr<TCtrData>> TableConstraints;
    std::vector<std::unique_ptr<TIdxData>> TableIndexes;
    bool MemoryOptimized = false;
    // A CLR type: EXTERNAL NAME AssemblyName.[AssemblyClass].
    std::string AssemblyName;
    std::string AssemblyClass;

private:
    std::string GetTableTypeDDL(bool ForCompare) const;
};

class TSchData : public TDbObj {
public:
    explicit TSchData(TCustomObjs* AObjs = nullptr) : TDbObj(AObjs) {}
    const char* ClassName() const override { return "TSchData"; }
    static constexpr TDbObjClass Class{TObjListKind::Sch, dboSchema, dboSchema, "", ""};
    const TDbObjClass& GetClass() const override { return Class; }

    std::string GetDDL() const override;
    std::string GetDropSQL() const override;
    TDescriptionLevels GetDescriptionLevels() const override;

    // Written as AUTHORIZATION only when set and different from Name.
    std::string Owner;
};

}  // namespace qvr
