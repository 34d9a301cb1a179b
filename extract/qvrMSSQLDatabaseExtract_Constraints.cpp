// The database extractor: indexes, primary keys, unique, foreign-key, check
// and default constraints.
#include <charconv>
#include <cstdlib>
#include <map>

#include "access/qvrDBEngine.h"
#include "extract/qvrMSSQLDatabaseExtract.h"
#include "extract/qvrMSSQLExtractUtil.h"
#include "framework/qvrDBOptions.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrDBStructure.h"

namespace qvr {

using namespace extract_detail;

// Splits the key list that sp_helpindex returns as one string. For "CustomerID, OrderDate(-)" the
// first comma is at 10, which gives CustomerID ascending; the search goes on at 11, and the
// trimmed "OrderDate(-)" loses its last three characters and is added as OrderDate, descending.
void TMSSQLDBExtract::AddHelpIndexKeys(const TDbObj& Owner, TNamedList<TFldData>& Columns,
                                       const std::string& Keys) const
{
    std::size_t start = 0;
    // The limit includes the end of the string: after a trailing comma start equals the size,
    // where substr still returns an empty part. An empty Keys also takes one round and adds
    // nothing.
    while (start <= Keys.size()) {
        std::size_t comma = Keys.find(',', start);
        std::string part = Trim(Keys.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // sp_helpindex writes "(-)" after a descending key column.
        bool descending = EndsWith(part, "(-)");
        if (descending)
            part = TrimRight(part.substr(0, part.size() - 3));
        if (!part.empty())
            AppendKeyColumn(Owner, Columns, ColumnCase(part), descending);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
}

// Gets the columns of one index by listing the indexes of its table and keeping the row whose name
// matches. If no row matches, Columns stays as it was. Q must be a query that is not in use,
// because its text is replaced here and cleared at the end.
void TMSSQLDBExtract::ReadHelpIndexKeys(TQVRQuery& Q, const std::string& TableRef, const std::string& IndexName,
                                        const TDbObj& Owner, TNamedList<TFldData>& Columns)
{
    Q.GetSQL().Clear();
    // The table reference is passed as a string literal, so NSQLString wraps a name that already
    // carries its own identifier quotes.
    Q.GetSQL().Add("exec sp_helpindex " + NSQLString(TableRef));
    Q.Open();
    for (; !Q.Eof(); Q.Next())
        if (SameText(Str(Q, "INDEX_NAME"), IndexName))
            AddHelpIndexKeys(Owner, Columns, Str(Q, "INDEX_KEYS"));
    Q.Close();
    Q.GetSQL().Clear();
}

// Used for the indexes behind primary keys and unique constraints, whose statements share these
// column aliases. ExtractIndexes selects the fill factor and padding under other names and fills
// its options itself.
void TMSSQLDBExtract::ReadIndexOptions(const TQVRQuery& Row, TIndexOptions& Options)
{
    Options.FillFactor = Int32(Row, "FILL_FACTOR");
    // The sysobjects statements select the fill factor but none of the columns below, so reading
    // has to stop here for them.
    if (UsesSysObjects())
        return;
    Options.PadIndex = Bool(Row, "IS_PADDED");
    Options.IgnoreDupKey = Bool(Row, "IGNORE_DUP_KEY");
    Options.AllowRowLocks = Bool(Row, "ALLOW_ROW_LOCKS");
    Options.AllowPageLocks = Bool(Row, "ALLOW_PAGE_LOCKS");
    Options.StatisticsNoRecompute = Int(Row, "NO_RECOMPUTE") != 0;
    // The version tests repeat the tags lcSince2019 and lcSince2008 on the lines of the key
    // statements. On an older server the columns are not in the row at all.
    const TMSSQLServerVersionType v = GetServerVersion();
    if (v >= st_MSSQL2019)
        Options.OptimizeForSequentialKey = Int(Row, "OPTIMIZE_FOR_SEQUENTIAL_KEY") != 0;
    if (v >= st_MSSQL2008)
        Options.DataCompression = ReadCompression(Row, Int(Row, "TABLE_ID"), Int(Row, "INDEX_ID"), false);
}

// Compression is stored per partition, and the row carries the smallest and largest name found. If
// they are equal the partitions agree and that name is the answer: PAGE and PAGE give PAGE. With
// NONE and PAGE the partitions differ, and they are read one by one.
std::string TMSSQLDBExtract::ReadCompression(const TQVRQuery& Row, std::int64_t ObjectId, std::int64_t IndexId,
                                             bool Columnstore)
{
    const std::string low = Str(Row, "COMPRESSION_MIN"), high = Str(Row, "COMPRESSION_MAX");
    if (SameText(low, high))
        return UpperCase(low);
    // Partitions compressed differently: one row each.
    auto parts = NewQuery();
    // A query of its own is used because Row is still open on the caller's result. The ids are
    // numbers turned into text, so they can be put into the statement without quoting.
    TQVRSQLText& sql = parts->GetSQL();
    sql.Add("select p.partition_number, p.data_compression_desc from sys.partitions p");
    sql.Add("where p.object_id = " + std::to_string(ObjectId) + " and p.index_id = " + std::to_string(IndexId));
    sql.Add("order by p.partition_number");
    std::map<int, std::string> byPartition;
    parts->Open();
    for (; !parts->Eof(); parts->Next())
        byPartition[Int32(*parts, "PARTITION_NUMBER")] = Str(*parts, "DATA_COMPRESSION_DESC");
    parts->Close();
    return PartitionCompressionText(byPartition, true, Columnstore);
}

// ---------------------------------------------------------------------------
// Indexes

void TMSSQLDBExtract::ExtractIndexes()
{
    // Covers the indexes that are not the support of a primary key or unique constraint; those are
    // read with their constraints. The main row gives the options, a second query the columns, and
    // the version or form of the server decides which columns of the row may be touched.
    DoLogNextLine("Extracting indexes...");
    TObjs* objs = GetObjs();
    const bool sysobjects = UsesSysObjects();
    const bool level90 = UsesLevel90();
    const bool since2008 = GetServerVersion() >= st_MSSQL2008;
    const bool ignoreFileGroup = objs->MSSQLServerOptions.MSSQLCompareOptions.IgnoreFileGroup;
    // Query stays open on the index rows during the callback, so the columns need a second query.
    // It is shared by the rows, hence closed and cleared after each use.
    auto cols = NewQuery();

    // Optional columns end in a comma and the untagged is_hypothetical closes the list, so leaving
    // tagged lines out keeps the statement valid. A new optional column belongs before it. Index
    // id 0 is the heap, not an index, and is left out. Statistics of an index share its id, which
    // is what the join to sys.stats relies on.
    static const TQueryLine kSql[] = {
        {"select i.name idx_name, o.name tbl_name, s.name sch_name,"},
        {"i.index_id id, i.object_id, i.fill_factor as OrigFillFactor, i.type, o.type otype,"},
        {"objectproperty(o.object_id, 'ExecIsQuotedIdentOn') QI,"},
        {"objectproperty(o.object_id, 'ExecIsAnsiNullsOn') AN,"},
        {"cast(i.is_padded as integer) IsPadIndex, cast(i.is_unique as integer) is_unique,"},
        {"IndexProperty(o.object_id, i.name, 'IsStatistics') IsStatistics,"},
        {"IndexProperty(o.object_id, i.name, 'IsAutoStatistics') IsAutoStatistics,"},
        {"(select value from [fn_listextendedproperty] ('MS_Description', 'SCHEMA', s.name,", lcLevel90},
        {" 'TABLE', o.name, 'INDEX', i.name) where o.type = 'U ' ", lcLevel90},
        {"union", lcLevel90},
        {"select value from [fn_listextendedproperty] ('MS_Description', 'SCHEMA', s.name,", lcLevel90},
        {" 'VIEW', o.name, 'INDEX', i.name) where o.type = 'V ' ) as description,", lcLevel90},
        {"g.name FileGroupName, g.type data_space_type, i1.secondary_type, i1.using_xml_index_id, x1.name idx1_name,"},
        {"i.ignore_dup_key, i.is_disabled, i.allow_row_locks, i.allow_page_locks,"},
        {"i.has_filter, i.filter_definition,", lcSince2008},
        {"cast(st.no_recompute as integer) no_recompute,"},
        {"(select min(p.data_compression_desc) from sys.partitions p", lcSince2008},
        {" where p.object_id = i.object_id and p.index_id = i.index_id) compression_min,", lcSince2008},
        {"(select max(p.data_compression_desc) from sys.partitions p", lcSince2008},
        {" where p.object_id = i.object_id and p.index_id = i.index_id) compression_max,", lcSince2008},
        {"sx.tessellation_scheme, sx.bounding_box_xmin, sx.bounding_box_ymin, sx.bounding_box_xmax,", lcSince2008},
        {"sx.bounding_box_ymax, sx.level_1_grid_desc, sx.level_2_grid_desc, sx.level_3_grid_desc,", lcSince2008},
        {"sx.level_4_grid_desc, sx.cells_per_object,", lcSince2008},
        {"h.bucket_count,", lcSince2014},
        {"i.compression_delay,", lcSince2016},
        {"cast(i.optimize_for_sequential_key as integer) optimize_for_sequential_key,", lcSince2019},
        {"i.is_hypothetical"},
        {"from sys.indexes i"},
        {"join sys.objects o on o.object_id = i.object_id and (o.type <> 'S ')"},
        {"left join sys.xml_indexes i1 on i1.object_id = i.object_id and i1.index_id = i.index_id"},
        {"                                and i.type = 3 and i1.type=3"},
        {"left join sys.indexes x1 on x1.object_id=i.object_id and x1.index_id = i1.using_xml_index_id"},
        {"                            and x1.type=3 and i1.type=3"},
        {"left join sys.schemas s on s.schema_id = o.schema_id"},
        {"left join sys.data_spaces g on g.data_space_id = i.data_space_id"},
        {"left join sys.stats st on st.object_id = i.object_id and st.stats_id = i.index_id"},
        {"left join sys.spatial_index_tessellations sx on sx.object_id = i.object_id and sx.index_id = i.index_id",
         lcSince2008},
        {"left join sys.hash_indexes h on h.object_id = i.object_id and h.index_id = i.index_id", lcSince2014},
        {"where i.index_id > 0 and i.type > 0"},
        {"and coalesce(i.is_primary_key, 0) = 0 and coalesce(i.is_unique_constraint, 0) = 0"},
        {"and coalesce(o.is_ms_shipped, 0) = 0"},
        {"order by o.name, i.name"},
    };
    // Index id 0 is a heap and 255 the table's text data, so neither is an index. Rows that
    // support a constraint are recognized by name here, because a key's index is named after its
    // constraint.
    static const TQueryLine kSql2000[] = {
        {"select i.name idx_name, o.name tbl_name,  u.name sch_name,"},
        {"i.indid id, i.OrigFillFactor, (i.status & 2) as is_unique, o.type otype,"},
        {"objectproperty(o.id, 'ExecIsQuotedIdentOn') QI,"},
        {"objectproperty(o.id, 'ExecIsAnsiNullsOn') AN,"},
        {"IndexProperty(o.id, i.name, 'IsPadIndex') IsPadIndex,"},
        {"IndexProperty(o.id, i.name, 'IsStatistics') IsStatistics,"},
        {"IndexProperty(o.id, i.name, 'IsAutoStatistics') IsAutoStatistics,"},
        {"g.groupname FileGroupName"},
        {"from dbo.sysindexes i"},
        {"join dbo.sysobjects o on o.id = i.id and (o.xtype <> 'S')"},
        {"left join dbo.sysusers u on u.uid = o.uid"},
        {"left join dbo.sysfilegroups g on g.groupid = i.groupid"},
        {"where i.indid > 0 and i.indid < 255 and ((i.status & 64) = 0)"},
        {"and not exists (select c.name from sysobjects c"},
        {"where c.name = i.name and c.xtype in ('PK','F', 'UQ'))"},
        {"and isnull(objectproperty(o.id, 'ISMSShipped'), 1) <> 1"},
        {"order by o.name, i.name"},
    };
    ForEachRow(*Query, {.CatalogViews = kSql, .SysObjects = kSql2000}, [&](TQVRQuery& q) {
        // A hypothetical index (left behind by the tuning advisor) is no
        // index: creating it would build a real one.
        if (!sysobjects && Bool(q, "IS_HYPOTHETICAL"))
            return;
        // The indexes of a table type are read with the type (and are no
        // table's when types are not read).
        if (Str(q, "OTYPE") == "TT" || IsTableTypeTable(Str(q, "SCH_NAME"), Str(q, "TBL_NAME")))
            return;
        auto x = std::make_unique<TIdxData>(objs);
        const std::string rawName = Str(q, "IDX_NAME");
        const std::string rawTable = Str(q, "TBL_NAME");
        const std::string rawSchema = Str(q, "SCH_NAME");
        // For an index this is the index id, which is unique within its table and not in the
        // database. The lines below and ReadIndexKind use it as such, together with the table's
        // OBJECT_ID.
        x->ObjectId = Int(q, "ID");
        x->SetName(rawName);
        x->TableName = x->StoredName(rawTable);
        x->SetSchema(rawSchema);
        // Index id 1 is the clustered index. For the sysobjects form this is the final answer;
        // with catalog views ReadIndexKind sets the flag again from the index type.
        x->Clustered = x->ObjectId == 1;
        x->FillFactor = Int32(q, "ORIGFILLFACTOR");
        x->Options.FillFactor = x->FillFactor;
        // The test has to be against zero: the sysobjects form selects status & 2, so a unique
        // index arrives as 2 and not as 1.
        x->Unique = Int(q, "IS_UNIQUE") != 0;
        ApplyFlags(*x, q);
        // Padding is switched on when reported and otherwise left at the default of the options.
        if (Int(q, "ISPADINDEX") != 0)
            x->Options.PadIndex = true;
        if (!sysobjects) {
            x->Options.IgnoreDupKey = Bool(q, "IGNORE_DUP_KEY");
            x->Options.AllowRowLocks = Bool(q, "ALLOW_ROW_LOCKS");
            x->Options.AllowPageLocks = Bool(q, "ALLOW_PAGE_LOCKS");
            x->Options.StatisticsNoRecompute = Int(q, "NO_RECOMPUTE") != 0;
            // ObjectId must be set before this call, because ReadIndexKind passes it on as the
            // index id when it reads the compression.
            ReadIndexKind(q, *x);
            if (Int(q, "TYPE") == 3) {
                x->IsXml = true;
                // The server gives a secondary type to secondary XML indexes alone, so null marks
                // the primary one.
                x->PrimaryXml = IsNull(q, "SECONDARY_TYPE");
                if (!x->PrimaryXml) {
                    const std::string st = Str(q, "SECONDARY_TYPE");
                    const char k = st.empty() ? ' ' : st[0];
                    // The letter for PROPERTY is R, since P is taken by PATH. A secondary index of
                    // type V over a primary index PXML_Doc gives USING XML INDEX, the name as
                    // QuoteName returns it, and FOR VALUE.
                    const char* forWhat = k == 'P' ? "PATH" : k == 'R' ? "PROPERTY" : k == 'V' ? "VALUE" : "";
                    x->XmlUsing = "USING XML INDEX " + x->QuoteName(Str(q, "IDX1_NAME")) + " FOR " + forWhat;
                }
            }
            // The two lookups below the else differ by the kind of the owner, since an indexed
            // view has to be asked for as VIEW. With level90 the union in the statement has made
            // that choice already.
            if (level90)
                x->SetDescription(Str(q, "DESCRIPTION"));
            else
                x->SetDescription(ReadDescription("SCHEMA", rawSchema, Str(q, "OTYPE") == "V " ? "VIEW" : "TABLE",
                                                  rawTable, "INDEX", rawName));
        }
        // An index on a partition scheme is (as the script reader keeps
        // it) where its table is.
        if (!x->IsXml && !ignoreFileGroup && (sysobjects || Trim(Str(q, "DATA_SPACE_TYPE")) != "PS"))
            x->FileGroup = UpperCase(Str(q, "FILEGROUPNAME"));
        // The order of the conditions matters: HAS_FILTER is selected since SQL Server 2008 and in
        // the catalog form alone, so the row may be asked for it only after both tests.
        if (!sysobjects && since2008 && Bool(q, "HAS_FILTER"))
            x->Filter = Trim(Str(q, "FILTER_DEFINITION"));

        if (!sysobjects && x->Columnstore && x->Clustered) {
            // A clustered columnstore index holds every column: none named.
        } else if (!sysobjects) {
            // Here the columns come straight from sys.index_columns. This form tells key columns
            // from included ones, which the key list of sp_helpindex cannot do.
            TQVRSQLText& c = cols->GetSQL();
            c.Clear();
            c.Add("select ic.column_id, cast(ic.is_included_column as integer) is_included_column, ic.key_ordinal, "
                  "oc.name,");
            c.Add("cast(ic.is_descending_key as integer) is_descending_key");
            c.Add("from sys.index_columns ic");
            c.Add("join sys.columns oc on oc.object_id = ic.object_id and oc.column_id = ic.column_id");
            c.Add("where ic.object_id = " + std::to_string(Int(q, "OBJECT_ID")));
            c.Add("and ic.index_id = " + std::to_string(x->ObjectId));
            // Key columns come first, in the order of the key. That order is part of the index
            // definition, and AppendKeyColumn keeps the columns as they arrive.
            c.Add("order by ic.is_included_column, ic.key_ordinal");
            cols->Open();
            for (; !cols->Eof(); cols->Next()) {
                const std::string name = ColumnCase(Str(*cols, "NAME"));
                // The columns of a columnstore index count as included.
                if (Int(*cols, "IS_INCLUDED_COLUMN") != 0 && !x->Columnstore)
                    AppendKeyColumn(*x, x->IncludedColumns, name, false);
                else
                    AppendKeyColumn(*x, x->Columns, name, Int(*cols, "IS_DESCENDING_KEY") != 0);
            }
            cols->Close();
            c.Clear();
        } else {
            // The sysobjects form asks sp_helpindex, which wants one name: schema dbo and table
            // Orders become dbo.Orders, with quotes where QuoteName adds them. An empty schema
            // leaves the table name alone.
            const std::string ref = rawSchema.empty() ? x->QuoteName(rawTable)
                                                      : x->QuoteName(rawSchema) + "." + x->QuoteName(rawTable);
            ReadHelpIndexKeys(*cols, ref, rawName, *x, x->Columns);
        }
        // The ORDER columns of a columnstore index (SQL Server 2022).
        if (!sysobjects && x->Columnstore && GetServerVersion() >= st_MSSQL2022) {
            TQVRSQLText& c = cols->GetSQL();
            c.Clear();
            c.Add("select oc.name from sys.index_columns ic");
            c.Add("join sys.columns oc on oc.object_id = ic.object_id and oc.column_id = ic.column_id");
            // A column that is not named in the ORDER clause has the ordinal 0, so the test keeps
            // the ordered ones, and the sort returns them as they were declared.
            c.Add("where ic.object_id = " + std::to_string(Int(q, "OBJECT_ID")) + " and ic.index_id = " +
                  std::to_string(x->ObjectId) + " and ic.column_store_order_ordinal > 0");
            c.Add("order by ic.column_store_order_ordinal");
            cols->Open();
            for (; !cols->Eof(); cols->Next())
                AppendKeyColumn(*x, x->OrderColumns, ColumnCase(Str(*cols, "NAME")), false);
            cols->Close();
            c.Clear();
        }
        // The qualified name is built from the table and schema set above, and the log comes
        // before x is moved away.
        LogObject(x->GetQualifiedName());
        AddExtractedObject(std::move(x));
    });
}

// Called by ExtractFullTextIndexes before it reads the indexes, which refer to their catalog by
// name. The sysobjects form has left that method by then; the same statement is given for both
// forms, so there is no second one to keep in step.
void TMSSQLDBExtract::ExtractFullTextCatalogs()
{
    TObjs* objs = GetObjs();
    static const TQueryLine kSql[] = {
        {"select c.name, c.is_default, c.is_accent_sensitivity_on"},
        {"from sys.fulltext_catalogs c"},
        {"order by c.name"},
    };
    ForEachRow(*Query, {.CatalogViews = kSql, .SysObjects = kSql}, [&](TQVRQuery& q) {
        auto c = std::make_unique<TFtcData>(objs);
        c->SetName(Str(q, "NAME"));
        c->IsDefault = Bool(q, "IS_DEFAULT");
        c->AccentSensitivity = Bool(q, "IS_ACCENT_SENSITIVITY_ON") ? 1 : 0;
        LogObject("full-text catalog " + c->Name);
        AddExtractedObject(std::move(c));
    });
}

// The caller has to open Cols before the call and close it after. LanguageColumn names the
// language column, which is LANGUAGE_ID in the catalog form and LANGUAGE in the sysobjects form.
// Semantics says whether the statement has a STATISTICAL_SEMANTICS column.
void TMSSQLDBExtract::ReadFullTextColumns(TQVRQuery& Cols, TIdxData& X, const char* LanguageColumn, bool Semantics)
{
    for (; !Cols.Eof(); Cols.Next()) {
        const std::string name = ColumnCase(Str(Cols, "NAME"));
        AppendKeyColumn(X, X.Columns, name, false);
        TFullTextColumn c;
        // A type column is present for document columns, whose format is named in another column.
        // For the others the join finds nothing and the value is null.
        if (!IsNull(Cols, "TYPE_COLUMN"))
            c.TypeColumn = X.StoredName(ColumnCase(Str(Cols, "TYPE_COLUMN")));
        c.Language = FullTextLanguage(Str(Cols, LanguageColumn));
        // With Semantics false the right side is not evaluated, which keeps the code from reading
        // a column that the statement lacks.
        c.StatisticalSemantics = Semantics && Int(Cols, "STATISTICAL_SEMANTICS") != 0;
        // A column goes into the map when something differs from a default TFullTextColumn. For a
        // plain one the missing entry says the same, so code that reads the map must treat absence
        // as defaults.
        if (c != TFullTextColumn())
            X.FullTextColumns[X.StoredName(name)] = c;
    }
}

// The older servers take their own route and leave early. For the others the catalogs are read
// first, then one row per full-text index, and for each row a second query for its columns.
void TMSSQLDBExtract::ExtractFullTextIndexes()
{
    DoLogNextLine("Extracting full-text indexes...");
    if (UsesSysObjects()) {
        ExtractFullTextIndexes2000();
        return;
    }
    ExtractFullTextCatalogs();
    TObjs* objs = GetObjs();
    const bool since2008 = GetServerVersion() >= st_MSSQL2008;
    const bool ignoreFileGroup = objs->MSSQLServerOptions.MSSQLCompareOptions.IgnoreFileGroup;
    auto cols = NewQuery();
    // The inner join to sys.indexes supplies the unique key index, which a full-text index must
    // have. The catalog is joined with a left join, so an index without one is still read.
    static const TQueryLine kSql[] = {
        {"select t.name tbl_name, s.name sch_name, fi.object_id, k.name key_index, c.name catalog_name,"},
        {"fi.change_tracking_state_desc,"},
        {"g.name filegroup_name, fi.stoplist_id, sl.name stoplist_name,", lcSince2008},
        {"pl.name property_list_name,", lcSince2012},
        {"fi.is_enabled"},
        {"from sys.fulltext_indexes fi"},
        {"join sys.objects t on t.object_id = fi.object_id"},
        {"join sys.schemas s on s.schema_id = t.schema_id"},
        {"join sys.indexes k on k.object_id = fi.object_id and k.index_id = fi.unique_index_id"},
        {"left join sys.fulltext_catalogs c on c.fulltext_catalog_id = fi.fulltext_catalog_id"},
        {"left join sys.data_spaces g on g.data_space_id = fi.data_space_id", lcSince2008},
        {"left join sys.fulltext_stoplists sl on sl.stoplist_id = fi.stoplist_id", lcSince2008},
        {"left join sys.registered_search_property_lists pl on pl.property_list_id = fi.property_list_id", lcSince2012},
        {"where coalesce(t.is_ms_shipped, 0) = 0"},
        {"order by s.name, t.name"},
    };
    // The table is bound as a parameter, so one text serves each index. The semantics column is
    // tagged since 2014, and the flag passed to ReadFullTextColumns has to follow that tag.
    static const TQueryLine kColumns[] = {
        {"select c.name, tc.name type_column, ic.language_id,"},
        {"cast(ic.statistical_semantics as integer) statistical_semantics,", lcSince2014},
        {"ic.column_id"},
        {"from sys.fulltext_index_columns ic"},
        {"join sys.columns c on c.object_id = ic.object_id and c.column_id = ic.column_id"},
        {"left join sys.columns tc on tc.object_id = ic.object_id and tc.column_id = ic.type_column_id"},
        {"where ic.object_id = :ID"},
        {"order by ic.column_id"},
    };
    // Cleared first, so that a value from an earlier run does not stay when the database has no
    // full-text index.
    objs->FullTextDefaultLanguage.clear();
    // The default is fetched on the first row and remembered by this flag, so a database without
    // full-text indexes does not ask the server for it.
    bool knowDefault = false;
    ForEachRow(*Query, {.CatalogViews = kSql, .SysObjects = kSql}, [&](TQVRQuery& q) {
        if (!knowDefault) {
            // A column read without a language of its own has the server's.
            knowDefault = true;
            TQVRSQLText& sql = cols->GetSQL();
            sql.Clear();
            sql.Add("select cast(value_in_use as integer) language_id from sys.configurations");
            sql.Add("where name = 'default full-text language'");
            cols->Open();
            // If the setting is not listed, the text 1033 is taken as the default. The value must
            // be read before Close, and cols must be closed before the column statement is put
            // into it.
            objs->FullTextDefaultLanguage = cols->Eof() ? std::string("1033") : FullTextLanguage(Str(*cols, "LANGUAGE_ID"));
            cols->Close();
            sql.Clear();
        }
        auto x = std::make_unique<TIdxData>(objs);
        // No name is set: a table can have one full-text index at most, so the table identifies
        // it, and the log line below uses the table reference too.
        x->FullText = true;
        x->TableName = x->StoredName(Str(q, "TBL_NAME"));
        x->SetSchema(Str(q, "SCH_NAME"));
        x->FullTextKeyIndex = x->StoredName(Str(q, "KEY_INDEX"));
        x->FullTextCatalog = x->StoredName(Str(q, "CATALOG_NAME"));
        TFullTextIndexOptions& o = x->FullTextOptions.Mutable();
        o.ChangeTracking = UpperCase(Trim(Str(q, "CHANGE_TRACKING_STATE_DESC")));
        // AUTO is the default and is stored as empty. ExtractFullTextIndexes2000 uses the same
        // rule, so results from both kinds of server can be compared.
        if (o.ChangeTracking == "AUTO")
            o.ChangeTracking.clear();
        if (since2008) {
            // PRIMARY is treated as the default and left out, so a value in FullTextFileGroup
            // means another filegroup. With ignoreFileGroup the field is left empty in any case.
            const std::string fg = Str(q, "FILEGROUP_NAME");
            if (!ignoreFileGroup && !SameText(fg, "PRIMARY"))
                x->FullTextFileGroup = x->StoredName(fg);
            // No stoplist is OFF; stoplist 0 is the system's, the default.
            if (IsNull(q, "STOPLIST_ID"))
                o.StoplistOff = true;
            else if (Int(q, "STOPLIST_ID") != 0)
                o.Stoplist = x->StoredName(Str(q, "STOPLIST_NAME"));
        }
        if (GetServerVersion() >= st_MSSQL2012)
            o.SearchPropertyList = x->StoredName(Str(q, "PROPERTY_LIST_NAME"));
        // The statement is set again for each index, since the first round used cols for the
        // language setting. The parameter can be bound only after the text is in place.
        SetQuery(*cols, kColumns);
        cols->ParamByName("ID").SetAsInteger(Int(q, "OBJECT_ID"));
        cols->Open();
        ReadFullTextColumns(*cols, *x, "LANGUAGE_ID", GetServerVersion() >= st_MSSQL2014);
        cols->Close();
        LogObject("full-text index on " + x->GetTableRef());
        AddExtractedObject(std::move(x));
    });
}

// Builds the same objects as ExtractFullTextIndexes, with the catalog views replaced by property
// functions. Filegroup, stoplist and property list have no counterpart here and keep their
// defaults.
void TMSSQLDBExtract::ExtractFullTextIndexes2000()
{
    // SQL Server 2000 keeps a table's full-text registration in sysobjects
    // (its catalog), its key index and change tracking behind the property
    // functions, and the columns' language in syscolumns. Tracking with
    // background update is AUTO; tracking alone MANUAL; neither OFF.
    TObjs* objs = GetObjs();
    auto cols = NewQuery();
    // A table outside any full-text catalog has ftcatid 0 and is left out. The subquery finds the
    // key index by testing the table's indexes, one of which at most can be the full-text key.
    static const TQueryLine kSql[] = {
        {"select u.name sch_name, o.name tbl_name, o.id, c.name catalog_name,"},
        {"(select i.name from dbo.sysindexes i where i.id = o.id"},
        {" and indexproperty(o.id, i.name, 'IsFulltextKey') = 1) key_index,"},
        {"objectproperty(o.id, 'TableFulltextChangeTrackingOn') change_tracking,"},
        {"objectproperty(o.id, 'TableFulltextBackgroundUpdateIndexOn') background_update"},
        {"from dbo.sysobjects o"},
        {"left join dbo.sysusers u on u.uid = o.uid"},
        {"join dbo.sysfulltextcatalogs c on c.ftcatid = o.ftcatid"},
        {"where o.xtype = 'U ' and o.ftcatid <> 0"},
        {"order by u.name, o.name"},
    };
    // The type column is stored as a column number, which col_name turns into a name. Without a
    // type column the result is null, which ReadFullTextColumns expects.
    static const TQueryLine kColumns[] = {
        {"select c.name, c.language,"},
        {"col_name(c.id, columnproperty(c.id, c.name, 'FullTextTypeColumn')) type_column"},
        {"from dbo.syscolumns c"},
        {"where c.id = :ID and columnproperty(c.id, c.name, 'IsFulltextIndexed') = 1"},
        {"order by c.colid"},
    };
    ForEachRow(*Query, {.CatalogViews = kSql, .SysObjects = kSql}, [&](TQVRQuery& q) {
        auto x = std::make_unique<TIdxData>(objs);
        x->FullText = true;
        x->TableName = x->StoredName(Str(q, "TBL_NAME"));
        x->SetSchema(Str(q, "SCH_NAME"));
        x->FullTextKeyIndex = x->StoredName(Str(q, "KEY_INDEX"));
        x->FullTextCatalog = x->StoredName(Str(q, "CATALOG_NAME"));
        // The comparison with 1 makes a null property count as off, provided that a null is not
        // read as 1.
        const bool tracking = Int(q, "CHANGE_TRACKING") == 1, background = Int(q, "BACKGROUND_UPDATE") == 1;
        // Tracking 1 with background 1 gives the empty text that stands for AUTO, 1 with 0 gives
        // MANUAL, and tracking 0 gives OFF whatever the background value is.
        x->FullTextOptions.Mutable().ChangeTracking = !tracking ? "OFF" : (background ? "" : "MANUAL");
        SetQuery(*cols, kColumns);
        cols->ParamByName("ID").SetAsInteger(Int(q, "ID"));
        cols->Open();
        // The last argument must stay false, because this column statement has no
        // STATISTICAL_SEMANTICS.
        ReadFullTextColumns(*cols, *x, "LANGUAGE", false);
        cols->Close();
        LogObject("full-text index on " + x->GetTableRef());
        AddExtractedObject(std::move(x));
    });
}

// Fills the parts of an index that depend on its type. It needs a row of the catalog form and an
// Index whose ObjectId already holds the index id. The version tests match the tags on the lines
// of the statement in ExtractIndexes.
void TMSSQLDBExtract::ReadIndexKind(TQVRQuery& Q, TIdxData& Index)
{
    // sys.indexes.type: 1 clustered, 2 nonclustered, 3 XML, 4 spatial,
    // 5 clustered columnstore, 6 nonclustered columnstore, 7 hash.
    const int type = Int(Q, "TYPE");
    // This replaces the guess made from the index id. Type 5 counts as clustered too, and
    // ExtractIndexes relies on both flags together to skip the column list of a clustered
    // columnstore index.
    Index.Clustered = type == 1 || type == 5;
    Index.Columnstore = type == 5 || type == 6;
    Index.Spatial = type == 4;
    Index.Hash = type == 7;
    const TMSSQLServerVersionType v = GetServerVersion();
    if (Index.Hash && v >= st_MSSQL2014)
        Index.BucketCount = Int(Q, "BUCKET_COUNT");
    if (Index.Columnstore && v >= st_MSSQL2016)
        Index.Options.CompressionDelay = Int32(Q, "COMPRESSION_DELAY");
    if (v >= st_MSSQL2019)
        Index.Options.OptimizeForSequentialKey = Int(Q, "OPTIMIZE_FOR_SEQUENTIAL_KEY") != 0;
    // Compression and the spatial columns are selected since SQL Server 2008, so for an older
    // server nothing below may be read.
    if (v < st_MSSQL2008)
        return;
    // Columnstore is passed on and must therefore be set already, as it is above.
    Index.Options.DataCompression = ReadCompression(Q, Int(Q, "OBJECT_ID"), Index.ObjectId, Index.Columnstore);
    if (Index.Spatial) {
        Index.SpatialScheme = UpperCase(Str(Q, "TESSELLATION_SCHEME"));
        // The scheme name carries two facts. GEOMETRY_AUTO_GRID sets both flags, GEOMETRY_GRID
        // sets geometry alone, and GEOGRAPHY_GRID sets neither.
        const bool geometry = StartsWith(Index.SpatialScheme, "GEOMETRY");
        const bool autoGrid = EndsWith(Index.SpatialScheme, "_AUTO_GRID");
        // A bounding box belongs to the geometry schemes; geography covers the whole globe and has
        // none.
        if (geometry && !IsNull(Q, "BOUNDING_BOX_XMIN")) {
            auto number = [&Q](const char* Field) {
                char buf[64];
                // Reading the number and writing it again gives the shortest text with the same
                // value, so 500.0 and 500 both become 500 and compare as equal. No terminator is
                // written, which is why the string is built up to r.ptr. The buffer is far larger
                // than the shortest form of a double needs.
                const auto r = std::to_chars(buf, buf + sizeof buf, std::strtod(Str(Q, Field).c_str(), nullptr));
                return std::string(buf, r.ptr);
            };
            Index.BoundingBox = number("BOUNDING_BOX_XMIN") + ", " + number("BOUNDING_BOX_YMIN") + ", " +
                                number("BOUNDING_BOX_XMAX") + ", " + number("BOUNDING_BOX_YMAX");
        }
        if (!autoGrid)
            Index.Grids = "LEVEL_1 = " + UpperCase(Str(Q, "LEVEL_1_GRID_DESC")) + ", LEVEL_2 = " +
                          UpperCase(Str(Q, "LEVEL_2_GRID_DESC")) + ", LEVEL_3 = " +
                          UpperCase(Str(Q, "LEVEL_3_GRID_DESC")) + ", LEVEL_4 = " +
                          UpperCase(Str(Q, "LEVEL_4_GRID_DESC"));
        const int cells = Int32(Q, "CELLS_PER_OBJECT");
        // A value equal to the default of the scheme is stored as 0, meaning not stated. The
        // defaults are 16 with explicit grids, 8 for a geometry and 12 for a geography auto grid.
        // So 8 cells under GEOMETRY_AUTO_GRID become 0, while 16 cells there stay 16.
        Index.CellsPerObject = cells == (!autoGrid ? 16 : geometry ? 8 : 12) ? 0 : cells;
    }
}

// ---------------------------------------------------------------------------
// Primary keys and unique constraints

namespace {

// The sp_helpindex argument for a key's table: [schema.]table, quoted where
// the name needs it.
std::string KeyTableRef(const TDbObj& Owner, const std::string& Schema, const std::string& Table)
{
    // ExtractIndexes builds the same form for its own call, so a change to the quoting has to be
    // made in both places.
    return Schema.empty() ? Owner.QuoteName(Table) : Owner.QuoteName(Schema) + "." + Owner.QuoteName(Table);
}

}  // namespace

// Does the shared work for primary keys and unique constraints. Their statements use the same
// aliases except for the name, which NameField supplies. Q stays on its row, Help is a second
// query for the columns, and the caller owns the result.
std::unique_ptr<TCtrData> TMSSQLDBExtract::ReadKeyConstraint(const TQVRQuery& Q, TQVRQuery& Help,
                                                             std::uint8_t Type, const char* NameField)
{
    auto k = std::make_unique<TCtrData>(GetObjs());
    k->SetConstraintType(Type);
    const std::string rawName = Str(Q, NameField);
    const std::string rawTable = Str(Q, "TABLE_NAME");
    const std::string rawSchema = Str(Q, "SCH_NAME");
    k->ObjectId = Int(Q, "ID");
    k->SetName(rawName);
    k->SetTableName(rawTable);
    k->SetSchema(rawSchema);
    // The sysobjects statements select the index id under the alias type, and 1 means clustered
    // there as well, so one test serves both forms.
    k->Clustered = Int(Q, "TYPE") == 1;
    // type 7: the hash index of a memory-optimized table's key
    if (Int(Q, "TYPE") == 7 && GetServerVersion() >= st_MSSQL2014) {
        k->Hash = true;
        // The bucket count is selected since SQL Server 2014, which is why the version is tested
        // before this column is read.
        k->BucketCount = Int(Q, "BUCKET_COUNT");
    }
    ApplyFlags(*k, Q);
    ReadIndexOptions(Q, k->IndexOptions.Mutable());
    // A key on a partition scheme is where its table is.
    if (!GetObjs()->MSSQLServerOptions.MSSQLCompareOptions.IgnoreFileGroup &&
        (UsesSysObjects() || Trim(Str(Q, "DATA_SPACE_TYPE")) != "PS"))
        k->FileGroup = Str(Q, "FILEGROUPNAME");
    // The index behind a key has the name of the constraint, so the raw name finds its row in the
    // sp_helpindex result. This runs for both forms, unlike in ExtractIndexes.
    ReadHelpIndexKeys(Help, KeyTableRef(*k, rawSchema, rawTable), rawName, *k, k->Columns);
    if (!UsesSysObjects()) {
        // A name made up by the server differs between databases. It is kept in SystemName and the
        // visible name is emptied; the order matters, since the second step wipes what the first
        // one copies.
        if (Bool(Q, "IS_SYSTEM_NAMED")) {
            k->SystemName = k->Name;
            k->SetName(std::string());
        }
    } else {
        // The sysobjects rows have no is_system_named column, so this form leaves the decision to
        // the constraint object.
        k->IsSystemNamed();
    }
    return k;
}

void TMSSQLDBExtract::ExtractPrimaryKeys()
{
    // Query delivers one row per key, and ReadKeyConstraint turns it into an object with the help
    // of a second query. The keys of tables marked by the database tools are skipped in the
    // callback.
    DoLogNextLine("Extracting primary keys...");
    const bool level90 = UsesLevel90();
    auto help = NewQuery();
    // The join on unique_index_id leads from the constraint to its index, which holds the options.
    // The condition on t.type limits the result to user tables, so the keys of table types do not
    // appear here.
    static const TQueryLine kSql[] = {
        {"select o.object_id as id, t.name table_name, o.name pk_name,"},
        {"s.name as sch_name, i.fill_factor, i.type,"},
        {"objectproperty(o.object_id, 'ExecIsQuotedIdentOn') QI,"},
        {"objectproperty(o.object_id, 'ExecIsAnsiNullsOn') AN,"},
        {"i.is_padded, i.ignore_dup_key, i.allow_row_locks, i.allow_page_locks,"},
        {"i.object_id table_id, i.index_id, cast(st.no_recompute as integer) no_recompute,"},
        {"g.name FileGroupName, g.type data_space_type,"},
        {"(select min(p.data_compression_desc) from sys.partitions p", lcSince2008},
        {" where p.object_id = i.object_id and p.index_id = i.index_id) compression_min,", lcSince2008},
        {"(select max(p.data_compression_desc) from sys.partitions p", lcSince2008},
        {" where p.object_id = i.object_id and p.index_id = i.index_id) compression_max,", lcSince2008},
        {"cast(i.optimize_for_sequential_key as integer) optimize_for_sequential_key,", lcSince2019},
        {"i.auto_created,", lcLevel130},
        {"(select h.bucket_count from sys.hash_indexes h where h.object_id = i.object_id and h.index_id = i.index_id) bucket_count,", lcSince2014},
        {"(select value from [fn_listextendedproperty] ('microsoft_database_tools_support', 'SCHEMA', s.name,",
         lcLevel90},
        {" 'TABLE', t.name, null, null)) as ms_tools,", lcLevel90},
        {"o.is_system_named"},
        {"from sys.key_constraints o"},
        {"join sys.objects t on t.object_id = o.parent_object_id and t.type = 'U ' "},
        {"join sys.indexes i on i.object_id = o.parent_object_id and i.index_id = o.unique_index_id"},
        {"left join sys.stats st on st.object_id = i.object_id and st.stats_id = i.index_id"},
        {"left join sys.data_spaces g on g.data_space_id = i.data_space_id"},
        {"left join sys.schemas s on s.schema_id = t.schema_id"},
        {"where o.type = 'PK'"},
        {"and coalesce(o.is_ms_shipped, 0) <> 1"},
        {"order by t.name, o.name"},
    };
    // Aliasing indid as type and OrigFillFactor as fill_factor gives these rows the names that
    // ReadKeyConstraint and ReadIndexOptions read. Renaming one here would break those methods.
    static const TQueryLine kSql2000[] = {
        {"select o.id, t.name table_name, o.name pk_name, u.name sch_name,"},
        {"i.OrigFillFactor fill_factor, i.status, i.indid as type,"},
        {"objectproperty(o.id, 'ExecIsQuotedIdentOn') QI,"},
        {"objectproperty(o.id, 'ExecIsAnsiNullsOn') AN,"},
        {"g.groupname FileGroupName"},
        {"from dbo.sysobjects o"},
        {"join dbo.sysobjects t on t.id = o.parent_obj and t.xtype in ('U ', 'V ') "},
        {"left join dbo.sysusers u on u.uid = o.uid"},
        {"join dbo.sysindexes i on i.name = o.name"},
        {"left join dbo.sysfilegroups g on g.groupid = i.groupid"},
        {"where o.xtype = 'PK'"},
        {"and isnull(objectproperty(t.id, 'ISMSShipped'), 1) <> 1"},
        {"order by t.name, o.name"},
    };
    ForEachRow(*Query, {.CatalogViews = kSql, .SysObjects = kSql2000}, [&](TQVRQuery& q) {
        // MS_TOOLS exists with level90 alone, so that test has to come first; a null means that
        // the table does not carry the property.
        if (level90 && !IsNull(q, "MS_TOOLS") && Bool(q, "MS_TOOLS"))
            return;
        auto k = ReadKeyConstraint(q, *help, ctPrimaryKey, "PK_NAME");
        // The log shows the finished statement of the key, so this has to come after the columns
        // are read and before k is moved.
        LogObject(k->GetDDL());
        AddExtractedObject(std::move(k));
    });
}

void TMSSQLDBExtract::ExtractUniques()
{
    // Works like ExtractPrimaryKeys, with two differences: the tables of the database tools are
    // kept out by a filter in the statement, and an error is reported here with the failing SQL
    // instead of leaving the method.
    DoLogNextLine("Extracting unique constraints...");
    auto help = NewQuery();
    // The statement ends in its where clause without an order by. Filter supplies a further
    // condition and then the order by, which would be invalid after an existing one.
    static const TQueryLine kSql[] = {
        {"select o.object_id id, t.name table_name, o.name uq_name, s.name sch_name,"},
        {"i.fill_factor, i.type,"},
        {"objectproperty(o.object_id, 'ExecIsQuotedIdentOn') QI,"},
        {"objectproperty(o.object_id, 'ExecIsAnsiNullsOn') AN,"},
        {"i.is_padded, i.ignore_dup_key, i.allow_row_locks, i.allow_page_locks,"},
        {"i.object_id table_id, i.index_id, cast(st.no_recompute as integer) no_recompute,"},
        {"g.name FileGroupName, g.type data_space_type,"},
        {"(select min(p.data_compression_desc) from sys.partitions p", lcSince2008},
        {" where p.object_id = i.object_id and p.index_id = i.index_id) compression_min,", lcSince2008},
        {"(select max(p.data_compression_desc) from sys.partitions p", lcSince2008},
        {" where p.object_id = i.object_id and p.index_id = i.index_id) compression_max,", lcSince2008},
        {"cast(i.optimize_for_sequential_key as integer) optimize_for_sequential_key,", lcSince2019},
        {"i.auto_created,", lcLevel130},
        {"(select h.bucket_count from sys.hash_indexes h where h.object_id = i.object_id and h.index_id = i.index_id) bucket_count,", lcSince2014},
        {"(select value from [fn_listextendedproperty] ('microsoft_database_tools_support', 'SCHEMA', s.name,",
         lcLevel90},
        {" 'TABLE', t.name, null, null)) as ms_tools,", lcLevel90},
        {"o.is_system_named"},
        {"from sys.key_constraints o"},
        {"join sys.objects t on t.object_id = o.parent_object_id and t.type = 'U ' "},
        {"join sys.indexes i on i.object_id = o.parent_object_id and i.index_id = o.unique_index_id"},
        {"left join sys.stats st on st.object_id = i.object_id and st.stats_id = i.index_id"},
        {"left join sys.data_spaces g on g.data_space_id = i.data_space_id"},
        {"left join sys.schemas s on s.schema_id = t.schema_id"},
        {"where o.type = 'UQ'"},
        {"and isnull(objectproperty(t.object_id, 'ISMSShipped'), 1) <> 1"},
    };
    static const TQueryLine kSql2000[] = {
        {"select o.id, t.name table_name, o.name uq_name, u.name sch_name,"},
        {"i.OrigFillFactor fill_factor, i.indid type,"},
        {"objectproperty(o.id, 'ExecIsQuotedIdentOn') QI,"},
        {"objectproperty(o.id, 'ExecIsAnsiNullsOn') AN,"},
        {"g.groupname FileGroupName"},
        {"from sysobjects o"},
        {"left join sysobjects t on t.id = o.parent_obj"},
        {"left join sysindexes i on i.name = o.name"},
        {"left join sysfilegroups g on g.groupid = i.groupid"},
        {"left join sysusers u on u.uid = t.uid"},
        {"where o.xtype = 'UQ'"},
        {"and isnull(objectproperty(t.id, 'ISMSShipped'), 1) <> 1"},
        {"order by t.name, o.name"},
    };
    TQVRQuery& q = *Query;
    // Constraints added before an error stay in the model, and the rows after it are not read.
    try {
        const TCatalogQuery query{.CatalogViews = kSql,
                                  .SysObjects = kSql2000,
                                  .Filter = {ToolsFilterClause("t", "s"), "order by t.name, o.name"}};
        ForEachRow(q, query, [&](TQVRQuery& row) {
            auto k = ReadKeyConstraint(row, *help, ctUnique, "UQ_NAME");
            LogObject(k->GetDDL());
            AddExtractedObject(std::move(k));
        });
    } catch (const std::exception& e) {
        DoLogNextLine(q.GetSQL().GetText());
        DoLogNextLine("---");
        // Both texts are logged because either statement can fail. ReadHelpIndexKeys clears its
        // text when it succeeds, so a text shown here points to a failed sp_helpindex call.
        DoLogNextLine(help->GetSQL().GetText());
        DoLogNextLine("---");
        // Reported and counted: the run goes on, but does not end as a success.
        DoErrorMessage(e.what());
    }
    // After an error the query may still be open with its text in place, so it is closed and
    // cleared here for the next method that uses Query.
    q.Close();
    q.GetSQL().Clear();
    help->GetSQL().Clear();
}

// ---------------------------------------------------------------------------
// Foreign keys

namespace {

// Translates the action numbers of sys.foreign_keys. A code outside 0 to 3 leaves Action at the
// value it had.
void SetCatalogAction(std::uint8_t& Action, std::int64_t Code)
{
    switch (Code) {
    case 0: Action = faNone; break;
    case 1: Action = faCascade; break;
    case 2: Action = faSetNull; break;
    case 3: Action = faSetDefault; break;
    default: break;
    }
}

// The counterpart for the sysobjects form, where INFORMATION_SCHEMA gives the action as words.
// Case and outer blanks do not matter, and an empty or unknown rule leaves Action unchanged.
void SetRuleAction(std::uint8_t& Action, const std::string& Rule)
{
    const std::string r = UpperCase(Trim(Rule));
    if (r == "NO ACTION")
        Action = faNone;
    else if (r == "CASCADE")
        Action = faCascade;
    else if (r == "SET NULL")
        Action = faSetNull;
    else if (r == "SET DEFAULT")
        Action = faSetDefault;
}

}  // namespace

void TMSSQLDBExtract::ExtractForeignKeys()
{
    // One row gives the names, actions and state of a key; a second query then reads its column
    // pairs. Both statements use the same aliases apart from the actions, which are numbers in one
    // and words in the other.
    DoLogNextLine("Extracting foreign keys...");
    TObjs* objs = GetObjs();
    const bool sysobjects = UsesSysObjects();
    auto cols = NewQuery();
    // Both ends must be user tables, which the inner joins enforce. The schemas are those of the
    // two tables, and the order by is left to the filter.
    static const TQueryLine kSql[] = {
        {"select fk.object_id id, fk.name fk_name,"},
        {"fk.parent_object_id, fk.referenced_object_id,"},
        {"ft.name ft_name, rt.name rt_name,"},
        {"fs.name fk_schema, fr.name fr_schema,"},
        {"fk.update_referential_action, fk.delete_referential_action,"},
        {"fk.is_not_trusted, fk.is_disabled,"},
        {"objectproperty(fk.object_id, 'ExecIsQuotedIdentOn') QI,"},
        {"objectproperty(fk.object_id, 'ExecIsAnsiNullsOn') AN,"},
        {"objectproperty(fk.object_id, 'CnstIsNotRepl') NR"},
        {"from sys.foreign_keys fk"},
        {"join sys.objects ft on ft.object_id = fk.parent_object_id and ft.type = 'U ' "},
        {"join sys.objects rt on rt.object_id = fk.referenced_object_id and rt.type = 'U ' "},
        {"join sys.schemas fs on fs.schema_id = ft.schema_id"},
        {"join sys.schemas fr on fr.schema_id = rt.schema_id"},
        {"where coalesce(fk.is_ms_shipped, 0) <> 1"},
    };
    static const TQueryLine kSql2000[] = {
        {"select r.constid id, fk.name fk_name, ft.name ft_name, rt.name rt_name,"},
        {"i.status, i.OrigFillFactor, i.indid, rc.DELETE_RULE, rc.UPDATE_RULE,"},
        {"objectproperty(fk.id, 'ExecIsQuotedIdentOn') QI,"},
        {"objectproperty(fk.id, 'ExecIsAnsiNullsOn') AN,"},
        {"objectproperty(fk.id, 'CnstIsNotRepl') NR,"},
        {"objectproperty(fk.id, 'CnstIsNotTrusted') is_not_trusted, objectproperty(fk.id, 'CnstIsDisabled') is_disabled,"},
        {"fu.name as fk_schema, ru.name as fr_schema"},
        {"from sysreferences r"},
        {"left join sysobjects fk on fk.id = r.constid"},
        {"left join sysobjects ft on ft.id = r.fkeyid"},
        {"left join sysobjects rt on rt.id = r.rkeyid"},
        {"left join sysindexes i on i.name = fk.name"},
        {"left join dbo.sysusers fu on fu.uid = ft.uid"},
        {"left join dbo.sysusers ru on ru.uid = rt.uid"},
        {"left join INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS rc on rc.CONSTRAINT_NAME = fk.name"},
        {"where isnull(objectproperty(ft.id, 'ISMSShipped'), 1) <> 1"},
        {"order by ft.name, fk.name"},
    };
    // The filter is given the aliases ft and fs, so it looks at the referencing table. These
    // aliases must match the ones in kSql.
    const TCatalogQuery query{.CatalogViews = kSql, .SysObjects = kSql2000, .Filter = {ToolsFilterClause("ft", "fs"), "order by ft.name, fk.name"}};
    ForEachRow(*Query, query, [&](TQVRQuery& q) {
        auto k = std::make_unique<TCtrData>(objs);
        k->SetConstraintType(ctForeignKey);
        k->ObjectId = Int(q, "ID");
        k->SetName(Str(q, "FK_NAME"));
        k->SetTableName(Str(q, "FT_NAME"));
        k->SetRefTableName(Str(q, "RT_NAME"));
        ApplyFlags(*k, q);
        k->NotForReplication = Int(q, "NR") != 0;
        // Not trusted means that existing rows were not verified, disabled that new rows are not
        // checked. A key can be enabled and still untrusted, so the two are kept apart.
        k->NoCheck = Int(q, "IS_NOT_TRUSTED") != 0;
        k->Disabled = Int(q, "IS_DISABLED") != 0;
        k->SetSchema(Str(q, "FK_SCHEMA"));
        k->SetRefSchema(Str(q, "FR_SCHEMA"));
        if (!sysobjects) {
            SetCatalogAction(k->OnUpdate, Int(q, "UPDATE_REFERENTIAL_ACTION"));
            SetCatalogAction(k->OnDelete, Int(q, "DELETE_REFERENTIAL_ACTION"));
        } else {
            SetRuleAction(k->OnUpdate, Str(q, "UPDATE_RULE"));
            SetRuleAction(k->OnDelete, Str(q, "DELETE_RULE"));
        }
        TQVRSQLText& c = cols->GetSQL();
        c.Clear();
        // ObjectId is the id of the constraint in both forms, taken from object_id or constid, and
        // selects the column pairs. Both statements sort by the position in the key.
        if (!sysobjects) {
            c.Add("select fk.constraint_column_id constid,");
            c.Add("fc.name fc_name, rc.name rc_name");
            c.Add("from sys.foreign_key_columns fk");
            c.Add("join sys.columns fc on fc.object_id = fk.parent_object_id and fc.column_id = fk.parent_column_id");
            c.Add("join sys.columns rc on rc.object_id = fk.referenced_object_id and rc.column_id = "
                  "fk.referenced_column_id");
            c.Add("where fk.constraint_object_id = " + std::to_string(k->ObjectId));
            c.Add("order by fk.constraint_column_id");
        } else {
            c.Add("select fk.constid, fk.fkeyid, fk.rkeyid, fk.fkey, fk.rkey,");
            c.Add("fk.keyno, fc.name fc_name, rc.name rc_name");
            c.Add("from sysforeignkeys fk");
            c.Add("join syscolumns fc on fc.id = fk.fkeyid and fc.colid = fk.fkey");
            c.Add("join syscolumns rc on rc.id = fk.rkeyid and rc.colid = fk.rkey");
            c.Add("where fk.constid = " + std::to_string(k->ObjectId));
            c.Add("order by fk.keyno");
        }
        cols->Open();
        for (; !cols->Eof(); cols->Next()) {
            // One row adds one column to each side, so the nth column always refers to the nth
            // referenced column. Skipping a name on one side would shift the pairs after it.
            k->AddColumn(ColumnCase(Str(*cols, "FC_NAME")));
            k->AddRefColumn(ColumnCase(Str(*cols, "RC_NAME")));
        }
        cols->Close();
        c.Clear();
        k->IsSystemNamed();
        // GetDDL needs the column lists, so the key is logged after they are complete.
        LogObject(k->GetDDL());
        AddExtractedObject(std::move(k));
    });
}

// ---------------------------------------------------------------------------
// Check and default constraints

void TMSSQLDBExtract::ExtractChecks()
{
    // Both forms yield the same object; they differ in where the expression comes from, the
    // definition column or ReadCommentText.
    DoLogNextLine("Extracting check constraints...");
    TObjs* objs = GetObjs();
    const bool sysobjects = UsesSysObjects();
    static const TQueryLine kSql[] = {
        {"select o.object_id id, t.name table_name, o.name pk_name, s.name as sch_name,"},
        {"objectproperty(o.object_id, 'ExecIsQuotedIdentOn') QI,"},
        {"objectproperty(o.object_id, 'ExecIsAnsiNullsOn') AN,"},
        {"objectproperty(o.object_id, 'CnstIsNotRepl') NR,"},
        {"o.is_not_trusted, o.is_disabled,"},
        {"o.definition"},
        {"from sys.check_constraints o"},
        {"left join sys.objects t on t.object_id = o.parent_object_id"},
        {"left join sys.schemas s on s.schema_id = t.schema_id"},
        {"where o.type = 'C '"},
        {"and isnull(objectproperty(t.object_id, 'ISMSShipped'), 1) <> 1"},
    };
    // The owner is taken from the table, as in the catalog form, so that the constraint gets the
    // same schema as its table.
    static const TQueryLine kSql2000[] = {
        {"select o.id, t.name table_name, o.name pk_name, u.name as sch_name,"},
        {"objectproperty(o.id, 'ExecIsQuotedIdentOn') QI,"},
        {"objectproperty(o.id, 'ExecIsAnsiNullsOn') AN,"},
        {"objectproperty(o.id, 'CnstIsNotRepl') NR,"},
        {"objectproperty(o.id, 'CnstIsNotTrusted') is_not_trusted, objectproperty(o.id, 'CnstIsDisabled') is_disabled"},
        {"from dbo.sysobjects o"},
        {"left join dbo.sysobjects t on t.id = o.parent_obj"},
        {"left join dbo.sysusers u on u.uid = t.uid"},
        {"where o.xtype = 'C '"},
        {"and isnull(objectproperty(t.id, 'ISMSShipped'), 1) <> 1"},
        {"order by t.name, o.name"},
    };
    // The added condition uses t and s, the aliases of the table and its schema in kSql. The order
    // by comes last, since conditions cannot follow it.
    const TCatalogQuery query{.CatalogViews = kSql, .SysObjects = kSql2000, .Filter = {ToolsFilterClause("t", "s"), "order by t.name, o.name"}};
    ForEachRow(*Query, query, [&](TQVRQuery& q) {
        // The checks of a table type are read with the type.
        if (IsTableTypeTable(Str(q, "SCH_NAME"), Str(q, "TABLE_NAME")))
            return;
        auto k = std::make_unique<TCtrData>(objs);
        k->SetConstraintType(ctCheck);
        k->ObjectId = Int(q, "ID");
        k->SetName(Str(q, "PK_NAME"));
        k->SetTableName(Str(q, "TABLE_NAME"));
        k->SetSchema(Str(q, "SCH_NAME"));
        ApplyFlags(*k, q);
        k->NotForReplication = Int(q, "NR") != 0;
        k->NoCheck = Int(q, "IS_NOT_TRUSTED") != 0;
        k->Disabled = Int(q, "IS_DISABLED") != 0;
        if (!sysobjects) {
            // The ends are trimmed before StripDoubleParens runs, so that outer blanks or line
            // breaks do not stand between it and the enclosing parentheses that the server stores.
            k->SetBody(StripDoubleParens(Trim(NormalizeLineBreaks(Str(q, "DEFINITION")))));
        } else {
            // ReadCommentText fills Definition, which is then handed over as the body. The text of
            // this form does not go through StripDoubleParens here.
            ReadCommentText(k.get());
            k->SetBody(k->Definition);
        }
        k->IsSystemNamed();
        LogObject(k->GetDDL());
        AddExtractedObject(std::move(k));
    });
}

void TMSSQLDBExtract::ExtractDefaultConstraints()
{
    // A default constraint is tied to one column, so the column name comes with the main row and
    // no second query is needed.
    DoLogNextLine("Extracting default constraints...");
    TObjs* objs = GetObjs();
    const bool sysobjects = UsesSysObjects();
    // The column is found by the table's id and parent_column_id together, because column ids are
    // unique within a table only.
    static const TQueryLine kSql[] = {
        {"select c.object_id as id, c.name ctr_name, t.name tbl_name,"},
        {"col.name col_name, c.definition, s.name sch_name,"},
        {"ObjectProperty(c.object_id, 'CnstIsNotTrusted') no_check,"},
        {"objectproperty(c.object_id, 'ExecIsQuotedIdentOn') QI,"},
        {"objectproperty(c.object_id, 'ExecIsAnsiNullsOn') AN"},
        {"from sys.default_constraints c"},
        {"left join sys.objects t on t.object_id = c.parent_object_id"},
        {"left join sys.schemas s on s.schema_id = t.schema_id"},
        {"left join sys.columns col on col.object_id = t.object_id and col.column_id = c.parent_column_id"},
        {"where coalesce(c.is_ms_shipped, 0) <> 1"},
    };
    static const TQueryLine kSql2000[] = {
        {"select c.constid id, o.name ctr_name, t.name tbl_name,"},
        {"col.name col_name, u.name as sch_name,"},
        {"ObjectProperty(c.constid, 'CnstIsNotTrusted') no_check,"},
        {"objectproperty(o.id, 'ExecIsQuotedIdentOn') QI,"},
        {"objectproperty(o.id, 'ExecIsAnsiNullsOn') AN"},
        {"from sysconstraints c"},
        {"left join sysobjects o on o.id = c.constid"},
        {"left join sysobjects t on t.id = c.id"},
        {"left join syscolumns col on col.id = t.id and col.colid = c.colid"},
        {"left join syscomments cc on cc.id = c.constid"},
        {"left join dbo.sysusers u on u.uid = t.uid"},
        {"where (c.status & 7) = 5"},
        {"and isnull(objectproperty(t.id, 'ISMSShipped'), 1) <> 1"},
        {"order by t.name, o.name"},
    };
    // The constraint has the alias c in this statement, where the check statement uses o, so the
    // order by differs between the two methods.
    const TCatalogQuery query{.CatalogViews = kSql, .SysObjects = kSql2000, .Filter = {ToolsFilterClause("t", "s"), "order by t.name, c.name"}};
    ForEachRow(*Query, query, [&](TQVRQuery& q) {
        // The defaults of a table type are read with the type.
        if (IsTableTypeTable(Str(q, "SCH_NAME"), Str(q, "TBL_NAME")))
            return;
        auto k = std::make_unique<TCtrData>(objs);
        k->SetConstraintType(ctDefault);
        k->ObjectId = Int(q, "ID");
        k->SetName(Str(q, "CTR_NAME"));
        k->SetSchema(Str(q, "SCH_NAME"));
        k->SetTableName(Str(q, "TBL_NAME"));
        k->NoCheck = Int(q, "NO_CHECK") != 0;
        const std::string col = Str(q, "COL_NAME");
        // The column is joined with a left join and its name can be missing. The constraint is
        // then kept without a column, not with an empty name.
        if (!col.empty())
            k->Columns.Add(col, nullptr);
        if (!sysobjects) {
            k->SetBody(StripDoubleParens(Trim(NormalizeLineBreaks(Str(q, "DEFINITION")))));
        } else {
            ReadCommentText(k.get());
            k->SetBody(k->Definition);
        }
        k->IsSystemNamed();
        ApplyFlags(*k, q);
        // The flags, column and body are in place by now, so the logged statement is complete;
        // after the next line k no longer holds the object.
        LogObject(k->GetDDL());
        AddExtractedObject(std::move(k));
    });
}

}  // namespace qvr
