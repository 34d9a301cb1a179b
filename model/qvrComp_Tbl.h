// Tables.
#pragma once

#include <map>
#include <string>
#include <vector>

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
    static constexpr TDbObjClass Class{TObjListKind::Tbl, dboTable, dboTable, "", "table", "table"};
    const TDbObjClass& GetClass() const override { return Class; }

    std::string GetDDL() const override;
    void CreateDependDef() override;
    // A table the master side has is never dropped.
    void Drop() override;
    void MarkDropped() override;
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
    // GetTableText and GetCreateSQL appended to Out.
    void AppendTableText(std::string& Out) const;
    void AppendCreateSQL(std::string& Out) const;
    void SetOmitComputedColumns(bool Value) { OmitComputedColumns = Value; }
    // Also marks the counterpart's columns as changed.
    void SetColumnsChanged(bool Value);
    // Every view that uses the table is to be dropped and created again.
    void MarkDependentViews();
    bool HasIdentityColumn() const;
    // Appends a column owned by the table (Parent, TableName, Position set).
    TFldData* AddField(std::unique_ptr<TFldData> Field);

    // The storage and options written after the column list: ON partition
    // scheme or TEXTIMAGE_ON / FILESTREAM_ON, the WITH options, and SET
    // (LOCK_ESCALATION) as a statement of its own.
    // WithFileGroup adds ON the data file group (DataFileGroup).
    std::string GetStorageText(bool WithFileGroup = true) const;
    void AppendStorageText(std::string& Out, bool WithFileGroup = true) const;
    // A clustered index or key of the table: the table's rows move with it.
    bool HasClusteredIndex() const;
    std::string GetOptionsText() const;
    // What the comparer compares of the table besides its columns: versioning,
    // retention, memory optimization, durability, compression, lock
    // escalation and storage (DATA_CONSISTENCY_CHECK only acts at creation).
    std::string GetOptionsKey() const;
    // The SYSTEM_VERSIONING = ON (...) clause for this table; History, when
    // given, is the quoted history table named instead of its own.
    std::string GetVersioningOnText(const std::string& History = std::string()) const;
    // [schema].[history] of a versioned table; the own schema when none is given.
    std::string HistoryRef() const;
    // The history table's name as compared: a name SQL Server made up
    // (MSSQL_TemporalHistoryFor_<id>) stands for any.
    std::string HistoryKey() const;
    bool HasPeriod() const { return !PeriodStart.empty(); }
    // The primary key written inside CREATE TABLE: SQL Server versions a
    // table and creates a memory-optimized one only with its key.
    TCtrData* InlinePrimaryKey() const;
    // The indexes written inside CREATE TABLE: every index of a
    // memory-optimized table (SQL Server has no CREATE INDEX for one).
    std::vector<TIdxData*> InlineIndexes() const;
    // The file group the table's rows are on, as compared and written: the
    // one its clustered index or key names, else the table's own ON; empty
    // for PRIMARY and for a partitioned or memory-optimized table.
    std::string DataFileGroup() const;
    // Left out of the CREATE TABLE text (a rebuild's copy).
    bool OmitOptions = false;
    // Written without its period: the period columns as plain columns, no
    // PERIOD FOR SYSTEM_TIME and no SYSTEM_VERSIONING. A versioned table is
    // created so by a rebuild, which copies its rows back with their period
    // values and then adds the period and the versioning again.
    bool PlainPeriod = false;
    bool WritesPeriod() const { return HasPeriod() && !OmitOptions && !PlainPeriod; }
    // The statements that give a table created with PlainPeriod its period
    // (ADD PERIOD FOR SYSTEM_TIME, then HIDDEN for the hidden columns).
    std::vector<std::string> AddPeriodSQL() const;
    // The system-versioned table of this container whose history this is.
    TTblData* VersionedOwner() const;
    // The statement that turns system versioning off when it is on, for the
    // drops and rebuilds SQL Server refuses on a versioned table.
    std::string GetVersioningOffSQL() const;

    bool OmitComputedColumns = false;
    bool ColumnsChanged = false;
    TNamedList<TFldData> Fields;
    bool Matched = false;
    bool Temporary = false;
    // System-versioned (temporal) tables: SYSTEM_VERSIONING = ON with its
    // history table and retention (the texts below).
    bool SystemVersioning = false;
    // The history table of a versioned table (read so from the catalog, or
    // marked by MarkHistoryTables).
    bool IsHistoryTable = false;
    // MEMORY_OPTIMIZED = ON; Durability empty for SCHEMA_AND_DATA.
    bool MemoryOptimized = false;
    // Ledger tables (LEDGER = ON): append-only, or updatable with a history
    // table (named by SYSTEM_VERSIONING = ON (HISTORY_TABLE = ...), which for
    // a ledger table has no period). SQL Server makes the history table and
    // the ledger view with the table; neither becomes a table or a ledger
    // table again any other way than by creating it anew.
    bool Ledger = false;
    bool AppendOnly = false;
    TRareString FileGroup;
    // The texts most tables leave empty share one pointer (TRareTexts).
    union {
        TRareTexts TableTexts{};
        // "NODE" or "EDGE" for a graph table, "FILETABLE" for a file table
        // (CREATE TABLE ... AS NODE / AS EDGE / AS FILETABLE); empty for others.
        TRareField<0> TableKind;
        // CREATE TABLE ... AS SELECT as written: the table's columns come from
        // the query and are unknown; it is created by this statement and its
        // columns are never compared.
        TRareField<1> QueryText;
        // The PERIOD FOR SYSTEM_TIME columns.
        TRareField<2> PeriodStart;
        TRareField<3> PeriodEnd;
        TRareField<4> HistorySchema;
        TRareField<5> HistoryTable;
        // ON / OFF as written; the catalog does not keep it. It acts only when
        // versioning is turned on (a check of the history rows then), so it is
        // never a difference: the script uses the master's wherever it turns
        // versioning on.
        TRareField<6> DataConsistencyCheck;
        // "6 MONTHS"; empty for INFINITE.
        TRareField<7> HistoryRetention;
        TRareField<8> Durability;
        // SET (LOCK_ESCALATION = AUTO | DISABLE); empty for TABLE.
        TRareField<9> LockEscalation;
        // DATA_COMPRESSION = ROW | PAGE [ON PARTITIONS (...)] as written after
        // the equal sign, upper case; empty for NONE.
        TRareField<10> DataCompression;
        // ON ps(col): the partition scheme and its column.
        TRareField<11> PartitionScheme;
        TRareField<12> PartitionColumn;
        // TEXTIMAGE_ON / FILESTREAM_ON file groups (empty: as the table's data).
        TRareField<13> TextImageOn;
        TRareField<14> FileStreamOn;
        // LEDGER_VIEW = schema.name; empty: the table's name + "_Ledger".
        TRareField<15> LedgerViewSchema;
        TRareField<16> LedgerView;
        // The ledger view's column names as written after its name
        // ("TRANSACTION_ID_COLUMN_NAME = Tx, ..."); the catalog does not give
        // them, so they are written but never compared.
        TRareField<17> LedgerViewOptions;
    };
    bool FromQuery() const { return !QueryText.empty(); }
    // The ledger view's name as compared (the default one when none is given).
    std::string LedgerViewKey() const;
    // Versioned, or an updatable ledger table: a history table belongs to it.
    bool KeepsHistory() const { return SystemVersioning || (Ledger && !AppendOnly); }
};

