// Session settings in the update script: SET QUOTED_IDENTIFIER and SET
// ANSI_NULLS before the statements whose objects depend on them, as the
// whole-structure script writes them.
#include <memory>
#include <vector>

#include "compare/qvrQuarvex.h"
#include "model/qvrCompColumn.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Trg.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"

namespace qvr {

namespace {

// The settings a statement must run under; Set is false when any will do.
struct TSettingsNeed {
    bool Set = false;
    bool QuotedIdentifier = false;
    bool AnsiNulls = false;
};

constexpr TSettingsNeed kBothOn{true, true, true};

bool SameSchema(const std::string& A, const std::string& B) { return A.empty() || B.empty() || SameText(A, B); }

bool NamesComputedColumn(const TTblData& Table, const TNamedList<TFldData>& Columns)
{
    for (const auto& c : Columns)
        if (const TFldData* f = Table.FindField(c.Name); f && f->IsComputed())
            return true;
    return false;
}

// An index or key of Table's container is built on one of its computed
// columns: the table (and such a column added later) needs ANSI_NULLS on
// when it is created, the index both settings.
bool HasIndexedComputedColumn(const TTblData& Table)
{
    TObjs* objs = ObjsOf(Table);
    if (!objs)
        return false;
    bool computed = false;
    for (const auto& f : Table.Fields)
        computed = computed || f.Obj->IsComputed();
    if (!computed)
        return false;
    for (TDbObj* o : objs->ObjectsOnTable(TObjs::tgIndexes, Table.Schema, Table.Name)) {
        const auto* i = static_cast<const TIdxData*>(o);
        if (NamesComputedColumn(Table, i->Columns) || NamesComputedColumn(Table, i->IncludedColumns))
            return true;
    }
    for (TDbObj* o : objs->CtrList) {
        const auto* c = static_cast<const TCtrData*>(o);
        if (c->IsKey() && SameText(c->TableName, Table.Name) && SameSchema(c->Schema, Table.Schema) &&
            NamesComputedColumn(Table, c->Columns))
            return true;
    }
    return false;
}

bool IsIndexedView(const TViwData& View)
{
    if (!View.Objs)
        return false;
    return !ObjsOf(View)->ObjectsOnTable(TObjs::tgIndexes, View.Schema, View.Name).empty();
}

TSettingsNeed NeedOf(const TStatement& St)
{
    const TDbObj* o = St.Object;
    if (!o || St.Kind == stkComment || St.Kind == stkSetOption || St.Kind == stkDescription)
        return {};
    switch (St.Operation) {
    case sopCreate: case sopAlter: case sopCreateEmpty: case sopEmptyBody: case sopRestoreBody:
    case sopEmptyBeforeDrop:
        break;
    default:
        return {};
    }
    // Every index accepts both on; filtered, XML, spatial and view indexes
    // and indexes on computed columns need them.
    if (dynamic_cast<const TIdxData*>(o))
        return kBothOn;
    if (const auto* v = dynamic_cast<const TViwData*>(o))
        return IsIndexedView(*v) ? kBothOn : TSettingsNeed{true, v->QuotedIdentifier, v->AnsiNulls};
    // Code objects keep the settings they were created under.
    if (dynamic_cast<const TPrcData*>(o) || dynamic_cast<const TTrgData*>(o))
        return {true, o->QuotedIdentifier, o->AnsiNulls};
    if (const auto* t = dynamic_cast<const TTblData*>(o))
        return TObjs::NeedsStrictSettings(*t) || HasIndexedComputedColumn(*t) ? kBothOn : TSettingsNeed{};
    if (const auto* f = dynamic_cast<const TFldData*>(o)) {
        if (!f->IsComputed())
            return {};
        const auto* t = dynamic_cast<const TTblData*>(f->Parent);
        return TObjs::NeedsStrictSettings(*f) || (t && HasIndexedComputedColumn(*t)) ? kBothOn : TSettingsNeed{};
    }
    // Keys build indexes (perhaps on computed columns).
    if (const auto* c = dynamic_cast<const TCtrData*>(o))
        return c->IsKey() || TObjs::NeedsStrictSettings(*c) ? kBothOn : TSettingsNeed{};
    return {};
}

}  // namespace

void TQuarvex::WriteSessionSettings()
{
    TCustomSQLExec* exec = GetSQLExec();
    if (!exec || !TargetIsMSSQL())
        return;
    // The settings the script's session starts with are not known: the
    // first statement that needs them gets both.
    int quoted = -1, ansiNulls = -1;
    std::vector<std::unique_ptr<TStatement>> list = std::move(exec->Statements);
    exec->Statements.clear();
    exec->Statements.reserve(list.size());
    const TStatement* before = nullptr;
    auto set = [exec, &before](const char* Option, bool On) {
        TStatement* s = exec->AddStatement(std::string("SET ") + Option + (On ? " ON" : " OFF"), stkSetOption, Option,
                                           dboUnknown, sopNone, std::string(), std::string());
        // A setting inside a table rebuild belongs to the rebuild.
        if (s)
            s->Group = before->Group;
    };
    for (auto& st : list) {
        before = st.get();
        const TSettingsNeed need = NeedOf(*st);
        if (need.Set && quoted != static_cast<int>(need.QuotedIdentifier)) {
            set("QUOTED_IDENTIFIER", need.QuotedIdentifier);
            quoted = need.QuotedIdentifier;
        }
        if (need.Set && ansiNulls != static_cast<int>(need.AnsiNulls)) {
            set("ANSI_NULLS", need.AnsiNulls);
            ansiNulls = need.AnsiNulls;
        }
        exec->Statements.push_back(std::move(st));
    }
}

}  // namespace qvr
