// Indexes.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "framework/qvrClasses.h"
#include "model/qvrCompColumn.h"

namespace qvr {

// WITH options of an index or key constraint. The ones the index keeps
// (and the catalog shows) are written and compared: PAD_INDEX, FILLFACTOR,
// IGNORE_DUP_KEY, STATISTICS_NORECOMPUTE, ALLOW_ROW_LOCKS, ALLOW_PAGE_LOCKS,
// OPTIMIZE_FOR_SEQUENTIAL_KEY, COMPRESSION_DELAY, DATA_COMPRESSION. The ones
// that only steer how the index is built (SORT_IN_TEMPDB, ONLINE, MAXDOP,
// DROP_EXISTING, RESUMABLE, ...) are read and neither written nor compared.
class TIndexOptions {
public:
    // Sets every field to its default but Using.
    void Reset();
    bool operator==(const TIndexOptions&) const = default;

    // The options the index keeps, as written after WITH ("PAD_INDEX = ON,
    // FILLFACTOR = 80"); empty when all have their defaults. OldForm is the
    // SQL Server 2000 list (PAD_INDEX, FILLFACTOR = 80, IGNORE_DUP_KEY,
    // STATISTICS_NORECOMPUTE; nothing later exists there); Columnstore: the
    // compression an index of that kind has by default.
    std::string KeptText(bool OldForm, bool Columnstore) const;
    // The kept options are the same (defaults and their spellings agree).
    bool SameKept(const TIndexOptions& Other, bool Columnstore) const;
    // The WITH list of ALTER INDEX ... REBUILD that turns From's kept
    // options into these (every option that differs, defaults spelt out);
    // Why gets "FILLFACTOR 80 -> 90, ...".
    std::string RebuildText(const TIndexOptions& From, bool Columnstore, std::string* Why) const;
    // DATA_COMPRESSION in one spelling: empty for the kind's default.
    std::string Compression(bool Columnstore) const;

    // Declared for packing.
    // NONE, ROW, PAGE, COLUMNSTORE, COLUMNSTORE_ARCHIVE, or per partition
    // "PAGE ON PARTITIONS (1 TO 3), ROW ON PARTITIONS (4)".
    TRareString DataCompression;
    TRareString Using;
    int FillFactor = 0;  // 0 and 100 both mean full pages
    int CompressionDelay = 0;  // minutes, columnstore indexes
    int MaxDop = 0;
    bool PadIndex = false;
    bool IgnoreDupKey = false;
    bool StatisticsNoRecompute = false;
    bool AllowRowLocks = true;
    bool AllowPageLocks = true;
    bool OptimizeForSequentialKey = false;
    bool SortInTempdb = false;
    bool DropExisting = false;
    bool Online = false;
};

// DATA_COMPRESSION of an index from the compression of each partition
// (partition number -> NONE, ROW, PAGE, ...): the plain value when all
// partitions agree and Whole says the map holds every partition, else
// "PAGE ON PARTITIONS (1 TO 3, 5), ROW ON PARTITIONS (4)" for the partitions
// without the default compression of their kind.
std::string PartitionCompressionText(const std::map<int, std::string>& ByPartition, bool Whole, bool Columnstore);

// Options of a full-text index, in one form: the defaults (CHANGE_TRACKING
// AUTO, STOPLIST SYSTEM) are left empty.
class TFullTextIndexOptions {
public:
    bool operator==(const TFullTextIndexOptions&) const = default;

    TRareString ChangeTracking;      // "OFF" or "MANUAL"; empty for AUTO
    bool StoplistOff = false;
    bool StoplistSystem = false;
    TRareString Stoplist;            // a stoplist's name as stored
    TRareString SearchPropertyList;  // a property list's name as stored
};

// What a column of a full-text index says beside its name.
struct TFullTextColumn {
    bool operator==(const TFullTextColumn&) const = default;
    std::string TypeColumn;  // TYPE COLUMN, the name as stored
    // LANGUAGE as a locale id ("1031"), or the quoted name of a language
    // the reader does not know; empty when none is stated (the server's
    // default full-text language).
    std::string Language;
    bool StatisticalSemantics = false;
};

// The locale id of a full-text LANGUAGE term (1031, 0x407, 'German'), in the
// form TFullTextColumn::Language keeps.
std::string FullTextLanguage(const std::string& Term);

class TIdxData : public TDbObj {
public:
    explicit TIdxData(TCustomObjs* AObjs = nullptr);
    ~TIdxData() override;
    const char* ClassName() const override { return "TIdxData"; }
    static constexpr TDbObjClass Class{TObjListKind::Idx, dboIndex, dboTable, "Index ", "index", "index"};
    const TDbObjClass& GetClass() const override { return Class; }
    std::string GetFilterName() const override { return TableName; }
    // An index or constraint comes with the table or view the filter lets in.
    std::string GetOwnerFilterName() const override { return TableName; }
    std::string GetKey() const override;
    std::string GetDDL() const override;
    std::string GetDropSQL() const override;
    TDescriptionLevels GetDescriptionLevels() const override;
    // XML and spatial indexes need the table's primary key, a secondary XML
    // index its primary one, a full-text index its key index: each is
    // created first. The server refuses the index otherwise.
    void CreateRequired() override;
    // A primary XML index takes its secondary ones with it, a key index its
    // table's full-text index: they are dropped first, explicitly.
    void DropDependents() override;