// A HISTORY_RETENTION_PERIOD value in the form the model keeps: "6 MONTHS";
// empty for INFINITE or an unknown unit.
std::string RetentionText(long long Count, std::string Unit);
// The DATA_COMPRESSION text the model keeps: by kind (ROW, PAGE, ...) the
// partition numbers it applies to, 0 standing for the whole table. Kinds in
// name order, NONE left out, runs of partitions written "a TO b":
// "PAGE ON PARTITIONS (1, 3 TO 5), DATA_COMPRESSION = ROW ON PARTITIONS (2)".
std::string CompressionText(const std::map<std::string, std::vector<int>>& ByKind);
// A file group name as compared: PRIMARY (where a database without
// another default puts everything) and DEFAULT are empty.
std::string NormalFileGroup(const std::string& FileGroup);
// The file group an index or key of [Schema.]Table is on: its own ON, else
// the data file group of its table (SQL Server builds an index without ON
// where its table is); empty for PRIMARY.
std::string IndexFileGroup(const TDbObj& Obj, const std::string& Schema, const std::string& Table,
                           const std::string& Own);
// "ON [fg]" or "ON [scheme]([column])" for an index or key of
// [Schema.]Table (Own and Column as read: see IndexFileGroup); empty where
// SQL Server puts it without ON: PRIMARY, its table's file group, its
// table's partition scheme and column.
std::string IndexOnClause(const TDbObj& Obj, const std::string& Schema, const std::string& Table,
                          const std::string& Own, const std::string& Column);
// IndexOnClause for the index or key Obj of Table (TableOf, perhaps
// nullptr) appended to Out after Lead; nothing where it is empty.
void AppendIndexOnClause(std::string& Out, const char* Lead, const TDbObj& Obj, const TTblData* Table,
                         const std::string& Own, const std::string& Column);
// TableOf for what the text of an index or key takes from its table;
// nullptr where it takes nothing (TObjs::ScriptTablesPlain).
TTblData* StorageTableOf(const TDbObj& Obj, const std::string& Schema, const std::string& Table);
// The table [Schema.]Table of Obj's container, or nullptr.
TTblData* TableOf(const TDbObj& Obj, const std::string& Schema, const std::string& Table);
// Marks every table of Objs that a versioned table names as its history.
void MarkHistoryTables(TObjs* Objs);

}  // namespace qvr
