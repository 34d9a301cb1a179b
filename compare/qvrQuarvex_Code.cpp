// Comparison of code objects: views, procedures, functions and triggers.
//
// Procedures are created with a stub body first and get their real body at
// the end, so that procedures which call each other can all be created; an
// object that uses something about to be dropped is neutralised (its body
// emptied) before the drop; views are dropped and created again whenever
// their text or something they are built on changed.
#include "compare/qvrCompareSection.h"
#include "compare/qvrQuarvex.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Trg.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"

namespace qvr {

namespace {

// Procedure, scalar function, inline table function, multi-statement table
// function: ALTER cannot turn one into another, only DROP and CREATE can.
int CodeKind(const TPrcData& P)
{
    if (!P.IsFunction)
        return 0;
    if (P.IsInlineFunction)
        return 2;
    return P.ReturnsTable() ? 3 : 1;
}

TPrcData* AsProc(TDbObj* o) { return static_cast<TPrcData*>(o); }
TTrgData* AsTrigger(TDbObj* o) { return static_cast<TTrgData*>(o); }
TViwData* AsView(TDbObj* o) { return static_cast<TViwData*>(o); }

// Drops every object of a target list that the master lacks, under Title.
void DropTargetOnly(TCustomSQLExec* Exec, TObjList& List, const std::string& Title)
{
    if (!Exec)
        return;
    TScriptSection sec(Exec, Title);
    for (TDbObj* o : List) {
        if (o->Counterpart || !o->GetExists())
            continue;
        sec.Begin();
        o->Drop();
        // What the target holds for it now: nothing.
        o->CompareText.clear();
        sec.End();
    }
    sec.Finish();
}

void Title(TCustomSQLExec* Exec, const TDbObj* Through, const std::string& Text)
{
    if (Exec && Through)
        Exec->AddComment(Through->CommentSQL(Text));
}

}  // namespace

void TQuarvex::WriteParamDescriptions(TPrcData* Procedure)
{
    TCustomSQLExec* exec = GetSQLExec();
    if (!exec || !Procedure || !Has(coDescription))
        return;
    // Once per comparison: a second sp_addextendedproperty for the same
    // parameter would fail. A procedure created in full got them already.
    if (Recreated.count(Procedure) || !DescriptionsDone.insert(Procedure).second)
        return;
    auto* c = ObjCast<TPrcData>(Procedure->Counterpart);
    auto write = [&](TNamedList<TFldData>& Mine, TNamedList<TFldData>* Theirs) {
        for (auto& p : Mine) {
            TFldData* f = p.Obj.get();
            TFldData* t = Theirs ? Theirs->Find(f->Name, Procedure->CaseSensitiveNames()) : nullptr;
            if (Theirs)
                AddDescriptionChange(f, t);
            else if (f->HasDescriptions())
                exec->AddDescription(f);
        }
    };
    write(Procedure->Params, c ? &c->Params : nullptr);
    write(Procedure->Results, c ? &c->Results : nullptr);
}

void TQuarvex::SaveCodeBodies()
{
    SavedBodies.clear();
    for (TObjs* objs : {MasterObjs(), TargetObjs()}) {
        if (!objs)
            continue;
        for (TDbObj* o : objs->PrcList) {
            AsProc(o)->BodyReplaced = false;
            SavedBodies.emplace_back(o, o->Body);
        }
        for (TDbObj* o : objs->TrgList) {
            AsTrigger(o)->BodyReplaced = false;
            AsTrigger(o)->CreatedBody.clear();
            SavedBodies.emplace_back(o, o->Body);
        }
    }
}

void TQuarvex::RestoreCodeBodies()
{
    for (auto& [obj, body] : SavedBodies)
        obj->Body = std::move(body);
    SavedBodies.clear();
}

// ---------------------------------------------------------------------------
// Drops

void TQuarvex::EmptyTriggerBodies()
{
    TObjs* T = TargetObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!T || !exec)
        return;
    for (TDbObj* o : T->TrgList) {
        TTrgData* t = AsTrigger(o);
        if (t->Counterpart || !ObjCast<TViwData>(t->Table) || !t->GetExists())
            continue;
        // A trigger whose text is unknown cannot be altered to anything.
        if (HasNoSourceText(*t) || Trim(t->Body) == Trim(t->GetEmptyBody()))
            continue;
        t->SetBody(t->GetEmptyBody());
        exec->AddComment(t->CommentSQL("Empty trigger body before drop..."));
        OwnedBy(t, exec->AddStatement(t->GetAlterSQL(), stkTriggerBody, t->Name, dboTrigger, sopEmptyBeforeDrop, "", ""));
        t->CompareText = t->GetDDL();
    }
}

