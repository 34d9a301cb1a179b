#include "model/qvrComp_Tbl.h"

#include <algorithm>
#include <typeinfo>

#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Trg.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"

namespace qvr {

TObjs* TargetContainer(TObjs* Objs)
{
    if (!Objs)
        return nullptr;
    TObjs* t = Objs->GetTargetObjs();
    return t ? t : Objs;
}

namespace {

// Computed columns are held back (added once the functions they use exist)
// only when the table has another column: CREATE TABLE needs one.
bool HoldsBackComputed(const TTblData& T)
{
    if (!T.OmitComputedColumns)
        return false;
    for (const auto& f : T.Fields)
        if (!f.Obj->IsComputed())
            return true;
    return false;
}

}  // namespace

TTblData::TTblData(TCustomObjs* AObjs) : TDbObj(AObjs) { Kind = dboTable; }
TTblData::~TTblData() { TableTexts.Free(); }

void TTblData::Drop()
{
    if (GetExists() && Kind == dboTable && Objs) {
        TObjs* master = ObjsOf(*this)->GetMasterObjs();
        if (master && master->TblList.Find(Name))
            return;
    }
    TDbObj::Drop();
}

void TTblData::MarkDropped()
{
    TDbObj::MarkDropped();
    // Its indexes and constraints kept aside by the name filter went with it.
    if (TObjs* own = ObjsOf(Objs))
        own->MarkFilteredOutDropped(*this);
}

TFldData* TTblData::FindField(std::string_view FieldName) const
{
    return Fields.Find(FieldName, CaseSensitiveNames());
}

TFldData* TTblData::AddField(std::unique_ptr<TFldData> Field)
{
    Field->Parent = this;
    Field->TableName = Name;
    Field->Position = Fields.Count();
    std::string key = Field->Name;
    return Fields.Add(std::move(key), std::move(Field));
}

std::string TTblData::GetTableText() const
{
    std::string s;
    AppendTableText(s);
    return s;
}

void TTblData::AppendTableText(std::string& s) const
{
    s += "TABLE ";
    AppendQualifiedName(s);
    auto kind = [&] {
        if (!TableKind.empty()) {
            s += " AS ";
            s += TableKind;
        }
    };
    // A file table has a fixed column set and takes no column list; an edge
    // table may have no columns of its own.
    if (Fields.Empty() || TableKind == "FILETABLE")
        return kind();
    s += "(";
    bool first = true;
    const bool holdBack = HoldsBackComputed(*this);
    for (const auto& f : Fields) {
        if (holdBack && f.Obj->IsComputed())
            continue;
        if (!first)
            s += ",\r\n";
        // a column of a derived class through its own GetDDL
        if (const TFldData& column = *f.Obj; typeid(column) == typeid(TFldData))
            f.Obj->AppendDDL(s, f.Name);
        else
            s += f.Obj->GetDDL();
        first = false;
    }
    if (TCtrData* pk = InlinePrimaryKey()) {
        s += ",\r\n";
        pk->AppendDefinition(s, false, true, true);
    }
    for (TIdxData* i : InlineIndexes()) {
        s += ",\r\n";
        s += i->GetInlineDefinition();
    }
    if (WritesPeriod()) {
        s += ",\r\nPERIOD FOR SYSTEM_TIME (";
        AppendQuoted(s, PeriodStart);
        s += ", ";
        AppendQuoted(s, PeriodEnd);
        s += ")";
    }
    s += ")";
    kind();
}

std::string RetentionText(long long Count, std::string Unit)
{
    Unit = UpperCase(Trim(Unit));
    if (Count <= 0 || Unit.empty() || Unit == "INFINITE")
        return std::string();
    if (Unit.back() != 'S')
        Unit += 'S';
    if (Unit != "DAYS" && Unit != "WEEKS" && Unit != "MONTHS" && Unit != "YEARS")
        return std::string();
    return std::to_string(Count) + " " + Unit;
}

std::string CompressionText(const std::map<std::string, std::vector<int>>& ByKind)
{
    std::string out;
    for (const auto& [kind, numbers] : ByKind) {
        if (kind.empty() || kind == "NONE" || numbers.empty())
            continue;
        std::vector<int> n = numbers;
        std::sort(n.begin(), n.end());
        n.erase(std::unique(n.begin(), n.end()), n.end());
        std::string s = kind;
        if (n.front() != 0) {
            std::string list;
            for (std::size_t i = 0; i < n.size();) {
                std::size_t j = i;
                while (j + 1 < n.size() && n[j + 1] == n[j] + 1)
                    ++j;
                list += (list.empty() ? "" : ", ") + std::to_string(n[i]);
                if (j > i)
                    list += " TO " + std::to_string(n[j]);
                i = j + 1;
            }
            s += " ON PARTITIONS (" + list + ")";
        }
        out += (out.empty() ? "" : ", DATA_COMPRESSION = ") + s;
    }
    return out;
}

std::string TTblData::HistoryRef() const
{
    if (HistoryTable.empty())
        return std::string();
    const std::string& schema = HistorySchema.empty() ? Schema.str() : HistorySchema.str();
    return (schema.empty() ? std::string() : QuoteName(schema) + ".") + QuoteName(HistoryTable);
}

std::string TTblData::HistoryKey() const
{
    if (StartsWithText(HistoryTable, "MSSQL_TemporalHistoryFor_") || StartsWithText(HistoryTable, "MSSQL_LedgerHistoryFor_"))
        return std::string();
    return HistoryRef();
}

std::string TTblData::LedgerViewKey() const
{
    if (!Ledger)
        return std::string();
    const std::string k = QualifyName(LedgerViewSchema.empty() ? Schema.str() : LedgerViewSchema.str(),
                                      LedgerView.empty() ? Name + "_Ledger" : LedgerView);
    return CaseSensitiveNames() ? k : UpperCase(k);
}

std::string TTblData::GetVersioningOnText(const std::string& History) const
{
    std::string s = "SYSTEM_VERSIONING = ON";
    std::string inner;
    if (!History.empty())
        inner = "HISTORY_TABLE = " + History;
    else if (!HistoryTable.empty())
        inner = "HISTORY_TABLE = " + HistoryRef();
    if (!DataConsistencyCheck.empty())
        inner += (inner.empty() ? "" : ", ") + std::string("DATA_CONSISTENCY_CHECK = ") + DataConsistencyCheck;
    if (!HistoryRetention.empty())
        inner += (inner.empty() ? "" : ", ") + std::string("HISTORY_RETENTION_PERIOD = ") + HistoryRetention;
    if (!inner.empty())
        s += " (" + inner + ")";
    return s;
}

std::string TTblData::GetStorageText(bool WithFileGroup) const
{
    std::string s;
    AppendStorageText(s, WithFileGroup);
    return s;
}

void TTblData::AppendStorageText(std::string& s, bool WithFileGroup) const
{
    if (WithFileGroup && PartitionScheme.empty())
        if (const std::string fg = DataFileGroup(); !fg.empty()) {
            s += "\r\nON ";
            AppendQuoted(s, fg);
        }
    if (!PartitionScheme.empty()) {
        s += "\r\nON ";
        AppendQuoted(s, PartitionScheme);
        s += "(";
        AppendQuoted(s, PartitionColumn);
        s += ")";
    }
    if (!TextImageOn.empty()) {
        s += "\r\nTEXTIMAGE_ON ";
        AppendQuoted(s, TextImageOn);
    }
    if (!FileStreamOn.empty()) {
        s += "\r\nFILESTREAM_ON ";
        AppendQuoted(s, FileStreamOn);
    }
}

std::string TTblData::GetOptionsText() const
{
    std::string s;
    auto add = [&](const std::string& Option) { s += (s.empty() ? "" : ", ") + Option; };
    if (MemoryOptimized) {
        add("MEMORY_OPTIMIZED = ON");
        if (!Durability.empty())
            add("DURABILITY = " + Durability);
    }
    if (SystemVersioning && !PlainPeriod)
        add(GetVersioningOnText());
    if (Ledger) {
        std::string inner;
        if (AppendOnly)
            inner = "APPEND_ONLY = ON";
        if (!LedgerView.empty()) {
            inner += (inner.empty() ? "" : ", ") + std::string("LEDGER_VIEW = ") +
                     (LedgerViewSchema.empty() ? std::string() : QuoteName(LedgerViewSchema) + ".") + QuoteName(LedgerView);
            if (!LedgerViewOptions.empty())
                inner += " (" + LedgerViewOptions + ")";
        }
        add("LEDGER = ON" + (inner.empty() ? std::string() : " (" + inner + ")"));
    }
    if (!DataCompression.empty())
        add("DATA_COMPRESSION = " + DataCompression);
    return s.empty() ? s : "\r\nWITH (" + s + ")";
}

std::string TTblData::GetOptionsKey() const
{
    std::string k = GetStorageText();
    k += "|" + std::string(MemoryOptimized ? "M" : "") + Durability;
    if (Ledger)
        k += "|L" + (AppendOnly ? std::string("A") : "U " + HistoryKey()) + " " + LedgerViewKey();
    else if (SystemVersioning)
        k += "|V " + HistoryKey() + " " + HistoryRetention;
    k += "|" + DataCompression + "|" + LockEscalation;
    return CaseSensitiveNames() ? k : UpperCase(k);
}

void MarkHistoryTables(TObjs* Objs)
{
    if (!Objs)
        return;
    for (TDbObj* o : Objs->TblList) {
        auto* t = static_cast<TTblData*>(o);
        if (!t->KeepsHistory() || t->HistoryTable.empty())
            continue;
        const std::string& schema = t->HistorySchema.empty() ? t->Schema.str() : t->HistorySchema.str();
        if (TTblData* h = Objs->FindTable(schema.empty() ? t->HistoryTable : schema + "." + t->HistoryTable))
            h->IsHistoryTable = true;
    }
}

TTblData* TTblData::VersionedOwner() const
{
    if (!Objs)
        return nullptr;
    // the first in list order of the tables that name a history table so
    for (TDbObj* o : ObjsOf(Objs)->TablesNamingHistory(Name)) {
        auto* t = static_cast<TTblData*>(o);
        if (t == this || !t->KeepsHistory() || t->HistoryTable.empty() || !SameText(t->HistoryTable, Name))
            continue;
        const std::string& schema = t->HistorySchema.empty() ? t->Schema.str() : t->HistorySchema.str();
        if (schema.empty() || Schema.empty() || SameText(schema, Schema))
            return t;
    }
    return nullptr;
}

std::string TTblData::GetVersioningOffSQL() const
{
    const std::string q = GetQualifiedName();
    return "IF OBJECTPROPERTY(OBJECT_ID(N" + SQLString(q) + "), 'TableTemporalType') = 2\r\n  ALTER TABLE " + q +
           " SET (SYSTEM_VERSIONING = OFF)";
}

std::string NormalFileGroup(const std::string& FileGroup)
{
    const std::string fg = Trim(FileGroup);
    return SameText(fg, "PRIMARY") || SameText(fg, "DEFAULT") ? std::string() : fg;
}

std::string TTblData::DataFileGroup() const
{
    if (!PartitionScheme.empty() || MemoryOptimized)
        return std::string();
    if (TObjs* objs = ObjsOf(Objs); objs && objs->MayHaveIndexFileGroup(Name)) {
        if (TDbObj* o = objs->FindClusteredOnTable(TObjs::tgIndexes, Schema, Name, [](const TDbObj* o) {
                return !static_cast<const TIdxData*>(o)->FileGroup.empty();
            }))
            return NormalFileGroup(static_cast<TIdxData*>(o)->FileGroup);
        if (TDbObj* o = objs->FindClusteredOnTable(TObjs::tgKeys, Schema, Name, [](const TDbObj* o) {
                return !static_cast<const TCtrData*>(o)->FileGroup.empty();
            }))
            return NormalFileGroup(static_cast<TCtrData*>(o)->FileGroup);
    }
    return NormalFileGroup(FileGroup);
}

bool TTblData::HasClusteredIndex() const
{
    TObjs* objs = ObjsOf(Objs);
    if (!objs)
        return false;
    auto any = [](const TDbObj*) { return true; };
    return objs->FindClusteredOnTable(TObjs::tgIndexes, Schema, Name, any) ||
           objs->FindClusteredOnTable(TObjs::tgKeys, Schema, Name, any);
}

namespace {

std::string FileGroupOn(const TTblData* T, const std::string& Own)
{
    // On a partitioned table, ON [PRIMARY] is what keeps an index out of
    // the table's partition scheme.
    if (!Own.empty())
        return T && !T->PartitionScheme.empty() ? Own : NormalFileGroup(Own);
    return T ? T->DataFileGroup() : std::string();
}

}  // namespace

std::string IndexFileGroup(const TDbObj& Obj, const std::string& Schema, const std::string& Table,
                           const std::string& Own)
{
    return FileGroupOn(TableOf(Obj, Schema, Table), Own);
}

std::string IndexOnClause(const TDbObj& Obj, const std::string& Schema, const std::string& Table,
                          const std::string& Own, const std::string& Column)
{
    std::string s;
    AppendIndexOnClause(s, "", Obj, TableOf(Obj, Schema, Table), Own, Column);
    return s;
}

void AppendIndexOnClause(std::string& Out, const char* Lead, const TDbObj& Obj, const TTblData* Table,
                         const std::string& Own, const std::string& Column)
{
    if (Column.empty()) {
        const std::string fg = FileGroupOn(Table, Own);
        if (!fg.empty()) {
            Out += Lead;
            Out += "ON ";
            Obj.AppendQuoted(Out, fg);
        }
        return;
    }
    // Aligned with its table: what an index there gets without ON.
    if (Table && SameText(Table->PartitionScheme, Own) && SameText(Table->PartitionColumn, Column))
        return;
    Out += Lead;
    Out += "ON ";
    Obj.AppendQuoted(Out, Own);
    Out += "(";
    Obj.AppendQuoted(Out, Column);
    Out += ")";
}

TTblData* StorageTableOf(const TDbObj& Obj, const std::string& Schema, const std::string& Table)
{
    const TObjs* objs = ObjsOf(Obj);
    return objs && objs->ScriptTablesPlain() ? nullptr : TableOf(Obj, Schema, Table);
}

TTblData* TableOf(const TDbObj& Obj, const std::string& Schema, const std::string& Table)
{
    TObjs* objs = ObjsOf(Obj);
    return objs && !Table.empty() ? objs->FindTable(QualifyName(Schema, Table)) : nullptr;
}

std::vector<std::string> TTblData::AddPeriodSQL() const
{
    std::vector<std::string> out;
    if (!HasPeriod())
        return out;
    const std::string q = GetQualifiedName();
    out.push_back("ALTER TABLE " + q + " ADD PERIOD FOR SYSTEM_TIME (" + QuoteName(PeriodStart) + ", " +
                  QuoteName(PeriodEnd) + ")");
    for (const std::string& name : {PeriodStart.str(), PeriodEnd.str()})
        if (TFldData* f = FindField(name); f && f->Hidden)
            out.push_back("ALTER TABLE " + q + " ALTER COLUMN " + QuoteName(f->Name) + " ADD HIDDEN");
    return out;
}

TCtrData* TTblData::InlinePrimaryKey() const
{
    if ((!SystemVersioning && !MemoryOptimized) || OmitOptions || !Objs)
        return nullptr;
    return static_cast<TCtrData*>(ObjsOf(Objs)->FindOnTable(TObjs::tgKeys, Schema, Name, [](const TDbObj* o) {
        return static_cast<const TCtrData*>(o)->ConstraintType == ctPrimaryKey;
    }));
}

std::vector<TIdxData*> TTblData::InlineIndexes() const
{
    std::vector<TIdxData*> out;
    if (!MemoryOptimized || OmitOptions || !Objs)
        return out;
    for (TDbObj* o : ObjsOf(Objs)->ObjectsOnTable(TObjs::tgIndexes, Schema, Name))
        out.push_back(static_cast<TIdxData*>(o));
    return out;
}

std::string TTblData::GetCreateSQL() const
{
    std::string s;
    AppendCreateSQL(s);
    return s;
}

void TTblData::AppendCreateSQL(std::string& s) const
{
    if (FromQuery()) {
        s += QueryText;
        return;
    }
    s += "CREATE ";
    AppendTableText(s);
    if (OmitOptions)
        return;
    AppendStorageText(s);
    s += GetOptionsText();
    if (!LockEscalation.empty()) {
        s += "\r\nALTER TABLE ";
        AppendQualifiedName(s);
        s += " SET (LOCK_ESCALATION = ";
        s += LockEscalation;
        s += ")";
    }
}
std::string TTblData::GetDDL() const { return GetCreateSQL(); }
std::string TTblData::GetDropSQL() const
{
    // SQL Server drops neither a versioned table nor the history of one (a
    // ledger table goes with its history and view, kept as dropped ones).
    if (Ledger)
        return "DROP TABLE " + GetQualifiedName();
    if (SystemVersioning)
        return GetVersioningOffSQL() + "\r\nDROP TABLE " + GetQualifiedName();
    if (TTblData* owner = IsHistoryTable ? VersionedOwner() : nullptr; owner && owner->GetExists())
        return owner->GetVersioningOffSQL() + "\r\nDROP TABLE " + GetQualifiedName();
    return "DROP TABLE " + GetQualifiedName();
}

void TTblData::SetColumnsChanged(bool Value)
{
    ColumnsChanged = Value;
    if (auto* c = ObjCast<TTblData>(Counterpart))
        c->ColumnsChanged = true;
}

void TTblData::MarkDependentViews()
{
    for (auto& e : UseIn) {
        if (auto* v = ObjCast<TViwData>(e.Obj->Target))
            v->SetNeedsRecreate(true);
    }
}

bool TTblData::HasIdentityColumn() const
{
    for (const auto& f : Fields)
        if (f.Obj->Identity)
            return true;
    return false;
}

void TTblData::CreateRequired()
{
    const bool holdBack = HoldsBackComputed(*this);
    for (auto& f : Fields) {
        TFldData* c = f.Obj.get();
        if (c->IsComputed() && holdBack)
            continue;
        c->SetExists(true);
        if (c->IsComputed())
            c->CreateRequired();
    }
}

void TTblData::CreateDependDef()
{
    if (GetExists()) {
        if (OmitComputedColumns)
            return;
        for (int i = 0; i < Fields.Count(); ++i) {
            TFldData* c = Fields[i];
            if (c->IsComputed() && !c->GetExists() && !c->UsesMissingObject()) {
                c->CreateDependDef();
                SetColumnsChanged(true);
            }
        }
        return;
    }
    CreateRequired();
    // A history table the script holds is created before the table that
    // names it; otherwise SQL Server makes one of its own.
    if (SystemVersioning && !Ledger && !PlainPeriod && !HistoryTable.empty() && Objs)
        for (TDbObj* o : ObjsOf(Objs)->HistoryTablesNamed(HistoryTable.str())) {
            auto* h = static_cast<TTblData*>(o);
            if (h != this && h->IsHistoryTable && !h->GetExists() && h->VersionedOwner() == this)
                h->CreateDependDef();
        }
    if (!GetExists()) {
        AddStatement(GetCreateSQL(), stkDDL, Name, dboTable, sopCreate);
        if (TCtrData* pk = InlinePrimaryKey())
            pk->SetExists(true);
        for (TIdxData* i : InlineIndexes())
            i->SetExists(true);
        if (TCustomSQLExec* exec = GetSQLExec())
            exec->AddComment("\r\n");
        SetExists(true);
    }
    MarkCreated();
}

void TTblData::DropDependents()
{
    if (TObjs* target = TargetContainer(ObjsOf(Objs))) {
        // Copies: dropping may add to the container.
        const std::vector<TDbObj*> triggers = target->ObjectsOnTable(TObjs::tgTriggers, Schema, Name);
        const std::vector<TDbObj*> indexes = target->ObjectsOnTable(TObjs::tgIndexes, Schema, Name);
        for (TDbObj* o : triggers) {
            auto* trg = static_cast<TTrgData*>(o);
            if ((trg->Table ? trg->Table == this : !trg->TableName.empty()) && trg->GetExists())
                trg->Drop();
        }
        for (TDbObj* o : indexes)
            o->Drop();
    }
    for (int i = 0; i < UseIn.Count(); ++i) {
        TDependObj* e = UseIn[i];
        TDbObj* t = e->Target;
        if (!t)
            continue;
        if (t == this) {
            e->Active = false;
        } else if (ObjCast<TCtrData>(t)) {
            t->Drop();
            e->Active = false;
        } else if (auto* f = ObjCast<TFldData>(t); f && f->IsComputed()) {
            f->Drop();
        }
    }
    for (int i = 0; i < Fields.Count(); ++i) {
        TFldData* c = Fields[i];
        if (c->IsComputed() && c->GetExists())
            c->DropDependents();
    }
    TDbObj::DropDependents();
}

TDbObj::TDescriptionLevels TTblData::GetDescriptionLevels() const
{
    return TDescriptionLevels{"SCHEMA", Schema, "TABLE", Name, "", ""};
}

void TTblData::DependencyNeeded(TDbObj& User, TDependObj& Edge)
{
    if (User.IsA(dboField) && !User.Body.empty()) {
        // A computed column needs its table, without the computed columns
        // unless it uses one of them itself.
        const bool saved = OmitComputedColumns;
        OmitComputedColumns = true;
        for (auto& u : User.UseOf) {
            auto* f = ObjCast<TFldData>(u.Obj->Target);
            if (f && f->Parent == this && !f->Body.empty()) {
                OmitComputedColumns = false;
                break;
            }
        }
        CreateDependDef();
        OmitComputedColumns = saved;
    } else if (!User.IsA(dboTable) || Name != User.Name) {
        CreateDependDef();
    }
    Edge.Active = false;
}

void TTblData::MarkPartsDropped()
{
    for (auto& f : Fields)
        f.Obj->SetExists(false);
}

}  // namespace qvr
