// Table and column phases of the comparer.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <unordered_map>

#include "compare/qvrCompareSection.h"
#include "compare/qvrDataLoss.h"
#include "compare/qvrQuarvex.h"
#include "framework/qvrDBOptions.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrComp_Trg.h"
#include "model/qvrDBStructure.h"

namespace qvr {

namespace {

// The name of a table's copy while it is rebuilt: "qvr$" + its name, which
// must stay within SQL Server's 128 characters; a longer name is cut (never
// inside a UTF-8 character) and ends in a hash of the whole name, so that two
// long names that share their start still get copies of their own.
std::string RebuildTempName(const std::string& Name)
{
    constexpr std::size_t kMaxChars = 128;
    const std::string full = "qvr$" + Name;
    std::size_t chars = 0;
    for (unsigned char c : full)
        chars += (c & 0xC0) != 0x80;
    if (chars <= kMaxChars)
        return full;
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : Name)
        h = (h ^ c) * 16777619u;
    static const char* hex = "0123456789abcdef";
    std::string suffix = "$";
    for (int i = 7; i >= 0; --i)
        suffix += hex[(h >> (i * 4)) & 15];
    std::string out;
    std::size_t kept = 0;
    const std::size_t room = kMaxChars - suffix.size();
    for (std::size_t i = 0; i < full.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(full[i]);
        if ((c & 0xC0) != 0x80 && ++kept > room)
            break;
        out += full[i];
    }
    return out + suffix;
}

TTblData* AsTable(TDbObj* o) { return static_cast<TTblData*>(o); }

// A Unicode string literal.
std::string Literal(const std::string& Text) { return "N" + SQLString(Text); }

// The column of Other named like Col (the matched one when there is one).
TFldData* Namesake(const TFldData* Col, const TTblData* Other)
{
    if (!Other)
        return nullptr;
    if (auto* c = ObjCast<TFldData>(Col->Counterpart); c && c->Parent == Other)
        return c;
    return Other->FindField(Col->Name);
}

TTblData* TableCounterpart(TTblData* T) { return ObjCast<TTblData>(T->Counterpart); }

// False when either table was created from a query (CREATE TABLE ... AS
// SELECT): its columns are unknown, and nothing about them is compared, so
// that none of the other side's columns is dropped or added for it.
bool ColumnsKnown(const TTblData* A, const TTblData* B) { return !A->FromQuery() && !(B && B->FromQuery()); }

// Calls F(master table, its target twin) for every matched table; AllPairs
// false leaves out the pairs whose columns are not known on both sides.
template <class F>
void ForEachTablePair(TObjs* M, F f, bool AllPairs = false)
{
    if (!M)
        return;
    for (TDbObj* o : M->TblList)
        if (TTblData* c = TableCounterpart(AsTable(o)); c && (AllPairs || ColumnsKnown(AsTable(o), c)))
            f(AsTable(o), c);
}

// A column change the script does not make, written as a comment that
// still counts as a difference and names its column.
void AddRefusedComment(TCustomSQLExec* Exec, TFldData* M, const std::string& Text)
{
    if (TStatement* c = AddRefusedComment(Exec, static_cast<const TDbObj*>(M), Text))
        c->ParentName = M->TableName;
}

// The type as written by ALTER COLUMN: the compared type text, with the
// precision that text leaves out where leaving it out would change the
// column (FLOAT(n), TIME/DATETIME2/DATETIMEOFFSET(n), typed XML).
std::string AlterTypeText(const TFldData* F)
{
    switch (F->TypeCode) {
    case tc::Float:
        if (F->Precision > 0)
            return "FLOAT(" + std::to_string(F->Precision) + ")";
        break;
    case tc::Time:
    case tc::DateTime2:
    case tc::DateTimeOffset: {
        std::string name = GetTypeCodeName(F->TypeCode);
        if (F->Scale == 0 && F->Precision == 7)
            return name;
        if (F->Scale != 0)
            return name + "(" + std::to_string(F->Precision) + "," + std::to_string(F->Scale) + ")";
        return name + "(" + std::to_string(F->Precision) + ")";
    }
    case tc::Xml:
        if (!F->XmlCollection.empty())
            return "XML " + F->XmlCollection;
        break;
    default: break;
    }
    return F->GetTypeText();
}

}  // namespace

// ---------------------------------------------------------------------------

namespace {

// A history table of one side whose versioned table is versioned on the other
// side with the same history table: SQL Server made it there, and there it
// is, whether or not the other side lists it.
bool HeldImplicitly(TTblData* T)
{
    if (!T->IsHistoryTable || T->Counterpart)
        return false;
    TTblData* owner = T->VersionedOwner();
    TTblData* twin = owner ? TableCounterpart(owner) : nullptr;
    return twin && twin->KeepsHistory() && twin->Ledger == owner->Ledger &&
           SameText(twin->HistoryKey(), owner->HistoryKey());
}

// The history table of a ledger table: SQL Server makes it with the table
// and keeps it with it; it is never created or dropped on its own.
bool LedgerHistory(TTblData* T)
{
    TTblData* owner = T->IsHistoryTable ? T->VersionedOwner() : nullptr;
    return owner && owner->Ledger;
}

void SkipImplicitHistoryTables(TObjs* Objs, bool Master)
{
    if (!Objs)
        return;
    for (TDbObj* o : Objs->TblList) {
        TTblData* t = AsTable(o);
        if (!HeldImplicitly(t) && !(LedgerHistory(t) && !t->Counterpart))
            continue;
        // Neither created nor dropped, and neither are its indexes.
        t->SetExists(Master);
        for (TDbObj* i : Objs->ObjectsOnTable(TObjs::tgIndexes, t->Schema, t->Name))
            if (!i->Counterpart)
                i->SetExists(Master);
    }
}

}  // namespace

void TQuarvex::PrepareTableComparison()
{
    MarkHistoryTables(MasterObjs());
    MarkHistoryTables(TargetObjs());
    SkipImplicitHistoryTables(MasterObjs(), true);
    SkipImplicitHistoryTables(TargetObjs(), false);
    ForEachTablePair(MasterObjs(), [](TTblData* t, TTblData* c) {
        t->Matched = true;
        t->SetExists(true);
        // SQL Server adds the ledger columns a ledger table's script leaves out.
        if (t->Ledger && c->Ledger) {
            for (auto& f : t->Fields)
                if (f.Obj->GeneratedAlways >= 7 && !Namesake(f.Obj.get(), c))
                    f.Obj->SetExists(true);
            for (auto& f : c->Fields)
                if (f.Obj->GeneratedAlways >= 7 && !Namesake(f.Obj.get(), t))
                    f.Obj->SetExists(false);
        }
        for (auto& f : t->Fields) {
            TFldData* col = f.Obj.get();
            TFldData* tc = Namesake(col, c);
            if (!tc)
                continue;
            col->Matched = true;
            col->SetExists(true);
            tc->SetExists(true);
            col->CounterpartPosition = tc->Position;
            tc->CounterpartPosition = col->Position;
        }
    }, true);
}

void TQuarvex::CreateTables()
{
    TObjs* M = MasterObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !exec)
        return;
    TScriptSection sec(exec, "/* Create Table... */");
    for (TDbObj* o : M->TblList) {
        TTblData* t = AsTable(o);
        if (t->GetExists())
            continue;
        sec.Begin();
        // A table of computed columns only is created with them (CREATE
        // TABLE needs a column): the functions they call come first.
        if (std::all_of(t->Fields.begin(), t->Fields.end(), [](const auto& f) { return f.Obj->IsComputed(); }))
            CreateFunctionsUsedBy(t);
        t->SetOmitComputedColumns(true);
        t->CreateDependDef();
        CreateFunctionsUsedBy(t);
        t->SetOmitComputedColumns(false);
        t->CreateDependDef();
        if (Has(coDescription)) {
            if (t->HasDescriptions())
                exec->AddDescription(t);
            // Computed columns got theirs with their own ADD statement.
            for (auto& f : t->Fields)
                if (f.Obj->HasDescriptions() && !f.Obj->IsComputed())
                    exec->AddDescription(f.Obj.get());
        }
        sec.End();
    }
    sec.Finish();
}

