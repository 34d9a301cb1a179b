#include "model/qvrComp_Ctr.h"

#include "model/qvrComp_Tbl.h"
#include "model/qvrDBStructure.h"

namespace qvr {

namespace {

// True when Text is one parenthesised expression: its first "(" closes at
// its last character. String literals and quoted names are skipped.
bool IsParenthesised(std::string_view Text)
{
    if (Text.size() < 2 || Text.front() != '(' || Text.back() != ')')
        return false;
    int depth = 0;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '\'' || c == '"' || c == '[') {
            const char close = c == '[' ? ']' : c;
            for (++i; i < Text.size(); ++i) {
                if (Text[i] == close) {
                    if (i + 1 < Text.size() && Text[i + 1] == close) { ++i; continue; }
                    break;
                }
            }
            continue;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0)
                return i == Text.size() - 1;
        }
    }
    return false;
}

// RAISERROR formats its message like printf.
std::string RaiserrorText(const std::string& Text) { return ReplaceAll(Text, "%", "%%"); }

}  // namespace

const char* ForeignKeyActionText(int Action)
{
    switch (Action) {
    // T-SQL has no RESTRICT; NO ACTION is its restricting action.
    case faRestrict: return "NO ACTION";
    case faCascade: return "CASCADE";
    case faSetDefault: return "SET DEFAULT";
    case faSetNull: return "SET NULL";
    default: return "";
    }
}

TCtrData::TCtrData(TCustomObjs* AObjs) : TDbObj(AObjs) { SetConstraintType(ctForeignKey); }
TCtrData::~TCtrData() = default;

void TCtrData::SetConstraintType(std::uint8_t Value)
{
    ConstraintType = Value;
    switch (Value) {
    case ctPrimaryKey: Kind = dboPKey; break;
    case ctUnique: Kind = dboUnique; break;
    case ctForeignKey: Kind = dboFKey; break;
    case ctCheck: Kind = dboCheck; break;
    case ctDefault: Kind = dboDefault; break;
    default: Kind = dboConstraint; break;
    }
}

void TCtrData::AddColumn(const std::string& ColumnName, bool Descending)
{
    AppendKeyColumn(*this, Columns, ColumnName, Descending);
}

void TCtrData::AddRefColumn(const std::string& ColumnName)
{
    RefColumns.Add(StoredName(ColumnName), nullptr);
}

std::string TCtrData::GetColumnList() const { return KeyColumnList(*this, Columns, false); }
std::string TCtrData::GetRefColumnList() const { return KeyColumnList(*this, RefColumns, false); }

std::string TCtrData::GetTableRef() const
{
    std::string s;
    AppendTableRef(s);
    return s;
}

void TCtrData::AppendTableRef(std::string& Out) const { AppendQualified(Out, Schema, TableName); }

std::string TCtrData::GetDefinition(bool Inline) const { return DefinitionText(Inline, true, true); }

std::string TCtrData::DefinitionText(bool Inline, bool Options, bool Storage) const
{
    std::string s;
    AppendDefinition(s, Inline, Options, Storage);
    return s;
}

