#include "model/qvrComp_Idx.h"

#include "model/qvrComp_Ctr.h"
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

TIdxData::TIdxData(TCustomObjs* AObjs) : TDbObj(AObjs) { Kind = dboIndex; }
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

namespace {

// True when an object named [Schema.]Table is on the index's table; an
// empty schema on either side matches any.
bool OnTableOf(const TIdxData& Index, const std::string& Schema, const std::string& Table)
{
    return SameText(Index.TableName, Table) &&
           (Index.Schema.empty() || Schema.empty() || SameText(Index.Schema, Schema));
}

// The key or index Index cannot be created without (see CreateRequired),
// looked up in the index's own container; nullptr when there is none.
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
        for (TDbObj* o : objs->ObjectsOnTable(TObjs::tgIndexes, Index.TableName)) {
            auto* i = static_cast<TIdxData*>(o);
            if (i != &Index && !i->FullText && SameText(i->Name, want) && OnTableOf(Index, i->Schema, i->TableName))
                return i;
        }
        if (!Index.FullText)
            return nullptr;
    }
    for (TDbObj* o : objs->CtrList) {
        auto* c = static_cast<TCtrData*>(o);
        if (!c->IsKey() || !OnTableOf(Index, c->Schema, c->TableName))
            continue;
        if (Index.FullText ? SameText(c->Name.empty() ? c->SystemName : c->Name, Index.FullTextKeyIndex)
                           : c->ConstraintType == ctPrimaryKey)
            return c;
    }
    return nullptr;
}

}  // namespace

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
    TDbObj* key = RequiredKeyOf(*this);
    if (!key || key->GetExists())
        return;
    if (auto* c = dynamic_cast<TCtrData*>(key))
        if (!InSet(GetCompareObjects(), c->ConstraintType == ctPrimaryKey ? coPrimaryKey : coUnique))
            return;
    key->CreateDependDef();
}

void TIdxData::DropDependents()
{
    if (Objs) {
        // A copy: dropping may change the list.
        const std::vector<TDbObj*> onTable = ObjsOf(Objs)->ObjectsOnTable(TObjs::tgIndexes, TableName);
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
    const std::vector<TDbObj*> onTable = ObjsOf(Key)->ObjectsOnTable(TObjs::tgIndexes, TableName);
    for (TDbObj* o : onTable) {
        auto* i = static_cast<TIdxData*>(o);
        if (i->GetExists() && RequiredKeyOf(*i) == &Key)
            i->Drop();
    }
}

TDbObj::TDescriptionLevels TIdxData::GetDescriptionLevels() const
{
    if (!Objs)
        return {};
    return TDescriptionLevels{"SCHEMA", Schema, ObjsOf(Objs)->FindView(QualifyName(Schema, TableName)) ? "VIEW" : "TABLE", TableName, "INDEX", Name};
}

}  // namespace qvr