// ---------------------------------------------------------------------------
// Table options: system versioning, storage, compression, lock escalation

void TQuarvex::AlterTableOptionsBefore()
{
    TCustomSQLExec* exec = GetSQLExec();
    if (!exec)
        return;
    TScriptSection sec(exec, "/* Alter table options... */");
    ForEachTablePair(MasterObjs(), [&](TTblData* t, TTblData* c) {
        if (Texts.TableOptions(*t) == Texts.TableOptions(*c) && t->PeriodStart == c->PeriodStart &&
            t->PeriodEnd == c->PeriodEnd)
            return;
        const std::string q = c->GetQualifiedName();
        auto add = [&](const std::string& Text) {
            sec.Begin();
            OwnedBy(t, exec->AddStatement(Text, stkDDL, t->Name, dboTable, sopAlter, std::string(), std::string()));
            sec.End();
        };
        const bool samePeriod = SameText(t->PeriodStart, c->PeriodStart) && SameText(t->PeriodEnd, c->PeriodEnd);
        // A ledger table stays the ledger table it is: only dropping it (its
        // rows go, its ledger is kept as a dropped one) and creating it anew
        // would change that.
        if (c->Ledger && (!t->Ledger || t->AppendOnly != c->AppendOnly ||
                          !SameText(t->HistoryKey(), c->HistoryKey()) || t->LedgerViewKey() != c->LedgerViewKey())) {
            const std::string what =
                !t->Ledger ? std::string("is no longer a ledger table")
                           : (t->AppendOnly != c->AppendOnly
                                  ? std::string(t->AppendOnly ? "becomes append-only" : "becomes updatable")
                                  : std::string("gets another ledger view or history table"));
            sec.Begin();
            AddRefusedComment(exec, t,
                              "/* Ledger table " + CommentSafe(t->GetQualifiedName()) + " " + CommentSafe(what) +
                                  ": a ledger table cannot be altered so; only dropping it (with its rows) and "
                                  "creating it anew would. Not written */");
            Differences.NoteDataLoss(t, TDataLossKind::ConversionRefused,
                                     "ledger table " + what + ": not changed; only a drop of the table with its rows "
                                     "would change it",
                                     nullptr);
            sec.End();
            return;
        }
        // Versioning goes off where the master has none, another history
        // table, or another period; it comes on again after the columns.
        if (c->SystemVersioning && !c->Ledger && !VersioningOff.count(c) &&
            (!t->SystemVersioning || !SameText(t->HistoryKey(), c->HistoryKey()) || !samePeriod)) {
            add("ALTER TABLE " + q + " SET (SYSTEM_VERSIONING = OFF)");
            VersioningOff.insert(c);
        }
        if (c->HasPeriod() && !samePeriod)
            add("ALTER TABLE " + q + " DROP PERIOD FOR SYSTEM_TIME");
        // No ALTER changes these: the table is rebuilt with its rows.
        std::string what;
        if (t->Ledger && !c->Ledger)
            what = "becomes a ledger table";
        else if (t->MemoryOptimized != c->MemoryOptimized)
            what = t->MemoryOptimized ? "becomes memory-optimized" : "is no longer memory-optimized";
        else if (t->Durability != c->Durability)
            what = "durability " + (c->Durability.empty() ? std::string("SCHEMA_AND_DATA") : c->Durability) + " -> " +
                   (t->Durability.empty() ? std::string("SCHEMA_AND_DATA") : t->Durability);
        else if (!SameText(t->GetStorageText(false), c->GetStorageText(false)))
            what = "storage (partition scheme, TEXTIMAGE_ON, FILESTREAM_ON) changes";
        // The rows of a table with a clustered index move with that index,
        // which the index and key steps build again on the new file group;
        // a heap moves only by a rebuild.
        else if (!SameText(t->DataFileGroup(), c->DataFileGroup()) && !t->HasClusteredIndex())
            what = "moves from file group " +
                   (c->DataFileGroup().empty() ? std::string("PRIMARY") : c->DataFileGroup()) + " to " +
                   (t->DataFileGroup().empty() ? std::string("PRIMARY") : t->DataFileGroup()) +
                   " (a table without a clustered index)";
        if (what.empty())
            return;
        const std::string refusal = RebuildRefusal(t);
        if (MSSQLCompareOptions->UpdateColumnPosition && TargetIsMSSQL() && refusal.empty()) {
            MustRebuild.insert(t);
            t->SetColumnsChanged(true);
            return;
        }
        sec.Begin();
        AddRefusedComment(exec, t,
                          "/* Table " + CommentSafe(t->GetQualifiedName()) + " " + CommentSafe(what) +
                              ": needs a table rebuild, which copies every row; not written " +
                              (refusal.empty() ? std::string("without the column-position rebuild option")
                                               : "(the table " + CommentSafe(refusal) + ")") +
                              " */");
        Differences.NoteDataLoss(t, TDataLossKind::ConversionRefused,
                                 "table " + what + ": not changed; needs a table rebuild (column-position option)",
                                 nullptr);
        sec.End();
    });
    sec.Finish();
}

void TQuarvex::AlterTableOptionsAfter()
{
    TCustomSQLExec* exec = GetSQLExec();
    if (!exec)
        return;
    TScriptSection sec(exec, "/* Alter table options... */");
    ForEachTablePair(MasterObjs(), [&](TTblData* t, TTblData* c) {
        if (!t->GetExists() || MustRebuild.count(t))
            return;
        if (Texts.TableOptions(*t) == Texts.TableOptions(*c) && t->PeriodStart == c->PeriodStart &&
            t->PeriodEnd == c->PeriodEnd && !VersioningOff.count(c))
            return;
        const std::string q = t->GetQualifiedName();
        auto add = [&](const std::string& Text) {
            sec.Begin();
            TStatement* st =
                OwnedBy(t, exec->AddStatement(Text, stkDDL, t->Name, dboTable, sopAlter, std::string(), std::string()));
            sec.End();
            return st;
        };
        const bool samePeriod = SameText(t->PeriodStart, c->PeriodStart) && SameText(t->PeriodEnd, c->PeriodEnd);
        if (t->HasPeriod() && !samePeriod) {
            // The period columns the target lacks are added with the period,
            // with the defaults that fill them for the rows there are.
            std::string cols;
            std::vector<std::string> dropAfter;
            for (const std::string& name : {t->PeriodStart.str(), t->PeriodEnd.str()}) {
                TFldData* f = t->FindField(name);
                if (!f || f->GetExists())
                    continue;
                std::string def;
                for (const auto& e : f->UseIn) {
                    auto* k = dynamic_cast<TCtrData*>(e.Obj->Target);
                    if (k && k->ConstraintType == ctDefault && k->Columns.Count() == 1 &&
                        SameText(k->Columns.Names(0), f->Name)) {
                        def = k->GetDefinition(true);
                        k->SetExists(true);
                        break;
                    }
                }
                if (def.empty()) {
                    const std::string dn = t->QuoteName("QVR_DF_" + t->Name + "_" + f->Name);
                    def = "CONSTRAINT " + dn + " DEFAULT " +
                          (f->GeneratedAlways % 2 == 1 ? std::string("SYSUTCDATETIME()")
                                                       : std::string("CONVERT(DATETIME2, '9999-12-31 23:59:59.9999999')"));
                    dropAfter.push_back("ALTER TABLE " + q + " DROP CONSTRAINT " + dn);
                }
                cols += f->GetDDL() + " " + def + ",\r\n    ";
                f->SetExists(true);
            }
            add("ALTER TABLE " + q + " ADD " + cols + "PERIOD FOR SYSTEM_TIME (" + t->QuoteName(t->PeriodStart) +
                ", " + t->QuoteName(t->PeriodEnd) + ")");
            for (const std::string& d : dropAfter)
                add(d);
        }
        if (t->SystemVersioning && !t->Ledger) {
            const bool wasOn = c->SystemVersioning && !VersioningOff.count(c);
            if (!wasOn)
                add("ALTER TABLE " + q + " SET (" + t->GetVersioningOnText() + ")");
            else if (t->HistoryRetention != c->HistoryRetention)
                add("ALTER TABLE " + q + " SET (SYSTEM_VERSIONING = ON (HISTORY_RETENTION_PERIOD = " +
                    (t->HistoryRetention.empty() ? std::string("INFINITE") : t->HistoryRetention) + "))");
        }
        if (t->LockEscalation != c->LockEscalation)
            add("ALTER TABLE " + q + " SET (LOCK_ESCALATION = " +
                (t->LockEscalation.empty() ? std::string("TABLE") : t->LockEscalation) + ")");
        if (t->DataCompression != c->DataCompression && !t->MemoryOptimized)
            add("ALTER TABLE " + q + " REBUILD PARTITION = ALL WITH (DATA_COMPRESSION = " +
                (t->DataCompression.empty() ? std::string("NONE") : t->DataCompression) + ")");
    });
    sec.Finish();
}

