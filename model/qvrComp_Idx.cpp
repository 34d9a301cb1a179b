#include "model/qvrComp_Idx.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrDBStructure.h"

namespace qvr {

void TIndexOptions::Reset()
{
    std::string keep = std::move(Using);
    *this = TIndexOptions();
    Using = std::move(keep);
}

std::string TIndexOptions::Compression(bool Columnstore) const
{
    if (DataCompression.empty())
        return std::string();
    const std::string c = UpperCase(Trim(DataCompression));
    if (c.empty() || c == (Columnstore ? "COLUMNSTORE" : "NONE"))
        return std::string();
    return c;
}

std::string TIndexOptions::KeptText(bool OldForm, bool Columnstore) const
{
    std::string s;
    auto add = [&s](const std::string& Text) { s += (s.empty() ? "" : ", ") + Text; };
    const int fill = FillFactor == 100 ? 0 : FillFactor;
    if (OldForm) {
        if (PadIndex) add("PAD_INDEX");
        if (fill > 0) add("FILLFACTOR = " + std::to_string(fill));
        if (IgnoreDupKey) add("IGNORE_DUP_KEY");
        if (StatisticsNoRecompute) add("STATISTICS_NORECOMPUTE");
        return s;
    }
    if (PadIndex) add("PAD_INDEX = ON");
    if (fill > 0) add("FILLFACTOR = " + std::to_string(fill));
    if (IgnoreDupKey) add("IGNORE_DUP_KEY = ON");
    if (StatisticsNoRecompute) add("STATISTICS_NORECOMPUTE = ON");
    if (!AllowRowLocks) add("ALLOW_ROW_LOCKS = OFF");
    if (!AllowPageLocks) add("ALLOW_PAGE_LOCKS = OFF");
    if (OptimizeForSequentialKey) add("OPTIMIZE_FOR_SEQUENTIAL_KEY = ON");
    if (CompressionDelay > 0) add("COMPRESSION_DELAY = " + std::to_string(CompressionDelay));
    // Per partition: one DATA_COMPRESSION for each kind.
    if (const std::string c = Compression(Columnstore); !c.empty())
        add("DATA_COMPRESSION = " + ReplaceAll(c, "), ", "), DATA_COMPRESSION = "));
    return s;
}

std::string PartitionCompressionText(const std::map<int, std::string>& ByPartition, bool Whole, bool Columnstore)
{
    const std::string none = Columnstore ? "COLUMNSTORE" : "NONE";
    if (ByPartition.empty())
        return std::string();
    bool same = true;
    for (const auto& [n, c] : ByPartition)
        same = same && SameText(c, ByPartition.begin()->second);
    if (same && Whole)
        return SameText(ByPartition.begin()->second, none) ? std::string() : UpperCase(ByPartition.begin()->second);
    // Kinds in the order of their first partition, each with its ranges.
    std::vector<std::string> kinds;
    std::map<std::string, std::string> ranges;
    int from = 0, to = 0;
    std::string current;
    auto flush = [&] {
        if (current.empty())
            return;
        std::string& r = ranges[current];
        r += (r.empty() ? "" : ", ") + std::to_string(from) + (to > from ? " TO " + std::to_string(to) : "");
    };
    for (const auto& [n, c] : ByPartition) {
        const std::string kind = UpperCase(Trim(c));
        if (kind == current && n == to + 1) {
            to = n;
            continue;
        }
        flush();
        current = kind == none ? std::string() : kind;
        from = to = n;
        if (!current.empty() && std::find(kinds.begin(), kinds.end(), current) == kinds.end())
            kinds.push_back(current);
    }
    flush();
    std::string s;
    for (const auto& k : kinds)
        s += (s.empty() ? "" : ", ") + k + " ON PARTITIONS (" + ranges[k] + ")";
    return s;
}

bool TIndexOptions::SameKept(const TIndexOptions& Other, bool Columnstore) const
{
    return KeptText(false, Columnstore) == Other.KeptText(false, Columnstore);
}

std::string TIndexOptions::RebuildText(const TIndexOptions& From, bool Columnstore, std::string* Why) const
{
    // Most pairs agree: an option is spelled out only where it differs.
    std::string s, why;
    auto differ = [&](const char* Option, const std::string& Old, const std::string& New) {
        s += (s.empty() ? "" : ", ") + std::string(Option) + " = " + New;
        why += (why.empty() ? "" : ", ") + std::string(Option) + " " + Old + " -> " + New;
    };
    auto onOff = [&](const char* Option, bool Old, bool New) {
        if (Old != New)
            differ(Option, Old ? "ON" : "OFF", New ? "ON" : "OFF");
    };
    auto number = [&](const char* Option, int Old, int New) {
        if (Old != New)
            differ(Option, std::to_string(Old), std::to_string(New));
    };
    auto fill = [](int F) { return F <= 0 ? 100 : F; };
    auto compression = [Columnstore](const TIndexOptions& O) {
        const std::string c = O.Compression(Columnstore);
        return c.empty() ? std::string(Columnstore ? "COLUMNSTORE" : "NONE")
                         : ReplaceAll(c, "), ", "), DATA_COMPRESSION = ");
    };
    onOff("PAD_INDEX", From.PadIndex, PadIndex);
    number("FILLFACTOR", fill(From.FillFactor), fill(FillFactor));
    onOff("IGNORE_DUP_KEY", From.IgnoreDupKey, IgnoreDupKey);
    onOff("STATISTICS_NORECOMPUTE", From.StatisticsNoRecompute, StatisticsNoRecompute);
    onOff("ALLOW_ROW_LOCKS", From.AllowRowLocks, AllowRowLocks);
    onOff("ALLOW_PAGE_LOCKS", From.AllowPageLocks, AllowPageLocks);
    onOff("OPTIMIZE_FOR_SEQUENTIAL_KEY", From.OptimizeForSequentialKey, OptimizeForSequentialKey);
    number("COMPRESSION_DELAY", From.CompressionDelay, CompressionDelay);
    // (both empty: both the default)
    if (!From.DataCompression.empty() || !DataCompression.empty())
        if (const std::string old = compression(From), now = compression(*this); old != now)
            differ("DATA_COMPRESSION", old, now);
    if (Why)
        *Why = why;
    return s;
}

std::string KeyColumnList(const TDbObj& Owner, const TNamedList<TFldData>& Columns, bool WithSortOrder)
{
    std::string s;
    AppendKeyColumnList(s, Owner, Columns, WithSortOrder);
    return s;
}

void AppendKeyColumnList(std::string& Out, const TDbObj& Owner, const TNamedList<TFldData>& Columns,
                         bool WithSortOrder)
{
    bool first = true;
    for (const auto& c : Columns) {
        // an empty name quotes to nothing: the separator follows text only
        if (!first)
            Out += ", ";
        const std::size_t before = Out.size();
        Owner.AppendQuoted(Out, c.Name);
        if (WithSortOrder && c.Obj && c.Obj->SortOrder == soDescending)
            Out += " DESC";
        first = first && Out.size() == before;
    }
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

TIdxData::TIdxData(TCustomObjs* AObjs) : TDbObj(AObjs) { Kind = dboIndex; }
TIdxData::~TIdxData() { IndexTexts.Free(); }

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
    AppendTableRef(s);
    return s;
}

void TIdxData::AppendTableRef(std::string& Out) const { AppendQualified(Out, Schema, TableName); }

std::string FullTextLanguage(const std::string& Term)
{
    std::string t = Trim(Term);
    if (t.empty())
        return t;
    long long id = -1;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        id = std::strtoll(t.c_str() + 2, nullptr, 16);
    } else if (std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        id = std::strtoll(t.c_str(), nullptr, 10);
    } else {
        // A name: N'German' or 'German'.
        if (t[0] == 'N' || t[0] == 'n')
            t.erase(0, 1);
        if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'')
            t = ReplaceAll(t.substr(1, t.size() - 2), "''", "'");
        static const struct {
            const char* Name;
            int Id;
        } kNames[] = {{"English", 1033}, {"British English", 2057}, {"German", 1031}, {"French", 1036},
                      {"Spanish", 3082}, {"Italian", 1040}, {"Dutch", 1043}, {"Swedish", 1053},
                      {"Russian", 1049}, {"Japanese", 1041}, {"Korean", 1042}, {"Simplified Chinese", 2052},
                      {"Traditional Chinese", 1028}, {"Portuguese", 2070}, {"Brazilian", 1046},
                      {"Polish", 1045}, {"Danish", 1030}, {"Neutral", 0}};
        for (const auto& n : kNames)
            if (SameText(t, n.Name))
                id = n.Id;
        if (id < 0)
            return "N'" + ReplaceAll(t, "'", "''") + "'";
    }
    return std::to_string(id);
}