void TCtrData::AppendDefinition(std::string& s, bool Inline, bool Options, bool Storage, bool WithName) const
{
    if (WithName && !Name.empty()) {
        s += "CONSTRAINT ";
        AppendQuoted(s, Name);
        s += " ";
    }
    switch (ConstraintType) {
    case ctForeignKey:
        s += "FOREIGN KEY (";
        AppendKeyColumnList(s, *this, Columns, false);
        s += ") REFERENCES ";
        AppendQualified(s, RefSchema, RefTableName);
        if (!RefColumns.Empty()) {
            s += " (";
            AppendKeyColumnList(s, *this, RefColumns, false);
            s += ")";
        }
        if (OnUpdate != faNone && *ForeignKeyActionText(OnUpdate)) {
            s += " ON UPDATE ";
            s += ForeignKeyActionText(OnUpdate);
        }
        if (OnDelete != faNone && *ForeignKeyActionText(OnDelete)) {
            s += " ON DELETE ";
            s += ForeignKeyActionText(OnDelete);
        }
        if (NotForReplication)
            s += " NOT FOR REPLICATION";
        break;
    case ctCheck:
        s += "CHECK";
        if (NotForReplication)
            s += " NOT FOR REPLICATION";
        // The predicate must stand in parentheses of its own.
        if (IsParenthesised(Body)) {
            s += Body;
        } else {
            s += "(";
            s += Body;
            s += ")";
        }
        break;
    case ctPrimaryKey:
    case ctUnique: {
        if (ConstraintType == ctPrimaryKey) {
            s += "PRIMARY KEY ";
            if (!Clustered)
                s += Hash ? "NONCLUSTERED HASH " : "NONCLUSTERED ";
        } else {
            s += "UNIQUE ";
            if (Clustered)
                s += "CLUSTERED ";
            else if (Hash)
                s += "NONCLUSTERED HASH ";
        }
        // A descending key column stays descending.
        s += "(";
        AppendKeyColumnList(s, *this, Columns, true);
        s += ")";
        const bool old = Objs && Objs->MSSQLServerOptions.SQLServerVersion == st_MSSQL2000;
        // the table, looked up once for the options and the file group
        const TTblData* table = (Options && !old && !Hash) || (Storage && !Hash) ? StorageTableOf(*this, Schema, TableName)
                                                                                 : nullptr;
        std::string with;
        if (Hash && BucketCount > 0)
            with = "BUCKET_COUNT = " + std::to_string(BucketCount);
        if (Options && old) {
            // SQL Server 2000 takes no other option on a constraint.
            const int fill = IndexOptions->FillFactor == 100 ? 0 : IndexOptions->FillFactor;
            if (fill > 0)
                s += " WITH FILLFACTOR = " + std::to_string(fill);
        } else if (Options && !Hash && (!table || !table->MemoryOptimized)) {
            if (const std::string kept = IndexOptions->KeptText(false, false); !kept.empty())
                with += (with.empty() ? "" : ", ") + kept;
        }
        if (!with.empty()) {
            s += " WITH (";
            s += with;
            s += ")";
        }
        if (Storage && !Hash)
            AppendIndexOnClause(s, " ", *this, table, FileGroup, PartitionColumn);
        break;
    }
    case ctDefault:
        s += "DEFAULT ";
        s += Body;
        if (!Columns.Empty() && (!Inline || Columns.Count() != 1)) {
            s += " FOR ";
            AppendKeyColumnList(s, *this, Columns, false);
        }
        break;
    default: break;
    }
}

std::string TCtrData::GetAddSQL() const
{
    // also the key of an unnamed constraint: one buffer, no partial texts
    std::string s = "ALTER TABLE ";
    s.reserve(128);
    AppendTableRef(s);
    s += " ADD ";
    AppendDefinition(s, false, false, false);
    return s;
}

std::string TCtrData::GetCompareSQL() const
{
    std::string s;
    AppendCompareSQL(s);
    return s;
}

void TCtrData::AppendCompareSQL(std::string& Out, bool WithHead) const
{
    if (WithHead) {
        Out += "ALTER TABLE ";
        AppendTableRef(Out);
        Out += " ADD ";
    }
    if (!IsKey()) {
        AppendDefinition(Out, false, false, false, WithHead);
        return;
    }
    // SQL Server 2000 has no ALTER INDEX: there the options count as well.
    const bool old = Objs && Objs->MSSQLServerOptions.SQLServerVersion == st_MSSQL2000;
    AppendDefinition(Out, false, old, true, WithHead);
}

bool TCtrData::HasIndexOptions() const
{
    if (!IsKey() || Hash)
        return false;
    const TTblData* t = TableOf(*this, Schema, TableName);
    return !t || !t->MemoryOptimized;
}

std::string TCtrData::GetRebuildSQL(const TCtrData& Current, std::string* Why) const
{
    const std::string& name = Current.Name.empty() ? Current.SystemName : Current.Name;
    if (!HasIndexOptions() || name.empty())
        return std::string();
    const std::string with = IndexOptions->RebuildText(*Current.IndexOptions, false, Why);
    if (with.empty())
        return std::string();
    return "ALTER INDEX " + QuoteName(name) + " ON " + Current.GetTableRef() + " REBUILD WITH (" + with + ")";
}

