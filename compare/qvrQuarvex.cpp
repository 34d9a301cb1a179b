/*
 * Drives the comparison of a master and a target structure and has the script written that brings
 * the target in line with the master. Extraction fills the target first, then the master, and
 * pairs their objects by name. A comparison undoes the marks of the previous one, pairs again, and
 * runs the steps of a fixed table in order, each writing statements to one shared executor; the
 * list of differences is then built from those statements. CompareAllowed ties the two halves
 * together: an extraction with errors clears it, and a comparison then just empties the executor.
 */
#include "compare/qvrQuarvex.h"

#include <exception>
#include <unordered_map>

#include "exec/qvrSQL_Exec.h"
#include "framework/qvrDBOptions.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"

namespace qvr {

// ===========================================================================
// Construction and properties

TQuarvex::TQuarvex(TComponent* AOwner) : TCustomQuarvex(AOwner)
{
    // CompareAllowed starts out true, so structures filled by other means than ExtractDatabases
    // can be compared straight away.
    ShowFullLog = true;
    CompareObjects = coAllObjects;
    ExtractMaster = true;
    ExtractTarget = true;
    CompareAllowed = true;
}

// The target's link is cleared only if it still points back to this master, as the target may have
// been paired elsewhere meanwhile; the master's own link goes in any case. An assigned master
// structure must still be alive here, because its container is reached through it.
TQuarvex::~TQuarvex()
{
    // Unlink the pair while both structures are still known.
    if (TObjs* m = MasterObjs())
        if (m->Pair && m->Pair->Pair == m)
            m->Pair->Pair = nullptr;
    if (TObjs* m = MasterObjs())
        m->Pair = nullptr;
}

// The old structure is released before the base setter runs, since afterwards DBStructureMaster no
// longer leads to it. Assigning the same structure again keeps its link.
void TQuarvex::SetDBStructureMaster(TCustomDBStructure* Value)
{
    if (DBStructureMaster && DBStructureMaster != Value)
        if (TObjs* old = ObjsOf(DBStructureMaster))
            old->Pair = nullptr;
    TCustomQuarvex::SetDBStructureMaster(Value);
    if (Value) {
        if (Value->Extractor)
            Value->Extractor->ShowFullLog = ShowFullLog;
        // The role, 1 for master and 2 for target, is set even while the other side is missing,
        // when LinkPair below returns without doing anything.
        if (TObjs* o = ObjsOf(Value))
            o->Role = 1;
    }
    LinkPair();
}

// Mirrors SetDBStructureMaster with role 2; a change to one setter normally belongs in the other
// as well.
void TQuarvex::SetDBStructureTarget(TCustomDBStructure* Value)
{
    if (DBStructureTarget && DBStructureTarget != Value)
        if (TObjs* old = ObjsOf(DBStructureTarget))
            old->Pair = nullptr;
    TCustomQuarvex::SetDBStructureTarget(Value);
    if (Value) {
        if (Value->Extractor)
            Value->Extractor->ShowFullLog = ShowFullLog;
        if (TObjs* o = ObjsOf(Value))
            o->Role = 2;
    }
    LinkPair();
}

// Needs both containers and does nothing until they are there, so the two setters can be called in
// either order. Repeating it gives the same links, which is why extraction and comparison call it
// again.
void TQuarvex::LinkPair()
{
    TObjs* m = MasterObjs();
    TObjs* t = TargetObjs();
    if (!m || !t)
        return;
    m->Role = 1;
    t->Role = 2;
    m->Pair = t;
    t->Pair = m;
}

// Reaches the extractors that hang on the structures now. One attached later gets the setting from
// the structure setters or from AttachSide.
void TQuarvex::SetShowFullLog(bool Value)
{
    ShowFullLog = Value;
    for (TCustomDBStructure* s : {DBStructureMaster, DBStructureTarget})
        if (s && s->Extractor)
            s->Extractor->ShowFullLog = Value;
}

// An assigned executor takes precedence over the own one. The result can be null, because the own
// executor is made by CompareDatabases when it first needs one; callers have to test it.
TCustomSQLExec* TQuarvex::GetSQLExec() const { return SQLExec ? SQLExec : OwnSQLExec.get(); }

TObjs* TQuarvex::MasterObjs() const { return ObjsOf(DBStructureMaster); }
TObjs* TQuarvex::TargetObjs() const { return ObjsOf(DBStructureTarget); }

void TQuarvex::DoLogNextLine(const std::string& LogText)
{
    if (OnLogNextLine)
        OnLogNextLine(this, LogText);
}

// Without a handler the text goes to ShowMessage, so an error is not lost the way an unhandled log
// line or progress step is.
void TQuarvex::DoErrorMessage(const std::string& ErrText)
{
    if (OnErrorMessage)
        OnErrorMessage(this, ErrText);
    else
        ShowMessage(ErrText);
}

void TQuarvex::DoProgressUpdate(int Value, int MaxValue)
{
    if (OnProgressUpdate)
        OnProgressUpdate(this, Value, MaxValue);
}

// Quotes for an MS SQL target alone; with another server kind, or no target container, the name
// comes back as given.
std::string TQuarvex::QuoteTargetName(const std::string& Name) const
{
    TObjs* t = TargetObjs();
    if (t && t->ServerKind == skMSSQL)
        return MSSQLQuoteName(SpelledName(t, Name));
    return Name;
}

bool TQuarvex::Has(TCmpObjType T) const { return InSet(CompareObjects, T); }

// One of the four kinds is enough. The steps that drop constraints and those that create them are
// gated by this same test, so that a run which drops constraints also reaches the steps that write
// them again.
bool TQuarvex::HasConstraintMember() const
{
    return Has(coPrimaryKey) || Has(coForeignKey) || Has(coUnique) || Has(coCheck);
}

bool TQuarvex::HasGrantMember() const { return Has(coGrant) || Has(coRoleGrant) || Has(coUserGrant); }

bool TQuarvex::TargetIsMSSQL() const
{
    TObjs* t = TargetObjs();
    return t && t->ServerKind == skMSSQL;
}

// Opens a bracket that Text has to close, hence the "): " at the start of the callers' texts. For
// a component named Cmp the message ends in "(Cmp): property ExtractorTarget not assigned."
std::string TQuarvex::PropertyError(const std::string& Text) const
{
    return std::string(ClassName()) + "(" + GetName() + Text;
}

// ===========================================================================
// Extraction driver

bool TQuarvex::CheckSide(bool Target)
{
    TCustomExtract* ex = Target ? ExtractorTarget : ExtractorMaster;
    TCustomDBStructure* st = Target ? DBStructureTarget : DBStructureMaster;
    // Both properties are checked before returning, so one call reports everything the side lacks.
    bool ok = true;
    if (!ex) {
        DoErrorMessage(PropertyError(Target ? "): property ExtractorTarget not assigned."
                                            : "): property ExtractorMaster not assigned."));
        ok = false;
    }
    if (!st) {
        DoErrorMessage(PropertyError(Target ? "): property DBStructureTarget not assigned."
                                            : "): property DBStructureMaster not assigned."));
        ok = false;
    }
    return ok;
}

// Call it after CheckSide has returned true for the same side: the extractor is used here without
// a null test.
void TQuarvex::AttachSide(bool Target)
{
    TCustomExtract* ex = Target ? ExtractorTarget : ExtractorMaster;
    TCustomDBStructure* st = Target ? DBStructureTarget : DBStructureMaster;
    ex->SetDBStructure(st);
    ex->ShowFullLog = ShowFullLog;
    // The container gets copies, so an option changed later does not reach it by itself.
    // CompareDatabases copies the IB options once more before its steps run.
    if (TObjs* o = ObjsOf(st)) {
        o->IBServerOptions.IBCompareOptions.Assign(*IBCompareOptions);
        o->ASAServerOptions.ASACompareOptions.Assign(*ASACompareOptions);
        o->ASEServerOptions.ASECompareOptions.Assign(*ASECompareOptions);
        o->MSSQLServerOptions.MSSQLCompareOptions.Assign(*MSSQLCompareOptions);
        o->MySQLServerOptions.MySQLCompareOptions.Assign(*MySQLCompareOptions);
        o->OracleServerOptions.OracleCompareOptions.Assign(*OracleCompareOptions);
        o->DB2ServerOptions.DB2CompareOptions.Assign(*DB2CompareOptions);
        o->PGSQLServerOptions.PGSQLCompareOptions.Assign(*PGSQLCompareOptions);
        o->CompareObjects = CompareObjects;
    }
    // ExtractOnlyComparedObjects is read from the IB options whatever the server kind is. With it
    // off, all kinds are extracted, even those CompareObjects leaves out.
    ex->ExtractObjects = IBCompareOptions->ExtractOnlyComparedObjects ? CompareObjects : coAllObjects;
}

// Returns true if no error message was collected from either side. When a side lacks its extractor
// or structure the call ends early, without matching and without OnAfterExtract.
bool TQuarvex::ExtractDatabases()
{
    Messages.Clear();
    // Both switches are set again on each call, so a caller who wants to skip a side has to clear
    // its switch in a handler, OnBeforeExtract or the one of that side. That is why each switch is
    // tested again after its event.
    ExtractTarget = true;
    ExtractMaster = true;
    CompareAllowed = true;
    ConversionList.clear();
    Messages.Clear();
    if (OnBeforeExtract)
        OnBeforeExtract(this);
    if (ExtractTarget && OnBeforeExtractTarget)
        OnBeforeExtractTarget(this);
    if (ExtractTarget) {
        if (!CheckSide(true)) {
            // Nothing was compared from these structures: no old script may
            // pass for the result of this call.
            CompareAllowed = false;
            return false;
        }
        AttachSide(true);
        ExtractorTarget->ExtractDatabase();
        // Copied here already, so that an OnAfterExtractTarget handler finds the target's
        // connection in place.
        if (TObjs* t = TargetObjs())
            TargetConnection->Assign(t->ConnectionOptions);
        Messages.AddMessages(ExtractorTarget->GetMessages());
        if (OnAfterExtractTarget)
            OnAfterExtractTarget(this);
    }
    if (ExtractMaster && OnBeforeExtractMaster)
        OnBeforeExtractMaster(this);
    if (ExtractMaster) {
        if (!CheckSide(false)) {
            CompareAllowed = false;
            return false;
        }
        AttachSide(false);
    }
    if (Messages.HasErrors())
        CompareAllowed = false;
    // Errors from the target keep the master from being extracted. The code below still runs then,
    // so whatever was loaded is matched and OnAfterExtract is called, while CompareAllowed stays
    // false.
    if (!Messages.HasErrors() && ExtractMaster) {
        ExtractorMaster->ExtractDatabase();
        Messages.AddMessages(ExtractorMaster->GetMessages());
        if (OnAfterExtractMaster)
            OnAfterExtractMaster(this);
    }
    const bool errors = Messages.HasErrors();
    if (errors)
        CompareAllowed = false;
    // The target's connection is preferred; the master's stands in when the target was skipped by
    // a handler or has no container.
    if (ExtractTarget && TargetObjs())
        TargetConnection->Assign(TargetObjs()->ConnectionOptions);
    else if (ExtractMaster && MasterObjs())
        TargetConnection->Assign(MasterObjs()->ConnectionOptions);
    // Converting between server kinds is not part of this system: every
    // structure here is MS SQL.
    AfterExtraction();
    return !errors;
}

// Matching has to come before InitExistsFlags, which reads the counterparts. BeforeCompare goes
// through the same steps again, so changes made to the structures between extraction and
// comparison are taken in.
void TQuarvex::AfterExtraction()
{
    LinkPair();
    MatchStructures();
    if (TObjs* m = MasterObjs())
        m->PrepareCompareTexts();
    if (TObjs* t = TargetObjs())
        t->PrepareCompareTexts();
    InitExistsFlags();
    if (OnAfterExtract)
        OnAfterExtract(this);
}

// ===========================================================================
// Matching

namespace {

// The same index gives the same kind of list in either container, which lets MatchObjectLists pair
// list i of one side with list i of the other. Tables (index 2) and views (index 8) are the
// entries whose columns are matched too.
TObjList* ListsInMatchOrder(TObjs& o, int i)
{
    TObjList* lists[] = {&o.SchList, &o.DmnList, &o.TblList, &o.PrcList, &o.TrgList, &o.GnrList,
                         &o.ExcList, &o.FncList, &o.ViwList, &o.IdxList, &o.RolList, &o.GntList,
                         &o.CtrList, &o.PkgList, &o.DefList, &o.RulList, &o.PblList, &o.OprList,
                         &o.OpcList, &o.CnvList, &o.EvtList, &o.CltList, &o.FtcList};
    return i < 23 ? lists[i] : nullptr;
}

// Has to equal the number of entries in ListsInMatchOrder and the bound tested there. A smaller
// value would leave the last lists unmatched; a larger one would yield a null pointer that the
// loops dereference.
constexpr int kMatchLists = 23;

// The far side is cleared only when it points back, since it may by now be paired with another
// object. The object passed in must not be null.
void Unlink(TDbObj* o)
{
    if (o->Counterpart && o->Counterpart->Counterpart == o)
        o->Counterpart->Counterpart = nullptr;
    o->Counterpart = nullptr;
}

// Calls f with the columns of a table or view and does nothing for other objects, so callers can
// pass whatever a list holds.
template <class F>
void ForEachColumnList(TDbObj* o, F f)
{
    if (auto* t = ObjCast<TTblData>(o))
        f(t->Fields);
    else if (auto* v = ObjCast<TViwData>(o))
        f(v->Columns);
}

// Pairs the columns of two tables (or views) by name. Small lists are
// walked; wide ones get a name index so that matching stays linear.
void MatchColumns(TNamedList<TFldData>& A, TNamedList<TFldData>& B, bool CaseSensitive)
{
    // B's length alone decides the way taken: every way walks A once, and what differs is the cost
    // of finding a name in B.
    if (B.Count() <= 16 && CaseSensitive) {
        for (auto& a : A)
            if (TFldData* b = B.Find(a.Obj->Name, CaseSensitive)) {
                a.Obj->SetCounterpart(b);
                b->SetCounterpart(a.Obj.get());
            }
        return;
    }
    // The limit of 16 is also the size of the hash array below, so the two must change together.
    // Example: B holds Id, Name and Qty, and A has NAME. The hash of Id differs, that of Name
    // agrees, SameText confirms it, and the walk stops before Qty.
    if (B.Count() <= 16) {
        // as B.Find: the first of B's names SameText takes for a's, each
        // compared only when the hashes agree (such names hash alike)
        std::size_t hashes[16];
        std::size_t n = 0;
        for (const auto& b : B)
            hashes[n++] = FoldedTextHash(b.Name);
        for (auto& a : A) {
            const std::size_t h = FoldedTextHash(a.Obj->Name);
            std::size_t j = 0;
            for (const auto& b : B) {
                // The index is advanced in the first operand, which is evaluated on each pass;
                // moved behind the ||, it would fall out of step with b.
                if (hashes[j++] != h || !SameText(b.Name, a.Obj->Name))
                    continue;
                if (TFldData* match = b.Obj.get()) {
                    a.Obj->SetCounterpart(match);
                    match->SetCounterpart(a.Obj.get());
                }
                break;
            }
        }
        return;
    }
    std::unordered_map<std::string, TFldData*> index;
    index.reserve(static_cast<std::size_t>(B.Count()));
    // emplace keeps the entry that is already there, so of several names that fold alike the first
    // column in B is the one found, as in the walk above.
    for (auto& b : B)
        index.emplace(CaseSensitive ? b.Obj->Name : UpperCase(b.Obj->Name), b.Obj.get());
    for (auto& a : A) {
        auto it = index.find(CaseSensitive ? a.Obj->Name : UpperCase(a.Obj->Name));
        if (it != index.end()) {
            a.Obj->SetCounterpart(it->second);
            it->second->SetCounterpart(a.Obj.get());
        }
    }
}

// Whether matching the columns of A to those of B would change nothing: A and
// B are already each other's counterparts, and every column of B is paired
// with one of A, both ways, by the matching that paired B to A (B's columns
// are matched only with those of the object B was paired to). Each list
// names its columns as they are named, the lists are as long and the names
// compare alike on both sides: the pairing by name is then one to one, and
// matching A to B again would find each column's own counterpart.
bool ColumnsPairedAlready(const TDbObj* A, const TNamedList<TFldData>& ColsA, const TDbObj* B,
                          const TNamedList<TFldData>& ColsB)
{
    // Reads the links as they were before the current pair is set, so callers have to ask before
    // they call SetCounterpart.
    if (A->Counterpart != B || B->Counterpart != A || ColsA.Count() != ColsB.Count() ||
        A->CaseSensitiveNames() != B->CaseSensitiveNames())
        return false;
    // MatchColumns looks at the list's name in one branch and the object's own name in another;
    // the conclusion holds just where the two agree.
    for (const auto& c : ColsA)
        if (!c.Obj || c.Name != c.Obj->Name)
            return false;
    for (const auto& c : ColsB) {
        if (!c.Obj)
            return false;
        const TDbObj* p = c.Obj->Counterpart;
        // The link has to be mutual. If Qty and QTY of B both found the same column of A, that
        // column points back to the later one, the earlier one fails here, and the columns are
        // matched again.
        if (!p || p->Counterpart != c.Obj.get() || c.Name != c.Obj->Name)
            return false;
    }
    return true;
}

// Pairs each object of A with the one of B its key finds. Found: where the
// first matching (of every list of A, no counterparts yet) gives, per list,
// whether no object of B was found twice. Matching back (B's objects in A's
// lists) then knows what a paired object's key finds: its counterpart (were
// another object of A of that key found first, the first matching would
// have found that object's own find twice), and asks only for the others.
void MatchObjectLists(TObjs& A, TObjs& B, std::vector<bool>* FoundOnce, const std::vector<bool>* PairedFind)
{
    // Each list counts as found once until a double find proves otherwise; a list skipped as empty
    // on either side keeps that value.
    if (FoundOnce)
        FoundOnce->assign(kMatchLists, true);
    for (int li = 0; li < kMatchLists; ++li) {
        TObjList& la = *ListsInMatchOrder(A, li);
        TObjList& lb = *ListsInMatchOrder(B, li);
        if (la.Empty() || lb.Empty())
            continue;
        const bool pairedFind = PairedFind && (*PairedFind)[static_cast<std::size_t>(li)];
        for (int i = 0; i < la.Count(); ++i) {
            TDbObj* a = la.Objects(i);
            // The shortcut is taken for mutual links only; an object without one, or whose partner
            // has been taken over by another, is looked up by its key.
            TDbObj* b = pairedFind && a->Counterpart && a->Counterpart->Counterpart == a ? a->Counterpart
                                                                                           : lb.Find(la.Keys(i));
            if (!b)
                continue;
            // A counterpart already set means that an earlier object of A found the same b,
            // provided all links were cleared before this pass. If A1 and A2 both find B1, the
            // flag falls at A2, and the way back looks up every key of that list.
            if (FoundOnce && b->Counterpart)
                (*FoundOnce)[static_cast<std::size_t>(li)] = false;
            if (auto* ta = ObjCast<TTblData>(a)) {
                auto* tb = ObjCast<TTblData>(b);
                // Asked before the SetCounterpart calls, which would make the test of the two
                // objects' own links pass for any pair.
                const bool again = tb && ColumnsPairedAlready(ta, ta->Fields, tb, tb->Fields);
                a->SetCounterpart(b);
                b->SetCounterpart(a);
                if (tb && !again)
                    MatchColumns(ta->Fields, tb->Fields, ta->CaseSensitiveNames());
            } else if (auto* va = ObjCast<TViwData>(a)) {
                auto* vb = ObjCast<TViwData>(b);
                const bool again = vb && ColumnsPairedAlready(va, va->Columns, vb, vb->Columns);
                a->SetCounterpart(b);
                b->SetCounterpart(a);
                if (vb && !again)
                    MatchColumns(va->Columns, vb->Columns, va->CaseSensitiveNames());
            } else {
                a->SetCounterpart(b);
                b->SetCounterpart(a);
            }
        }
    }
}

// Columns are unlinked along with their table or view, as they carry links of their own that a new
// pairing of the owner would not necessarily overwrite.
void ClearCounterparts(TObjs& A)
{
    for (int li = 0; li < kMatchLists; ++li)
        for (TDbObj* o : *ListsInMatchOrder(A, li)) {
            Unlink(o);
            ForEachColumnList(o, [](TNamedList<TFldData>& cols) {
                for (auto& c : cols)
                    Unlink(c.Obj.get());
            });
        }
}

}  // namespace

void TQuarvex::MatchStructures()
{
    TObjs* m = MasterObjs();
    TObjs* t = TargetObjs();
    if (!m || !t)
        return;
    // A second matching starts afresh, so that links of an earlier pairing
    // never survive into this one.
    ClearCounterparts(*m);
    // Clearing the master alone is not enough: Unlink leaves a target object's link standing when
    // the master object does not point back to it.
    ClearCounterparts(*t);
    std::vector<bool> foundOnce;
    MatchObjectLists(*m, *t, &foundOnce, nullptr);
    // Going back gives each target object what its own key finds in the master. This pass runs
    // last, so its links win where the two directions disagree.
    MatchObjectLists(*t, *m, nullptr, &foundOnce);
}

// Exists tells whether an object stands on the target before the script runs, so MatchStructures
// must have run. A table in both structures with one new master column gets true, that column
// false; a table only the master has gets false together with its columns.
void TQuarvex::InitExistsFlags()
{
    TObjs* m = MasterObjs();
    TObjs* t = TargetObjs();
    auto walk = [](TObjs* objs, bool target) {
        if (!objs)
            return;
        for (int li = 0; li < kMatchLists; ++li)
            for (TDbObj* o : *ListsInMatchOrder(*objs, li)) {
                o->SetExists(target || o->Counterpart != nullptr);
                if (auto* tb = ObjCast<TTblData>(o))
                    for (auto& c : tb->Fields)
                        c.Obj->SetExists(target || c.Obj->Counterpart != nullptr);
            }
    };
    walk(m, false);
    walk(t, true);
    // What the name filter keeps aside stands on the target.
    if (t)
        for (TDbObj* o : t->FilteredOut)
            o->SetExists(true);
}

// Sets the marks back to the values a comparison starts from: dependency edges active in both
// directions, tables and columns unmatched, views not to be recreated. A new mark that a step
// leaves on an object has to be reset here too, or a second comparison would start from it.
void TQuarvex::ResetComparisonState(TObjs* Objs)
{
    if (!Objs)
        return;
    auto resetEdges = [](TDbObj* o) {
        for (auto& e : o->UseIn)
            e.Obj->Active = true;
        for (auto& e : o->UseOf)
            e.Obj->Active = true;
    };
    for (int li = 0; li < kMatchLists; ++li)
        for (TDbObj* o : *ListsInMatchOrder(*Objs, li)) {
            resetEdges(o);
            if (auto* tb = ObjCast<TTblData>(o)) {
                tb->Matched = false;
                tb->ColumnsChanged = false;
                tb->OmitComputedColumns = false;
                for (auto& c : tb->Fields) {
                    c.Obj->Matched = false;
                    c.Obj->CounterpartPosition = -1;
                    resetEdges(c.Obj.get());
                }
            } else if (auto* v = ObjCast<TViwData>(o)) {
                v->NeedsRecreate = false;
                for (auto& c : v->Columns)
                    resetEdges(c.Obj.get());
            }
        }
}

// ===========================================================================
// Comparison driver

void TQuarvex::BeforeCompare()
{
    // Both containers must exist, as they are used below without a test; CompareDatabases checks
    // that before it calls.
    Texts.Clear();
    Recreated.clear();
    CannotRestore.clear();
    DescriptionsDone.clear();
    ConversionList.clear();
    Messages.Clear();
    TObjs* m = MasterObjs();
    TObjs* t = TargetObjs();
    LinkPair();
    // Comparing the same structures twice gives the same script: the
    // bookkeeping of the previous comparison is undone first.
    ResetComparisonState(m);
    ResetComparisonState(t);
    MatchStructures();
    m->PrepareCompareTexts();
    t->PrepareCompareTexts();
    InitExistsFlags();
    // Paired with RestoreCodeBodies, which CompareDatabases calls on every way out of its try
    // block, even if something before this line threw.
    SaveCodeBodies();
    if (OnBeforeCompare)
        OnBeforeCompare(this);
}

// One step of the script. M is read for the gate Member alone; rows with another gate carry
// coTable just to fill the place. Run is a plain function pointer, so its lambdas cannot capture
// anything.
struct TQuarvex::TRoutineRow {
    enum Gate { Always, MSSQL, OtherKind, Member, AnyConstraint, AnyGrant, ProcOrConstraint };
    int No;
    Gate G;
    TCmpObjType M;
    void (*Run)(TQuarvex&);
};

namespace {
// Keeps a numbered row in the table without writing anything. Such a row still counts for the
// progress and is still listed by ActiveRoutineRows when its gate passes.
void Nothing(TQuarvex&) {}
}  // namespace

const std::vector<TQuarvex::TRoutineRow>& TQuarvex::RoutineTable()
{
    using R = TRoutineRow;
    // Rows run from top to bottom as they stand; No is a label and does not sort them.
    // Constraints, triggers, indexes and views that are in the way are dropped before the tables
    // change and written again afterwards, so moving a row can make statements fail on the server.
    static const std::vector<TRoutineRow> rows = {
        {1, R::Always, coTable, [](TQuarvex& q) { q.PrepareTableComparison(); }},
        {2, R::Always, coTable, [](TQuarvex& q) { q.WriteScriptHeader(); }},
        {3, R::Always, coTable, Nothing},  // database character set: other kinds
        {4, R::Always, coTable, Nothing},  // collations: other kinds
        {5, R::Always, coTable, [](TQuarvex& q) { q.CreateSchemas(); }},
        {6, R::Always, coTable, [](TQuarvex& q) { q.AlterSchemas(); }},
        {7, R::OtherKind, coTable, Nothing},  // conversions, operators: other kinds
        {8, R::MSSQL, coTable,
         [](TQuarvex& q) {
             q.CreateRules();
             q.CreateDefaults();
             // Bindings come off before the rules and defaults are altered, because SQL Server
             // refuses to drop one that is still bound. Row 40 writes the bindings near the end.
             q.UnbindRulesAndDefaults();
             q.AlterRules();
             q.AlterDefaults();
         }},
        {9, R::AnyConstraint, coTable, [](TQuarvex& q) { q.DropConstraints(); }},
        {10, R::Member, coDomain, [](TQuarvex& q) { q.CreateUserTypes(); }},
        // sequences before the tables whose defaults take their next value
        {11, R::Member, coGenerator, [](TQuarvex& q) { q.CreateGenerators(); }},
        {12, R::Member, coTrigger, [](TQuarvex& q) { q.EmptyTriggerBodies(); }},
        {13, R::Member, coProcedure, [](TQuarvex& q) { q.DropProcedures(); }},
        {14, R::Member, coTrigger, [](TQuarvex& q) { q.DropTriggers(); }},
        {15, R::Member, coIndex, [](TQuarvex& q) { q.DropIndexes(); }},
        {16, R::Member, coView, [](TQuarvex& q) { q.DropViews(); }},
        {17, R::Member, coFunction, Nothing},
        {18, R::Member, coException, Nothing},
        {19, R::Member, coFunction, Nothing},
        {20, R::Member, coDomain, [](TQuarvex& q) { q.AlterUserTypes(); }},
        {21, R::Member, coTable, [](TQuarvex& q) { q.CreateTables(); }},
        {22, R::Member, coTable,
         [](TQuarvex& q) {
             q.AlterTableOptionsBefore();
             q.CreateTableFields();
             q.AlterTables();
         }},
        {23, R::Member, coTable,
         [](TQuarvex& q) {
             // Drops wait until new tables are created and the kept ones altered in the two rows
             // before.
             q.DropTables();
             q.AlterTableOptionsAfter();
         }},
        {24, R::Member, coProcedure, [](TQuarvex& q) { q.CreateProcedures(); }},
        {25, R::Member, coDomain, [](TQuarvex& q) { q.DropUserTypes(); }},
        {26, R::Member, coView, [](TQuarvex& q) { q.RunCreateViewsGuarded(); }},
        {27, R::Member, coView, [](TQuarvex& q) { q.AlterViews(); }},
        {28, R::Member, coRule, [](TQuarvex& q) { q.CreateRules(); }},
        {29, R::Member, coIndex,
         [](TQuarvex& q) {
             // Catalogs come first, since a full-text index is stored in one.
             q.CreateFullTextCatalogs();
             q.CreateIndexes();
         }},
        {30, R::Member, coIndex,
         [](TQuarvex& q) {
             q.AlterIndexes();
             // Comes after the index changes: SQL Server does not drop a catalog that still has
             // full-text indexes.
             q.DropFullTextCatalogs();
         }},
        {31, R::Member, coGenerator, Nothing},  // sequences: created before the tables (11)
        {32, R::Member, coException, Nothing},
        {33, R::AnyConstraint, coTable,
         [](TQuarvex& q) {
             // Defaults are left out here and created by the next row, which has a wider gate.
             q.CreateConstraints(TConstraintMask::AllButDefault);
             q.AlterConstraintStates();
             q.AlterKeyOptions();
         }},
        // Default constraints are created whether or not procedures are
        // compared: a default dropped by DropConstraints must come back.
        {34, R::ProcOrConstraint, coTable, [](TQuarvex& q) { q.RunConstraintDefaults(); }},
        {35, R::Member, coTrigger, [](TQuarvex& q) { q.CreateTriggers(); }},
        {36, R::Member, coView, [](TQuarvex& q) { q.CreateViews(); }},
        {37, R::Member, coTrigger, [](TQuarvex& q) { q.AlterTriggers(); }},
        {38, R::Member, coGenerator,
         [](TQuarvex& q) {
             q.AlterGenerators();
             // SQL Server refuses to drop a sequence that a default constraint still uses, so this
             // waits for the table and constraint steps.
             q.DropGenerators();
         }},
        {39, R::Member, coProcedure, [](TQuarvex& q) { q.AlterProcedures(); }},
        {40, R::MSSQL, coTable,
         [](TQuarvex& q) {
             // Binding goes before the two drops, which need rules and defaults that nothing is
             // bound to any more.
             q.BindRulesAndDefaults();
             q.DropDefaults();
             q.DropRules();
         }},
        {41, R::OtherKind, coTable, Nothing},  // packages: other kinds
        {42, R::Member, coTable, [](TQuarvex& q) { q.UpdateColumnPositions(); }},
        {43, R::Member, coTable, Nothing},  // publications: other kinds
        {44, R::Member, coRole,
         [](TQuarvex& q) {
             q.CreateRoles();
             q.UpdateRoleDescriptions();
         }},
        {45, R::OtherKind, coTable, Nothing},  // PostgreSQL drops
        {46, R::Always, coTable, Nothing},  // events: other kinds
        {47, R::Always, coTable,
         [](TQuarvex& q) {
             // SQL Server drops a schema only when it is empty, so this follows the steps that
             // remove objects.
             q.DropSchemas();
             q.UpdateLevelProperties();
         }},
        {48, R::Always, coTable, Nothing},  // collations: other kinds
        {49, R::AnyGrant, coTable,
         [](TQuarvex& q) {
             // Revoking first keeps a revoke from taking away a permission that the same script
             // has just granted.
             q.RevokeGrants();
             q.CreateGrants();
         }},
        {50, R::Member, coRole, [](TQuarvex& q) { q.DropRoles(); }},
    };
    return rows;
}

// Decides from CompareObjects and the target's server kind, so the same table serves every
// selection of kinds.
bool TQuarvex::RowGate(const TRoutineRow& Row) const
{
    switch (Row.G) {
    case TRoutineRow::Always: return true;
    case TRoutineRow::MSSQL: return TargetIsMSSQL();
    case TRoutineRow::OtherKind: return false;  // rows of other server kinds
    case TRoutineRow::Member: return Has(Row.M);
    case TRoutineRow::AnyConstraint: return HasConstraintMember();
    case TRoutineRow::AnyGrant: return HasGrantMember();
    case TRoutineRow::ProcOrConstraint: return Has(coProcedure) || HasConstraintMember();
    }
    // Reached only with a value outside the enum. The switch has no default, which lets compilers
    // warn when a new gate is not handled.
    return false;
}

// Gives the row numbers, not positions in the table. It uses the same gate as CompareDatabases, so
// it tells in advance which rows would run with the current settings.
std::vector<int> TQuarvex::ActiveRoutineRows() const
{
    std::vector<int> out;
    for (const auto& r : RoutineTable())
        if (RowGate(r))
            out.push_back(r.No);
    return out;
}

// CreateViews runs from two rows. In row 26 an exception is reported here and the script goes on;
// in row 36 it is not caught and ends the comparison.
void TQuarvex::RunCreateViewsGuarded()
{
    try {
        CreateViews();
    } catch (const std::exception& e) {
        DoErrorMessage(e.what());
    }
}

void TQuarvex::RunConstraintDefaults()
{
    // The row's gate passes if either half is wanted, so each half tests again for itself. With
    // coCheck alone selected, procedures are left out and the default constraints are still
    // created.
    if (Has(coProcedure))
        AlterProcedures();
    if (HasConstraintMember())
        CreateConstraints(TConstraintMask::Default);
}

// The executor and its statement count are noted as the state the records belong to, since their
// statement indices mean something for that list alone.
void TQuarvex::BuildDifferences(const TCustomSQLExec& Exec)
{
    Differences.Build(Exec);
    DifferencesExec = &Exec;
    DifferencesStatements = Exec.StatementCount();
}

void TQuarvex::RebuildDifferences()
{
    if (TCustomSQLExec* exec = GetSQLExec())
        BuildDifferences(*exec);
}

void TQuarvex::CompareDatabases()
{
    // Cleared first, so a call that returns early leaves no executor noted as the source of the
    // differences.
    DifferencesExec = nullptr;
    TCustomSQLExec* exec = GetSQLExec();
    if (!CompareAllowed || !DBStructureTarget || !DBStructureMaster) {
        // The list must not keep the statements of an earlier comparison as
        // if they were the answer to this one.
        if (exec)
            exec->Clear();
        // Returns without a message, as ExtractDatabases has already collected or reported the
        // errors for which it clears CompareAllowed.
        if (!CompareAllowed)
            return;
        DoErrorMessage(PropertyError(!DBStructureTarget ? "): property DBStructureTarget not assigned."
                                                        : "): property DBStructureMaster not assigned."));
        return;
    }
    TObjs* m = MasterObjs();
    TObjs* t = TargetObjs();
    if (!m || !t) {
        if (exec)
            exec->Clear();
        return;  // a structure without its container holds nothing to compare
    }
    // Made on first use and kept in OwnSQLExec, because steps such as WriteScriptHeader fetch the
    // executor through GetSQLExec and must get this same one.
    if (!exec) {
        auto own = std::make_unique<TSQLExec>();
        own->OnErrorMessage = OnErrorMessage;
        own->OnLogNextLine = OnLogNextLine;
        own->OnProgressUpdate = OnProgressUpdate;
        OwnSQLExec = std::move(own);
        exec = OwnSQLExec.get();
    }
    exec->Clear();
    Differences.Clear();
    MustRebuild.clear();
    VersioningOff.clear();
    try {
        BeforeCompare();
        // A kind the caller has set on the executor is kept; only an unset one follows the target.
        if (exec->ServerKind == skNone)
            exec->ServerKind = t->ServerKind;
        // The option sets belong to TSQLExec, so another executor class keeps its own settings.
        if (auto* se = dynamic_cast<TSQLExec*>(exec)) {
            se->IBSQLExecOptions.Assign(t->IBServerOptions);
            se->MSSQLServerOptions.Assign(t->MSSQLServerOptions);
            se->MySQLServerOptions.Assign(t->MySQLServerOptions);
            se->ConnectionOptions.Assign(t->ConnectionOptions);
        }
        m->IBServerOptions.IBCompareOptions.Assign(*IBCompareOptions);
        t->IBServerOptions.IBCompareOptions.Assign(*IBCompareOptions);
        m->SQLExec = exec;
        t->SQLExec = exec;
        TargetConnection->Assign(t->ConnectionOptions);
        // Holds for the length of the run, so every way out below has to switch it off again.
        m->UsePairServerKind = true;
        DoLogNextLine("Comparing databases...");
        // The steps change no table, index or key in place: where each
        // table's data goes is worked out once per side.
        struct TFacts {
            // The destructor makes sure the facts are dropped even when a step throws. It runs as
            // the try block is left, so they are already gone when a catch block or the code after
            // it builds the differences.
            TObjs *M, *T;
            ~TFacts()
            {
                M->ForgetStorageFacts();
                T->ForgetStorageFacts();
            }
        } facts{m, t};
        m->NoteStorageFacts();
        t->NoteStorageFacts();
        const auto& rows = RoutineTable();
        int done = 0;
        for (const auto& r : rows) {
            if (RowGate(r))
                r.Run(*this);
            // Skipped rows are counted as well, so a run that is not stopped ends at the full
            // number of rows, whatever is selected.
            DoProgressUpdate(++done, static_cast<int>(rows.size()));
        }
        WriteSessionSettings();
    } catch (const std::exception& e) {
        Texts.Clear();
        RestoreCodeBodies();
        // What was written so far stays visible, but the list is marked so
        // that it is never run as if it were the whole update.
        exec->Incomplete = true;
        m->UsePairServerKind = false;
        // The records are built from the unfinished script too, so that they match the statements
        // left in the executor.
        BuildDifferences(*exec);
        DoErrorMessage(std::string("Comparison stopped: ") + e.what());
        return;
    } catch (...) {
        // The same clean-up as above for exceptions not derived from std::exception; keep the two
        // blocks alike.
        Texts.Clear();
        RestoreCodeBodies();
        exec->Incomplete = true;
        m->UsePairServerKind = false;
        BuildDifferences(*exec);
        DoErrorMessage("Comparison stopped: unknown error");
        return;
    }
    Texts.Clear();
    RestoreCodeBodies();
    // Built before OnAfterCompare, so that a handler can already read the differences.
    BuildDifferences(*exec);
    if (OnAfterCompare)
        OnAfterCompare(this);
    // Switched off after the event, so a handler still sees the master as it was during the steps.
    m->UsePairServerKind = false;
}

namespace {

// A setting written into a line comment may not end the comment early.
std::string OneLine(const std::string& Text)
{
    // Replaces character by character, so the length stays the same: a CR LF pair becomes two
    // spaces.
    std::string out = Text;
    for (char& c : out)
        if (c == '\r' || c == '\n')
            c = ' ';
    return out;
}

}  // namespace

void TQuarvex::WriteScriptHeader()
{
    TCustomSQLExec* exec = GetSQLExec();
    TObjs* t = TargetObjs();
    TObjs* m = MasterObjs();
    if (!exec || !t)
        return;
    const TMSSQLServerOptions& so = t->MSSQLServerOptions;
    if (!so.DBCharSet.empty())
        exec->AddStatement("-- Default character set: " + OneLine(so.DBCharSet) + "\r\n", stkComment, "",
                           dboUnknown, sopNone, "", "");
    if (!so.Collation.empty())
        exec->AddStatement("-- Default collation: " + OneLine(so.Collation) + "\r\n", stkComment, "",
                           dboUnknown, sopNone, "", "");
    // CompareDatabases fills TargetConnection from the target's options before any row runs. With
    // no database name there is no USE, and the script works in whatever database the session is
    // on.
    const std::string& db = TargetConnection->DatabaseName;
    if (!db.empty())
        exec->AddStatement("USE " + QuoteTargetName(db), stkConnect, "", dboUnknown, sopNone, "", "");
    // Written when the master has the option on and the target has it off; if both agree there is
    // nothing to do. The name is required because ALTER DATABASE has to state its database.
    if (!db.empty() && m && m->MSSQLServerOptions.DatabaseOptions.RecursiveTriggersEnabled &&
        !so.DatabaseOptions.RecursiveTriggersEnabled)
        exec->AddStatement("ALTER DATABASE " + QuoteTargetName(db) + " SET RECURSIVE_TRIGGERS ON", stkDDL, db,
                           dboDatabase, sopAlter, "", "");
}

}  // namespace qvr
