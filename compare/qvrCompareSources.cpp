#include "compare/qvrCompareSources.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "compare/qvrDifferences.h"
#include "compare/qvrQuarvex.h"
#include "exec/qvrMSSQLExec.h"
#include "extract/qvrMSSQLDatabaseExtract.h"
#include "framework/qvrClasses.h"
#include "framework/qvrComponent.h"
#include "framework/qvrMsgMngr.h"
#include "framework/qvrText.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Trg.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"
#include "parse/qvrMSSQLParser.h"
#include "parse/qvrMSSQLScriptExtract.h"

namespace qvr {

namespace {

// The object lists in the order the window and the summary show them, with
// their titles.
struct TKindList {
    TObjList TObjs::*List;
    TDbObject Kind;
    const char* Title;     // "Tables"
    const char* Singular;  // "table"
    const char* Plural;    // "tables"
};

const TKindList kKindLists[] = {
    {&TObjs::SchList, dboSchema, "Schemas", "schema", "schemas"},
    {&TObjs::DmnList, dboDomain, "User types", "user type", "user types"},
    {&TObjs::DefList, dboDefault, "Defaults", "default", "defaults"},
    {&TObjs::RulList, dboRule, "Rules", "rule", "rules"},
    {&TObjs::GnrList, dboGenerator, "Sequences", "sequence", "sequences"},
    {&TObjs::TblList, dboTable, "Tables", "table", "tables"},
    {&TObjs::IdxList, dboIndex, "Indexes", "index", "indexes"},
    {&TObjs::CtrList, dboConstraint, "Constraints", "constraint", "constraints"},
    {&TObjs::ViwList, dboView, "Views", "view", "views"},
    {&TObjs::FncList, dboFunction, "Functions", "function", "functions"},
    {&TObjs::PrcList, dboProcedure, "Procedures", "procedure", "procedures"},
    {&TObjs::TrgList, dboTrigger, "Triggers", "trigger", "triggers"},
    {&TObjs::ExcList, dboException, "Exceptions", "exception", "exceptions"},
    {&TObjs::RolList, dboRole, "Roles and users", "role or user", "roles and users"},
    {&TObjs::GntList, dboGrant, "Permissions", "permission", "permissions"},
};

const TKindList* KindListOf(TDbObject Kind)
{
    for (const auto& k : kKindLists)
        if (k.Kind == Kind)
            return &k;
    return nullptr;
}

// Statement object kinds that stand for the same list.
TDbObject KindFamily(TDbObject Kind)
{
    switch (Kind) {
    case dboPKey:
    case dboFKey:
    case dboUnique:
    case dboCheck:
    case dboReferences:
    case dboCtrDefault:
    case dboConstraint: return dboConstraint;
    case dboUser:
    case dboUserGroup:
    case dboRole: return dboRole;
    case dboExprIndex:
    case dboIndex: return dboIndex;
    default: return Kind;
    }
}

std::string ScriptFileValue(const std::vector<std::string>& Files)
{
    if (Files.size() == 1 && Files[0].find(' ') == std::string::npos && Files[0].find('"') == std::string::npos)
        return Files[0];
    std::string v;
    for (const auto& f : Files)
        v += (v.empty() ? "\"" : " \"") + f + "\"";
    return v;
}

void ApplyReadOptions(TDBStructure& Structure, const TSchemaReadOptions& Options)
{
    TMSSQLServerOptions& so = Structure.MSSQLServerOptions();
    so.SQLServerVersion = Options.Version;
    TMSSQLCompareOptions& co = so.MSSQLCompareOptions;
    co.CaseSensitiveIdentifiers = Options.CaseSensitive;
    co.KeepNameCase = Options.KeepNameCase;
    co.IgnoreFileGroup = Options.IgnoreFileGroup;
    co.IgnoreSysName = Options.IgnoreSysName;
}

void ApplyNameFilters(TCustomExtract& Extractor, const TSchemaReadOptions& Options)
{
    for (const auto& m : Options.Include)
        Extractor.IncludeObjsNames.push_back(Options.CaseSensitive ? m : UpperCase(m));
    for (const auto& m : Options.Exclude)
        Extractor.ExcludeObjsNames.push_back(Options.CaseSensitive ? m : UpperCase(m));
}

// The objects a leave-out list stands for on one side: the named objects
// and, transitively, whatever uses them (also through their columns).
void CloseOverDependents(TObjs& Objs, const std::set<TObjectRef>& Refs, std::unordered_set<const TDbObj*>& Out)
{
    std::deque<TDbObj*> todo;
    for (const auto& r : Refs)
        if (const TKindList* k = KindListOf(r.Kind))
            if (TDbObj* o = (Objs.*(k->List)).Find(r.Key))
                todo.push_back(o);
    while (!todo.empty()) {
        TDbObj* o = todo.front();
        todo.pop_front();
        if (!Out.insert(o).second)
            continue;
        auto users = [&](TDbObj* Of) {
            for (auto& e : Of->UseIn)
                if (TDbObj* u = e.Obj->Target) {
                    // A column's owner is not its dependent.
                    TDbObj* owner = u;
                    if (auto* f = ObjCast<TFldData>(u); f && f->Parent)
                        owner = f->Parent;
                    if (owner != o)
                        todo.push_back(owner);
                }
        };
        users(o);
        if (auto* t = ObjCast<TTblData>(o)) {
            for (auto& f : t->Fields)
                users(f.Obj.get());
            // What stands on the table or points at it goes with it.
            auto same = [&](const std::string& Schema, const std::string& Table) {
                return Table == t->Name && (Schema.empty() || Schema == t->Schema);
            };
            for (TDbObj* c : Objs.CtrList) {
                auto* k = static_cast<TCtrData*>(c);
                if (same(k->Schema, k->TableName) || (!k->RefTableName.empty() && k->RefTableName == t->Name))
                    todo.push_back(c);
            }
            for (TDbObj* i : Objs.IdxList)
                if (same(i->Schema, static_cast<TIdxData*>(i)->TableName))
                    todo.push_back(i);
            for (TDbObj* g : Objs.TrgList)
                if (same(g->Schema, static_cast<TTrgData*>(g)->TableName))
                    todo.push_back(g);
        }
    }
}

// Left-out indexes and constraints on tables and views that are compared
// are kept aside on their side (TCustomObjs::FilteredOut), as the name
// filter keeps its own: not compared, but created again as the target has
// them where the script drops them with their table, view, key or column.
void KeepLeftOutAside(const std::unordered_set<const TDbObj*>& LeftOut, std::unordered_set<const TDbObj*>& Aside)
{
    for (const TDbObj* c : LeftOut) {
        auto* o = const_cast<TDbObj*>(c);
        auto* idx = ObjCast<TIdxData>(o);
        auto* ctr = ObjCast<TCtrData>(o);
        TObjs* objs = ObjsOf(o);
        if ((!idx && !ctr) || !objs)
            continue;
        const std::string ownKey = QualifyName(o->Schema, idx ? idx->TableName : ctr->TableName);
        TDbObj* owner = objs->FindTable(ownKey);
        if (!owner)
            owner = objs->FindView(ownKey);
        TObjList* list = objs->ListOf(o);
        const std::string key = o->GetKey();
        if (!owner || LeftOut.count(owner) || !list || !list->Contains(o, key) || objs->FilteredOut.Find(key))
            continue;
        objs->FilteredOut.Add(key, list->ExtractObject(o, key));
        Aside.insert(o);
    }
}

// Lists again what KeepLeftOutAside took out.
void PutBackAside(const std::unordered_set<const TDbObj*>& Aside)
{
    for (const TDbObj* o : Aside) {
        TObjs* objs = ObjsOf(o);
        const std::string key = o->GetKey();
        if (objs->FilteredOut.Contains(o, key))
            objs->ListOf(o)->Add(key, objs->FilteredOut.ExtractObject(o, key));
    }
}

bool StatementOf(const TStatement& St, const TDbObj& O)
{
    if (St.Kind == stkConnect || St.Kind == stkReconnect)
        return false;
    // Statements name their object with or without its schema.
    const bool named = !St.ObjName.empty() &&
                       (St.ObjName == O.Name || (!O.Schema.empty() && St.ObjName.size() == O.Schema.size() + 1 +
                                                                           O.Name.size() &&
                                                 St.ObjName == O.Schema + "." + O.Name));
    if (named && KindFamily(St.ObjType) == KindFamily(O.Kind))
        return true;
    // Column statements name their table as the parent.
    return O.Kind == dboTable && !St.ParentName.empty() && St.ParentName == O.Name &&
           (St.ObjType == dboField || St.ObjType == dboComputed || St.ObjType == dboTable);
}

// The owner a statement or record is shown under: a column's table.
const TDbObj* ShownUnder(const TDbObj* O)
{
    if (auto* f = ObjCast<TFldData>(O); f && f->Parent)
        return f->Parent;
    return O;
}

void ListObjects(TCompareResult& R, const TCustomSQLExec* exec, const TQuarvex& Comparer, TObjs* M, TObjs* T,
                 const std::unordered_set<const TDbObj*>& LeftOut)
{
    R.Objects.clear();
    // Statements by the object they belong to.
    std::unordered_map<const TDbObj*, std::vector<int>> byObject;
    if (exec)
        for (int i = 0; i < exec->StatementCount(); ++i)
            if (const TDbObj* o = exec->GetStatement(i)->Object)
                byObject[ShownUnder(o)].push_back(i);
    // The comparer's data-loss notes, by object.
    std::unordered_map<const TDbObj*, std::vector<const TDataLossFlag*>> losses;
    for (const auto& d : Comparer.GetDifferences())
        for (const auto& f : d.DataLoss) {
            if (d.Master)
                losses[ShownUnder(d.Master)].push_back(&f);
            if (d.Target && d.Target != d.Master)
                losses[ShownUnder(d.Target)].push_back(&f);
        }
    auto describe = [&](TDbObj* A, TDbObj* B, TObjectState State, const TKindList& K) {
        TComparedObject d;
        TDbObj* any = A ? A : B;
        d.Ref = {K.Kind, any->GetKey()};
        d.KindName = K.Title;
        d.Schema = any->Schema;
        d.Name = any->Name;
        d.State = State;
        d.LeftOut = (A && LeftOut.count(A)) || (B && LeftOut.count(B));
        if (A)
            d.MasterDDL = A->GetDDL();
        if (B)
            d.TargetDDL = B->GetDDL();
        for (TDbObj* o : {A, B}) {
            if (!o)
                continue;
            if (auto it = byObject.find(o); it != byObject.end())
                d.Statements.insert(d.Statements.end(), it->second.begin(), it->second.end());
            if (auto it = losses.find(o); it != losses.end())
                for (const TDataLossFlag* f : it->second) {
                    if (f->Kind == TDataLossKind::ConversionRefused)
                        d.ConversionRefused = true;
                    else if (IsDataLoss(f->Kind))
                        d.DataLoss = true;
                    if (std::find(d.DataLossReasons.begin(), d.DataLossReasons.end(), f->Reason) ==
                        d.DataLossReasons.end())
                        d.DataLossReasons.push_back(f->Reason);
                }
        }
        std::sort(d.Statements.begin(), d.Statements.end());
        d.Statements.erase(std::unique(d.Statements.begin(), d.Statements.end()), d.Statements.end());
        if (exec)
            for (int i : d.Statements)
                if (exec->GetStatement(i)->Refused && !d.ConversionRefused) {
                    d.ConversionRefused = true;
                    d.DataLossReasons.push_back("a column type change is not allowed and was not written");
                }
        // The texts rendered above are the compared ones, but for a type
        // (TDmnData compares a text of its own, GetCompareDDL).
        if (d.State == TObjectState::Equal &&
            (!d.Statements.empty() || (ObjCast<TDmnData>(A) || ObjCast<TDmnData>(B)
                                           ? A->GetCompareDDL() != B->GetCompareDDL()
                                           : d.MasterDDL != d.TargetDDL)))
            d.State = TObjectState::Changed;
        R.Objects.push_back(std::move(d));
    };
    for (const auto& k : kKindLists) {
        if (M)
            for (TDbObj* a : M->*(k.List)) {
                TDbObj* b = T && a->Counterpart && a->Counterpart->Objs == T ? a->Counterpart : nullptr;
                describe(a, b, b ? TObjectState::Equal : TObjectState::MasterOnly, k);
            }
        if (T)
            for (TDbObj* b : T->*(k.List)) {
                const bool paired = M && b->Counterpart && b->Counterpart->Objs == M;
                if (!paired)
                    describe(nullptr, b, TObjectState::TargetOnly, k);
            }
    }
}

}  // namespace

// ---------------------------------------------------------------------------

TCompareSource TCompareSource::Scripts(std::vector<std::string> Files)
{
    TCompareSource s;
    s.Files = std::move(Files);
    return s;
}

TCompareSource TCompareSource::Database(TQVRCustomConnection* Connection)
{
    TCompareSource s;
    s.Connection = Connection;
    return s;
}

std::string TSourceMessage::Format(const std::string& Label, const char* Severity) const
{
    if (Line <= 0)
        return (Source.empty() ? Label : Source) + ": " + Severity + ": " + Text;
    return (Source.empty() ? Label : Source) + ":" + std::to_string(Line) + ":" + std::to_string(Column) + ": " +
           Severity + ": " + Text;
}

std::string TSideReport::FirstError() const
{
    if (!Errors.empty())
        return Errors.front().Format(Label);
    if (Failed())
        return Label + ": error: the " + Label + " could not be read";
    return std::string();
}

const char* ObjectStateName(TObjectState State)
{
    switch (State) {
    case TObjectState::Equal: return "equal";
    case TObjectState::MasterOnly: return "only in master";
    case TObjectState::TargetOnly: return "only in target";
    case TObjectState::Changed: return "different";
    }
    return "";
}

TCompareResult::TCompareResult() = default;
TCompareResult::~TCompareResult() = default;
TCompareResult::TCompareResult(TCompareResult&&) noexcept = default;
TCompareResult& TCompareResult::operator=(TCompareResult&&) noexcept = default;

int TCompareResult::DifferenceCount() const { return Exec ? CountDifferences(*Exec) : 0; }

std::vector<const TComparedObject*> TCompareResult::Differences() const
{
    std::vector<const TComparedObject*> out;
    for (const auto& d : Objects)
        if (d.State != TObjectState::Equal)
            out.push_back(&d);
    return out;
}

bool TCompareResult::HasDataLoss() const
{
    return std::any_of(Objects.begin(), Objects.end(),
                       [](const TComparedObject& d) { return !d.LeftOut && (d.DataLoss || d.ConversionRefused); });
}

std::string TCompareResult::ScriptText() const { return Exec ? Exec->GetScriptText() : std::string(); }

bool CountsAsDifference(const TStatement& St)
{
    if (St.Kind == stkComment)
        return St.Refused;
    return St.Kind != stkConnect && St.Kind != stkSetOption;
}

int CountDifferences(const TCustomSQLExec& Exec)
{
    int n = 0;
    for (int i = 0; i < Exec.StatementCount(); ++i)
        if (CountsAsDifference(*Exec.GetStatement(i)))
            ++n;
    return n;
}

void CollectExtractMessages(TCustomExtract& Extractor, TSideReport& Report)
{
    if (TMsgManager* msgs = Extractor.GetMessages())
        for (int i = 0; i < msgs->Count(); ++i) {
            const TMsgData& m = (*msgs)[i];
            TSourceMessage s{m.SourceName, m.Line, m.Column, m.Text};
            if (m.Line <= 0)
                s.Column = 0;
            (m.MsgType == mtError ? Report.Errors : Report.Warnings).push_back(std::move(s));
        }
    if (auto* script = dynamic_cast<TCustomScriptExtract*>(&Extractor))
        if (const auto* parser = dynamic_cast<const TMSSQLParser*>(script->GetParser())) {
            for (const auto& r : parser->ReadOver)
                Report.ReadOver.push_back(TSourceMessage{r.ScriptName, r.Line, r.Column, r.Kind});
            Report.ReadOverSummary = parser->ReadOverSummary();
        }
}

bool ReadSource(const TCompareSource& Source, TDBStructure& Structure, const TSchemaReadOptions& Options,
                TSideReport& Report, const std::function<void(const std::string&)>& OnLog,
                const std::function<void(int, int)>& OnProgress,
                const std::function<void(const std::string&)>& OnStage)
{
    Report.Attempted = true;
    Report.Ok = false;
    Report.Errors.clear();
    Report.Warnings.clear();
    Report.ReadOver.clear();
    Report.ReadOverSummary.clear();
    ApplyReadOptions(Structure, Options);

    // Errors the extractor raised as events; those that repeat a collected
    // message with its position are not listed twice.
    std::vector<std::string> events;
    auto onError = [&](TObject*, const std::string& t) {
        if (events.empty() || events.back() != t)
            events.push_back(t);
    };
    auto onLog = [&](TObject*, const std::string& t) {
        if (OnLog)
            OnLog(t);
    };
    auto onProgress = [&](TObject*, int v, int max) {
        if (OnProgress)
            OnProgress(v, max);
    };
    bool ok = false;
    auto run = [&](TCustomExtract& Ex) {
        Ex.SetName(Report.Label);
        Ex.ShowFullLog = Options.ShowFullLog;
        ApplyNameFilters(Ex, Options);
        Ex.SetOnErrorMessage(onError);
        if (OnLog)  // no handler: log lines are not even rendered
            Ex.OnLogNextLine = onLog;
        Ex.OnProgressUpdate = onProgress;
        Ex.OnExtractStage = [&](TObject*, int, const std::string& Text, int, int) {
            if (OnStage)
                OnStage(LowerCase(Text));
        };
        Ex.SetDBStructure(&Structure);
        try {
            ok = Ex.ExtractDatabase();
        } catch (const std::exception& e) {
            events.push_back(e.what());
        }
        CollectExtractMessages(Ex, Report);
        Ex.SetDBStructure(nullptr);
    };
    if (Source.IsDatabase()) {
        TMSSQLDBExtract ex;
        TQVRCustomConnection& conn = *Source.Connection;
        auto savedError = conn.OnErrorMessage;
        auto savedLog = conn.OnLogNextLine;
        conn.OnErrorMessage = onError;
        conn.OnLogNextLine = onLog;
        ex.SetQVRConnection(&conn);
        Structure.Clear();
        run(ex);
        ex.SetQVRConnection(nullptr);
        conn.OnErrorMessage = savedError;
        conn.OnLogNextLine = savedLog;
    } else if (Source.Files.empty()) {
        events.push_back("no script file given for the " + Report.Label);
    } else {
        TMSSQLScriptExtract ex;
        ex.SetScriptFileName(ScriptFileValue(Source.Files));
        run(ex);
    }
    // The extractor may have reset them while clearing.
    ApplyReadOptions(Structure, Options);
    for (const auto& e : events) {
        const bool known = std::any_of(Report.Errors.begin(), Report.Errors.end(),
                                       [&](const TSourceMessage& m) { return e.find(m.Text) != std::string::npos; });
        if (!known)
            Report.Errors.push_back(TSourceMessage{std::string(), 0, 0, e});
    }
    if (!ok && Report.Errors.empty())
        Report.Errors.push_back(TSourceMessage{
            std::string(), 0, 0,
            Source.IsDatabase() ? "the database catalog could not be read" : "the script could not be read"});
    Report.Ok = ok && Report.Errors.empty();
    return Report.Ok;
}

void CompareStructures(TQuarvex& Comparer, TDBStructure& Master, TDBStructure& Target, TCustomSQLExec& Exec,
                       const TCompareSourcesOptions& Options, TCompareResult& Result)
{
    for (TDBStructure* s : {&Master, &Target})
        s->GetObjs()->CompareObjects = Options.CompareObjects;
    TCustomDBStructure* oldMaster = Comparer.GetDBStructureMaster();
    TCustomDBStructure* oldTarget = Comparer.GetDBStructureTarget();
    TCustomSQLExec* oldExec = Comparer.TCustomQuarvex::GetSQLExec();
    Comparer.CompareObjects = Options.CompareObjects;
    Comparer.MSSQLCompareOptions->Assign(Master.GetObjs()->MSSQLServerOptions.MSSQLCompareOptions);
    Comparer.MSSQLCompareOptions->UpdateColumnPosition = Options.UpdateColumnPosition;
    Comparer.SmartDefaults = Options.SmartDefaults;
    Comparer.AllowLossyConversions = Options.AllowLossyConversions;
    Comparer.SetSQLExec(&Exec);
    Comparer.SetDBStructureMaster(&Master);
    Comparer.SetDBStructureTarget(&Target);

    // Objects left out are left out with their dependents on both sides: no
    // statement of theirs reaches the script.
    std::unordered_set<const TDbObj*> leftOut;
    std::vector<const TDbObj*> leftOutList;
    std::unordered_set<const TDbObj*> aside;
    auto savedAdd = Exec.OnStatementAdd;
    if (!Options.LeaveOut.empty()) {
        Comparer.MatchStructures();
        CloseOverDependents(*Master.GetObjs(), Options.LeaveOut, leftOut);
        CloseOverDependents(*Target.GetObjs(), Options.LeaveOut, leftOut);
        // A left-out object's counterpart goes with it.
        std::vector<const TDbObj*> twins;
        for (const TDbObj* o : leftOut)
            if (o->Counterpart)
                twins.push_back(o->Counterpart);
        leftOut.insert(twins.begin(), twins.end());
        leftOutList.assign(leftOut.begin(), leftOut.end());
        KeepLeftOutAside(leftOut, aside);
        Exec.OnStatementAdd = [&leftOutList, &Exec, &aside, savedAdd](TStatement* St, bool& Accept) {
            // What is kept aside is written only where the script must
            // drop it and create it again with its table or view.
            if (St->Object && aside.count(St->Object)) {
                if (savedAdd)
                    savedAdd(St, Accept);
                return;
            }
            for (const TDbObj* o : leftOutList)
                if (StatementOf(*St, *o)) {
                    Accept = false;
                    // The caption comment written just before it ("/* Create
                    // view: V ... */") goes too.
                    const int last = Exec.StatementCount() - 1;
                    if (const TStatement* c = last >= 0 ? Exec.GetStatement(last) : nullptr;
                        c && c->Kind == stkComment && !c->Refused && !c->Object && !c->Lines.empty() &&
                        StartsWith(c->Lines.front(), "/* ") && c->Lines.front().find(" " + CommentSafe(o->Spelled(o->Name)) + " ") != std::string::npos)
                        Exec.DeleteStatement(last);
                    return;
                }
            if (savedAdd)
                savedAdd(St, Accept);
        };
    }
    std::vector<std::string> errors;
    auto savedErr = Comparer.OnErrorMessage;
    Comparer.OnErrorMessage = [&](TObject* Sender, const std::string& t) {
        errors.push_back(t);
        if (savedErr)
            savedErr(Sender, t);
    };
    // The objects themselves report to the executor what they cannot write.
    std::vector<std::string> warnings;
    auto savedExecErr = Exec.OnErrorMessage;
    Exec.OnErrorMessage = [&](TObject* Sender, const std::string& t) {
        if (std::find(warnings.begin(), warnings.end(), t) == warnings.end())
            warnings.push_back(t);
        if (savedExecErr)
            savedExecErr(Sender, t);
    };
    try {
        Comparer.CompareDatabases();
    } catch (const std::exception& e) {
        errors.push_back(e.what());
    }
    Exec.OnErrorMessage = savedExecErr;
    Comparer.OnErrorMessage = savedErr;
    Result.CompareWarnings.insert(Result.CompareWarnings.end(), warnings.begin(), warnings.end());
    Exec.OnStatementAdd = savedAdd;
    // Comments that stand for a refused change are named after they are written.
    if (!leftOutList.empty())
        for (int i = Exec.StatementCount() - 1; i >= 0; --i) {
            const TStatement* st = Exec.GetStatement(i);
            if (st->Refused && !aside.count(st->Object) &&
                std::any_of(leftOutList.begin(), leftOutList.end(), [&](const TDbObj* o) { return StatementOf(*st, *o); }))
                Exec.DeleteStatement(i);
        }
    // The records name statements by index: count again without the ones
    // taken out (the comparison built them from the list it wrote).
    if (!Comparer.DifferencesBuiltFrom(Exec) || Comparer.OnAfterCompare)
        Comparer.RebuildDifferences();
    Result.ObjectDifferences = Comparer.GetDifferenceList();
    PutBackAside(aside);
    Result.CompareErrors.insert(Result.CompareErrors.end(), errors.begin(), errors.end());
    Result.Compared = true;
    Result.Incomplete = Exec.Incomplete || !errors.empty();

    if (Options.ListObjects)
        ListObjects(Result, &Exec, Comparer, Master.GetObjs(), Target.GetObjs(), leftOut);
    else
        Result.Objects.clear();
    if (oldMaster && oldMaster != &Master)
        Comparer.SetDBStructureMaster(oldMaster);
    if (oldTarget && oldTarget != &Target)
        Comparer.SetDBStructureTarget(oldTarget);
    if (oldExec && oldExec != &Exec)
        Comparer.SetSQLExec(oldExec);
}

namespace {

// Reads the target on a thread of its own while the master is read on the
// calling one. The handlers of Options are called on the calling thread
// only: the log lines of both sides are kept and handed on once both are
// read, the target's first (as one side after the other gives them); the
// progress shown is that of both sides.
// False when no second thread could be started (nothing is read then).
bool ReadBothSides(const TCompareSource& Master, const TCompareSource& Target, TCompareResult& R,
                   const TCompareSourcesOptions& Options)
{
    struct TSideState {
        std::string Phase;
        int Value = 0, Max = 0;
        bool Done = false;
        std::vector<std::string> Log;
    };
    std::mutex lock;
    std::condition_variable changed;
    TSideState state[2];  // 0: target, 1: master
    std::string shown;
    int shownValue = -1;
    // On the calling thread: both sides' progress as one bar.
    auto report = [&](std::unique_lock<std::mutex>& Held) {
        if (!Options.OnProgressUpdate)
            return;
        auto part = [](const TSideState& St) {
            return St.Max > 0 ? std::min(1.0, static_cast<double>(St.Value) / St.Max) : 0.0;
        };
        // Both at work: their mean; one done: the other one's own.
        std::string who, phase;
        double done = 0;
        if (state[0].Done == state[1].Done) {
            who = "both";
            phase = state[0].Phase == state[1].Phase ? state[0].Phase : std::string("reading");
            done = (part(state[0]) + part(state[1])) / 2;
        } else {
            const int i = state[0].Done ? 1 : 0;
            who = i == 0 ? R.TargetReport.Label : R.MasterReport.Label;
            phase = state[i].Phase;
            done = part(state[i]);
        }
        const int value = static_cast<int>(done * 1000);
        const std::string label = phase.empty() ? who : who + " " + phase;
        if (value == shownValue && label == shown)
            return;
        shownValue = value;
        shown = label;
        Held.unlock();
        Options.OnProgressUpdate(label, value, 1000);
        Held.lock();
    };
    auto read = [&](const TCompareSource& Src, TDBStructure& S, TSideReport& Rep, int Index, bool Caller) {
        TSideState& me = state[Index];
        ReadSource(
            Src, S, Options.Schema, Rep,
            Options.OnLogNextLine ? std::function<void(const std::string&)>([&](const std::string& t) {
                std::lock_guard<std::mutex> hold(lock);
                me.Log.push_back(t);
            })
                                  : nullptr,
            [&](int v, int max) {
                std::unique_lock<std::mutex> hold(lock);
                me.Value = v;
                me.Max = max;
                if (Caller)
                    report(hold);
            },
            [&](const std::string& Stage) {
                std::lock_guard<std::mutex> hold(lock);
                me.Phase = Stage;
                me.Value = me.Max = 0;
            });
        std::lock_guard<std::mutex> hold(lock);
        me.Done = true;
        changed.notify_all();
    };
    std::exception_ptr failed;
    std::thread target;
    try {
        target = std::thread([&] {
            TWorkerThreadScope worker;
            try {
                read(Target, *R.Target, R.TargetReport, 0, false);
            } catch (...) {
                failed = std::current_exception();
                std::lock_guard<std::mutex> hold(lock);
                state[0].Done = true;
                changed.notify_all();
            }
        });
    } catch (const std::system_error&) {
        return false;  // no thread to be had: nothing was read yet
    }
    try {
        read(Master, *R.Master, R.MasterReport, 1, true);
    } catch (...) {
        target.join();
        throw;
    }
    {
        std::unique_lock<std::mutex> hold(lock);
        while (!state[0].Done) {
            changed.wait_for(hold, std::chrono::milliseconds(100));
            report(hold);
            // what reading on this thread would have done meanwhile
            hold.unlock();
            ProcessMessages();
            hold.lock();
        }
    }
    target.join();
    if (failed)
        std::rethrow_exception(failed);
    if (Options.OnLogNextLine) {
        for (const std::string& t : state[0].Log)
            Options.OnLogNextLine(R.TargetReport.Label, t);
        for (const std::string& t : state[1].Log)
            Options.OnLogNextLine(R.MasterReport.Label, t);
    }
    return true;
}

}  // namespace

TCompareResult CompareSources(const TCompareSource& Master, const TCompareSource& Target,
                              const TCompareSourcesOptions& Options)
{
    TCompareResult r;
    r.Master = std::make_unique<TDBStructure>();
    r.Target = std::make_unique<TDBStructure>();
    r.Exec = std::make_unique<TMSSQLExec>();
    r.Exec->SetName("script");
    r.MasterReport.Label = "master";
    r.TargetReport.Label = "target";
    auto side = [&](const TCompareSource& Src, TDBStructure& S, TSideReport& Rep) {
        const std::string label = Rep.Label;
        // the reading phase ("reading", "linking") follows the side's name
        std::string phase;
        ReadSource(
            Src, S, Options.Schema, Rep,
            Options.OnLogNextLine ? std::function<void(const std::string&)>([&, label](const std::string& t) {
                Options.OnLogNextLine(label, t);
            })
                                  : nullptr,
            [&, label](int v, int max) {
                if (Options.OnProgressUpdate)
                    Options.OnProgressUpdate(phase.empty() ? label : label + " " + phase, v, max);
            },
            [&](const std::string& Stage) { phase = Stage; });
    };
    // Target first, as the window does; both are read so that every error
    // is listed at once.
    if (!Options.ReadSidesAtOnce || Master.IsDatabase() || Target.IsDatabase() ||
        std::thread::hardware_concurrency() < 2 || !ReadBothSides(Master, Target, r, Options)) {
        side(Target, *r.Target, r.TargetReport);
        side(Master, *r.Master, r.MasterReport);
    }
    if (r.ReadFailed() && !Options.CompareDespiteReadErrors)
        return r;
    r.Exec->MSSQLServerOptions.SQLServerVersion = Options.Schema.Version;
    TQuarvex q;
    q.SetName("compare");
    q.OnLogNextLine = [&](TObject*, const std::string& t) {
        if (Options.OnLogNextLine)
            Options.OnLogNextLine("compare", t);
    };
    q.OnProgressUpdate = [&](TObject*, int v, int max) {
        if (Options.OnProgressUpdate)
            Options.OnProgressUpdate("compare", v, max);
    };
    CompareStructures(q, *r.Master, *r.Target, *r.Exec, Options, r);
    return r;
}

std::vector<std::string> DifferenceSummaryLines(const std::vector<TComparedObject>& Objects)
{
    std::vector<std::string> lines;
    for (const auto& k : kKindLists) {
        int counts[4] = {0, 0, 0, 0};
        int total = 0;
        for (const auto& d : Objects)
            if (d.Ref.Kind == k.Kind) {
                ++counts[static_cast<int>(d.State)];
                ++total;
            }
        if (total == 0)
            continue;
        std::string l = std::string(k.Title) + ": " + std::to_string(total) + " compared";
        const std::pair<TObjectState, const char*> parts[] = {{TObjectState::MasterOnly, "added"},
                                                              {TObjectState::Changed, "changed"},
                                                              {TObjectState::TargetOnly, "dropped"},
                                                              {TObjectState::Equal, "equal"}};
        for (const auto& [state, word] : parts)
            if (counts[static_cast<int>(state)] > 0)
                l += ", " + std::to_string(counts[static_cast<int>(state)]) + " " + word;
        lines.push_back(l);
    }
    return lines;
}

std::string DifferenceSummary(const std::vector<TComparedObject>& Objects)
{
    int total = 0;
    std::string parts;
    for (const auto& k : kKindLists) {
        const std::pair<TObjectState, const char*> states[] = {
            {TObjectState::MasterOnly, "added"}, {TObjectState::Changed, "changed"}, {TObjectState::TargetOnly, "dropped"}};
        for (const auto& [state, word] : states) {
            int n = 0;
            for (const auto& d : Objects)
                if (d.Ref.Kind == k.Kind && d.State == state && !d.LeftOut)
                    ++n;
            if (n == 0)
                continue;
            total += n;
            parts += (parts.empty() ? "" : ", ") + std::to_string(n) + " " + (n == 1 ? k.Singular : k.Plural) + " " +
                     word;
        }
    }
    if (total == 0)
        return "no differences";
    return std::to_string(total) + (total == 1 ? " difference: " : " differences: ") + parts;
}

}  // namespace qvr