void TQuarvex::DropProcedures()
{
    TObjs* T = TargetObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!T || !exec)
        return;
    TScriptSection empty(exec, "/* Alter Procedure (Before Drop)... */");
    for (TDbObj* o : T->PrcList) {
        TPrcData* d = AsProc(o);
        if (d->Counterpart || !d->GetExists())
            continue;
        bool active = false;
        for (auto& e : d->UseOf)
            if (e.Obj->Active)
                active = true;
        if (!active)
            continue;
        if (Trim(d->CompareText) != Trim(d->GetEmptyCreateSQL())) {
            empty.Begin();
            d->ReplaceBodyWithEmpty(true);
            empty.End();
        }
        for (auto& e : d->UseOf)
            e.Obj->Active = false;
    }
    empty.Finish();

    DropTargetOnly(exec, T->PrcList, "/* Drop Procedure... */");
}

void TQuarvex::DropTriggers()
{
    TObjs* T = TargetObjs();
    if (T)
        DropTargetOnly(GetSQLExec(), T->TrgList, "/* Drop Trigger... */");
}

void TQuarvex::DropViews()
{
    TObjs* T = TargetObjs();
    if (T)
        DropTargetOnly(GetSQLExec(), T->ViwList, "/* Drop View... */");
}

// ---------------------------------------------------------------------------
// Procedures

void TQuarvex::CreateProcedures()
{
    TObjs* M = MasterObjs();
    TObjs* T = TargetObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !T || !exec)
        return;
    TScriptSection sec(exec, "/* Create Procedure... */");
    for (TDbObj* o : M->PrcList) {
        TPrcData* p = AsProc(o);
        if (!p->Counterpart && !p->GetExists() && T->ServerKind == skMSSQL && p->ReturnsTable()) {
            // A table-valued function has no stub that keeps its columns:
            // it is created in full at once.
            exec->AddComment(p->CommentSQL("Create Procedure (returns table)..."));
            p->CreateDependDef();
            continue;
        }
        if (p->Counterpart || p->GetExists())
            continue;
        sec.Begin();
        if (HasNoSourceText(*p)) {
            // No real body could ever replace the stub.
            ReportNoSourceText(*p, p->IsFunction ? "function" : "procedure");
            sec.End();
            continue;
        }
        OwnedBy(p, exec->AddStatement(p->GetEmptyCreateSQL(), stkProcedureBody, p->GetQualifiedName(), dboProcedure,
                           sopCreateEmpty, "", ""));
        p->SetBodyReplaced(true);
        p->SetExists(true);
        if (Has(coDescription) && p->HasDescriptions())
            exec->AddDescription(p);
        WriteParamDescriptions(p);
        sec.End();
    }
    sec.Finish();
}

