// Constraints: primary keys, unique, foreign-key, check and default
// constraints.
#pragma once

#include <cstdint>

#include "framework/qvrClasses.h"
#include "model/qvrCompColumn.h"
#include "model/qvrComp_Idx.h"

namespace qvr {

// Constraint types (ConstraintType); 4, 6 and 7 belong to other server kinds.
enum : std::uint8_t { ctPrimaryKey = 0, ctUnique = 1, ctForeignKey = 2, ctCheck = 3, ctDefault = 5 };

// A set of constraint types: bit n stands for ConstraintType n.
enum class TConstraintMask : std::uint8_t {
    None = 0,
    PrimaryKey = 1u << ctPrimaryKey,
    Unique = 1u << ctUnique,
    ForeignKey = 1u << ctForeignKey,
    Check = 1u << ctCheck,
    Default = 1u << ctDefault,                // 32
    NotNullCheck = 1u << 6,                   // other server kinds' NOT NULL checks
    AllButDefault = 0xFFu & ~(1u << ctDefault),  // 223
};
template <>
inline constexpr bool EnableBitOps<TConstraintMask> = true;
static_assert(Ord(TConstraintMask::AllButDefault) == 223 && Ord(TConstraintMask::Default) == 32);

// The mask bit of one constraint type; None for a type outside 0..7.
constexpr TConstraintMask ConstraintTypeMask(std::uint8_t ConstraintType)
{
    return ConstraintType < 8 ? static_cast<TConstraintMask>(1u << ConstraintType) : TConstraintMask::None;
}
// Referential actions of a foreign key (OnUpdate, OnDelete).
enum : std::uint8_t { faNone = 0, faRestrict = 1, faCascade = 2, faSetDefault = 3, faSetNull = 4 };

class TCtrData : public TDbObj {
public:
    explicit TCtrData(TCustomObjs* AObjs = nullptr);
    ~TCtrData() override;
    const char* ClassName() const override { return "TCtrData"; }
    static constexpr TDbObjClass Class{TObjListKind::Ctr, dboConstraint, dboTable, "", "constraint", "constraint"};
    const TDbObjClass& GetClass() const override { return Class; }
    std::string GetFilterName() const override { return TableName; }
    // An index or constraint comes with the table or view the filter lets in.
    std::string GetOwnerFilterName() const override { return TableName; }
    std::string GetReferencedFilterName() const override
    {
        return ConstraintType == ctForeignKey ? RefTableName : std::string();
    }
    std::string GetMessagePrefix() const override { return ConstraintType == ctCheck ? "Check-constraint " : ""; }

    std::string GetCaption() const override;
    // Unnamed constraints are keyed by their text.
    std::string GetKey() const override;
    // The ALTER TABLE ... ADD statement, with WITH NOCHECK for a constraint
    // that is not trusted and the NOCHECK CONSTRAINT statement after it for
    // a disabled one.
    std::string GetDDL() const override;
    // ALTER TABLE ... ADD and the definition, without trust and state and
    // without a key's index options and file group: what makes two
    // constraints the same constraint (and names an unnamed one).
    std::string GetAddSQL() const;
    // GetAddSQL with the file group a key's index is on: a key that differs
    // from its counterpart in this text is dropped and created again; one
    // that differs in its kept index options only is rebuilt
    // (GetRebuildSQL).
    std::string GetCompareSQL() const;
    // WithHead false: without "ALTER TABLE table ADD " and "CONSTRAINT name "
    // (what two constraints of one table and name have alike).
    void AppendCompareSQL(std::string& Out, bool WithHead = true) const;
    // ALTER INDEX ... REBUILD WITH (...) giving Current's index this key's
    // kept options; Why gets the options that differ. Empty when they agree,
    // for other constraints and when Current's index has no known name.
    std::string GetRebuildSQL(const TCtrData& Current, std::string* Why) const;
    // A foreign key or check constraint whose rows SQL Server has not
    // checked (added WITH NOCHECK, or enabled again without WITH CHECK).
    // NOT FOR REPLICATION constraints are never trusted by the server and
    // are not counted.
    bool IsNotTrusted() const;
    bool IsDisabled() const { return Disabled && CanBeDisabled(); }
    bool CanBeDisabled() const { return ConstraintType == ctForeignKey || ConstraintType == ctCheck; }
    // The statements that bring Current's trust and state to this one's:
    // empty when they agree.
    std::string GetStateChangeSQL(const TCtrData& Current) const;
    void DropDependents() override;
    void CreateRequired() override;
    std::string GetDropSQL() const override;
    // An unnamed constraint is dropped under its server-generated name.
    std::string GetDropName() const override { return Name.empty() ? SystemName : Name; }
    // A named constraint, under its table; an unnamed one has no name the
    // other side shares and takes no properties.
    TDescriptionLevels GetDescriptionLevels() const override;
    void AddCreateDescriptions() override;

