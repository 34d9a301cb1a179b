#include "model/qvrComp_Idx.h"

#include "model/qvrDBStructure.h"

namespace qvr {

void TIndexOptions::Reset()
{
    std::string keep = std::move(Using);
    *this = TIndexOptions();
    Using = std::move(keep);
}

std::string KeyColumnList(const TDbObj& Owner, const TNamedList<TFldData>& Columns, bool WithSortOrder)
{
    std::string s;
    for (const auto& c : Columns) {
        if (!s.empty())
            s += ", ";
        s += Owner.QuoteName(c.Name);
        if (WithSortOrder && c.Obj && c.Obj->SortOrder == soDescending)
            s += " DESC";
    }
    return s;
}

void AppendKeyColumn(const TDbObj& Owner, TNamedList<TFldData>& Columns, const std::string& ColumnName,
                     bool Descending)
{
    std::unique_ptr<TFldData> entry;
    if (Descending) {
        entry = std::make_unique<TFldData>(Owner.Objs);
        entry->Name = Owner.StoredName(ColumnName);
        entry->SortOrder = soDescending;
    }
    Columns.Add(Owner.StoredName(ColumnName), std::move(entry));
}

TIdxData::TIdxData(TObjs* AObjs) : TDbObj(AObjs) { Kind = dboIndex; }
TIdxData::~TIdxData() = default;

std::string TIdxData::GetKey() const
{
    return TableName.empty() ? QualifyName(Schema, Name) : SubKey(QualifyName(Schema, TableName), Name);
}

std::string TIdxData::GetColumnList() const { return KeyColumnList(*this, Columns, true); }
std::string TIdxData::GetIncludeList() const { return KeyColumnList(*this, IncludedColumns, false); }

void TIdxData::ClearColumns()
{
    Columns.Clear();
    IncludedColumns.Clear();
}

void TIdxData::AddColumn(const std::string& ColumnName, bool Descending)
{
    AppendKeyColumn(*this, Columns, ColumnName, Descending);
}

std::string TIdxData::GetTableRef() const
{
    std::string s;
    if (!Schema.empty())
        s = QuoteName(Schema) + ".";
    return s + QuoteName(TableName);
}

std::string TIdxData::GetFullTextDDL() const
{
    // A full-text index has no name of its own; there is one per table.
    std::string s = "CREATE FULLTEXT INDEX ON " + GetTableRef() + "(" + GetColumnList() + ")";
    if (!FullTextKeyIndex.empty())
        s += "\r\nKEY INDEX " + QuoteName(FullTextKeyIndex);
    if (!FullTextCatalog.empty() && !FullTextFileGroup.empty())
        s += "\r\nON (" + QuoteName(FullTextCatalog) + ", FILEGROUP " + QuoteName(FullTextFileGroup) + ")";
    else if (!FullTextCatalog.empty())
        s += "\r\nON " + QuoteName(FullTextCatalog);
    else if (!FullTextFileGroup.empty())
        s += "\r\nON (FILEGROUP " + QuoteName(FullTextFileGroup) + ")";
    std::string with;
    auto option = [&with](const std::string& Text) { with += (with.empty() ? "" : ", ") + Text; };
    const TFullTextIndexOptions& o = FullTextOptions;
    if (!o.ChangeTracking.empty())
        option("CHANGE_TRACKING " + o.ChangeTracking);
    if (o.StoplistOff)
        option("STOPLIST OFF");
    else if (o.StoplistSystem)
        option("STOPLIST SYSTEM");
    else if (!o.Stoplist.empty())
        option("STOPLIST " + QuoteName(o.Stoplist));
    if (!o.SearchPropertyList.empty())
        option("SEARCH PROPERTY LIST " + QuoteName(o.SearchPropertyList));
    if (!with.empty())
        s += "\r\nWITH " + with;
    return s;
}

std::string TIdxData::GetDDL() const
{
    if (FullText)
        return GetFullTextDDL();
    std::string s = "CREATE ";
    if (Unique) s += "UNIQUE ";
    if (Clustered) s += "CLUSTERED ";
    if (PrimaryXml) s += "PRIMARY ";
    if (IsXml) s += "XML ";
    if (Spatial) s += "SPATIAL ";
    s += "INDEX " + QuoteName(Name) + " ON " + GetTableRef();
    s += "(" + GetColumnList() + ")";
    if (!IncludedColumns.Empty())
        s += "\r\n  INCLUDE (" + GetIncludeList() + ")";
    if (!Filter.empty())
        s += "\r\nWHERE " + Filter;
    if (!XmlUsing.empty())
        s += "\r\n   " + XmlUsing;
    if (!FileGroup.empty())
        s += "\r\nON " + QuoteName(FileGroup);
    return s;
}

std::string TIdxData::GetDropSQL() const
{
    if (FullText)
        return "DROP FULLTEXT INDEX ON " + GetTableRef();
    // SQL Server 2000 knows only table.index; XML and spatial indexes (and
    // every index from 2005 on) take the ON form.
    const bool oldForm = Objs && Objs->MSSQLServerOptions.SQLServerVersion == st_MSSQL2000;
    if (!oldForm || IsXml || PrimaryXml || Spatial)
        return "DROP INDEX " + QuoteName(Name) + " ON " + GetTableRef();
    return "DROP INDEX " + GetTableRef() + "." + QuoteName(Name);
}

TDbObj::TDescriptionLevels TIdxData::GetDescriptionLevels() const
{
    if (!Objs)
        return {};
    return TDescriptionLevels{"SCHEMA", Schema, Objs->FindView(QualifyName(Schema, TableName)) ? "VIEW" : "TABLE", TableName, "INDEX", Name};
}

}  // namespace qvr