bool TCtrData::IsNotTrusted() const { return NoCheck && CanBeDisabled() && !NotForReplication; }

std::string TCtrData::GetDDL() const
{
    std::string s;
    AppendDDL(s);
    return s;
}

void TCtrData::AppendDDL(std::string& s) const
{
    s += "ALTER TABLE ";
    AppendTableRef(s);
    if (IsNotTrusted())
        s += " WITH NOCHECK";
    s += " ADD ";
    AppendDefinition(s, false, true, true);
    const std::string& name = Name.empty() ? SystemName : Name;
    if (IsDisabled() && !name.empty()) {
        s += "\r\nALTER TABLE ";
        AppendTableRef(s);
        s += " NOCHECK CONSTRAINT ";
        AppendQuoted(s, name);
    }
}

std::string TCtrData::GetStateChangeSQL(const TCtrData& Current) const
{
    if (!CanBeDisabled() || (IsNotTrusted() == Current.IsNotTrusted() && IsDisabled() == Current.IsDisabled()))
        return std::string();
    const std::string& name = Current.Name.empty() ? Current.SystemName : Current.Name;
    if (name.empty())
        return std::string();
    const std::string head = "ALTER TABLE " + Current.GetTableRef();
    const std::string ref = " CONSTRAINT " + QuoteName(name);
    if (IsDisabled())
        return head + " NOCHECK" + ref;
    if (!IsNotTrusted())
        return head + " WITH CHECK CHECK" + ref;
    // Enabled but not trusted: a trusted constraint loses its trust only by
    // being disabled first.
    if (!Current.IsDisabled())
        return head + " NOCHECK" + ref + "\r\n" + head + " CHECK" + ref;
    return head + " CHECK" + ref;
}

std::string TCtrData::GetCaption() const
{
    if (!Name.empty())
        return Name;
    if (!SystemName.empty())
        return SystemName;
    return GetDDL();
}

std::string TCtrData::GetKey() const { return Name.empty() ? GetAddSQL() : TDbObj::GetKey(); }

std::string TCtrData::GetDropSQL() const
{
    if (!Name.empty() || !SystemName.empty())
        return "ALTER TABLE " + GetTableRef() + " DROP CONSTRAINT " + QuoteName(Name.empty() ? SystemName : Name);
    return GetLookupDropSQL();
}