namespace {

// A name as an argument of a system procedure: as written, without brackets.
std::string PlainNameLiteral(const std::string& Quoted)
{
    std::string n = Quoted;
    if (n.size() >= 2 && n.front() == '[' && n.back() == ']')
        n = ReplaceAll(n.substr(1, n.size() - 2), "]]", "]");
    return "N" + SQLString(n);
}

}  // namespace

std::string TIdxData::GetFullTextProcedureDDL() const
{
    // SQL Server 2000 has no CREATE FULLTEXT INDEX: the table is registered
    // in its catalog, its columns added, and the index activated; change
    // tracking with background update is what AUTO is.
    const std::string table = "N" + SQLString(GetTableRef());
    std::string s = "EXEC sp_fulltext_table " + table + ", N'create', " + PlainNameLiteral(QuoteName(FullTextCatalog)) +
                    ", " + PlainNameLiteral(QuoteName(FullTextKeyIndex));
    for (const auto& c : Columns) {
        s += "\r\nEXEC sp_fulltext_column " + table + ", " + PlainNameLiteral(QuoteName(c.Name)) + ", N'add'";
        const auto it = FullTextColumns.find(c.Name);
        if (it == FullTextColumns.end())
            continue;
        if (!it->second.Language.empty() || !it->second.TypeColumn.empty())
            s += ", " + (it->second.Language.empty() ? std::string("NULL") : it->second.Language);
        if (!it->second.TypeColumn.empty())
            s += ", " + PlainNameLiteral(QuoteName(it->second.TypeColumn));
    }
    s += "\r\nEXEC sp_fulltext_table " + table + ", N'activate'";
    if (FullTextOptions->ChangeTracking != "OFF")
        s += "\r\nEXEC sp_fulltext_table " + table + ", N'start_change_tracking'";
    if (FullTextOptions->ChangeTracking.empty())
        s += "\r\nEXEC sp_fulltext_table " + table + ", N'start_background_updateindex'";
    return s;
}