// ---------------------------------------------------------------------------
// Changes a versioned table refuses: versioning goes off around them alone

namespace {

// What SQL Server does not change on a system-versioned table: a new
// computed, identity, sparse, column-set or ROWGUIDCOL column (Old null), or
// a column made SPARSE, ROWGUIDCOL or NOT NULL (NULL values in the history
// would make that fail, and the history keeps them).
bool RefusedWhileVersioned(const TFldData* Col, const TFldData* Old)
{
    if (!Old)
        return Col->IsComputed() || Col->Identity || Col->Sparse || Col->ColumnSet || Col->RowGuidCol;
    return (Col->RowGuidCol && !Old->RowGuidCol) || (Col->Sparse && !Old->Sparse) ||
           (!Col->Nullable && Old->Nullable && !Col->IsComputed());
}

// The statement that gives the history table H a plain column for the
// computed column Col of Table, of the type SQL Server derived for it.
std::string HistoryComputedColumnSQL(const TTblData* Table, const std::string& H, const TFldData* Col)
{
    return "DECLARE @type NVARCHAR(400) = (SELECT CASE\r\n"
           "    WHEN ty.name IN (N'varchar', N'char', N'varbinary', N'binary') THEN ty.name + N'(' + CASE WHEN "
           "c.max_length = -1 THEN N'MAX' ELSE CAST(c.max_length AS NVARCHAR(10)) END + N')'\r\n"
           "    WHEN ty.name IN (N'nvarchar', N'nchar') THEN ty.name + N'(' + CASE WHEN c.max_length = -1 THEN "
           "N'MAX' ELSE CAST(c.max_length / 2 AS NVARCHAR(10)) END + N')'\r\n"
           "    WHEN ty.name IN (N'decimal', N'numeric') THEN ty.name + N'(' + CAST(c.precision AS NVARCHAR(10)) + "
           "N', ' + CAST(c.scale AS NVARCHAR(10)) + N')'\r\n"
           "    WHEN ty.name IN (N'datetime2', N'time', N'datetimeoffset') THEN ty.name + N'(' + CAST(c.scale AS "
           "NVARCHAR(10)) + N')'\r\n"
           "    ELSE QUOTENAME(ty.name) END + ISNULL(N' COLLATE ' + c.collation_name, N'')\r\n"
           "  FROM sys.columns AS c JOIN sys.types AS ty ON ty.user_type_id = c.user_type_id\r\n"
           "  WHERE c.object_id = OBJECT_ID(" +
           Literal(Table->GetQualifiedName()) + ") AND c.name = " + Literal(Col->Name) +
           ");\r\n"
           "DECLARE @add NVARCHAR(MAX) = N'ALTER TABLE ' + " +
           Literal(H) + " + N' ADD ' + " + Literal(Table->QuoteName(Col->Name)) + " + N' ' + @type + N' NULL';\r\n"
           "EXEC (@add)";
}

}  // namespace

TTblData* TQuarvex::VersionedTwin(TTblData* Table)
{
    TTblData* c = TableCounterpart(Table);
    if (!c || !c->SystemVersioning || c->Ledger || VersioningOff.count(c) || MustRebuild.count(Table) ||
        !TargetIsMSSQL())
        return nullptr;
    return c;
}

bool TQuarvex::ChangeWithVersioningOff(TTblData* Table, TFldData* Col, TFldData* Old, bool Refused,
                                       const std::function<void()>& Change)
{
    TTblData* c = Refused ? VersionedTwin(Table) : nullptr;
    if (!c) {
        Change();
        return true;
    }
    TCustomSQLExec* exec = GetSQLExec();
    if (c->HistoryTable.empty()) {
        AddRefusedComment(exec, Col,
                          "/* " + CommentSafe(Col->TableName + "." + Col->Name) +
                              ": SQL Server makes this change only with system versioning off, and the history table "
                              "of the versioned table is not named; not written */");
        Differences.NoteDataLoss(Col, TDataLossKind::ConversionRefused,
                                 "column " + Col->Name + ": not changed; needs system versioning off", nullptr);
        return false;
    }
    const std::string q = c->GetQualifiedName();
    const std::string h = c->HistoryRef();
    auto add = [&](const std::string& Text) {
        OwnedBy(Col, exec->AddStatement(Text, stkDDL, Col->Name, dboField, sopAlter, Col->TableName, std::string()));
    };
    add("ALTER TABLE " + q + " SET (SYSTEM_VERSIONING = OFF)");
    Change();
    // The history table is not changed with it: it gets the column (plain,
    // nullable: its rows have no values for it) or the new type.
    if (!Old && Col->IsComputed())
        add(HistoryComputedColumnSQL(Table, h, Col));
    else if (!Old)
        add("ALTER TABLE " + h + " ADD " + Table->QuoteName(Col->Name) + " " +
            (Col->ColumnSet ? std::string("XML") : AlterTypeText(Col)) +
            (Col->Collation.empty() ? std::string() : " COLLATE " + CollationText(Col->Collation)) + " NULL");
    else if (Col->GetTypeText() != Old->GetTypeText() || Col->Collation != Old->Collation)
        add("ALTER TABLE " + h + " ALTER COLUMN " + Table->QuoteName(Col->Name) + " " + AlterTypeText(Col) +
            (Col->Collation.empty() ? std::string() : " COLLATE " + CollationText(Col->Collation)) + " NULL");
    add("ALTER TABLE " + q + " SET (" + c->GetVersioningOnText() + ")");
    return true;
}

void TQuarvex::AddMissingColumns(TTblData* Table)
{
    if (!ColumnsKnown(Table, TableCounterpart(Table)))
        return;
    for (auto& f : Table->Fields) {
        TFldData* col = f.Obj.get();
        if (col->GetExists())
            continue;
        // While computed columns are held back, only plain columns are
        // added, so that a computed column finds the columns it uses.
        if (Table->OmitComputedColumns && col->IsComputed())
            continue;
        // Period columns come with their PERIOD (AlterTableOptionsAfter).
        if (col->GeneratedAlways != 0 && Table->HasPeriod() && TableCounterpart(Table) &&
            !TableCounterpart(Table)->HasPeriod())
            continue;
        try {
            const int from = GetSQLExec() ? GetSQLExec()->StatementCount() : 0;
            const bool needsDefault = Table->Counterpart && NeedsDefaultForRows(*col);
            if (!ChangeWithVersioningOff(Table, col, nullptr, RefusedWhileVersioned(col, nullptr),
                                         [&] { col->CreateDependDef(); })) {
                col->SetExists(true);
                continue;
            }
            Table->SetColumnsChanged(true);
            if (needsDefault)
                AddedWithoutDefault(Table, col, from);
        } catch (const std::exception& e) {
            DoErrorMessage("Create field: " + col->TableName + "/" + col->Name + ": " + e.what());
        }
    }
}

bool TQuarvex::NeedsDefaultForRows(const TFldData& Col)
{
    if (Col.Nullable || Col.Identity || Col.IsComputed() || Col.TypeCode == tc::Timestamp ||
        !Col.GetDefaultText().empty())
        return false;
    for (const auto& e : Col.UseIn) {
        auto* c = ObjCast<TCtrData>(e.Obj->Target);
        if (c && c->ConstraintType == ctDefault && c->Columns.Count() == 1 && SameText(c->Columns.Names(0), Col.Name))
            return false;
    }
    return true;
}