void TQuarvex::AlterProcedures()
{
    TObjs* M = MasterObjs();
    TObjs* T = TargetObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !T || !exec)
        return;

    // Pass 1: kind changes; callers of a procedure whose parameters change
    // are emptied first.
    for (TDbObj* o : M->PrcList) {
        TPrcData* p = AsProc(o);
        auto* c = ObjCast<TPrcData>(p->Counterpart);
        if (!c)
            continue;
        if (CodeKind(*p) != CodeKind(*c)) {
            if (Recreated.count(p) && p->GetExists())
                continue;
            c->Drop();
            c->CompareText.clear();
            p->CreateDependDef();
            if (p->GetExists()) {
                c->CompareText = p->GetDDL();
                Recreated.insert(p);
            }
            continue;
        }
        if (p->GetParamsSQL() == c->GetParamsSQL() || p->CompareText == c->CompareText)
            continue;
        for (int i = 0; i < c->UseIn.Count(); ++i) {
            TDependObj* e = c->UseIn[i];
            if (!e->Active || !e->Target)
                continue;
            if (auto* d = ObjCast<TPrcData>(e->Target)) {
                if (d->Body != d->GetEmptyBody() && d->GetExists() && !d->Body.empty()) {
                    Title(exec, d, " Empty " + d->Spelled(d->Name) + " for " + c->Spelled(c->Name) + "(param list change) ");
                    d->ReplaceBodyWithEmpty(true);
                    d->CompareText = d->GetDDL();
                    e->Active = false;
                }
            } else if (auto* t = ObjCast<TTrgData>(e->Target)) {
                t->ReplaceBodyWithEmpty();
                t->CompareText = t->GetDDL();
                e->Active = false;
            }
        }
    }

    // Pass 2: a procedure other procedures call gets its new parameter list
    // (with a stub body) before they are altered.
    for (TDbObj* o : T->PrcList) {
        TPrcData* c = AsProc(o);
        auto* p = ObjCast<TPrcData>(c->Counterpart);
        if (!p || CodeKind(*p) != CodeKind(*c) || !c->GetExists())
            continue;
        if (p->GetParamsSQL() == c->GetParamsSQL() || p->CompareText == c->CompareText)
            continue;
        bool usedByProcedure = false;
        for (auto& e : p->UseIn)
            if (ObjCast<TPrcData>(e.Obj->Target) && e.Obj->Target != p)
                usedByProcedure = true;
        if (!usedByProcedure)
            continue;
        Title(exec, p, "Alter empty procedure " + p->Spelled(p->Name) + " with new param-list");
        OwnedBy(p, exec->AddStatement(p->GetEmptyAlterSQL(), stkProcedureBody, p->Name, dboProcedure, sopEmptyBody, "", ""));
        c->ReplaceBodyWithEmpty(false);
        const std::string body = p->Body;
        p->Body = p->GetEmptyBody();
        c->CompareText = p->GetDDL();
        p->Body = body;
        p->SetBodyReplaced(true);
        WriteParamDescriptions(p);
    }

    // Pass 3: changed procedures are altered.
    TScriptSection section(exec, "/* Alter Procedure... */");
    bool constraintDropped = false;
    for (TDbObj* o : M->PrcList) {
        TPrcData* p = AsProc(o);
        auto* c = ObjCast<TPrcData>(p->Counterpart);
        if (c && p->GetDDL() == c->CompareText)
            continue;
        // A master-only procedure matters here only while it holds its stub
        // (created in full, or never created, there is nothing to prepare).
        if (!c && (!p->GetExists() || !p->BodyReplaced))
            continue;
        section.Begin();
        if (c) {
            for (int i = 0; i < c->UseOf.Count(); ++i) {
                TDependObj* e = c->UseOf[i];
                if (!ObjCast<TPrcData>(e->Target))
                    continue;
                TPrcData* m = M->FindProcedure(e->Target->GetKey());
                TPrcData* t = T->FindProcedure(e->Target->GetKey());
                if (m && t && m->GetParamsSQL() != t->GetParamsSQL() && c->Body != c->GetEmptyBody() &&
                    c->GetExists() && !c->Body.empty()) {
                    Title(exec, m, "Params list changed into " + QuoteTargetName(m->Name) + "... ");
                    Title(exec, c, "Empty: " + c->Spelled(c->Name));
                    c->ReplaceBodyWithEmpty(true);
                    c->CompareText = c->GetDDL();
                }
            }
            for (int i = 0; i < c->UseIn.Count(); ++i) {
                TDependObj* e = c->UseIn[i];
                if (!e->Target || e->Target == c)
                    continue;
                if (ObjCast<TPrcData>(e->Target)) {
                    TPrcData* t = T->FindProcedure(e->Target->GetKey());
                    TPrcData* m = t ? M->FindProcedure(t->GetKey()) : nullptr;
                    if (m && t && t->Body != t->GetEmptyBody() && t->GetExists() && !t->Body.empty()) {
                        Title(exec, t, "empty dependent procedure body");
                        Title(exec, t, "Clear: " + t->Spelled(t->Name) + " for: " + p->Spelled(p->Name));
                        t->ReplaceBodyWithEmpty(true);
                        t->CompareText = t->GetDDL();
                    }
                } else if (auto* k = ObjCast<TCtrData>(e->Target); k && T->ServerKind == skMSSQL) {
                    // The function cannot be altered while a constraint uses it.
                    if (k->GetExists()) {
                        k->Drop();
                        constraintDropped = true;
                    }
                }
            }
        }
        for (int i = 0; i < p->UseOf.Count(); ++i) {
            TDependObj* e = p->UseOf[i];
            if (!e->Active || !e->Target || e->Target == p)
                continue;
            if (ObjCast<TViwData>(e->Target) || ObjCast<TTblData>(e->Target)) {
                if (!e->Target->GetExists())
                    e->Target->CreateDependDef();
            } else if (auto* d = ObjCast<TPrcData>(e->Target)) {
                TPrcData* t = T->FindProcedure(d->GetKey());
                if (t && t->GetExists() && t->GetParamsSQL() != d->GetParamsSQL() &&
                    t->CompareText != d->CompareText && !d->GetAlterSQL().empty()) {
                    OwnedBy(d, exec->AddStatement(d->GetAlterSQL(), stkProcedureBody, d->Name, dboProcedure, sopAlter, "", ""));
                    t->CompareText = d->CompareText;
                }
            }
        }
        if (c && p->GetDDL() != c->CompareText) {
            if (HasNoSourceText(*p)) {
                ReportNoSourceText(*p, p->IsFunction ? "function" : "procedure");
                c->CompareText = p->GetDDL();
                section.End();
                continue;
            }
            p->CreateRequired();
            Title(exec, p, "Alter (" + p->Spelled(p->Name) + ")");
            if (c->GetExists()) {
                OwnedBy(p, exec->AddStatement(p->GetAlterSQL(), stkProcedureBody, p->Name, dboProcedure, sopAlter, "", ""));
            } else {
                // Dropped on the way (something it depended on went): it is
                // created again in full, with the descriptions the drop took.
                OwnedBy(p, exec->AddStatement(p->GetCreateSQL(), stkProcedureBody, p->Name, dboProcedure, sopCreate, "", ""));
                if (Has(coDescription)) {
                    p->AddCreateDescriptions();
                    Recreated.insert(p);
                }
            }
            c->CompareText = p->GetDDL();
            p->SetBodyReplaced(false);
            p->SetExists(true);
        }
        WriteParamDescriptions(p);
        section.End();
    }
    if (constraintDropped && HasConstraintMember()) {
        CreateConstraints(TConstraintMask::AllButDefault);
        CreateConstraints(TConstraintMask::Default);
    }

    // Pass 4: stub bodies get their real text back.
    for (TDbObj* o : M->PrcList) {
        TPrcData* p = AsProc(o);
        if (!p->BodyReplaced || !p->GetExists())
            continue;
        if (p->Counterpart && p->GetDDL() == p->Counterpart->CompareText)
            continue;
        const std::string sql = p->GetAlterSQL();
        if (sql.empty())
            continue;
        Title(exec, p, "Restore proc. body: " + p->Spelled(p->Name));
        OwnedBy(p, exec->AddStatement(sql, stkProcedureBody, p->Name, dboProcedure, sopRestoreBody, "", ""));
        p->SetBodyReplaced(false);
        if (p->Counterpart)
            p->Counterpart->CompareText = p->GetDDL();
        WriteParamDescriptions(p);
    }
}