    void SetConstraintType(std::uint8_t Value);
    void SetTableName(const std::string& Text) { TableName = StoredName(Text); }
    void SetRefTableName(const std::string& Text) { RefTableName = StoredName(Text); }
    void SetRefSchema(const std::string& Text) { RefSchema = StoredName(Text); }
    // The definition after ADD; Inline leaves out the FOR clause of a
    // one-column default (the form written with ADD column). A key has its
    // WITH options and the file group of its index (when not PRIMARY).
    std::string GetDefinition(bool Inline) const;
    // Quoted constrained columns joined with ", " (no sort order).
    std::string GetColumnList() const;
    std::string GetRefColumnList() const;
    // Appends a constrained column (name under the name rule); Descending
    // gives it an entry with SortOrder 2.
    void AddColumn(const std::string& ColumnName, bool Descending = false);
    void AddRefColumn(const std::string& ColumnName);
    // [schema.]table, quoted.
    std::string GetTableRef() const;
    void AppendTableRef(std::string& Out) const;
    // GetDDL appended to Out.
    void AppendDDL(std::string& Out) const;
    // The definition appended to Out: see DefinitionText.
    // WithName false leaves "CONSTRAINT name " out.
    void AppendDefinition(std::string& Out, bool Inline, bool Options, bool Storage, bool WithName = true) const;
    bool IsKey() const { return ConstraintType == ctPrimaryKey || ConstraintType == ctUnique; }
    // A key whose index takes the kept WITH options: not a hash key, nor
    // one of a memory-optimized table.
    bool HasIndexOptions() const;

    std::uint8_t ConstraintType = ctForeignKey;
    TSharedName TableName;
    TSharedName RefTableName;
    TSharedName RefSchema;
    TNamedList<TFldData> Columns;
    TNamedList<TFldData> RefColumns;
    std::uint8_t OnUpdate = 0;
    std::uint8_t OnDelete = 0;
    bool Clustered = false;
    bool WithCheck = false;
    // Not trusted: see IsNotTrusted.
    bool NoCheck = false;
    // Disabled by ALTER TABLE ... NOCHECK CONSTRAINT.
    bool Disabled = false;
    // NONCLUSTERED HASH key of a memory-optimized table, WITH (BUCKET_COUNT = n).
    bool Hash = false;
    bool NotForReplication = false;
    std::int64_t BucketCount = 0;
    TRareString FileGroup;
    // The column of ON scheme (column): FileGroup is then a partition scheme.
    TRareString PartitionColumn;
    // A key's index options; most keys keep the defaults.
    TRareValue<TIndexOptions> IndexOptions;

protected:
    const char* SystemNamePrefix() const override;

private:
    // The definition; a key with its kept index options (Options) and the
    // ON file group of its index (Storage).
    std::string DefinitionText(bool Inline, bool Options, bool Storage) const;
    // Drop of a constraint whose name is unknown: the name is looked up in
    // the target catalog and the constraint dropped by dynamic SQL.
    std::string GetLookupDropSQL() const;
};

// "RESTRICT", "CASCADE", "SET DEFAULT", "SET NULL"; empty for 0 and unknown.
const char* ForeignKeyActionText(int Action);

}  // namespace qvr