void TQuarvex::AddedWithoutDefault(TTblData* Table, TFldData* Col, int From)
{
    TCustomSQLExec* exec = GetSQLExec();
    TStatement* add = nullptr;
    for (int i = exec->StatementCount() - 1; i >= From && !add; --i)
        if (exec->GetStatement(i)->Object == Col && exec->GetStatement(i)->Operation == sopCreate)
            add = exec->GetStatement(i);
    if (!add)
        return;
    const std::string zero = ZeroValueOf(*Col);
    if (!SmartDefaults || zero.empty() || add->Lines.empty()) {
        Differences.NoteDataLoss(Col, TDataLossKind::FailsWithRows,
                                 "adds NOT NULL column " + Col->Spelled(Col->Name) +
                                     " without a default: fails when the table has rows",
                                 add);
        return;
    }
    // A named constraint, so that it can be dropped again at once.
    const std::string name = Table->QuoteName("QVR_DF_" + Table->Name + "_" + Col->Name);
    add->Lines.back() += " CONSTRAINT " + name + " DEFAULT " + zero;
    OwnedBy(Col, exec->AddStatement("ALTER TABLE " + Table->GetQualifiedName() + " DROP CONSTRAINT " + name,
                                    stkDDL, Col->Name, dboField, sopAlter, Col->TableName, std::string()));
}

void TQuarvex::CreateTableFields()
{
    TObjs* M = MasterObjs();
    if (!M)
        return;
    for (TDbObj* o : M->TblList) {
        TTblData* t = AsTable(o);
        if (!t->Counterpart)
            continue;
        t->SetOmitComputedColumns(true);
        AddMissingColumns(t);
    }
    for (TDbObj* o : M->TblList) {
        TTblData* t = AsTable(o);
        t->SetOmitComputedColumns(false);
        for (auto& f : t->Fields)
            if (f.Obj->IsComputed() && !f.Obj->GetExists()) {
                CreateFunctionsUsedBy(t);
                break;
            }
        AddMissingColumns(t);
    }
}

void TQuarvex::CreateFunctionsUsedBy(TTblData* Table)
{
    if (!Has(coProcedure))
        return;
    // The functions the computed columns call are recorded on the table.
    // They are created whole, not as stubs: a function bound to a
    // persisted or indexed column cannot be altered afterwards.
    for (int i = 0; i < Table->UseOf.Count(); ++i) {
        auto* p = dynamic_cast<TPrcData*>(Table->UseOf[i]->Target);
        if (!p || !p->IsFunction || p->GetExists() || p->Objs != Table->Objs || HasNoSourceText(*p))
            continue;
        p->CreateDependDef();
    }
}

void TQuarvex::AlterTables()
{
    TObjs* M = MasterObjs();
    if (!M)
        return;
    if (Has(coDescription))
        ForEachTablePair(M, [this](TTblData* t, TTblData* c) {
            if (t->Matched && !t->SameDescriptions(*c))
                AddDescriptionChange(t, c);
        }, true);
    AlterColumns();
    CheckColumnOrder();
    // A computed column dropped because a column it uses was altered comes
    // back here; nothing else would add it again.
    for (TDbObj* o : M->TblList) {
        TTblData* t = AsTable(o);
        if (t->Counterpart && t->GetExists())
            AddMissingColumns(t);
    }
}

void TQuarvex::AlterColumns()
{
    ForEachTablePair(MasterObjs(), [this](TTblData* t, TTblData* c) {
        for (int i = 0; i < t->Fields.Count(); ++i) {
            TFldData* col = t->Fields[i];
            TFldData* tc = Namesake(col, c);
            if (!tc)
                continue;
            bool recreated = false;
            if (!Texts.SameColumnDDL(*col, *tc))
                recreated = AlterColumn(t, col, tc);
            // A column added again got its description with its ADD.
            if (!recreated && Has(coDescription) && !col->SameDescriptions(*tc))
                AddDescriptionChange(col, tc);
        }
    });
}

