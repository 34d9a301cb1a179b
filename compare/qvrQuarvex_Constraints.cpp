// Index and constraint phases of the comparer, and description changes.
#include <map>

#include "compare/qvrCompareSection.h"
#include "compare/qvrQuarvex.h"
#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"

namespace qvr {

namespace {

TIdxData* AsIndex(TDbObj* o) { return static_cast<TIdxData*>(o); }
TCtrData* AsConstraint(TDbObj* o) { return static_cast<TCtrData*>(o); }

}  // namespace

void TQuarvex::DropConstraints()
{
    if (!HasConstraintMember() && !Has(coCtrDefault))
        return;
    TObjs* T = TargetObjs();
    if (!T)
        return;
    for (int i = T->CtrList.Count() - 1; i >= 0; --i) {
        TCtrData* c = AsConstraint(T->CtrList.Objects(i));
        switch (c->ConstraintType) {
        case ctPrimaryKey: if (!Has(coPrimaryKey)) continue; break;
        case ctUnique: if (!Has(coUnique)) continue; break;
        case ctForeignKey: if (!Has(coForeignKey)) continue; break;
        case ctCheck:
        case ctDefault: if (!Has(coCheck)) continue; break;
        default: break;
        }
        // getdate() and GETDATE() are the same default; 'a' and 'A' are not.
        // Trust and enabled state alone are changed in place (AlterConstraintStates).
        if (c->Counterpart && SameSQLText(c->GetAddSQL(), AsConstraint(c->Counterpart)->GetAddSQL()))
            continue;
        if (!c->GetExists())
            continue;
        // SQL Server keeps the primary key of a versioned table: versioning
        // goes off first (and comes on again after the columns when the
        // master versions the table).
        if (c->ConstraintType == ctPrimaryKey)
            if (TTblData* tb = T->FindTable(c->Schema.empty() ? c->TableName : c->Schema + "." + c->TableName);
                tb && tb->SystemVersioning && VersioningOff.insert(tb).second)
                if (TCustomSQLExec* exec = GetSQLExec())
                    OwnedBy(tb, exec->AddStatement(tb->GetVersioningOffSQL(), stkDDL, tb->Name, dboTable, sopAlter,
                                                   std::string(), std::string()));
        c->Drop();
    }
}

void TQuarvex::DropIndexes()
{
    TObjs* T = TargetObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!T || !exec)
        return;
    TScriptSection sec(exec, "/* Drop Index... */");
    for (TDbObj* o : T->IdxList) {
        if (o->Counterpart || !o->GetExists())
            continue;
        sec.Begin();
        o->Drop();
        sec.End();
    }
    sec.Finish();
}

void TQuarvex::CreateIndexes()
{
    TObjs* M = MasterObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !exec)
        return;
    TScriptSection sec(exec, "/* Create index... */");
    // Clustered indexes first (a clustered index built later rebuilds every
    // other index of its table; an indexed view needs it before the rest),
    // then the others, then the indexes that need a key of their table,
    // which they create first (TIdxData::CreateRequired).
    auto pass = [&](auto&& Pick) {
        for (TDbObj* o : M->IdxList) {
            // An index without counterpart counts as missing from the start;
            // one created already (by an earlier call) is left alone.
            TIdxData* idx = AsIndex(o);
            if (o->GetExists() || !Pick(*idx))
                continue;
            sec.Begin();
            o->CreateDependDef();
            if (Has(coDescription) && o->HasDescriptions())
                exec->AddDescription(o);
            Recreated.insert(o);
            sec.End();
        }
    };
    pass([](const TIdxData& i) { return !i.NeedsKey() && i.Clustered; });
    pass([](const TIdxData& i) { return !i.NeedsKey() && !i.Clustered; });
    pass([](const TIdxData& i) { return i.NeedsKey(); });
    sec.Finish();
}

void TQuarvex::AlterIndexes()
{
    TObjs* M = MasterObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !exec)
        return;
    TScriptSection sec(exec, "/* Alter index (Drop, Create)... */");
    for (TDbObj* o : M->IdxList) {
        TIdxData* idx = AsIndex(o);
        TDbObj* c = idx->Counterpart;
        if (!c)
            continue;
        sec.Begin();
        bool recreated = Recreated.count(idx) != 0;
        auto* twin = AsIndex(c);
        // Options alone differ: the index is rebuilt with the master's
        // (SQL Server 2000 has no ALTER INDEX: dropped and created there).
        std::string why;
        const std::string rebuild =
            recreated || !c->GetExists() || !SameText(idx->GetStructureDDL(), twin->GetStructureDDL())
                ? std::string()
                : idx->GetRebuildSQL(*twin, &why);
        const bool v2000 = TargetObjs() && TargetObjs()->MSSQLServerOptions.SQLServerVersion == st_MSSQL2000;
        if (!rebuild.empty() && !v2000) {
            exec->AddComment(idx->CommentSQL("Index " + idx->Spelled(idx->Name) + " on " + idx->Spelled(idx->TableName) +
                                             ": its WITH options differ (" + why + "); rebuilt with the master's"));
            OwnedBy(idx, exec->AddStatement(rebuild, stkDDL, idx->Name, dboIndex, sopAlter, idx->TableName));
            Recreated.insert(idx);
            if (Has(coDescription) && !idx->SameDescriptions(*c))
                AddDescriptionChange(idx, c);
        } else if (!recreated && !SameText(idx->GetDDL(), c->GetDDL())) {
            c->Drop();
            idx->CreateDependDef();
            recreated = true;
            Recreated.insert(idx);
            if (Has(coDescription) && idx->HasDescriptions())
                exec->AddDescription(idx);
        } else if (!recreated && Has(coDescription) && !idx->SameDescriptions(*c)) {
            AddDescriptionChange(idx, c);
        }
        sec.End();
    }
    sec.Finish();
}