    // True for the indexes that need a key of their table (XML, spatial,
    // full-text).
    bool NeedsKey() const { return IsXml || PrimaryXml || Spatial || FullText; }
    // The primary XML index a secondary one is built on (its name as
    // stored); empty for other indexes.
    std::string PrimaryXmlName() const;

    // Quoted key columns, descending ones with " DESC", joined with ", ".
    std::string GetColumnList() const;
    // Quoted INCLUDE columns joined with ", ".
    std::string GetIncludeList() const;
    void ClearColumns();
    // Appends a key column; Descending gives it an entry with SortOrder 2.
    void AddColumn(const std::string& ColumnName, bool Descending = false);
    // [schema.]table, quoted.
    std::string GetTableRef() const;
    void AppendTableRef(std::string& Out) const;
    // GetDDL appended to Out.
    void AppendDDL(std::string& Out) const { AppendIndexText(Out, true); }
    // The index as CREATE INDEX writes it, without the kept WITH options
    // (they differ by a rebuild, the rest by drop and create).
    std::string GetStructureDDL() const;
    void AppendStructureDDL(std::string& Out) const { AppendIndexText(Out, false); }
    // AppendDDL to Full and AppendStructureDDL to Structure, rendered once:
    // the structure is the text without what the kept options added.
    // WithNames false leaves the index's name and table out of CREATE INDEX
    // (what two indexes of one name and table have alike).
    void AppendDDLAndStructure(std::string& Full, std::string& Structure, bool WithNames = true) const;
    // The index as written inside CREATE TABLE: "INDEX name [UNIQUE]
    // [CLUSTERED|NONCLUSTERED] [HASH|COLUMNSTORE] (cols) ... [WITH (...)]".
    std::string GetInlineDefinition() const;
    // The statement that gives the counterpart From (same structure) this
    // index's options: ALTER INDEX ... REBUILD WITH (...); Why gets the
    // options that differ. Empty when they agree.
    std::string GetRebuildSQL(const TIdxData& From, std::string* Why) const;
    // An index that takes the kept WITH options: not a hash or full-text
    // index, nor (but a columnstore one) an index of a memory-optimized table.
    bool HasIndexOptions() const;
    // On a table that is memory-optimized: added and dropped by ALTER TABLE.
    bool OnMemoryOptimizedTable() const;