bool TQuarvex::AlterColumn(TTblData* Table, TFldData* M, TFldData* T)
{
    TCustomSQLExec* exec = GetSQLExec();
    if (!exec)
        return false;
    auto writeAlter = [&](const std::string& Text) {
        TStatement* st =
            OwnedBy(M, exec->AddStatement(Text, stkDDL, M->Name, dboField, sopAlter, M->TableName, std::string()));
        Table->MarkDependentViews();
        return st;
    };
    // ADD DEFAULT and ROWGUIDCOL name the table as ALTER COLUMN does: with its
    // schema, quoted.
    const std::string tableRef = M->Parent ? M->Parent->GetQualifiedName() : QuoteTargetName(M->TableName);

    if (!M->Nullable && T->Nullable)
        for (int i = 0; i < M->UseIn.Count(); ++i) {
            auto* ctr = ObjCast<TCtrData>(M->UseIn[i]->Target);
            if (ctr && ctr->ConstraintType == ctDefault)
                ctr->CreateDependDef();
        }

    const std::string mDefault = M->GetDefaultText();
    if (mDefault != T->GetDefaultText()) {
        T->DropDependents();
        // Without a master default there is nothing to add: the target's
        // went with its dependents.
        if (!mDefault.empty())
            writeAlter("ALTER TABLE " + tableRef + " ADD DEFAULT " + mDefault + " FOR " + QuoteTargetName(M->Name));
    }

    bool recreated = false;
    // A computed column that only gains or loses PERSISTED keeps its place.
    const bool onlyPersisted = M->IsComputed() && T->IsComputed() && M->Body == T->Body &&
                               M->Persisted != T->Persisted && M->Collation == T->Collation;
    if (onlyPersisted) {
        writeAlter("ALTER TABLE " + tableRef + " ALTER COLUMN " + QuoteTargetName(M->Name) +
                   (M->Persisted ? " ADD PERSISTED" : " DROP PERSISTED"));
    } else if (M->GetTypeText() != T->GetTypeText() || M->Collation != T->Collation || M->Nullable != T->Nullable) {
        T->DropDependents();
        const std::string ref = M->Parent ? M->Parent->GetQualifiedName() : M->TableName;
        if (M->IsComputed() || T->IsComputed()) {
            const int from = exec->StatementCount();
            T->Drop();
            // The history keeps the values a computed column had; dropped with it.
            if (TTblData* c = VersionedTwin(Table); c && T->IsComputed())
                if (TStatement* st = DropStatementOf(exec, from, T))
                    Differences.NoteDataLoss(M, TDataLossKind::DropsColumn,
                                             "drops column " + M->Name + " of the history table with its values", st);
            ChangeWithVersioningOff(Table, M, nullptr, true, [&] { M->CreateDependDef(); });
            Table->MarkDependentViews();
            recreated = true;
        } else {
            std::string st = "ALTER TABLE " + ref + " ALTER COLUMN " + QuoteTargetName(M->Name) + " " + AlterTypeText(M);
            if (!M->Collation.empty())
                st += " COLLATE " + CollationText(M->Collation);
            st += M->Nullable ? " NULL" : " NOT NULL";
            const std::string caption = T->GetTypeText() + " -> " + M->GetTypeText();
            const TColumnChangeRisk risk = ClassifyColumnChange(*M, *T);
            if (risk.Change != TColumnChange::Refused || AllowLossyConversions) {
                TStatement* alter = nullptr;
                ChangeWithVersioningOff(Table, M, T, RefusedWhileVersioned(M, T), [&] { alter = writeAlter(st); });
                if (alter && risk.Change != TColumnChange::Lossless)
                    Differences.NoteDataLoss(M, risk.Kind, risk.Reason, alter);
                if (alter && !M->Nullable && T->Nullable)
                    Differences.NoteDataLoss(M, TDataLossKind::FailsWithRows,
                                             "makes column " + M->Spelled(M->Name) + " NOT NULL: fails when it holds NULLs",
                                             alter);
            } else {
                AddRefusedComment(exec, M, "/* Datatype conversion is not allowed: " + CommentSafe(caption) + "\r\n" +
                                               CommentSafe(st) + " */");
                Differences.NoteDataLoss(M, TDataLossKind::ConversionRefused,
                                         "not converted (" + risk.Reason +
                                             "); the column stays as it is unless lossy conversions are allowed",
                                         nullptr);
            }
            ConversionList.push_back(M->TableName + "." + M->Name + ": " + caption);
            ConversionList.push_back(st);
        }
    }

    // No ALTER changes an identity: only a rebuild keeps the rows.
    if (M->Identity != T->Identity ||
        (M->Identity && (M->IdentitySeed != T->IdentitySeed || M->IdentityIncrement != T->IdentityIncrement))) {
        const std::string what = M->Identity == T->Identity
                                     ? "identity (" + std::to_string(T->IdentitySeed) + ", " +
                                           std::to_string(T->IdentityIncrement) + ") -> (" +
                                           std::to_string(M->IdentitySeed) + ", " +
                                           std::to_string(M->IdentityIncrement) + ")"
                                     : (M->Identity ? std::string("becomes an identity column")
                                                    : std::string("is no longer an identity column"));
        if (MSSQLCompareOptions->UpdateColumnPosition && TargetIsMSSQL()) {
            MustRebuild.insert(Table);
            Table->SetColumnsChanged(true);
        } else {
            // A difference all the same: counted and named like a refused conversion.
            AddRefusedComment(exec, M,
                              "/* Identity change of " + CommentSafe(M->Spelled(M->TableName) + "." + M->Spelled(M->Name)) + " (" +
                                  CommentSafe(what) +
                                  ") needs a table rebuild, which copies every row; not written without the "
                                  "column-position rebuild option */");
            Differences.NoteDataLoss(M, TDataLossKind::ConversionRefused,
                                     "column " + M->Spelled(M->Name) + " " + what +
                                         ": not changed; needs a table rebuild (column-position option)",
                                     nullptr);
        }
    } else if (M->Identity && M->NotForReplication != T->NotForReplication) {
        writeAlter("ALTER TABLE " + tableRef + " ALTER COLUMN " + QuoteTargetName(M->Name) +
                   (M->NotForReplication ? " ADD NOT FOR REPLICATION" : " DROP NOT FOR REPLICATION"));
    }

    // Only the attribute in question calls for versioning off here.
    auto attribute = [&](bool Refused, const std::string& Text) {
        ChangeWithVersioningOff(Table, M, T, Refused, [&] { writeAlter(Text); });
    };
    if (M->RowGuidCol != T->RowGuidCol)
        attribute(M->RowGuidCol,
                  "ALTER TABLE " + tableRef + " ALTER COLUMN " + QuoteTargetName(M->Name) +
                      (M->RowGuidCol ? " ADD ROWGUIDCOL" : " DROP ROWGUIDCOL"));
    if (recreated)
        return recreated;
    const std::string alterCol = "ALTER TABLE " + tableRef + " ALTER COLUMN " + QuoteTargetName(M->Name);
    if (M->Sparse != T->Sparse)
        attribute(M->Sparse, alterCol + (M->Sparse ? " ADD SPARSE" : " DROP SPARSE"));
    if (M->MaskingFunction != T->MaskingFunction) {
        if (M->MaskingFunction.empty())
            writeAlter(alterCol + " DROP MASKED");
        else
            writeAlter(alterCol + " ADD MASKED WITH (FUNCTION = " + SQLString(M->MaskingFunction) + ")");
    }
    if (M->GeneratedAlways == T->GeneratedAlways && M->GeneratedAlways != 0 && M->Hidden != T->Hidden)
        writeAlter(alterCol + (M->Hidden ? " ADD HIDDEN" : " DROP HIDDEN"));
    auto refuse = [&](const std::string& What) {
        AddRefusedComment(exec, M,
                          "/* " + CommentSafe(M->Spelled(M->TableName) + "." + M->Spelled(M->Name)) + ": " + CommentSafe(What) +
                              " is not changed by ALTER COLUMN; not written */");
        Differences.NoteDataLoss(M, TDataLossKind::ConversionRefused,
                                 "column " + M->Spelled(M->Name) + ": " + What + " not changed", nullptr);
    };
    // A period column of a table that stays versioned either way: SQL
    // Server has no ALTER that makes a column generated or plain.
    if (M->GeneratedAlways != T->GeneratedAlways && Table->HasPeriod() && T->Parent &&
        static_cast<TTblData*>(T->Parent)->HasPeriod())
        refuse(M->GeneratedAlways ? M->GeneratedText() : std::string("GENERATED ALWAYS (dropped)"));
    if (M->Encryption != T->Encryption)
        refuse("Always Encrypted setting (ENCRYPTED WITH), changed only by re-encrypting the values,");
    return recreated;
}

namespace {

// Conversion groups of the allowed-conversion table.
enum : unsigned {
    gExact = 1u << 0,   // INTEGER .. DECIMAL
    gFloat = 1u << 1,   // FLOAT, REAL
    gMoney = 1u << 2,   // MONEY, SMALLMONEY
    gChar = 1u << 3,    // VARCHAR, CHAR
    gNChar = 1u << 4,   // NCHAR, NVARCHAR
    gBinary = 1u << 5,  // BINARY, VARBINARY
    gStamp = 1u << 6,   // TIMESTAMP
    gDate = 1u << 7,    // DATETIME, SMALLDATETIME
    gText = 1u << 8,    // TEXT
    gNText = 1u << 9,   // NTEXT
    gImage = 1u << 10,  // IMAGE
    gGuid = 1u << 11,   // UNIQUEIDENTIFIER
    gVariant = 1u << 12 // SQL_VARIANT
};

unsigned GroupOf(int Code)
{
    switch (Code) {
    case tc::Integer: case tc::BigInt: case tc::TinyInt: case tc::SmallInt: case tc::Bit: case tc::Numeric: case tc::Decimal:
        return gExact;
    case tc::Float: case tc::Real: return gFloat;
    case tc::Money: case tc::SmallMoney: return gMoney;
    case tc::VarChar: case tc::Char: return gChar;
    case tc::NChar: case tc::NVarChar: return gNChar;
    case tc::Binary: case tc::VarBinary: return gBinary;
    case tc::Timestamp: return gStamp;
    case tc::DateTime: case tc::SmallDateTime: return gDate;
    case tc::Text: return gText;
    case tc::NText: return gNText;
    case tc::Image: return gImage;
    case tc::UniqueIdentifier: return gGuid;
    case tc::SqlVariant: return gVariant;
    default: return 0;
    }
}

// The groups (and extra single types) a type of each group may become.
unsigned TargetsOf(unsigned From)
{
    switch (From) {
    case gExact: return gExact | gFloat | gChar | gNChar | gStamp | gDate | gBinary | gMoney | gVariant;
    case gFloat: return gExact | gFloat | gChar | gNChar | gDate | gBinary | gMoney | gVariant;
    case gMoney: return gExact | gFloat | gMoney | gStamp | gDate | gBinary | gVariant;
    case gChar: return gExact | gFloat | gChar | gNChar | gText | gNText | gDate | gImage | gGuid | gVariant;
    case gNChar: return gExact | gFloat | gChar | gNChar | gText | gNText | gDate | gGuid | gVariant;
    case gBinary: return gExact | gChar | gNChar | gStamp | gDate | gMoney | gBinary | gImage | gGuid | gVariant;
    case gStamp: return gExact | gChar | gDate | gBinary | gMoney | gImage;
    case gDate: return gChar | gNChar | gDate | gVariant;
    case gText: return gChar | gNText;
    case gNText: return gText | gNChar;
    case gImage: return gStamp | gBinary;
    case gGuid: return gChar | gNChar | gBinary | gVariant;
    default: return 0;
    }
}

}  // namespace

bool TQuarvex::ConversionAllowed(const TFldData* M, const TFldData* T)
{
    if (M->TypeCode == T->TypeCode)
        return true;
    // The target column's type is the one converted from.
    const unsigned from = GroupOf(T->TypeCode);
    const unsigned to = GroupOf(M->TypeCode);
    return from != 0 && to != 0 && (TargetsOf(from) & to) != 0;
}