std::string TCtrData::GetLookupDropSQL() const
{
    const bool v2000 = Objs && Objs->MSSQLServerOptions.SQLServerVersion == st_MSSQL2000;
    const std::string tref = GetTableRef();
    const std::string tid = "OBJECT_ID(N" + SQLString(tref) + ")";
    const std::string colName = CaseSensitiveNames() ? "c.name" : "UPPER(c.name)";
    auto nameList = [](const TNamedList<TFldData>& L) {
        std::string s;
        for (const auto& c : L)
            s += (s.empty() ? "N" : ", N") + SQLString(c.Name);
        // An empty list still has to be valid SQL; it matches nothing.
        return "(" + (s.empty() ? std::string("NULL") : s) + ")";
    };
    const std::string n = std::to_string(Columns.Count());
    // A reference without schema is to a table of the constraint's own schema.
    const std::string& refSchema = RefSchema.empty() ? Schema : RefSchema;
    const std::string refTable = (refSchema.empty() ? "" : QuoteName(refSchema) + ".") + QuoteName(RefTableName);
    // The id of the constraint's one column, when it has one.
    std::string colId;
    if (Columns.Count() == 1)
        colId = v2000 ? "(SELECT c.colid FROM syscolumns c WHERE c.id = " + tid + " AND " + colName + " = N" +
                            SQLString(Columns.Names(0)) + ")"
                      : "(SELECT c.column_id FROM sys.columns c WHERE c.object_id = " + tid + " AND " + colName +
                            " = N" + SQLString(Columns.Names(0)) + ")";
    std::string from, where, refine, word;
    if (v2000) {
        from = "sysobjects o";
        where = "o.parent_obj = " + tid + " AND o.xtype = ";
        switch (ConstraintType) {
        case ctDefault:
            word = "default";
            where += "'D'";
            if (!colId.empty())
                where += " AND EXISTS (SELECT * FROM sysconstraints k WHERE k.constid = o.id AND k.colid = " + colId + ")";
            break;
        case ctPrimaryKey:
            word = "primary key";
            where += "'PK'";
            break;
        case ctUnique:
            word = "unique";
            where += "'UQ' AND (SELECT COUNT(*) FROM sysindexes i JOIN sysindexkeys ik ON ik.id = i.id AND ik.indid = "
                     "i.indid WHERE i.id = o.parent_obj AND i.name = o.name) = " + n +
                     " AND (SELECT COUNT(*) FROM sysindexes i JOIN sysindexkeys ik ON ik.id = i.id AND ik.indid = "
                     "i.indid JOIN syscolumns c ON c.id = ik.id AND c.colid = ik.colid WHERE i.id = o.parent_obj AND "
                     "i.name = o.name AND " + colName + " IN " + nameList(Columns) + ") = " + n;
            break;
        case ctForeignKey:
            word = "foreign key";
            where += "'F'";
            if (!RefTableName.empty())
                where += " AND EXISTS (SELECT * FROM sysreferences r WHERE r.constid = o.id AND r.rkeyid = OBJECT_ID(N" +
                         SQLString(refTable) + "))";
            where += " AND (SELECT COUNT(*) FROM sysforeignkeys k WHERE k.constid = o.id) = " + n +
                     " AND (SELECT COUNT(*) FROM sysforeignkeys k JOIN syscolumns c ON c.id = k.fkeyid AND c.colid = "
                     "k.fkey WHERE k.constid = o.id AND " + colName + " IN " + nameList(Columns) + ") = " + n;
            break;
        default:
            word = "check";
            where += "'C'";
            if (!colId.empty())
                where += " AND EXISTS (SELECT * FROM sysconstraints k WHERE k.constid = o.id AND k.colid IN (0, " + colId + "))";
            if (!Body.empty())
                refine = "EXISTS (SELECT * FROM syscomments m WHERE m.id = o.id AND (m.text = N" + SQLString(Body) +
                         " OR m.text = N" + SQLString("(" + Body + ")") + "))";
            break;
        }
    } else {
        switch (ConstraintType) {
        case ctDefault:
            word = "default";
            from = "sys.default_constraints o";
            where = "o.parent_object_id = " + tid;
            if (!colId.empty())
                where += " AND o.parent_column_id = " + colId;
            break;
        case ctPrimaryKey:
            word = "primary key";
            from = "sys.key_constraints o";
            where = "o.parent_object_id = " + tid + " AND o.type = 'PK'";
            break;
        case ctUnique:
            word = "unique";
            from = "sys.key_constraints o";
            where = "o.parent_object_id = " + tid + " AND o.type = 'UQ'" +
                    " AND (SELECT COUNT(*) FROM sys.index_columns ic WHERE ic.object_id = o.parent_object_id AND "
                    "ic.index_id = o.unique_index_id AND ic.key_ordinal > 0) = " + n +
                    " AND (SELECT COUNT(*) FROM sys.index_columns ic JOIN sys.columns c ON c.object_id = ic.object_id "
                    "AND c.column_id = ic.column_id WHERE ic.object_id = o.parent_object_id AND ic.index_id = "
                    "o.unique_index_id AND ic.key_ordinal > 0 AND " + colName + " IN " + nameList(Columns) + ") = " + n;
            break;
        case ctForeignKey:
            word = "foreign key";
            from = "sys.foreign_keys o";
            where = "o.parent_object_id = " + tid;
            if (!RefTableName.empty())
                where += " AND o.referenced_object_id = OBJECT_ID(N" +
                         SQLString(refTable) + ")";
            where += " AND (SELECT COUNT(*) FROM sys.foreign_key_columns k WHERE k.constraint_object_id = o.object_id) = " +
                     n + " AND (SELECT COUNT(*) FROM sys.foreign_key_columns k JOIN sys.columns c ON c.object_id = "
                     "k.parent_object_id AND c.column_id = k.parent_column_id WHERE k.constraint_object_id = "
                     "o.object_id AND " + colName + " IN " + nameList(Columns) + ") = " + n;
            break;
        default:
            word = "check";
            from = "sys.check_constraints o";
            where = "o.parent_object_id = " + tid;
            if (!colId.empty())
                where += " AND o.parent_column_id IN (0, " + colId + ")";
            if (!Body.empty())
                refine = "(o.definition = N" + SQLString(Body) + " OR o.definition = N" + SQLString("(" + Body + ")") + ")";
            break;
        }
    }
    const std::string select = "SELECT @count = COUNT(*), @name = MAX(o.name) FROM " + from + " WHERE " + where;
    std::string s = "DECLARE @name sysname, @count int, @sql nvarchar(4000)\r\n" + select + "\r\n";
    if (!refine.empty())
        s += "IF @count > 1\r\n  " + select + " AND " + refine + "\r\n";
    s += "IF @count = 1\r\nBEGIN\r\n  SET @sql = N" + SQLString("ALTER TABLE " + tref + " DROP CONSTRAINT ") +
         " + QUOTENAME(@name)\r\n  EXEC (@sql)\r\nEND\r\nELSE\r\n  RAISERROR (N" +
         SQLString(RaiserrorText("Unnamed " + word + " constraint on " + tref + " not found or not unique")) +
         ", 16, 1)";
    return s;
}