    bool Unique = false;
    bool Active = true;
    bool Clustered = false;
    bool PrimaryXml = false;
    bool IsXml = false;
    bool FullText = false;
    bool Spatial = false;
    // A columnstore index (clustered: the whole table, no column list) and
    // the ORDER (...) columns it is sorted by (OrderColumns).
    bool Columnstore = false;
    // A hash index of a memory-optimized table and its buckets.
    bool Hash = false;
    int FillFactor = 0;
    int CellsPerObject = 0;
    std::int64_t BucketCount = 0;
    TSharedName TableName;
    TNamedList<TFldData> Columns;
    TRareString FileGroup;
    // The column of ON scheme (column): FileGroup is then a partition scheme.
    TRareString PartitionColumn;
    TNamedList<TFldData> IncludedColumns;
    TIndexOptions Options;
    TRareValue<TFullTextIndexOptions> FullTextOptions;  // full-text indexes only
    // Per column of a full-text index, by the column's stored name.
    TRareMap<TFullTextColumn> FullTextColumns;
    TNamedList<TFldData> OrderColumns;
    // The texts most indexes leave empty share one pointer (TRareTexts).
    union {
        TRareTexts IndexTexts{};
        TRareField<0> XmlUsing;
        TRareField<1> Filter;
        TRareField<2> FullTextKeyIndex;
        TRareField<3> FullTextCatalog;
        TRareField<4> FullTextFileGroup;
        // USING GEOMETRY_GRID / GEOGRAPHY_GRID / GEOMETRY_AUTO_GRID /
        // GEOGRAPHY_AUTO_GRID, as written; the parameters of the spatial WITH:
        // "xmin, ymin, xmax, ymax", "LEVEL_1 = MEDIUM, ..." and a cell count
        // (CellsPerObject).
        TRareField<5> SpatialScheme;
        TRareField<6> BoundingBox;
        TRareField<7> Grids;
        // A template's placeholder for the bucket count, written in its place.
        TRareField<8> BucketPlaceholder;
    };

private:
    std::string GetFullTextDDL() const;
    // The SQL Server 2000 form: sp_fulltext_table and sp_fulltext_column.
    std::string GetFullTextProcedureDDL() const;
    // CREATE INDEX text; WithOptions adds the kept WITH options.
    std::string GetIndexText(bool WithOptions) const;
    // Kept, when given, gets where in Out the kept options were written
    // (From == To: nothing); Known stays false where the text without them
    // is not the text less one span (an index written by ALTER TABLE).
    struct TKeptSpan {
        std::size_t From = 0, To = 0;
        bool Known = false;
    };
    void AppendIndexText(std::string& Out, bool WithOptions, TKeptSpan* Kept = nullptr, bool WithNames = true) const;
    // The spatial parameters and (WithOptions) the kept options; appended
    // after Lead (nothing when there are none) for an index of Table.
    std::string WithText(bool WithOptions) const;
    void AppendWithText(std::string& Out, const char* Lead, bool WithOptions, const TTblData* Table,
                        TKeptSpan* Kept = nullptr) const;
    std::string GetInlineDefinitionText(bool WithOptions) const;
    bool OldOptionForm() const;
};

// The key or index Index cannot be created without (see CreateRequired),
// looked up in the index's own container; nullptr when there is none.
TDbObj* RequiredKeyOf(const TIdxData& Index);
// A full-text catalog (CREATE FULLTEXT CATALOG), named in the database.
class TFtcData : public TDbObj {
public:
    explicit TFtcData(TCustomObjs* AObjs = nullptr);
    const char* ClassName() const override { return "TFtcData"; }
    static constexpr TDbObjClass Class{TObjListKind::Ftc,     dboFullTextCatalog, dboIndex, "Full-text catalog ",
                                       "fulltextcatalog", "full-text catalog"};
    const TDbObjClass& GetClass() const override { return Class; }
    std::string GetKey() const override { return KeyPart(Name); }
    // CREATE FULLTEXT CATALOG with the accent sensitivity (where known) and
    // AS DEFAULT.
    std::string GetDDL() const override;
    std::string GetDropSQL() const override;
    // Its full-text indexes go first: SQL Server drops no catalog in use.
    void DropDependents() override;
    // ACCENT_SENSITIVITY as compared: as stated, else (not stated) the
    // accent sensitivity of the database's collation where this container
    // or its counterpart knows it; -1 when unknown.
    int AccentSensitivityOf() const;
    // The statements that give Current this catalog's accent sensitivity
    // and default state; empty when they agree.
    std::string GetAlterFrom(const TFtcData& Current) const;

    // 1 ON, 0 OFF, -1 not stated (as the database's collation).
    int AccentSensitivity = -1;
    bool IsDefault = false;
};

// Drops the indexes on TableName (in Key's container) that cannot exist
// without Key: XML and spatial indexes without their primary key, a
// full-text index without its key index.
void DropIndexesNeeding(TDbObj& Key, const std::string& TableName);
// "A, B DESC" for a column list whose entries may carry a sort order.
std::string KeyColumnList(const TDbObj& Owner, const TNamedList<TFldData>& Columns, bool WithSortOrder);
void AppendKeyColumnList(std::string& Out, const TDbObj& Owner, const TNamedList<TFldData>& Columns,
                         bool WithSortOrder);
// Appends ColumnName (under Owner's name rule) to a key column list; a
// descending column gets an entry object with SortOrder 2.
void AppendKeyColumn(const TDbObj& Owner, TNamedList<TFldData>& Columns, const std::string& ColumnName,
                     bool Descending);

}  // namespace qvr