void TQuarvex::CheckColumnOrder()
{
    ForEachTablePair(MasterObjs(), [](TTblData* t, TTblData* c) {
        if (t->Fields.Count() != c->Fields.Count())
            return;
        bool differs = false;
        bool complete = true;
        for (auto& f : t->Fields) {
            TFldData* tc = Namesake(f.Obj.get(), c);
            if (!tc) {
                complete = false;
                break;
            }
            if (tc->Position != f.Obj->Position)
                differs = true;
        }
        if (complete && differs)
            t->SetColumnsChanged(true);
    });
}

void TQuarvex::DropFilteredOutReferencing(const TTblData* Table)
{
    if (TObjs* T = TargetObjs(); T && !T->FilteredOut.Empty())
        for (TCtrData* fk : T->FilteredOutReferencing(Table->Schema, Table->Name))
            if (fk->GetExists())
                fk->Drop();
}

void TQuarvex::DropTables()
{
    TObjs* T = TargetObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!T || !exec)
        return;
    TScriptSection fields(exec, "/* Drop table-fields... */");
    for (TDbObj* o : T->TblList) {
        TTblData* t = AsTable(o);
        TTblData* c = TableCounterpart(t);
        if (!c || !ColumnsKnown(t, c))
            continue;
        for (int i = 0; i < t->Fields.Count(); ++i) {
            TFldData* col = t->Fields[i];
            if (!col->GetExists() || Namesake(col, c))
                continue;
            fields.Begin();
            const int from = exec->StatementCount();
            col->Drop();
            if (TStatement* st = DropStatementOf(exec, from, col))
                Differences.NoteDataLoss(col, TDataLossKind::DropsColumn,
                                         "drops column " + col->Spelled(col->Name) + " with its values", st);
            fields.End();
            c->SetColumnsChanged(true);
        }
    }
    fields.Finish();

    TScriptSection tables(exec, "/* Drop tables... */");
    bool reconnected = false;
    for (TDbObj* o : T->TblList) {
        TTblData* t = AsTable(o);
        if (t->Counterpart || !t->GetExists())
            continue;
        if (!reconnected) {
            exec->AddReconnect();
            reconnected = true;
        }
        tables.Begin();
        DropFilteredOutReferencing(t);
        const int from = exec->StatementCount();
        t->Drop();
        if (TStatement* st = DropStatementOf(exec, from, t))
            Differences.NoteDataLoss(t, TDataLossKind::DropsTable, "drops table with its rows", st);
        tables.End();
    }
    tables.Finish();
}

// ---------------------------------------------------------------------------
// Column order: table rebuild

void TQuarvex::UpdateColumnPositions()
{
    if (!TargetIsMSSQL() || !MSSQLCompareOptions->UpdateColumnPosition)
        return;
    RebuildTables();
}

namespace {

std::string TableKey(const std::string& Schema, const std::string& Name, bool CaseSensitive)
{
    std::string k = QualifyName(Schema, Name);
    return CaseSensitive ? k : UpperCase(k);
}

// Everything that lives on a table (indexes, constraints, triggers) or
// refers to it (foreign keys of other tables), gathered once per rebuild
// run from both structures.
struct TTableDependents {
    std::unordered_map<std::string, std::vector<TDbObj*>> On;       // by owning table
    std::unordered_map<std::string, std::vector<TCtrData*>> RefsTo; // foreign keys by referenced table

    void Gather(TObjs* Objs, bool CaseSensitive)
    {
        if (!Objs)
            return;
        for (TDbObj* o : Objs->IdxList) {
            auto* i = static_cast<TIdxData*>(o);
            On[TableKey(i->Schema, i->TableName, CaseSensitive)].push_back(i);
        }
        for (TDbObj* o : Objs->CtrList) {
            auto* c = static_cast<TCtrData*>(o);
            On[TableKey(c->Schema, c->TableName, CaseSensitive)].push_back(c);
            if (c->ConstraintType == ctForeignKey)
                RefsTo[TableKey(c->RefSchema.empty() ? c->Schema : c->RefSchema, c->RefTableName, CaseSensitive)]
                    .push_back(c);
        }
        for (TDbObj* o : Objs->TrgList) {
            auto* t = static_cast<TTrgData*>(o);
            if (!t->TableName.empty())
                On[TableKey(t->Schema, t->TableName, CaseSensitive)].push_back(t);
        }
    }
};

}  // namespace

bool TQuarvex::ColumnOrderNeedsRebuild(TTblData* Table, TTblData* Twin)
{
    if (!Twin)
        return false;
    int lastKept = -1;     // target position of the last kept column so far
    bool added = false;    // a column the script adds came before
    for (const auto& f : Table->Fields) {
        const TFldData* col = f.Obj.get();
        const TFldData* tc = Namesake(col, Twin);
        // A computed column that changed is dropped and added again: it
        // ends up at the end like a new one.
        const bool isNew = !tc || ((col->IsComputed() || tc->IsComputed()) && col->GetDDL() != tc->GetDDL());
        if (isNew) {
            added = true;
            continue;
        }
        if (added || tc->Position < lastKept)
            return true;
        lastKept = tc->Position;
    }
    return false;
}

namespace {

// Where a versioned table's history is on the target: the twin's history
// table when the two name the same one (a name SQL Server made up is known
// only there), else the master's; both parts empty when neither names one.
struct THistoryName {
    std::string Schema, Name;
    bool Empty() const { return Name.empty(); }
};

THistoryName RebuildHistory(const TTblData* T)
{
    if (!T->SystemVersioning)
        return {};
    const TTblData* from = T;
    if (auto* c = ObjCast<TTblData>(T->Counterpart);
        c && c->SystemVersioning && !c->HistoryTable.empty() && SameText(c->HistoryKey(), T->HistoryKey()))
        from = c;
    if (from->HistoryTable.empty())
        return {};
    return {from->HistorySchema.empty() ? from->Schema.str() : from->HistorySchema.str(), from->HistoryTable};
}

// A table rebuilt without its period and given it again after: the master's
// or the target's has one.
bool Periodic(const TTblData* T)
{
    const auto* c = ObjCast<TTblData>(T->Counterpart);
    return T->HasPeriod() || (c && c->HasPeriod());
}

}  // namespace

std::string TQuarvex::RebuildRefusal(TTblData* Table)
{
    if (TTblData* c = TableCounterpart(Table); c && c->Ledger)
        return "is a ledger table, whose rows never go into another table";
    if (Table->SystemVersioning && RebuildHistory(Table).Empty())
        return "is system-versioned with a history table neither side names";
    return std::string();
}