// ---------------------------------------------------------------------------
// Views

void TQuarvex::CreateViews()
{
    TObjs* M = MasterObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !exec)
        return;
    TScriptSection sec(exec, "/* Create Views... */");
    for (TDbObj* o : M->ViwList) {
        TViwData* v = AsView(o);
        if (v->Counterpart && v->GetExists())
            continue;
        if (v->GetExists()) {
            // Created already, as a view another object needs: only its
            // description is still to be written.
            if (!v->Counterpart && Recreated.insert(v).second && Has(coDescription) && v->HasDescriptions())
                exec->AddDescription(v);
            continue;
        }
        sec.Begin();
        v->CreateDependDef();
        sec.End();
        if (!v->GetExists())
            continue;  // reported (no source text)
        v->SetNeedsRecreate(false);
        if (Has(coDescription) && v->HasDescriptions())
            exec->AddDescription(v);
        Recreated.insert(v);
        if (v->Counterpart)
            v->Counterpart->CompareText = v->CompareText;
    }
    sec.Finish();
}

void TQuarvex::AlterViews()
{
    TObjs* M = MasterObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !exec)
        return;
    bool titled = false;
    for (TDbObj* o : M->ViwList) {
        TViwData* v = AsView(o);
        auto* c = ObjCast<TViwData>(v->Counterpart);
        if (!c)
            continue;
        if (v->CompareText == c->CompareText && !v->GetNeedsRecreate()) {
            // Only descriptions; a view created again in this script got
            // them with its creation.
            if (!Has(coDescription) || Recreated.count(v) || !DescriptionsDone.insert(v).second)
                continue;
            if (!v->SameDescriptions(*c) && AddDescriptionChange(v, c))
                exec->AddComment("\r\n");
            for (auto& f : v->Columns) {
                TDbObj* fc = f.Obj->Counterpart;
                if (fc && !fc->SameDescriptions(*f.Obj))
                    AddDescriptionChange(f.Obj.get(), fc);
            }
            continue;
        }
        if (HasNoSourceText(*v)) {
            // Dropping it would lose a view the script cannot create again.
            ReportNoSourceText(*v, "view");
            c->CompareText = v->CompareText;
            v->SetNeedsRecreate(false);
            continue;
        }
        if (!titled) {
            exec->AddComment(v->CommentSQL("Alter View (Drop, Create)..."));
            titled = true;
        }
        const std::string r = v->GetNeedsRecreate() ? " (recreate)" : "";
        Title(exec, c, "Drop altered view: " + c->Spelled(c->Name) + r);
        c->Drop();
        c->CompareText.clear();
        v->SetExists(false);
        Title(exec, c, "Create altered view: " + c->Spelled(c->Name) + r);
        v->CreateDependDef();
        c->CompareText = v->CompareText;
        v->SetNeedsRecreate(false);
        Recreated.insert(v);
        if (Has(coDescription)) {
            if (v->HasDescriptions())
                exec->AddDescription(v);
            for (auto& f : v->Columns)
                if (f.Obj->HasDescriptions())
                    exec->AddDescription(f.Obj.get());
        }
    }
}

