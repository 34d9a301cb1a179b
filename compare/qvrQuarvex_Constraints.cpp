// Index and constraint phases of the comparer, and description changes.
#include <iterator>
#include <map>
#include <vector>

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

// Writes the script steps that bring the target's indexes and constraints in line with the
// master's, and builds statements for changed descriptions. Drop steps walk the target's lists,
// create and alter steps the master's, and Counterpart links an object to its match on the other
// side. CreateIndexes and AlterIndexes enter what they create in the shared Recreated set, and
// AlterIndexes does not rebuild what is already there. Differences in description alone go to
// AddDescriptionChange.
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
        // A key whose index options alone differ is rebuilt (AlterKeyOptions).
        if (c->Counterpart && Texts.SameConstraint(*c, *AsConstraint(c->Counterpart)) &&
            (!c->HasIndexOptions() || c->Name.size() + c->SystemName.size() > 0 ||
             c->IndexOptions->SameKept(*AsConstraint(c->Counterpart)->IndexOptions, false)))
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
        // An index with a counterpart is left to AlterIndexes, even if its definition differs.
        if (o->Counterpart || !o->GetExists())
            continue;
        sec.Begin();
        o->Drop();
        sec.End();
    }
    sec.Finish();
}

void TQuarvex::CreateWithDescription(TDbObj* O)
{
    O->CreateDependDef();
    if (Has(coDescription) && O->HasDescriptions())
        GetSQLExec()->AddDescription(O);
    Recreated.insert(O);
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
            CreateWithDescription(o);
            sec.End();
        }
    };
    // The target's indexes the name filter keeps aside follow each pass.
    auto hidden = [&](auto&& Pick) {
        RestoreFilteredOut(
            [&](const TDbObj& O) {
                auto* i = ObjCast<TIdxData>(&O);
                return i && Pick(*i);
            },
            sec);
    };
    pass([](const TIdxData& i) { return !i.NeedsKey() && i.Clustered; });
    hidden([](const TIdxData& i) { return !i.NeedsKey() && i.Clustered; });
    pass([](const TIdxData& i) { return !i.NeedsKey() && !i.Clustered; });
    hidden([](const TIdxData& i) { return !i.NeedsKey() && !i.Clustered; });
    pass([](const TIdxData& i) { return i.NeedsKey(); });
    hidden([](const TIdxData& i) { return i.NeedsKey(); });
    sec.Finish();
}

namespace {

// Whether every name of Names is a column of Owner (a table, or a view that
// lists its columns).
bool ColumnsThere(const TDbObj* Owner, const TNamedList<TFldData>& Names, std::string& Missing)
{
    const TNamedList<TFldData>* cols = nullptr;
    if (auto* t = ObjCast<TTblData>(Owner))
        cols = &t->Fields;
    else if (auto* v = ObjCast<TViwData>(Owner); v && !v->Columns.Empty())
        cols = &v->Columns;
    if (!cols)
        return true;
    for (int i = 0; i < Names.Count(); ++i)
        if (cols->IndexOf(Names.Names(i), Owner->CaseSensitiveNames()) < 0) {
            Missing = Names.Names(i);
            return false;
        }
    return true;
}

}  // namespace