void TQuarvex::RebuildTables()
{
    TObjs* M = MasterObjs();
    TObjs* T = TargetObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !T || !exec)
        return;
    std::vector<TTblData*> changed;
    for (TDbObj* o : M->TblList) {
        TTblData* t = AsTable(o);
        if (!t->ColumnsChanged)
            continue;
        // A table the script creates holds no rows yet; there is nothing to
        // keep and no old table to replace.
        if (!t->Counterpart) {
            t->ColumnsChanged = false;
            continue;
        }
        // ADD puts a column at the end and DROP COLUMN keeps the order of
        // the rest: only another order calls for copying every row.
        if (!MustRebuild.count(t) && !ColumnOrderNeedsRebuild(t, TableCounterpart(t))) {
            t->ColumnsChanged = false;
            TableCounterpart(t)->ColumnsChanged = false;
            continue;
        }
        // A history table is rebuilt with its versioned table, whose column
        // order it must keep.
        if (t->IsHistoryTable && t->VersionedOwner()) {
            t->ColumnsChanged = false;
            TableCounterpart(t)->ColumnsChanged = false;
            continue;
        }
        if (std::string why = RebuildRefusal(t); !why.empty()) {
            AddRefusedComment(exec, t,
                              "/* " + CommentSafe(t->GetQualifiedName()) + " " + CommentSafe(why) +
                                  ": not rebuilt, its columns keep their order */");
            t->ColumnsChanged = false;
            TableCounterpart(t)->ColumnsChanged = false;
            continue;
        }
        changed.push_back(t);
    }
    if (changed.empty())
        return;
    const bool cs = MSSQLCompareOptions->CaseSensitiveIdentifiers;
    // Views and triggers present before the rebuild; whatever of them the
    // rebuild drops is created again at the end.
    std::vector<TDbObj*> present;
    for (const TObjList* l : {&M->ViwList, &M->TrgList})
        for (TDbObj* o : *l)
            if (o->GetExists())
                present.push_back(o);
    TTableDependents deps;
    deps.Gather(M, cs);
    deps.Gather(T, cs);

    for (TTblData* t : changed) {
        // Neither the key nor the table of a versioned table can go while it
        // is versioned, and rows are copied with their period values only
        // into plain columns.
        if (Periodic(t))
            RemovePeriod(t);
        // The target's objects go: emptying a body on the way must never
        // touch the master's text, which the script writes back later.
        if (TTblData* c = TableCounterpart(t)) {
            // The indexes and keys of a memory-optimized table go with its
            // DROP TABLE: SQL Server drops neither its last index nor the key
            // of a durable one alone.
            if (c->MemoryOptimized) {
                auto own = deps.On.find(TableKey(c->Schema, c->Name, cs));
                if (own != deps.On.end())
                    for (TDbObj* d : own->second) {
                        auto* k = dynamic_cast<TCtrData*>(d);
                        if (d->Objs == c->Objs && (dynamic_cast<TIdxData*>(d) || (k && k->IsKey())))
                            d->SetExists(false);
                    }
            }
            c->DropDependents();
        } else {
            t->DropDependents();
        }
        // Foreign keys of other tables that point at the table would keep
        // DROP TABLE from running.
        auto it = deps.RefsTo.find(TableKey(t->Schema, t->Name, cs));
        if (it != deps.RefsTo.end())
            for (TCtrData* fk : it->second)
                if (fk->GetExists())
                    fk->Drop();
        // So would those the name filter keeps aside; they come back after.
        DropFilteredOutReferencing(t);
    }
    for (TTblData* t : changed) {
        RebuildTable(t);
        // DROP TABLE took whatever was still on the table: indexes,
        // constraints and triggers created earlier by this script too.
        auto it = deps.On.find(TableKey(t->Schema, t->Name, cs));
        if (it != deps.On.end())
            for (TDbObj* d : it->second)
                d->SetExists(false);
        // What the new CREATE TABLE holds itself is there again.
        if (TCtrData* pk = t->InlinePrimaryKey())
            pk->SetExists(true);
        for (TIdxData* i : t->InlineIndexes())
            i->SetExists(true);
        t->ColumnsChanged = false;
        if (auto* c = TableCounterpart(t))
            c->ColumnsChanged = false;
    }
    RecreateAfterRebuild();
    TScriptSection sec(exec, "/* Create dropped views and triggers again... */");
    for (TDbObj* o : present) {
        if (o->GetExists())
            continue;
        sec.Begin();
        o->CreateDependDef();
        // Their extended properties went with them.
        if (o->GetExists() && Has(coDescription) && o->HasDescriptions())
            exec->AddDescription(o);
        sec.End();
    }
    sec.Finish();
}

void TQuarvex::RecreateAfterRebuild()
{
    if (Has(coIndex))
        CreateIndexes();
    if (HasConstraintMember()) {
        CreateConstraints(TConstraintMask::AllButDefault);
        CreateConstraints(TConstraintMask::Default);
    }
    if (Has(coTrigger))
        CreateTriggers();
    if (Has(coView)) {
        RunCreateViewsGuarded();
        AlterViews();
    }
    if (Has(coProcedure))
        AlterProcedures();
    if (Has(coTrigger))
        AlterTriggers();
}

namespace {

// The columns a row copy carries: computed columns are derived and
// timestamp (rowversion) columns cannot be written.
std::string CopyColumnList(const TTblData* Table)
{
    std::string list;
    for (const auto& f : Table->Fields) {
        if (f.Obj->IsComputed() || f.Obj->TypeCode == tc::Timestamp)
            continue;
        if (!list.empty())
            list += ", ";
        list += Table->QuoteName(f.Obj->Name);
    }
    return list;
}

std::string CountGuard(const std::string& A, const std::string& B)
{
    return "IF (SELECT COUNT_BIG(*) FROM " + A + ") = (SELECT COUNT_BIG(*) FROM " + B + ")\r\n";
}

}  // namespace

void TQuarvex::CopyRows(TTblData* Table, const std::string& Source, const std::string& Destination, int Group,
                        bool GuardEmptyDestination)
{
    TCustomSQLExec* exec = GetSQLExec();
    const std::string list = CopyColumnList(Table);
    const bool identity = Table->HasIdentityColumn();
    auto add = [&](const std::string& Text, TStatementKind Kind, TStatementOperation Operation, bool Guard) {
        if (TStatement* st = OwnedBy(Table, exec->AddStatement(Text, Kind, Destination, dboTable, Operation, std::string()))) {
            st->Group = Group;
            st->GroupGuard = Guard;
        }
    };
    if (identity)
        add("SET IDENTITY_INSERT " + Destination + " ON", stkDDL, sopNone, false);
    std::string copy = "insert into " + Destination + "(" + list + ")" + "\r\n" + "select " + list + " from " + Source;
    // Copying back only into the new, empty table: when the old one could
    // not be replaced it still holds its rows and must not get them twice.
    if (GuardEmptyDestination)
        copy = "IF NOT EXISTS (SELECT * FROM " + Destination + ")\r\n" + copy;
    add(copy, stkInsert, sopInsert, true);
    if (identity)
        add("SET IDENTITY_INSERT " + Destination + " OFF", stkDDL, sopNone, false);
}

void TQuarvex::RebuildTable(TTblData* Table)
{
    TCustomSQLExec* exec = GetSQLExec();
    if (!exec)
        return;
    DoLogNextLine("ReCreate table (upd. column position): " + Table->GetQualifiedName());
    if (CopyColumnList(Table).empty()) {
        DoLogNextLine("Table " + Table->GetQualifiedName() + " has no column that can be copied; not rebuilt.");
        return;
    }
    const int group = exec->NextGroup++;
    const int first = exec->StatementCount();
    // The period went before the table's dependents (RemovePeriod).
    const bool periodic = Periodic(Table);
    const int createAt = exec->StatementCount();
    auto tag = [&](int From, bool Guard) {
        for (int i = From; i < exec->StatementCount(); ++i) {
            exec->GetStatement(i)->Group = group;
            if (Guard)
                exec->GetStatement(i)->GroupGuard = true;
        }
    };

    // CreateTempTable
    const std::string Q = Table->GetQualifiedName();
    const std::string N = Table->Name;
    Table->SetName(RebuildTempName(N));
    const std::string Q2 = Table->GetQualifiedName();
    // The copy is a plain table: no key (its name is taken), options or storage.
    Table->OmitOptions = true;
    const std::string tempCreate = Table->GetCreateSQL();
    Table->OmitOptions = false;
    Table->Name = N;
    OwnedBy(Table, exec->AddStatement(tempCreate, stkDDL, Q2, dboTable, sopCreate, std::string(), std::string()));
    tag(createAt, true);

    CopyRows(Table, Q, Q2, group, false);

    // ReplaceTable
    if (TTblData* c = TableCounterpart(Table)) {
        const int dropFrom = exec->StatementCount();
        c->Drop();
        if (c->GetExists()) {
            // The old table could not be replaced: nothing of this rebuild
            // may run (its dependents are created again by the caller).
            while (exec->StatementCount() > first) {
                Differences.ForgetStatement(exec->GetStatement(exec->StatementCount() - 1));
                exec->DeleteStatement(exec->StatementCount() - 1);
            }
            DoLogNextLine("Table " + Q + " could not be replaced; not rebuilt.");
            if (periodic)
                RestoreVersioning(Table, false);
            return;
        }
        // The old table goes only when the copy holds all of its rows.
        for (int i = dropFrom; i < exec->StatementCount(); ++i) {
            TStatement* st = exec->GetStatement(i);
            if (st->ObjType == dboTable && st->Operation == sopDrop) {
                // The guard takes the whole statement, however many lines.
                if (st->Lines.size() > 1) {
                    st->Lines.insert(st->Lines.begin(), "BEGIN");
                    st->Lines.push_back("END");
                }
                st->Lines.insert(st->Lines.begin(), TrimRight(CountGuard(Q2, Q)));
                st->LineCount = static_cast<int>(st->Lines.size());
            }
        }
        tag(dropFrom, false);
        const int createFrom = exec->StatementCount();
        Table->PlainPeriod = periodic;
        Table->CreateDependDef();
        Table->PlainPeriod = false;
        BindColumns(Table, nullptr);
        RebuiltTables.insert(Table);
        for (int i = createFrom; i < exec->StatementCount(); ++i) {
            TStatement* st = exec->GetStatement(i);
            st->Group = group;
            st->GroupGuard = st->ObjType == dboTable && st->Operation == sopCreate;
        }
    }

    CopyRows(Table, Q2, Q, group, true);
    Differences.NoteRebuilt(Table);
    Differences.NoteDataLoss(Table, TDataLossKind::RebuildsTable,
                             "rebuilds table: its rows are copied out, the table dropped and created again",
                             exec->GetStatement(createAt));

    // DropTempTable: only once the table holds the copied rows again.
    OwnedBy(Table, exec->AddStatement(CountGuard(Q, Q2) + "DROP TABLE " + Q2, stkDDL, Q2, dboTable, sopDrop, std::string(),
                       std::string()));
    tag(exec->StatementCount() - 1, false);

    if (periodic)
        RestoreVersioning(Table, true);

    // Extended properties went with the old table.
    if (Has(coDescription)) {
        if (Table->HasDescriptions())
            exec->AddDescription(Table);
        for (auto& f : Table->Fields)
            if (f.Obj->HasDescriptions())
                exec->AddDescription(f.Obj.get());
    }
}

}  // namespace qvr