void TCtrData::DropDependents()
{
    if (!IsKey())
        return;
    DropIndexesNeeding(*this, TableName);
    for (int i = 0; i < UseIn.Count(); ++i) {
        auto* fk = ObjCast<TCtrData>(UseIn[i]->Target);
        if (fk && fk->ConstraintType == ctForeignKey)
            fk->Drop();
    }
    // A foreign key needs the key it references even when no edge records
    // the use: SQL Server refuses to drop a referenced key.
    if (!Objs)
        return;
    std::vector<TDbObj*> referencing = ObjsOf(Objs)->ObjectsOnTable(TObjs::tgReferencingKeys, Schema, TableName);
    // Those the name filter keeps aside too: they are created again with the key.
    for (TCtrData* fk : ObjsOf(Objs)->FilteredOutReferencing(Schema, TableName))
        referencing.push_back(fk);
    for (TDbObj* o : referencing) {
        auto* fk = static_cast<TCtrData*>(o);
        if (!fk->GetExists())
            continue;
        bool same;
        if (fk->RefColumns.Empty()) {
            same = ConstraintType == ctPrimaryKey;
        } else {
            same = fk->RefColumns.Count() == Columns.Count();
            for (const auto& c : fk->RefColumns)
                if (same && Columns.IndexOf(c.Name, CaseSensitiveNames()) < 0)
                    same = false;
        }
        if (same)
            fk->Drop();
    }
}

void TCtrData::CreateRequired()
{
    for (int i = 0; i < UseOf.Count(); ++i) {
        TDbObj* t = UseOf[i]->Target;
        if (!t)
            continue;
        if (ObjCast<TTblData>(t)) {
            t->CreateDependDef();
        } else if (auto* f = ObjCast<TFldData>(t); f && ObjCast<TTblData>(f->Parent)) {
            t->CreateDependDef();
        }
    }
}

const char* TCtrData::SystemNamePrefix() const
{
    switch (ConstraintType) {
    case ctPrimaryKey: return "PK__";
    case ctUnique: return "UQ__";
    case ctForeignKey: return "FK__";
    case ctDefault: return "DF__";
    default: return nullptr;
    }
}

TDbObj::TDescriptionLevels TCtrData::GetDescriptionLevels() const
{
    if (Name.empty() || TableName.empty())
        return {};
    return TDescriptionLevels{"SCHEMA", Schema, "TABLE", TableName, "CONSTRAINT", Name};
}

void TCtrData::AddCreateDescriptions()
{
    if (HasDescriptions())
        GetSQLExec()->AddDescription(this);
}

}  // namespace qvr