void TQuarvex::RestoreFilteredOut(const std::function<bool(const TDbObj&)>& Pick, TScriptSection& sec)
{
    TObjs* T = TargetObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!T || !exec || T->FilteredOut.Empty())
        return;
    for (TDbObj* o : T->FilteredOut) {
        if (o->GetExists() || !Pick(*o) || CannotRestore.count(o))
            continue;
        auto* idx = ObjCast<TIdxData>(o);
        auto* ctr = ObjCast<TCtrData>(o);
        const std::string& table = idx ? idx->TableName : ctr->TableName;
        const std::string ownKey = QualifyName(o->Schema, table);
        TDbObj* owner = T->FindTable(ownKey);
        if (!owner)
            owner = T->FindView(ownKey);
        // Never dropped, or back already; on a table the script drops for
        // good it is gone for good. A foreign key of a table the filter
        // leaves out waits for the table it refers to only.
        if (owner ? !owner->GetExists() : !(ctr && ctr->ConstraintType == ctForeignKey))
            continue;
        // What it is created on now is the master's table or view.
        const TDbObj* now = !owner ? nullptr : owner->Counterpart ? owner->Counterpart : owner;
        std::string why, missing;
        if (now && idx && (!ColumnsThere(now, idx->Columns, missing) || !ColumnsThere(now, idx->IncludedColumns, missing)))
            why = "its column " + now->Spelled(missing) + " is gone";
        else if (now && ctr && !ColumnsThere(now, ctr->Columns, missing))
            why = "its column " + now->Spelled(missing) + " is gone";
        if (why.empty() && idx && idx->NeedsKey()) {
            TDbObj* key = RequiredKeyOf(*idx);
            if (key && !key->GetExists())
                continue;  // the key comes later
        }
        if (why.empty() && ctr && ctr->ConstraintType == ctForeignKey) {
            const std::string refKey = QualifyName(ctr->RefSchema.empty() ? ctr->Schema : ctr->RefSchema, ctr->RefTableName);
            TTblData* ref = T->FindTable(refKey);
            if (!ref || !ref->GetExists()) {
                // Only a table the master has too comes back.
                if (ref && ref->Counterpart)
                    continue;
                why = "the table it refers to is dropped";
            } else if (!ColumnsThere(ref->Counterpart ? ref->Counterpart : ref, ctr->RefColumns, missing)) {
                why = "the column " + ref->Spelled(missing) + " it refers to is gone";
            }
        }
        sec.Begin();
        if (!why.empty()) {
            CannotRestore.insert(o);
            AddRefusedComment(exec, o,
                              o->CommentSQL(o->GetKindWord() + " " + o->Spelled(o->Name) + " on " + o->Spelled(table) +
                                            " is left out by the name filter; this script drops it and cannot "
                                            "create it again: " + why),
                              sopCreate);
            sec.End();
            continue;
        }
        // As the target had it: the filter keeps it out of the comparison.
        o->AddCreateStatement();
        o->SetExists(true);
        if (Has(coDescription) && o->HasDescriptions())
            exec->AddDescription(o);
        sec.End();
    }
}

void TQuarvex::AlterIndexes()
{
    TObjs* M = MasterObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !exec)
        return;
    TScriptSection sec(exec, "/* Alter index (Drop, Create)... */");
    std::vector<TIdxData*> needing;  // there, and may go with an index they need
    for (TDbObj* o : M->IdxList)
        if (TIdxData* idx = AsIndex(o); idx->Counterpart && idx->NeedsKey() && o->GetExists())
            needing.push_back(idx);
    // The indexes that need a key or an index of their table after the
    // others: one that is dropped and created again takes them down first.
    auto alter = [&](TDbObj* o) {
        TIdxData* idx = AsIndex(o);
        TDbObj* c = idx->Counterpart;
        if (!c)
            return;
        sec.Begin();
        bool recreated = Recreated.count(idx) != 0;
        auto* twin = AsIndex(c);
        // Options alone differ: the index is rebuilt with the master's
        // (SQL Server 2000 has no ALTER INDEX: dropped and created there).
        std::string why;
        // Each index of the pair is rendered once for both comparisons.
        const TCompareTexts::TIndexSame same =
            recreated ? TCompareTexts::TIndexSame() : Texts.SameIndexTexts(*idx, *twin);
        const std::string rebuild =
            recreated || !c->GetExists() || !same.Structure ? std::string() : idx->GetRebuildSQL(*twin, &why);
        const bool v2000 = TargetObjs() && TargetObjs()->MSSQLServerOptions.SQLServerVersion == st_MSSQL2000;
        if (!rebuild.empty() && !v2000) {
            exec->AddComment(idx->CommentSQL("Index " + idx->Spelled(idx->Name) + " on " + idx->Spelled(idx->TableName) +
                                             ": its WITH options differ (" + why + "); rebuilt with the master's"));
            OwnedBy(idx, exec->AddStatement(rebuild, stkDDL, idx->Name, dboIndex, sopAlter, idx->TableName));
            Recreated.insert(idx);
            if (Has(coDescription) && !idx->SameDescriptions(*c))
                AddDescriptionChange(idx, c);
        } else if (!recreated && !same.DDL) {
            c->Drop();
            CreateWithDescription(idx);
            recreated = true;
        } else if (!recreated && Has(coDescription) && !idx->SameDescriptions(*c)) {
            AddDescriptionChange(idx, c);
        }
        sec.End();
    };
    for (const bool needsKey : {false, true})
        for (TDbObj* o : M->IdxList)
            if (AsIndex(o)->NeedsKey() == needsKey)
                alter(o);
    // Those taken down and not changed come back as they were.
    for (TIdxData* idx : needing) {
        TDbObj* o = idx;
        if (o->GetExists())
            continue;
        sec.Begin();
        CreateWithDescription(o);
        sec.End();
    }
    sec.Finish();
}