void TQuarvex::CreateConstraints(TConstraintMask TypeMask)
{
    TObjs* M = MasterObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !exec)
        return;
    struct Pass {
        TCmpObjType Need;
        bool NeedMSSQL;
        TConstraintMask Types;
        const char* Title;
    };
    static const Pass passes[] = {
        {coCheck, false, TConstraintMask::NotNullCheck, "/* Create check(not null)... */"},
        {coCheck, true, TConstraintMask::Default, "/* Create Default... */"},
        {coPrimaryKey, false, TConstraintMask::PrimaryKey, "/* Create Primary Key... */"},
        {coUnique, false, TConstraintMask::Unique, "/* Create Unique... */"},
        {coForeignKey, false, TConstraintMask::ForeignKey, "/* Create Foreign Key... */"},
        {coCheck, false, TConstraintMask::Check | TConstraintMask::NotNullCheck, "/* Create Check... */"},
        {coCheck, false, TConstraintMask::Default, "/* Create Default... */"},
    };
    for (int p = 0; p < 7; ++p) {
        const Pass& pass = passes[p];
        if (!Has(pass.Need) || (pass.NeedMSSQL && !TargetIsMSSQL()))
            continue;
        TScriptSection sec(exec, pass.Title);
        for (TDbObj* o : M->CtrList) {
            TCtrData* c = AsConstraint(o);
            const TConstraintMask bit = ConstraintTypeMask(c->ConstraintType);
            if (!Any(TypeMask & bit) || !Any(pass.Types & bit) || c->GetExists())
                continue;
            sec.Begin();
            c->CreateDependDef();
            sec.End();
        }
        if (p == 4 && sec.IsWritten())
            exec->AddReconnect();
        if (p == 6)
            sec.Finish();
    }
}

void TQuarvex::AlterConstraintStates()
{
    TObjs* M = MasterObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !exec)
        return;
    TScriptSection sec(exec, "/* Check and disable constraints... */");
    for (TDbObj* o : M->CtrList) {
        TCtrData* c = AsConstraint(o);
        auto* t = ObjCast<TCtrData>(c->Counterpart);
        if (!t || !t->GetExists() || Recreated.count(c))
            continue;
        if ((c->ConstraintType == ctForeignKey && !Has(coForeignKey)) || (c->ConstraintType == ctCheck && !Has(coCheck)))
            continue;
        // A constraint kept as it is keeps its properties unless they differ.
        if (Has(coDescription) && !c->SameDescriptions(*t)) {
            sec.Begin();
            AddDescriptionChange(c, t);
            sec.End();
        }
        const std::string sql = c->GetStateChangeSQL(*t);
        if (sql.empty())
            continue;
        sec.Begin();
        TStatement* st = OwnedBy(c, exec->AddStatement(sql, stkDDL, c->Name, c->Kind, sopAlter, c->TableName, ""));
        // Checking the rows again fails while one of them breaks the constraint.
        if (st && !c->IsNotTrusted() && !c->IsDisabled())
            Differences.NoteDataLoss(c, TDataLossKind::FailsWithRows,
                                     "checks the existing rows against constraint " + c->Spelled(c->Name) +
                                         ": fails when one of them breaks it",
                                     st);
        sec.End();
    }
    sec.Finish();
}

// ---------------------------------------------------------------------------
// Description changes

namespace {

std::string DescriptionParentName(const TDbObj* Obj)
{
    if (auto* f = ObjCast<TFldData>(Obj))
        if (ObjCast<TTblData>(f->Parent) || ObjCast<TViwData>(f->Parent) ||
            ObjCast<TPrcData>(f->Parent))
            return f->Parent->Name;
    return std::string();
}

}  // namespace

// Each property by name: added when the other side lacks it, updated when
// its value differs, dropped when only the other side has it. The first
// statement written is returned.
TStatement* TQuarvex::AddDescriptionChange(TDbObj* M, TDbObj* T)
{
    TCustomSQLExec* exec = GetSQLExec();
    if (!exec || !M || !Has(coDescription))
        return nullptr;
    if (T && M->SameDescriptions(*T))
        return nullptr;
    TStatement* first = nullptr;
    auto change = [&](const std::string& Name, const std::string* New, const std::string* Old) {
        if ((!New && !Old) || (New && Old && *New == *Old))
            return;
        const char* proc = !Old ? "sp_addextendedproperty" : New ? "sp_updateextendedproperty" : "sp_dropextendedproperty";
        const std::string sql = M->PropertySQL(proc, Name, New ? *New : std::string());
        if (sql.empty())
            return;
        TStatement* st = OwnedBy(
            M, exec->AddStatement(sql, stkDescription, M->Name, M->Kind, sopDescription, DescriptionParentName(M), ""));
        if (st) {
            st->Description = New ? *New : std::string();
            if (!first)
                first = st;
        }
    };
    // The description (MS_Description): an empty one is no property.
    const std::string& newDescription = M->Description.str();
    const std::string oldDescription = T ? T->Description.str() : std::string();
    change("MS_Description", newDescription.empty() ? nullptr : &newDescription,
           oldDescription.empty() ? nullptr : &oldDescription);
    static const std::map<std::string, std::string> kNone;
    const auto& mine = M->Properties;
    const auto& theirs = T ? T->Properties : kNone;
    for (const auto& [name, value] : mine) {
        auto it = theirs.find(name);
        change(name, &value, it == theirs.end() ? nullptr : &it->second);
    }
    for (const auto& [name, value] : theirs)
        if (!mine.count(name))
            change(name, nullptr, &value);
    return first;
}

}  // namespace qvr
