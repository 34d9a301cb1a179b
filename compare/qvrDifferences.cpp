#include "compare/qvrDifferences.h"

#include <algorithm>
#include <unordered_set>

#include "framework/qvrClasses.h"
#include "model/qvrCompColumn.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Trg.h"
#include "model/qvrDBStructure.h"

namespace qvr {

bool IsDataLoss(TDataLossKind Kind)
{
    return Kind != TDataLossKind::FailsWithRows && Kind != TDataLossKind::ConversionRefused;
}

const char* DataLossKindName(TDataLossKind Kind)
{
    switch (Kind) {
    case TDataLossKind::DropsTable: return "drops-table";
    case TDataLossKind::DropsColumn: return "drops-column";
    case TDataLossKind::NarrowsColumn: return "narrows-column";
    case TDataLossKind::LossyConversion: return "lossy-conversion";
    case TDataLossKind::ConversionRefused: return "conversion-refused";
    case TDataLossKind::RebuildsTable: return "rebuilds-table";
    case TDataLossKind::DropsSequence: return "drops-sequence";
    case TDataLossKind::DropsTypeInUse: return "drops-type-in-use";
    case TDataLossKind::FailsWithRows: return "fails-with-rows";
    }
    return "unknown";
}

const char* DiffChangeName(TDiffChange Change)
{
    switch (Change) {
    case TDiffChange::Added: return "added";
    case TDiffChange::Dropped: return "dropped";
    case TDiffChange::Changed: return "changed";
    case TDiffChange::Rebuilt: return "rebuilt";
    }
    return "changed";
}

bool TObjectDifference::HasDataLoss() const
{
    return std::any_of(DataLoss.begin(), DataLoss.end(), [](const TDataLossFlag& f) { return IsDataLoss(f.Kind); });
}

void TDifferences::Clear()
{
    Notes.clear();
    RebuiltObjs.clear();
    ChangedObjs.clear();
    List.clear();
    Statements = 0;
}

void TDifferences::NoteDataLoss(const TDbObj* Obj, TDataLossKind Kind, std::string Reason, const TStatement* St)
{
    if (Obj)
        Notes.push_back({Obj, Kind, std::move(Reason), St});
}

void TDifferences::NoteRebuilt(const TDbObj* Obj)
{
    if (Obj)
        RebuiltObjs.push_back(Obj);
}

void TDifferences::NoteChanged(const TDbObj* Obj)
{
    if (Obj)
        ChangedObjs.push_back(Obj);
}

void TDifferences::ForgetStatement(const TStatement* St)
{
    Notes.erase(std::remove_if(Notes.begin(), Notes.end(), [St](const TNote& n) { return n.St == St; }),
                Notes.end());
}

namespace {

int RoleOf(const TDbObj* O)
{
    if (O->Objs)
        return O->Objs->Role;
    if (auto* f = ObjCast<TFldData>(O))
        if (f->Parent && f->Parent->Objs)
            return f->Parent->Objs->Role;
    return 0;
}

// The object a record is kept under: the master one of a matched pair.
// For an object the name filter keeps aside (no difference of its own): the
// object whose change made the script drop and create it again, its table or
// view, for a foreign key the table it refers to; nullptr for any other.
const TDbObj* KeptAsideFor(const TDbObj* O)
{
    const TObjs* objs = ObjsOf(O->Objs);
    TDbObj* owner = objs ? objs->FilteredOutOwner(O) : nullptr;
    if (!owner)
        return nullptr;
    if (auto* fk = ObjCast<TCtrData>(O); fk && fk->ConstraintType == ctForeignKey)
        if (TDbObj* ref = objs->FindTable(QualifyName(fk->RefSchema.empty() ? fk->Schema : fk->RefSchema, fk->RefTableName)))
            return ref;
    return owner;
}

const TDbObj* KeyOf(const TDbObj* O)
{
    if (const TDbObj* cause = KeptAsideFor(O))
        O = cause;
    if (RoleOf(O) == 2 && O->Counterpart)
        return O->Counterpart;
    return O;
}

std::string OwningTable(const TDbObj* O)
{
    if (auto* f = ObjCast<TFldData>(O))
        return f->Parent && f->Parent->Kind == dboTable ? f->TableName : std::string();
    if (auto* i = ObjCast<TIdxData>(O))
        return i->TableName;
    if (auto* c = ObjCast<TCtrData>(O))
        return c->TableName;
    if (auto* t = ObjCast<TTrgData>(O))
        return t->TableName;
    return std::string();
}

const char* KindWord(const TDbObj* O)
{
    if (auto* c = ObjCast<TCtrData>(O)) {
        switch (c->ConstraintType) {
        case ctPrimaryKey: return "primary key";
        case ctUnique: return "unique constraint";
        case ctForeignKey: return "foreign key";
        case ctCheck: return "check constraint";
        case ctDefault: return "default constraint";
        default: return "constraint";
        }
    }
    switch (O->Kind) {
    case dboTable: return "table";
    case dboProcedure:
        if (auto* p = ObjCast<TPrcData>(O); p && p->IsFunction)
            return "function";
        return "procedure";
    case dboFunction: return "function";
    case dboTrigger: return "trigger";
    case dboIndex: return "index";
    case dboDomain: return "type";
    case dboView: return "view";
    case dboGenerator: return "sequence";
    case dboField: return "column";
    case dboParam: return "parameter";
    case dboDatabase: return "database";
    case dboPKey: return "primary key";
    case dboFKey: return "foreign key";
    case dboUnique: return "unique constraint";
    case dboCheck: return "check constraint";
    case dboCtrDefault: return "default constraint";
    case dboConstraint: return "constraint";
    case dboRole: return "role";
    case dboUser: return "user";
    case dboGrant: return "permission";
    case dboRule: return "rule";
    case dboDefault: return "default";
    case dboSchema: return "schema";
    default: return "object";
    }
}

}  // namespace

void TDifferences::Build(const TCustomSQLExec& Exec)
{
    List.clear();
    Statements = 0;
    std::unordered_map<const TDbObj*, std::size_t> byKey;
    std::unordered_map<const TStatement*, int> indexOf;
    // Per record: whether a drop and a create of the object were written.
    std::vector<std::uint8_t> ops;
    enum : std::uint8_t { opDrop = 1, opCreate = 2 };

    auto recordOf = [&](const TDbObj* O) -> std::size_t {
        const TDbObj* key = KeyOf(O);
        auto it = byKey.find(key);
        if (it != byKey.end())
            return it->second;
        TObjectDifference d;
        d.Kind = key->Kind;
        d.KindName = KindWord(key);
        // The names as the script writes them (their spelling, when names
        // keep their case).
        d.Schema = key->Spelled(key->Schema);
        if (auto* f = ObjCast<TFldData>(key); f && d.Schema.empty() && f->Parent)
            d.Schema = f->Spelled(f->Parent->Schema);
        d.Name = key->Name.empty() ? key->SystemName : key->Spelled(key->Name);
        d.Table = key->Spelled(OwningTable(key));
        if (RoleOf(key) == 2) {
            d.Target = key;
            d.Change = TDiffChange::Dropped;
        } else {
            d.Master = key;
            d.Target = key->Counterpart;
            d.Change = key->Counterpart ? TDiffChange::Changed : TDiffChange::Added;
        }
        List.push_back(std::move(d));
        ops.push_back(0);
        byKey.emplace(key, List.size() - 1);
        return List.size() - 1;
    };

    const int n = Exec.StatementCount();
    for (int i = 0; i < n; ++i) {
        const TStatement* st = Exec.GetStatement(i);
        if (st->Kind == stkComment || st->Kind == stkSetOption) {
            // A change the script could not make still differs.
            if (st->Refused && st->Object)
                recordOf(st->Object);
            continue;
        }
        ++Statements;
        indexOf.emplace(st, i);
        if (!st->Object)
            continue;
        const std::size_t r = recordOf(st->Object);
        List[r].Statements.push_back(i);
        // What the filter keeps aside makes no change of its own.
        if (KeptAsideFor(st->Object))
            continue;
        if (st->Operation == sopDrop)
            ops[r] |= opDrop;
        else if (st->Operation == sopCreate)
            ops[r] |= opCreate;
    }
    for (const TDbObj* o : ChangedObjs)
        recordOf(o);
    for (const TNote& note : Notes) {
        int index = -1;
        if (note.St) {
            auto it = indexOf.find(note.St);
            if (it == indexOf.end())
                continue;  // the statement was taken out again
            index = it->second;
        }
        TObjectDifference& d = List[recordOf(note.Obj)];
        d.DataLoss.push_back({note.Kind, note.Reason, index});
    }
    for (std::size_t r = 0; r < List.size(); ++r)
        if (List[r].Change == TDiffChange::Changed && ops[r] == (opDrop | opCreate))
            List[r].Change = TDiffChange::Rebuilt;
    for (const TDbObj* o : RebuiltObjs) {
        auto it = byKey.find(KeyOf(o));
        if (it != byKey.end() && List[it->second].Master && List[it->second].Target)
            List[it->second].Change = TDiffChange::Rebuilt;
    }
}

bool TDifferences::HasDataLoss() const
{
    return std::any_of(List.begin(), List.end(), [](const TObjectDifference& d) { return d.HasDataLoss(); });
}

}  // namespace qvr