void TQuarvex::CreateFullTextCatalogs()
{
    TObjs* M = MasterObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !exec || M->FtcList.Empty())
        return;
    TScriptSection sec(exec, "/* Full-text catalogs... */");
    for (TDbObj* o : M->FtcList) {
        auto* c = static_cast<TFtcData*>(o);
        auto* t = ObjCast<TFtcData>(c->Counterpart);
        sec.Begin();
        if (!c->GetExists()) {
            c->CreateDependDef();
        } else if (t && t->GetExists()) {
            if (const std::string alter = c->GetAlterFrom(*t); !alter.empty())
                OwnedBy(c, exec->AddStatement(alter, stkDDL, c->Name, dboFullTextCatalog, sopAlter, "", ""));
        }
        sec.End();
    }
    sec.Finish();
}

void TQuarvex::DropFullTextCatalogs()
{
    TObjs* T = TargetObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!T || !exec || T->FtcList.Empty())
        return;
    TScriptSection sec(exec, "/* Drop full-text catalogs... */");
    for (TDbObj* o : T->FtcList) {
        if (o->Counterpart || !o->GetExists())
            continue;
        sec.Begin();
        o->Drop();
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
    // The constraints of each pass's kinds, in list order, sorted out in one
    // walk (whether one exists is asked when its pass comes: creating one
    // can drop and so bring back another).
    std::vector<TCtrData*> ofPass[std::size(passes)];
    for (TDbObj* o : M->CtrList) {
        TCtrData* c = AsConstraint(o);
        const TConstraintMask bit = ConstraintTypeMask(c->ConstraintType);
        if (Any(TypeMask & bit))
            for (std::size_t p = 0; p < std::size(passes); ++p)
                if (Any(passes[p].Types & bit))
                    ofPass[p].push_back(c);
    }
    for (int p = 0; p < 7; ++p) {
        const Pass& pass = passes[p];
        if (!Has(pass.Need) || (pass.NeedMSSQL && !TargetIsMSSQL()))
            continue;
        TScriptSection sec(exec, pass.Title);
        for (TCtrData* c : ofPass[p]) {
            if (c->GetExists())
                continue;
            sec.Begin();
            c->CreateDependDef();
            sec.End();
        }
        // The target's constraints the name filter keeps aside follow.
        RestoreFilteredOut(
            [&](const TDbObj& O) {
                auto* k = ObjCast<TCtrData>(&O);
                const TConstraintMask bit = k ? ConstraintTypeMask(k->ConstraintType) : TConstraintMask::None;
                return k && Any(TypeMask & bit) && Any(pass.Types & bit);
            },
            sec);
        if (p == 4 && sec.IsWritten())
            exec->AddReconnect();
        if (p == 6)
            sec.Finish();
    }
    // Indexes the name filter keeps aside that waited for their key.
    TScriptSection late(exec, "/* Create index... */");
    RestoreFilteredOut([](const TDbObj& O) { return ObjCast<TIdxData>(&O) != nullptr; }, late);
    late.Finish();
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

void TQuarvex::AlterKeyOptions()
{
    TObjs* M = MasterObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !exec || !TargetObjs() || TargetObjs()->MSSQLServerOptions.SQLServerVersion == st_MSSQL2000)
        return;
    TScriptSection sec(exec, "/* Rebuild key indexes... */");
    for (TDbObj* o : M->CtrList) {
        TCtrData* c = AsConstraint(o);
        auto* t = ObjCast<TCtrData>(c->Counterpart);
        if (!t || !c->IsKey() || !t->GetExists() || Recreated.count(c) ||
            !Has(c->ConstraintType == ctPrimaryKey ? coPrimaryKey : coUnique) ||
            !Texts.SameConstraint(*c, *t))
            continue;
        std::string why;
        const std::string sql = c->GetRebuildSQL(*t, &why);
        if (sql.empty())
            continue;
        sec.Begin();
        const std::string& name = t->Name.empty() ? t->SystemName : t->Name;
        exec->AddComment(c->CommentSQL((c->ConstraintType == ctPrimaryKey ? "Primary key " : "Unique constraint ") +
                                       name + " on " + c->TableName + ": its WITH options differ (" + why +
                                       "); its index is rebuilt with the master's"));
        OwnedBy(c, exec->AddStatement(sql, stkDDL, c->Name, c->Kind, sopAlter, c->TableName, ""));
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
    const auto& mine = M->Properties.get();
    const auto& theirs = T ? T->Properties.get() : kNone;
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