std::string TIdxData::GetFullTextDDL() const
{
    if (OldOptionForm())
        return GetFullTextProcedureDDL();
    // A column without LANGUAGE gets the server's default: where this
    // container or the one it is compared with knows it (read from a
    // catalog), it is written out, so that 1033 stated and 1033 by default
    // compare equal on that server.
    std::string serverDefault;
    if (const TObjs* own = ObjsOf(Objs)) {
        serverDefault = own->FullTextDefaultLanguage;
        if (serverDefault.empty() && own->Pair)
            serverDefault = ObjsOf(own->Pair)->FullTextDefaultLanguage;
    }
    // A full-text index has no name of its own; there is one per table.
    std::string cols;
    for (const auto& c : Columns) {
        cols += (cols.empty() ? "" : ", ") + QuoteName(c.Name);
        const auto it = FullTextColumns.find(c.Name);
        const std::string& language =
            it == FullTextColumns.end() || it->second.Language.empty() ? serverDefault : it->second.Language;
        if (it != FullTextColumns.end() && !it->second.TypeColumn.empty())
            cols += " TYPE COLUMN " + QuoteName(it->second.TypeColumn);
        if (!language.empty())
            cols += " LANGUAGE " + language;
        if (it == FullTextColumns.end())
            continue;
        if (it->second.StatisticalSemantics)
            cols += " STATISTICAL_SEMANTICS";
    }
    std::string s = "CREATE FULLTEXT INDEX ON " + GetTableRef() + "(" + cols + ")";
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
    const TFullTextIndexOptions& o = *FullTextOptions;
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

bool TIdxData::OldOptionForm() const
{
    return Objs && Objs->MSSQLServerOptions.SQLServerVersion == st_MSSQL2000;
}

std::string TIdxData::WithText(bool WithOptions) const
{
    std::string s;
    AppendWithText(s, "", WithOptions, FullText ? nullptr : TableOf(*this, Schema, TableName));
    return s;
}

void TIdxData::AppendWithText(std::string& Out, const char* Lead, bool WithOptions, const TTblData* Table,
                              TKeptSpan* Kept) const
{
    std::string s;
    auto add = [&s](const std::string& Text) { s += (s.empty() ? "" : ", ") + Text; };
    if (Spatial) {
        if (!BoundingBox.empty())
            add("BOUNDING_BOX = (" + BoundingBox + ")");
        if (!Grids.empty())
            add("GRIDS = (" + Grids + ")");
        if (CellsPerObject > 0)
            add("CELLS_PER_OBJECT = " + std::to_string(CellsPerObject));
    }
    if (Hash && !BucketPlaceholder.empty()) {
        std::string text = "BUCKET_COUNT = ";
        AppendTemplateText(text, BucketPlaceholder);
        add(text);
    } else if (Hash && BucketCount > 0) {
        add("BUCKET_COUNT = " + std::to_string(BucketCount));
    }
    const bool old = OldOptionForm();
    const std::size_t parts = s.size();
    // HasIndexOptions with the table looked up by the caller
    if (WithOptions && !Hash && !FullText && (!Table || !Table->MemoryOptimized || Columnstore))
        if (const std::string kept = Options.KeptText(old, Columnstore); !kept.empty())
            add(kept);
    if (s.empty())
        return;
    const std::size_t start = Out.size();
    Out += Lead;
    Out += old ? "WITH " : "WITH (";
    Out += s;
    if (Kept && s.size() != parts) {
        // Alone, the kept options take the whole clause with them.
        Kept->From = parts == 0 ? start : Out.size() - (s.size() - parts);
        Kept->To = Out.size();
    }
    if (!old)
        Out += ")";
    if (Kept && parts == 0 && s.size() != parts)
        Kept->To = Out.size();
}

void TIdxData::AppendDDLAndStructure(std::string& Full, std::string& Structure, bool WithNames) const
{
    TKeptSpan kept;
    const std::size_t start = Full.size();
    AppendIndexText(Full, true, &kept, WithNames);
    if (!kept.Known) {
        AppendIndexText(Structure, false, nullptr, WithNames);
        return;
    }
    if (kept.From == kept.To) {
        Structure.append(Full, start, std::string::npos);
        return;
    }
    Structure.append(Full, start, kept.From - start);
    Structure.append(Full, kept.To, std::string::npos);
}

std::string TIdxData::GetIndexText(bool WithOptions) const
{
    if (FullText)
        return GetFullTextDDL();
    std::string s;
    AppendIndexText(s, WithOptions);
    return s;
}

void TIdxData::AppendIndexText(std::string& s, bool WithOptions, TKeptSpan* Kept, bool WithNames) const
{
    if (FullText) {
        s += GetFullTextDDL();
        if (Kept)
            Kept->Known = true;
        return;
    }
    // looked up once: memory optimization, options and file group
    const TTblData* table = StorageTableOf(*this, Schema, TableName);
    // A memory-optimized table takes its indexes only by ALTER TABLE.
    if (Hash || (table && table->MemoryOptimized)) {
        s += "ALTER TABLE ";
        AppendTableRef(s);
        s += " ADD ";
        s += GetInlineDefinitionText(WithOptions);
        return;
    }
    s += "CREATE ";
    if (Unique) s += "UNIQUE ";
    if (Clustered) s += "CLUSTERED ";
    else if (Columnstore || Hash) s += "NONCLUSTERED ";
    if (PrimaryXml) s += "PRIMARY ";
    if (IsXml) s += "XML ";
    if (Spatial) s += "SPATIAL ";
    if (Columnstore) s += "COLUMNSTORE ";
    s += "INDEX ";
    if (WithNames)
        AppendQuoted(s, Name);
    s += " ON ";
    if (WithNames)
        AppendTableRef(s);
    // A clustered columnstore index holds every column of its table.
    if (!(Columnstore && Clustered)) {
        s += "(";
        AppendKeyColumnList(s, *this, Columns, true);
        s += ")";
    }
    if (Spatial && !SpatialScheme.empty()) {
        s += "\r\n  USING ";
        s += SpatialScheme;
    }
    if (!IncludedColumns.Empty()) {
        s += "\r\n  INCLUDE (";
        AppendKeyColumnList(s, *this, IncludedColumns, false);
        s += ")";
    }
    if (!OrderColumns.Empty()) {
        s += "\r\n  ORDER (";
        AppendKeyColumnList(s, *this, OrderColumns, false);
        s += ")";
    }
    if (!Filter.empty()) {
        s += "\r\nWHERE ";
        s += Filter;
    }
    if (!XmlUsing.empty()) {
        s += "\r\n   ";
        s += XmlUsing;
    }
    if (Kept)
        Kept->Known = true;
    AppendWithText(s, "\r\n", WithOptions, table, Kept);
    // An XML index is where its table is.
    if (!IsXml && !PrimaryXml)
        AppendIndexOnClause(s, "\r\n", *this, table, FileGroup, PartitionColumn);
}

std::string TIdxData::GetDDL() const { return GetIndexText(true); }
std::string TIdxData::GetStructureDDL() const { return GetIndexText(false); }

std::string TIdxData::GetInlineDefinition() const { return GetInlineDefinitionText(true); }

std::string TIdxData::GetInlineDefinitionText(bool WithOptions) const
{
    std::string s = "INDEX " + QuoteName(Name);
    if (Unique) s += " UNIQUE";
    s += Clustered ? " CLUSTERED" : " NONCLUSTERED";
    if (Hash) s += " HASH";
    if (Columnstore) s += " COLUMNSTORE";
    if (!(Columnstore && Clustered))
        s += " (" + GetColumnList() + ")";
    if (!IncludedColumns.Empty())
        s += " INCLUDE (" + GetIncludeList() + ")";
    if (!OrderColumns.Empty())
        s += " ORDER (" + KeyColumnList(*this, OrderColumns, false) + ")";
    if (!Filter.empty())
        s += " WHERE " + Filter;
    // Written inside CREATE TABLE of a memory-optimized table or a table
    // type, neither of which takes a file group.
    if (const std::string with = WithText(WithOptions); !with.empty())
        s += " " + with;
    return s;
}

bool TIdxData::HasIndexOptions() const
{
    if (Hash || FullText)
        return false;
    // Of the indexes of a memory-optimized table only a columnstore one
    // takes options (COMPRESSION_DELAY).
    const TTblData* t = TableOf(*this, Schema, TableName);
    return !t || !t->MemoryOptimized || Columnstore;
}

bool TIdxData::OnMemoryOptimizedTable() const
{
    const TTblData* t = TableOf(*this, Schema, TableName);
    return t && t->MemoryOptimized;
}

std::string TIdxData::GetRebuildSQL(const TIdxData& From, std::string* Why) const
{
    // A memory-optimized table's indexes change only by ALTER TABLE (drop
    // and add).
    if (FullText || OnMemoryOptimizedTable())
        return std::string();
    const std::string with = Options.RebuildText(From.Options, Columnstore, Why);
    if (with.empty())
        return std::string();
    return "ALTER INDEX " + QuoteName(Name) + " ON " + GetTableRef() + " REBUILD WITH (" + with + ")";
}

std::string TIdxData::GetDropSQL() const
{
    if (FullText && OldOptionForm())
        return "EXEC sp_fulltext_table N" + SQLString(GetTableRef()) + ", N'drop'";
    if (FullText)
        return "DROP FULLTEXT INDEX ON " + GetTableRef();
    if (Hash || OnMemoryOptimizedTable())
        return "ALTER TABLE " + GetTableRef() + " DROP INDEX " + QuoteName(Name);
    // SQL Server 2000 knows only table.index; XML and spatial indexes (and
    // every index from 2005 on) take the ON form.
    const bool oldForm = Objs && Objs->MSSQLServerOptions.SQLServerVersion == st_MSSQL2000;
    if (!oldForm || IsXml || PrimaryXml || Spatial)
        return "DROP INDEX " + QuoteName(Name) + " ON " + GetTableRef();
    return "DROP INDEX " + GetTableRef() + "." + QuoteName(Name);
}

TDbObj* RequiredKeyOf(const TIdxData& Index)
{
    TObjs* objs = ObjsOf(Index);
    if (!objs || !Index.NeedsKey())
        return nullptr;
    const std::string primaryXml = Index.PrimaryXmlName();
    if (Index.FullText || !primaryXml.empty()) {
        const std::string& want = Index.FullText ? Index.FullTextKeyIndex : primaryXml;
        if (want.empty())
            return nullptr;
        if (TDbObj* i = objs->FindOnTable(TObjs::tgIndexes, Index.Schema, Index.TableName, [&](TDbObj* o) {
                auto* x = static_cast<TIdxData*>(o);
                return x != &Index && !x->FullText && SameText(x->Name, want);
            }))
            return i;
        if (!Index.FullText)
            return nullptr;
    }
    // the first key of the table (in list order) that it names, or its primary key
    return objs->FindOnTable(TObjs::tgKeys, Index.Schema, Index.TableName, [&](TDbObj* o) {
        auto* c = static_cast<TCtrData*>(o);
        return Index.FullText ? SameText(c->Name.empty() ? c->SystemName : c->Name, Index.FullTextKeyIndex)
                              : c->ConstraintType == ctPrimaryKey;
    });
}

std::string TIdxData::PrimaryXmlName() const
{
    static constexpr std::string_view lead = "USING XML INDEX ";
    if (!IsXml || PrimaryXml || !StartsWith(XmlUsing, lead))
        return std::string();
    const std::string_view rest = std::string_view(XmlUsing).substr(lead.size());
    std::string name;
    if (!rest.empty() && (rest[0] == '[' || rest[0] == '"')) {
        const char close = rest[0] == '[' ? ']' : '"';
        for (std::size_t i = 1; i < rest.size(); ++i) {
            if (rest[i] == close) {
                if (i + 1 < rest.size() && rest[i + 1] == close) {
                    name += close;
                    ++i;
                    continue;
                }
                break;
            }
            name += rest[i];
        }
    } else {
        name = std::string(rest.substr(0, rest.find(' ')));
    }
    return StoredName(name);
}

void TIdxData::CreateRequired()
{
    TDbObj::CreateRequired();
    // A full-text index names its catalog: the master's is created first.
    if (FullText && !FullTextCatalog.empty() && Objs)
        if (TObjs* master = ObjsOf(Objs)->GetMasterObjs() ? ObjsOf(Objs)->GetMasterObjs() : ObjsOf(Objs))
            if (TDbObj* c = master->FtcList.Find(KeyPart(FullTextCatalog)); c && !c->GetExists())
                c->CreateDependDef();
    TDbObj* key = RequiredKeyOf(*this);
    if (!key || key->GetExists())
        return;
    if (auto* c = ObjCast<TCtrData>(key))
        if (!InSet(GetCompareObjects(), c->ConstraintType == ctPrimaryKey ? coPrimaryKey : coUnique))
            return;
    key->CreateDependDef();
}

void TIdxData::DropDependents()
{
    if (Objs) {
        // Only an index that needs a key can need this one. A copy:
        // dropping may change the list.
        const std::vector<TDbObj*> onTable = ObjsOf(Objs)->IndexesNeedingKeyOn(Schema, TableName);
        for (TDbObj* o : onTable) {
            auto* i = static_cast<TIdxData*>(o);
            if (i != this && i->GetExists() && RequiredKeyOf(*i) == this)
                i->Drop();
        }
    }
    TDbObj::DropDependents();
}

void DropIndexesNeeding(TDbObj& Key, const std::string& TableName)
{
    if (!Key.Objs)
        return;
    std::vector<TDbObj*> onTable = ObjsOf(Key)->IndexesNeedingKeyOn(Key.Schema, TableName);
    // Those the name filter keeps aside too: SQL Server refuses to drop the key under them.
    for (TDbObj* o : ObjsOf(Key)->FilteredOutOn(Key.Schema, TableName))
        if (ObjCast<TIdxData>(o))
            onTable.push_back(o);
    for (TDbObj* o : onTable) {
        auto* i = static_cast<TIdxData*>(o);
        if (i->GetExists() && RequiredKeyOf(*i) == &Key)
            i->Drop();
    }
}

TFtcData::TFtcData(TCustomObjs* AObjs) : TDbObj(AObjs) { Kind = dboFullTextCatalog; }

int TFtcData::AccentSensitivityOf() const
{
    if (AccentSensitivity >= 0 || !Objs)
        return AccentSensitivity;
    std::string collation = Objs->MSSQLServerOptions.Collation;
    if (collation.empty() && Objs->Pair)
        collation = Objs->Pair->MSSQLServerOptions.Collation;
    const std::string c = UpperCase(collation);
    if (c.find("_AS") != std::string::npos)
        return 1;
    if (c.find("_AI") != std::string::npos)
        return 0;
    return -1;
}

std::string TFtcData::GetDDL() const
{
    std::string s = "CREATE FULLTEXT CATALOG " + QuoteName(Name);
    if (const int accent = AccentSensitivityOf(); accent >= 0)
        s += std::string(" WITH ACCENT_SENSITIVITY = ") + (accent ? "ON" : "OFF");
    if (IsDefault)
        s += " AS DEFAULT";
    return s;
}

std::string TFtcData::GetDropSQL() const { return "DROP FULLTEXT CATALOG " + QuoteName(Name); }

std::string TFtcData::GetAlterFrom(const TFtcData& Current) const
{
    std::string s;
    const int want = AccentSensitivityOf(), have = Current.AccentSensitivityOf();
    if (want >= 0 && want != have)
        s = "ALTER FULLTEXT CATALOG " + QuoteName(Name) + " REBUILD WITH ACCENT_SENSITIVITY = " + (want ? "ON" : "OFF");
    // A database has one default catalog: naming another ends this one's.
    if (IsDefault && !Current.IsDefault)
        s += (s.empty() ? "" : "\r\n") + std::string("ALTER FULLTEXT CATALOG ") + QuoteName(Name) + " AS DEFAULT";
    return s;
}

void TFtcData::DropDependents()
{
    if (TObjs* objs = ObjsOf(Objs)) {
        std::vector<TDbObj*> indexes;
        for (TDbObj* o : objs->IdxList)
            indexes.push_back(o);
        for (TDbObj* o : indexes) {
            auto* i = static_cast<TIdxData*>(o);
            // One with a counterpart is dropped (if at all) by the index steps.
            if (i->FullText && i->GetExists() && !i->Counterpart && SameText(i->FullTextCatalog, Name))
                i->Drop();
        }
    }
    TDbObj::DropDependents();
}

TDbObj::TDescriptionLevels TIdxData::GetDescriptionLevels() const
{
    if (!Objs)
        return {};
    return TDescriptionLevels{"SCHEMA", Schema, ObjsOf(Objs)->FindView(QualifyName(Schema, TableName)) ? "VIEW" : "TABLE", TableName, "INDEX", Name};
}

}  // namespace qvr
