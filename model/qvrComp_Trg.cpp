#include "model/qvrComp_Trg.h"

#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"

namespace qvr {

TTrgData::TTrgData(TCustomObjs* AObjs) : TDbObj(AObjs) { Kind = dboTrigger; }
TTrgData::~TTrgData() = default;

void TTrgData::SetBodyReplaced(bool Value)
{
    BodyReplaced = Value;
    if (auto* c = ObjCast<TTrgData>(Counterpart))
        c->BodyReplaced = Value;
}

std::string TTrgData::GetEmptyBody() const { return " declare @i integer;\r\nbegin set @i = 0; end"; }

bool TTrgData::IsDDLTrigger() const { return SameText(TableName, "DATABASE") || SameText(TableName, "ALL SERVER"); }

void TTrgData::SetTableName(const std::string& AName)
{
    if (AName != TableName || !Table) {
        Table = nullptr;
        if (Objs) {
            // The trigger lives in the schema of its table.
            const std::string key = QualifyName(Schema, AName);
            Table = ObjsOf(Objs)->FindTable(key);
            if (!Table)
                Table = ObjsOf(Objs)->FindView(key);
            if (!Table && !Schema.empty()) {
                Table = ObjsOf(Objs)->FindTable(KeyPart(AName));
                if (!Table)
                    Table = ObjsOf(Objs)->FindView(KeyPart(AName));
            }
        }
    }
    TableName = AName;
}

std::string TTrgData::GetHeaderSQL(bool IsAlter) const
{
    std::string s = IsAlter ? "ALTER " : "CREATE ";
    s += "TRIGGER ";
    std::string events;
    if (!IsDDLTrigger()) {
        s += GetQualifiedName() + " ON ";
        if (!Schema.empty())
            s += QuoteName(Schema) + ".";
        s += QuoteName(TableName);
        auto add = [&events](bool Set, const char* Word) {
            if (!Set)
                return;
            if (!events.empty())
                events += ", ";
            events += Word;
        };
        add(Events & trgInsert, "INSERT");
        add(Events & trgUpdate, "UPDATE");
        add(Events & trgDelete, "DELETE");
        // a template's placeholder for events
        if (!EventText.empty()) {
            if (!events.empty())
                events += ", ";
            AppendTemplateText(events, EventText);
        }
    } else {
        s += QuoteName(Name) + " ON " + TableName;
        events = EventText;
    }
    switch (Timing) {
    case trgAfter: s += "\r\n AFTER "; break;
    case trgFor: s += "\r\n FOR "; break;
    case trgInsteadOf: s += "\r\n INSTEAD OF "; break;
    default:
        // T-SQL needs a timing word before the events; FOR is AFTER.
        if (!events.empty())
            s += "\r\n FOR ";
        break;
    }
    s += events + "\r\n";
    if (WithAppend)
        s += " WITH APPEND\r\n";
    if (NotForReplication)
        s += " NOT FOR REPLICATION\r\n";
    return s + " AS\r\n";
}

std::string TTrgData::BuildDDL(const std::string& BodyText) const
{
    if (BodyText.empty())
        return Definition;
    std::string header = GetHeaderSQL(false);
    // a body read from after AS on its line stays there when a line of its
    // own would start with ':' (read as a SQLCMD command, and left out)
    if (BodyText[0] == ':' && header.size() >= 2 && header.compare(header.size() - 2, 2, "\r\n") == 0)
        header.replace(header.size() - 2, 2, " ");
    return header + BodyText;
}

std::string TTrgData::GetDDL() const { return BuildDDL(Body); }

std::string TTrgData::GetSourceSQL() const
{
    if (SourceBody.empty())
        SourceBody = Body;
    return BuildDDL(SourceBody);
}

std::string TTrgData::GetAlterSQL() const
{
    if (Body.empty()) {
        // Only the catalog text is known: alter with it when it is a CREATE.
        return AlterFromDefinition(Definition);
    }
    return GetHeaderSQL(true) + Body;
}

std::string TTrgData::GetDropSQL() const
{
    if (IsDDLTrigger())
        return "DROP TRIGGER " + QuoteName(Name) + " ON " + TableName;
    std::string s = "DROP TRIGGER ";
    if (!Schema.empty())
        s += QuoteName(Schema) + ".";
    return s + QuoteName(Name);
}

std::string TTrgData::GetEmptyCreateSQL() const { return GetHeaderSQL(false) + Trim(NormalizeLineBreaks(GetEmptyBody())); }

void TTrgData::ReplaceBodyWithEmpty()
{
    // Without a body the real text could never be put back: leave it.
    if (!GetExists() || Body.empty() || Trim(Body) == Trim(GetEmptyBody()))
        return;
    SetBody(GetEmptyBody());
    for (auto& e : UseOf)
        e.Obj->Active = false;
    if (TObjs* master = Objs ? ObjsOf(Objs)->GetMasterObjs() : nullptr)
        if (TTrgData* m = master->FindTrigger(GetKey()))
            m->SetBodyReplaced(true);
    if (GetExists())
        AddStatement(GetAlterSQL(), stkTriggerBody, Name, dboTrigger, sopAlter);
}

void TTrgData::CreateDependDef()
{
    if (!GetExists() && HasNoSourceText(*this)) {
        ReportNoSourceText(*this, "trigger");
        return;
    }
    TDbObj::CreateDependDef();
}

void TTrgData::DropDependents()
{
    TObjs* target = Objs ? ObjsOf(Objs)->GetTargetObjs() : nullptr;
    TViwData* view = nullptr;
    if (target && !IsDDLTrigger()) {
        view = target->FindView(QualifyName(Schema, TableName));
        if (!view && !Schema.empty())
            view = target->FindView(KeyPart(TableName));
    }
    if (view) {
        const std::string empty = Trim(GetEmptyBody());
        for (int i = 0; i < view->UseIn.Count(); ++i) {
            TDependObj* e = view->UseIn[i];
            auto* t = ObjCast<TTrgData>(e->Target);
            if (!e->Active || !t || t->Name == Name || !t->GetExists() || Trim(t->Body) == empty)
                continue;
            t->ReplaceBodyWithEmpty();
            e->Active = false;
        }
    }
    TDbObj::DropDependents();
}

TDbObj::TDescriptionLevels TTrgData::GetDescriptionLevels() const
{
    if (!Schema.empty()) {
        // A trigger of a view is described under the view.
        const bool onView = ObjCast<TViwData>(Table) != nullptr ||
                            (!Table && Objs && ObjsOf(Objs)->FindView(QualifyName(Schema, TableName)));
        return TDescriptionLevels{"SCHEMA", Schema, onView ? "VIEW" : "TABLE", TableName, "TRIGGER", Name};
    }
    return TDescriptionLevels{"TRIGGER", Name, "", "", "", ""};
}

void TTrgData::DependencyDropping(TDbObj& Used, TDependObj& Edge)
{
    // A trigger without its text (encrypted) is left alone: its body could
    // never be put back.
    if (Used.GetServerKind() == skMSSQL && Body != GetEmptyBody() && !HasNoSourceText(*this)) {
        Body = GetEmptyBody();
        AddStatement(GetAlterSQL(), stkTriggerBody, Name, dboTrigger, sopEmptyBody);
    }
    Edge.Active = false;
}

void TTrgData::AddCreateStatement()
{
    AddStatement(GetCreateSQL(), stkTriggerBody, Name, dboTrigger, sopCreate);
    CreatedBody = Body;
    for (auto& u : UseIn)
        u.Obj->Active = false;
}

}  // namespace qvr
