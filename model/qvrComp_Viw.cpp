#include "model/qvrComp_Viw.h"

#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Rol.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Trg.h"
#include "model/qvrDBStructure.h"

namespace qvr {

// ===========================================================================
// Code objects without source text

bool HasNoSourceText(const TDbObj& Obj) { return Trim(Obj.Body).empty() && Trim(Obj.Definition).empty(); }

void ReportNoSourceText(const TDbObj& Obj, const std::string& KindWord)
{
    const std::string name = Obj.GetQualifiedName();
    const std::string text = "Cannot create " + KindWord + " " + name +
                             ": its source text is not available (encrypted or unreadable); it is not created";
    if (TCustomSQLExec* exec = Obj.GetSQLExec()) {
        // Said once per object, however many passes come across it.
        for (int i = exec->StatementCount() - 1; i >= 0; --i)
            if (const TStatement* st = exec->GetStatement(i); st->Refused && st->Object == &Obj)
                return;
        // The comment stands for the creation the script cannot make: it
        // counts as a difference of the object.
        if (TStatement* st = exec->AddComment(Obj.CommentSQL(text))) {
            st->Refused = true;
            st->Object = &Obj;
            st->ObjType = Obj.Kind;
            st->ObjName = Obj.Name;
            st->Operation = sopCreate;
        }
        exec->DoErrorMessage(text);
    } else if (Obj.Objs) {
        Obj.Objs->ReportError(text);
    }
}

std::string AlterFromDefinition(const std::string& Definition)
{
    std::string def = TrimLeft(Definition);
    if (StartsWithText(def, "CREATE"))
        return "ALTER" + def.substr(6);
    return std::string();
}

// ===========================================================================
// TViwData

TViwData::TViwData(TCustomObjs* AObjs) : TDbObj(AObjs) { Kind = dboView; }
TViwData::~TViwData() = default;

TFldData* TViwData::FindField(std::string_view FieldName) const
{
    return Columns.Find(FieldName, CaseSensitiveNames());
}

std::string TViwData::GetColumnListSQL() const
{
    if (Columns.Empty())
        return std::string();
    std::string s = "(";
    for (int i = 0; i < Columns.Count(); ++i) {
        if (i > 0)
            s += ",";
        s += "\r\n" + QuoteName(Columns[i]->Name);
    }
    return s + ")";
}

std::string TViwData::GetDDL() const
{
    if (Body.empty())
        return Definition;
    std::string s = "CREATE VIEW " + GetQualifiedName() + GetColumnListSQL() + "\r\n";
    std::string o;
    if (Encryption)
        o = "  WITH ENCRYPTION";
    auto option = [&o](bool Set, const char* Word) {
        if (!Set)
            return;
        o += o.empty() ? "  WITH " : ", ";
        o += Word;
    };
    option(SchemaBinding, "SCHEMABINDING");
    option(ViewMetadata, "VIEW_METADATA");
    if (!o.empty())
        o += "\r\n";
    // a body that starts with ':' stays on the AS line: a line of its own
    // would be read as a SQLCMD command, and left out
    return s + o + " AS " + (Body.str()[0] == ':' ? "" : "\r\n") + Body;
}

std::string TViwData::GetDropSQL() const { return "DROP VIEW " + GetQualifiedName(); }

void TViwData::SetNeedsRecreate(bool Value)
{
    NeedsRecreate = Value;
    if (auto* c = ObjCast<TViwData>(Counterpart); c && c->NeedsRecreate != Value)
        c->NeedsRecreate = Value;
}

void TViwData::CreateDependDef()
{
    if (GetExists())
        return;
    CreateRequired();
    if (GetExists())
        return;
    if (HasNoSourceText(*this)) {
        ReportNoSourceText(*this, "view");
        return;
    }
    TCustomSQLExec* exec = GetSQLExec();
    if (exec) {
        exec->SetCurrentSchema(Schema);
        exec->AddComment(CommentSQL("Create view: " + Spelled(Name) + " (ViwData.CreateDependDef)"));
    }
    AddStatement(GetCreateSQL(), stkDDL, Name, dboView, sopCreate);
    SetExists(true);
    // INSTEAD OF triggers and the like need the view: create them at once
    // with their stub body; the trigger comparison restores the real body.
    if (TObjs* master = Objs ? ObjsOf(Objs)->GetMasterObjs() : nullptr) {
        for (TDbObj* o : master->TrgList) {
            auto* t = ObjCast<TTrgData>(o);
            if (!t || t->Table != this || t->GetExists())
                continue;
            const std::string empty = t->GetEmptyCreateSQL();
            t->AddStatement(empty, stkTriggerBody, t->Name, dboTrigger, sopCreateEmpty);
            t->SetBodyReplaced(true);
            t->SetExists(true);
            if (t->Counterpart)
                t->Counterpart->CompareText = empty;
        }
    }
    MarkCreated();
}

void TViwData::CreateUsedView(TViwData* V, const std::string& UserText)
{
    if (!V)
        return;
    TCustomSQLExec* exec = V->GetSQLExec();
    auto comment = [&](const std::string& Text) {
        if (exec)
            exec->AddComment(V->CommentSQL(Text));
    };
    if (!V->GetExists()) {
        comment("Create view: " + V->Name + UserText);
        V->CreateDependDef();
    }
    TObjs* masterObjs = V->Objs ? ObjsOf(V->Objs)->GetMasterObjs() : nullptr;
    TObjs* targetObjs = V->Objs ? ObjsOf(V->Objs)->GetTargetObjs() : nullptr;
    if (!masterObjs || !targetObjs)
        return;
    TViwData* M = masterObjs->FindView(V->GetKey());
    TViwData* T = targetObjs->FindView(V->GetKey());
    if (!M || !T || M->CompareText == T->CompareText)
        return;
    comment("Alter view (drop/create): " + V->Name + UserText);
    comment("Alter view (drop): " + V->Name + UserText);
    T->Drop();
    comment("Alter view (create): " + V->Name + UserText);
    M->CreateDependDef();
    T->CompareText = M->CompareText;
}

void TViwData::CreateRequired()
{
    TDbObj::CreateRequired();
    for (int i = 0; i < UseOf.Count(); ++i) {
        TDependObj* e = UseOf[i];
        if (e->Target == this)
            continue;
        if (auto* v = ObjCast<TViwData>(e->Target))
            CreateUsedView(v, " for view: " + Name);
    }
}

void TViwData::MarkCreated()
{
    TDbObj::MarkCreated();
    for (auto& e : UseIn) {
        TDbObj* t = e.Obj->Target;
        if (!t || !(ObjCast<TViwData>(t) || ObjCast<TDmnData>(t)))
            continue;
        e.Obj->Active = true;
        for (auto& back : t->UseOf)
            if (back.Obj->Target == this)
                back.Obj->Active = true;
    }
}

void TViwData::DropDependents()
{
    for (int i = 0; i < UseIn.Count(); ++i) {
        TDependObj* e = UseIn[i];
        if (e->Active && e->Target == this)
            e->Active = false;
        if (!e->Active || !e->Target)
            continue;
        if (auto* t = ObjCast<TTrgData>(e->Target)) {
            t->ReplaceBodyWithEmpty();
            e->Active = false;
        } else if (auto* p = ObjCast<TPrcData>(e->Target)) {
            p->ReplaceBodyWithEmpty(true);
            e->Active = false;
        } else if (auto* c = ObjCast<TCtrData>(e->Target)) {
            c->Drop();
            e->Active = false;
        }
    }
    if (TObjs* target = Objs ? ObjsOf(Objs)->GetTargetObjs() : nullptr) {
        for (TDbObj* o : target->TrgList) {
            auto* t = ObjCast<TTrgData>(o);
            if (t && t->Table == this && t->GetExists())
                t->Drop();
        }
    }
    TDbObj::DropDependents();
}

void TViwData::MarkDropped()
{
    TDbObj::MarkDropped();
    // Its indexes kept aside by the name filter went with it.
    if (TObjs* own = ObjsOf(Objs))
        own->MarkFilteredOutDropped(*this);
    // The permissions on the view go with it; the permission comparison
    // grants them again once the view is back.
    TObjs* master = Objs ? ObjsOf(Objs)->GetMasterObjs() : nullptr;
    if (!master)
        return;
    for (TDbObj* o : master->GntList) {
        auto* g = ObjCast<TGntData>(o);
        if (!g || g->ObjectName != Name)
            continue;
        if (!g->ObjectSchema.empty() && !Schema.empty() && g->ObjectSchema != Schema)
            continue;
        g->SetExists(false);
    }
}

TDbObj::TDescriptionLevels TViwData::GetDescriptionLevels() const
{
    return TDescriptionLevels{"SCHEMA", Schema, "VIEW", Name, "", ""};
}

void TViwData::DependencyDropping(TDbObj&, TDependObj& Edge)
{
    Drop();
    SetExists(false);
    Edge.Active = false;
}

void TViwData::DependencyNeeded(TDbObj& User, TDependObj& Edge)
{
    if (GetExists())
        return;
    if (User.IsA(dboTrigger))
        CreateDependDef();  // the edge stays active
    if (!Edge.Active || GetExists())
        return;
    if (!User.IsA(dboView) || Name != User.Name)
        CreateDependDef();
    Edge.Active = false;
}

void TViwData::MarkPartsDropped()
{
    for (auto& f : Columns)
        f.Obj->SetExists(false);
}

}  // namespace qvr
