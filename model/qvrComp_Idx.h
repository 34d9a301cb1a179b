// Indexes.
#pragma once

#include <string>

#include "framework/qvrClasses.h"
#include "model/qvrCompColumn.h"

namespace qvr {

// WITH options of an index or key constraint; kept as read, not written.
class TIndexOptions {
public:
    // Clears every field but Using.
    void Reset();
    bool operator==(const TIndexOptions&) const = default;

    bool PadIndex = false;
    int FillFactor = 0;
    bool IgnoreDupKey = false;
    bool StatisticsNoRecompute = false;
    bool AllowRowLocks = false;
    bool AllowPageLocks = false;
    bool SortInTempdb = false;
    bool DropExisting = false;
    bool Online = false;
    std::string Using;
};

// Options of a full-text index.
class TFullTextIndexOptions {
public:
    bool operator==(const TFullTextIndexOptions&) const = default;

    std::string ChangeTracking;  // "OFF", "AUTO" or "MANUAL"
    bool StoplistOff = false;
    bool StoplistSystem = false;
    std::string Stoplist;
    std::string SearchPropertyList;
};

class TIdxData : public TDbObj {
public:
    explicit TIdxData(TCustomObjs* AObjs = nullptr);
    ~TIdxData() override;
    const char* ClassName() const override { return "TIdxData"; }
    static constexpr TDbObjClass Class{TObjListKind::Idx, dboIndex, dboTable, "Index ", "index"};
    const TDbObjClass& GetClass() const override { return Class; }
    std::string GetFilterName() const override { return TableName; }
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

    bool Unique = false;
    std::string TableName;
    TNamedList<TFldData> Columns;
    bool Active = true;
    bool Clustered = false;
    std::string FileGroup;
    bool PrimaryXml = false;
    bool IsXml = false;
    TNamedList<TFldData> IncludedColumns;
    std::string XmlUsing;
    TIndexOptions XmlOptions;
    std::string Filter;
    int FillFactor = 0;
    TIndexOptions Options;
    bool FullText = false;
    std::string FullTextKeyIndex;
    std::string FullTextCatalog;
    std::string FullTextFileGroup;
    TFullTextIndexOptions FullTextOptions;
    bool Spatial = false;

private:
    std::string GetFullTextDDL() const;
};

// Drops the indexes on TableName (in Key's container) that cannot exist
// without Key: XML and spatial indexes without their primary key, a
// full-text index without its key index.
void DropIndexesNeeding(TDbObj& Key, const std::string& TableName);
// "A, B DESC" for a column list whose entries may carry a sort order.
std::string KeyColumnList(const TDbObj& Owner, const TNamedList<TFldData>& Columns, bool WithSortOrder);
// Appends ColumnName (under Owner's name rule) to a key column list; a
// descending column gets an entry object with SortOrder 2.
void AppendKeyColumn(const TDbObj& Owner, TNamedList<TFldData>& Columns, const std::string& ColumnName,
                     bool Descending);

}  // namespace qvr