namespace qvr {

void TQuarvex::RemovePeriod(TTblData* Table)
{
    TCustomSQLExec* exec = GetSQLExec();
    const std::string q = Table->GetQualifiedName();
    OwnedBy(Table, exec->AddStatement(Table->GetVersioningOffSQL(), stkDDL, Table->Name, dboTable, sopAlter,
                                      std::string(), std::string()));
    OwnedBy(Table, exec->AddStatement("IF EXISTS (SELECT * FROM sys.periods WHERE object_id = OBJECT_ID(" + Literal(q) +
                                          "))\r\n  ALTER TABLE " + q + " DROP PERIOD FOR SYSTEM_TIME",
                                      stkDDL, Table->Name, dboTable, sopAlter, std::string(), std::string()));
}

void TQuarvex::RestoreVersioning(TTblData* Table, bool WithHistory)
{
    TCustomSQLExec* exec = GetSQLExec();
    const std::string q = Table->GetQualifiedName();
    auto add = [&](const std::string& Text, int Group, bool Guard) {
        TStatement* st =
            OwnedBy(Table, exec->AddStatement(Text, stkDDL, Table->Name, dboTable, sopAlter, std::string(), std::string()));
        if (st) {
            st->Group = Group;
            st->GroupGuard = Guard;
        }
        return st;
    };
    const THistoryName history = RebuildHistory(Table);
    std::string hq;
    if (!history.Empty())
        hq = Table->QuoteName(history.Schema) + "." + Table->QuoteName(history.Name);
    if (!history.Empty() && WithHistory) {
        // The history table takes the new column order too: its rows go into
        // a table made from the new one (SELECT INTO, through a join so that
        // no identity comes along; computed columns become plain ones) and it
        // is replaced only when all of them are there.
        const std::string tmpName = RebuildTempName(history.Name);
        const std::string tq = Table->QuoteName(history.Schema) + "." + Table->QuoteName(tmpName);
        TTblData* twin = TableCounterpart(Table);
        std::string cols;
        std::vector<std::string> relax;
        for (const auto& f : Table->Fields) {
            const TFldData* col = f.Obj.get();
            const std::string n = Table->QuoteName(col->Name);
            cols += cols.empty() ? "" : ", ";
            cols += col->TypeCode == tc::Timestamp ? "CAST(t." + n + " AS BINARY(8)) AS " + n : "t." + n;
            // The history rows have no values for a column the target lacks.
            const bool period = SameText(col->Name, Table->PeriodStart) || SameText(col->Name, Table->PeriodEnd);
            if (!period && !col->IsComputed() && !col->Nullable && col->TypeCode != tc::Timestamp && twin &&
                !Namesake(col, twin))
                relax.push_back("ALTER TABLE " + tq + " ALTER COLUMN " + n + " " + AlterTypeText(col) +
                                (col->Collation.empty() ? std::string() : " COLLATE " + CollationText(col->Collation)) +
                                " NULL");
        }
        const int hgroup = exec->NextGroup++;
        TStatement* into = add("IF OBJECT_ID(" + Literal(hq) + ") IS NOT NULL\r\n  SELECT " + cols + " INTO " + tq +
                                   " FROM " + q + " AS t LEFT JOIN (SELECT 1 AS n) AS z ON 1 = 0 WHERE 1 = 0",
                               hgroup, true);
        for (const std::string& r : relax)
            add("IF OBJECT_ID(" + Literal(tq) + ") IS NOT NULL\r\n  " + r, hgroup, true);
        add("IF OBJECT_ID(" + Literal(tq) + ") IS NOT NULL\r\nBEGIN\r\n"
            "  DECLARE @cols NVARCHAR(MAX) = STUFF((SELECT N', ' + QUOTENAME(a.name) FROM sys.columns AS a\r\n"
            "    JOIN sys.columns AS b ON b.object_id = OBJECT_ID(" + Literal(hq) + ") AND b.name = a.name\r\n"
            "    WHERE a.object_id = OBJECT_ID(" + Literal(tq) + ") ORDER BY a.column_id\r\n"
            "    FOR XML PATH(''), TYPE).value('.', 'NVARCHAR(MAX)'), 1, 2, N'');\r\n"
            "  DECLARE @copy NVARCHAR(MAX) = N'INSERT INTO ' + " + Literal(tq) + " + N' (' + @cols + N') SELECT ' + "
            "@cols + N' FROM ' + " + Literal(hq) + ";\r\n  EXEC (@copy);\r\nEND",
            hgroup, true);
        add("IF OBJECT_ID(" + Literal(tq) + ") IS NOT NULL\r\n  " + TrimRight(CountGuard(tq, hq)) +
                "\r\n    DROP TABLE " + hq,
            hgroup, false);
        add("IF OBJECT_ID(" + Literal(hq) + ") IS NULL\r\n  EXEC sp_rename " + Literal(tq) + ", " +
                Literal(history.Name),
            hgroup, false);
        // Its indexes went with it: the master's are created again; one SQL
        // Server made is made again as SQL Server makes it (clustered, on the
        // period columns).
        TObjs* M = MasterObjs();
        TTblData* own = M ? M->FindTable(QualifyName(history.Schema, history.Name)) : nullptr;
        std::vector<TDbObj*> ownIndexes;
        if (own && own->IsHistoryTable && !HeldImplicitly(own))
            ownIndexes = M->ObjectsOnTable(TObjs::tgIndexes, own->Schema, own->Name);
        for (TDbObj* i : ownIndexes)
            i->SetExists(false);
        if (ownIndexes.empty() && Table->HasPeriod())
            add("IF NOT EXISTS (SELECT * FROM sys.indexes WHERE object_id = OBJECT_ID(" + Literal(hq) +
                    ") AND index_id = 1)\r\n  CREATE CLUSTERED INDEX " + Table->QuoteName("ix_" + history.Name) +
                    " ON " + hq + " (" + Table->QuoteName(Table->PeriodEnd) + ", " +
                    Table->QuoteName(Table->PeriodStart) + ")",
                hgroup, false);
        Differences.NoteDataLoss(Table, TDataLossKind::RebuildsTable,
                                 "rebuilds history table " + hq +
                                     ": its rows are copied into a table with the new column order, which replaces it",
                                 into);
    }
    for (const std::string& sql : Table->AddPeriodSQL())
        add(sql, 0, false);
    if (Table->SystemVersioning)
        add("ALTER TABLE " + q + " SET (" + Table->GetVersioningOnText(hq) + ")", 0, false);
}

}  // namespace qvr