// ---------------------------------------------------------------------------
// Triggers

void TQuarvex::CreateTriggers()
{
    TObjs* M = MasterObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !exec)
        return;
    TScriptSection sec(exec, "/* Create trigger... */");
    for (TDbObj* o : M->TrgList) {
        TTrgData* t = AsTrigger(o);
        if (t->Counterpart || t->GetExists())
            continue;
        sec.Begin();
        t->CreateDependDef();
        if (t->GetExists())
            Recreated.insert(t);
        sec.End();
    }
    sec.Finish();
}

void TQuarvex::AlterTriggers()
{
    TObjs* M = MasterObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !exec)
        return;
    for (TDbObj* o : M->TrgList) {
        TTrgData* t = AsTrigger(o);
        auto* c = ObjCast<TTrgData>(t->Counterpart);
        bool rewrite = false;
        if (c) {
            const bool differs = c->GetDDL() != t->GetDDL();
            // Written already by this comparison and still in place.
            const bool done = Recreated.count(t) && t->GetExists() && !t->BodyReplaced;
            if (differs && !done)
                exec->AddComment(t->CommentSQL("Alter exist trigger..."));
            rewrite = !done && (differs || t->BodyReplaced);
        } else if (t->GetExists() && (t->CreatedBody != t->Body || t->BodyReplaced)) {
            rewrite = true;
            exec->AddComment(t->CommentSQL("Alter created trigger..."));
        }
        if (!rewrite) {
            if (c && Has(coDescription) && !t->SameDescriptions(*c) && DescriptionsDone.insert(t).second)
                AddDescriptionChange(t, c);
            continue;
        }
        if (HasNoSourceText(*t)) {
            ReportNoSourceText(*t, "trigger");
            t->SetBodyReplaced(false);
            continue;
        }
        if (c && c->GetEmptyCreateSQL() != t->GetEmptyCreateSQL()) {
            c->Drop();
            t->CreateDependDef();
        } else {
            if (c)
                c->Drop();
            t->CreateRequired();
            if (t->GetExists()) {
                OwnedBy(t, exec->AddStatement(t->GetAlterSQL(), stkTriggerBody, t->Name, dboTrigger, sopCreate, "", ""));
                t->CreatedBody = t->Body;
            } else {
                OwnedBy(t, exec->AddStatement(t->GetDDL(), stkTriggerBody, t->Name, dboTrigger, sopCreate, "", ""));
                t->CreatedBody = t->Body;
                t->MarkCreated();
            }
        }
        Recreated.insert(t);
        t->SetBodyReplaced(false);
        if (c)
            c->CompareText = t->GetDDL();
        if (Has(coDescription) && t->HasDescriptions())
            exec->AddDescription(t);
    }
}

}  // namespace qvr
