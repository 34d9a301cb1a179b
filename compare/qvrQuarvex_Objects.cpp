// Comparison of security objects (roles, logins, users, permissions), user
// types, bound defaults and rules, schemas and sequences.
#include <cctype>
#include <map>
#include <set>

#include "compare/qvrCompareSection.h"
#include "compare/qvrQuarvex.h"
#include "model/qvrComp_Def.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Gnr.h"
#include "model/qvrComp_Rol.h"
#include "model/qvrComp_Rul.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrDBStructure.h"

namespace qvr {

namespace {

// The test is a range over the enum, both ends included, so it depends on the order in which the
// server kinds are declared. A null database gives false, which lets the schema routines pass
// TargetObjs() without checking it first.
bool SchemaKind(const TObjs* T) { return T && T->ServerKind >= skOracle && T->ServerKind <= skDB2; }

// A schema every database has: read from a catalog it carries its system
// name; read from a script it is known by its name alone.
bool IsSystemSchema(const TDbObj* S)
{
    // This comparison is exact, while the list below ignores case. A schema with neither name set
    // also passes here and is then neither created nor dropped.
    if (S->Name == S->SystemName)
        return true;
    // Entries must be in upper case, because the schema's name is upper-cased before the
    // comparison: "dbo" becomes "DBO" and matches, whereas a lower-case entry here would never be
    // found.
    static const char* const kBuiltIn[] = {
        "DBO", "GUEST", "SYS", "INFORMATION_SCHEMA", "DB_OWNER", "DB_ACCESSADMIN", "DB_SECURITYADMIN",
        "DB_DDLADMIN", "DB_BACKUPOPERATOR", "DB_DATAREADER", "DB_DATAWRITER", "DB_DENYDATAREADER",
        "DB_DENYDATAWRITER",
    };
    const std::string up = UpperCase(S->Name);
    for (const char* n : kBuiltIn)
        if (up == n)
            return true;
    return false;
}

// The section comment of a default or rule section ("/* Title */").
std::string SectionTitle(const TObjs* Objs, const std::string& Title)
{
    // The loop returns on its first turn: any one object will do, since it is only asked to turn
    // the title into a comment through CommentSQL. A rule is asked when there are no defaults, and
    // the literal form serves when both lists are empty.
    for (TDbObj* o : Objs->DefList)
        return o->CommentSQL(Title);
    for (TDbObj* o : Objs->RulList)
        return o->CommentSQL(Title);
    return "/* " + Title + " */";
}

}  // namespace

// ---------------------------------------------------------------------------
// Bound defaults and rules: the three routines are alike for both kinds.

namespace {

// Collects the two databases and the statement writer that the three routines below need. The
// pointers are borrowed and any of them may be null, so Ready() has to be checked before one is
// used.
struct TBoundSides {
    TObjs* M;
    TObjs* T;
    TCustomSQLExec* Exec;
    explicit TBoundSides(TQuarvex& Q) : M(Q.MasterObjs()), T(Q.TargetObjs()), Exec(Q.GetSQLExec()) {}
    bool Ready() const { return M && T && Exec; }
};

// List is a pointer to member, so the same body walks DefList or RulList and applies the identical
// list to both databases. Objects are paired by key in the other side's list, not through
// Counterpart.
void CreateBound(TQuarvex& Q, TObjList TObjs::*List, const std::string& Title)
{
    const TBoundSides s(Q);
    if (!s.Ready())
        return;
    TObjs* M = s.M;
    TObjs* T = s.T;
    TScriptSection sec(s.Exec, SectionTitle(M, Title));
    for (TDbObj* o : M->*List) {
        // The second call (rules) finds what the first one created.
        if ((T->*List).Find(o->GetKey()) || o->GetExists())
            continue;
        sec.Begin();
        o->CreateDependDef();
        sec.End();
    }
    sec.Finish();
}

// The expression of a rule or bound default, whitespace runs made one
// space: the text after "CREATE RULE|DEFAULT name AS" (a catalog keeps the
// whole statement as written, a script reader only the expression), so that
// the name's spelling and the layout do not count as a change.
std::string BoundExpression(const TDbObj& O)
{
    // A missing definition is replaced by the object's DDL. Both forms go through the same parsing
    // below, so a side holding a full statement can be compared with a side holding only the
    // expression.
    const std::string& text = O.Definition.empty() ? O.GetDDL() : O.Definition;
    const std::size_t n = text.size();
    std::size_t i = 0;
    // Skips blanks, control characters and both comment styles, looping because one can follow
    // another. A line comment stops at its newline, which the next turn takes as a blank; a block
    // comment that is never closed runs to the end of the text.
    auto blanks = [&] {
        for (;;) {
            while (i < n && static_cast<unsigned char>(text[i]) <= ' ') ++i;
            if (i + 1 < n && text[i] == '-' && text[i + 1] == '-') {
                while (i < n && text[i] != '\n') ++i;
            } else if (i + 1 < n && text[i] == '/' && text[i + 1] == '*') {
                const std::size_t e = text.find("*/", i + 2);
                i = e == std::string::npos ? n : e + 2;
            } else {
                return;
            }
        }
    };
    // Reads one name and returns it as written, delimiters included. In a quoted name a doubled
    // closing character belongs to the name, so [a]]b] is one word. Bytes from 0x80 up count as
    // letters, which keeps multi-byte names whole. When the next character cannot be part of a
    // name, the result is empty.
    auto word = [&] {
        blanks();
        const std::size_t b = i;
        if (i < n && (text[i] == '[' || text[i] == '"')) {
            const char close = text[i] == '[' ? ']' : '"';
            for (++i; i < n; ++i)
                if (text[i] == close) {
                    if (i + 1 < n && text[i + 1] == close) ++i;
                    else { ++i; break; }
                }
        } else {
            while (i < n && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' || text[i] == '@' ||
                             text[i] == '#' || text[i] == '$' || static_cast<unsigned char>(text[i]) >= 0x80))
                ++i;
        }
        return text.substr(b, i - b);
    };
    // The whole text is the starting value, so a text that does not begin with CREATE, or has no
    // AS after the name, is compared as it stands. For "CREATE RULE dbo.r AS @v > 0" the words
    // CREATE, RULE and dbo are read, the loop takes ".r", AS is matched, and " @v > 0" remains.
    std::string expr = text;
    if (SameText(word(), "CREATE")) {
        word();  // RULE or DEFAULT
        word();
        // Each turn consumes one dot and the name part after it, with blanks or comments allowed
        // on either side of the dot. This way a name with several qualifiers is passed over
        // completely before AS is looked for.
        for (blanks(); i < n && text[i] == '.'; blanks()) {
            ++i;
            word();
        }
        if (SameText(word(), "AS")) expr = text.substr(i);
    }
    std::string out;
    // A blank is only remembered here and is written when the next visible character arrives.
    // Leading blanks are dropped because out is still empty, and trailing ones because nothing
    // follows: " @v  > 0 " becomes "@v > 0".
    bool space = false;
    for (char c : expr) {
        if (static_cast<unsigned char>(c) <= ' ') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Handles only objects present on both sides; those on one side alone belong to CreateBound and
// DropBound. SQL Server refuses to drop a rule or default that is still bound, so the bindings of
// a changed one must be released by UnbindRulesAndDefaults before this runs.
void AlterBound(TQuarvex& Q, TObjList TObjs::*List, const std::string& Title)
{
    const TBoundSides s(Q);
    if (!s.Ready())
        return;
    TObjs* M = s.M;
    TObjs* T = s.T;
    TScriptSection sec(s.Exec, SectionTitle(M, Title));
    for (TDbObj* o : M->*List) {
        TDbObj* t = (T->*List).Find(o->GetKey());
        if (!t)
            continue;
        if (BoundExpression(*t) == BoundExpression(*o)) {
            // The expressions agree, so the object stays and only its extended properties may need
            // a change. AddDescriptionChange itself returns without a statement when descriptions
            // are not compared or do not differ.
            Q.AddDescriptionChange(o, t);
            continue;
        }
        sec.Begin();
        // The old object has to go first, because the new one takes the same name. The master's
        // object is marked as missing in between, since the twin that stood for it is no longer
        // there when CreateDependDef runs.
        t->Drop();
        o->SetExists(false);
        o->CreateDependDef();
        sec.End();
    }
    sec.Finish();
}

// The mirror image of CreateBound: it walks the target's list and drops what the master does not
// have under the same key. An object that an earlier step already dropped is skipped through
// GetExists.
void DropBound(TQuarvex& Q, TObjList TObjs::*List, const std::string& Title)
{
    const TBoundSides s(Q);
    if (!s.Ready())
        return;
    TObjs* M = s.M;
    TObjs* T = s.T;
    TScriptSection sec(s.Exec, SectionTitle(T, Title));
    for (TDbObj* o : T->*List) {
        if ((M->*List).Find(o->GetKey()) || !o->GetExists())
            continue;
        sec.Begin();
        o->Drop();
        sec.End();
    }
    sec.Finish();
}

// True when the rule or default keyed Key is on both sides with different
// expressions: AlterBound drops and creates it again, unbound.
bool BoundAltered(TObjs* M, TObjs* T, bool Default, const std::string& Key)
{
    TObjList TObjs::*list = Default ? &TObjs::DefList : &TObjs::RulList;
    const TDbObj* m = (M->*list).Find(Key);
    const TDbObj* t = (T->*list).Find(Key);
    return m && t && BoundExpression(*m) != BoundExpression(*t);
}

// Returns a reference into the column, so the key is valid only as long as the column's own value
// is left unchanged. An empty key means that nothing of that kind is bound.
const std::string& BoundKey(const TFldData& F, bool Default) { return Default ? F.BoundDefault.str() : F.RuleName.str(); }

// Whether From's binding (rule or default) holds unchanged on Other.
bool SameBinding(TObjs* M, TObjs* T, const TFldData& From, const TFldData* Other, bool Default)
{
    // Equal names are not enough: if the bound object itself is dropped and created again, the
    // binding is lost with it, so it counts as changed. An empty key also yields false, which is
    // why the callers test for emptiness before they act on the result.
    const std::string& key = BoundKey(From, Default);
    return Other && SameText(key, BoundKey(*Other, Default)) && !(key.empty() || BoundAltered(M, T, Default, key)) ;
}

}  // namespace

// Walks the target and releases each binding that SameBinding does not find unchanged on the
// master. BindRulesAndDefaults makes the same test from the master's side. A column bound to rule
// r on both sides, where r's expression differs, therefore fails both tests: it is unbound here,
// and bound to the new r later.
void TQuarvex::UnbindRulesAndDefaults()
{
    TObjs* M = MasterObjs();
    TObjs* T = TargetObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !T || !exec)
        return;
    TScriptSection sec(exec, SectionTitle(T, "Unbind Rules and Defaults..."));
    // Will and Target are asked for only when Was has something bound.
    auto unbind = [&](const TFldData& Was, auto&& Will, auto&& Target, const TDbObj* Owner, TDbObject Kind) {
        if (BoundKey(Was, false).empty() && BoundKey(Was, true).empty())
            return;
        const TFldData* will = Will();
        std::string target;
        // The rule is treated first and then the default, each on its own, so a column can lose
        // one and keep the other.
        for (bool isDefault : {false, true}) {
            if (BoundKey(Was, isDefault).empty() || SameBinding(M, T, Was, will, isDefault))
                continue;
            // The target's name is built at the first binding that has to go and reused for the
            // second one, so a column whose bindings all stay costs nothing here.
            if (target.empty())
                target = Target();
            sec.Begin();
            // The empty key takes the place of a rule or default name and makes this the unbinding
            // counterpart of the BindSQL calls further down, which pass the key to bind.
            OwnedBy(Owner, exec->AddStatement(BindSQL(T, isDefault, std::string(), target), stkDDL, Owner->Name, Kind,
                                              sopAlter, "", ""));
            sec.End();
        }
    };
    for (TDbObj* o : T->DmnList) {
        auto* t = static_cast<TDmnData*>(o);
        // Bindings of a type are kept on its base column, so a type without one has nothing to
        // release. Table types are left out here and in BindRulesAndDefaults alike; the two
        // filters have to stay in step.
        if (!t->BaseColumn || t->IsTableType())
            continue;
        unbind(
            *t->BaseColumn,
            [&]() -> const TFldData* {
                // A type the master does not have gives null, and SameBinding then reports every
                // binding as changed. Unlike a table that goes, such a type is unbound explicitly.
                auto* m = M->FindDomain(t->GetKey());
                return m ? m->BaseColumn.get() : nullptr;
            },
            [&] { return BindTarget(*t); }, t, dboDomain);
    }
    for (TDbObj* o : T->TblList) {
        auto* t = static_cast<TTblData*>(o);
        TTblData* m = M->FindTable(t->GetKey());
        if (!m)
            continue;  // its bindings go with the table
        // Columns are matched by name. One that the master's table no longer has finds no partner,
        // so its bindings are released as well, even though the table itself stays.
        for (const auto& e : t->Fields)
            unbind(
                *e.Obj, [&] { return m->FindField(e.Obj->Name); },
                [&] { return BindTarget(*e.Obj, t->Schema, t->Name); }, t, dboTable);
    }
    sec.Finish();
}

// Writes the bindings of one master table. Target is the table as it was before: bindings that
// hold there unchanged are skipped, while a null Target, as for a new table, makes every binding
// count as missing. No section is opened here; that is left to the caller.
void TQuarvex::BindColumns(const TTblData* Master, const TTblData* Target)
{
    TObjs* M = MasterObjs();
    TObjs* T = TargetObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !T || !exec)
        return;
    for (const auto& e : Master->Fields) {
        if (BoundKey(*e.Obj, false).empty() && BoundKey(*e.Obj, true).empty())
            continue;
        const TFldData* was = Target ? Target->FindField(e.Obj->Name) : nullptr;
        for (bool isDefault : {false, true}) {
            const std::string& key = BoundKey(*e.Obj, isDefault);
            if (key.empty() || SameBinding(M, T, *e.Obj, was, isDefault))
                continue;
            OwnedBy(Master, exec->AddStatement(BindSQL(M, isDefault, key, BindTarget(*e.Obj, Master->Schema, Master->Name)),
                                               stkDDL, Master->Name, dboTable, sopAlter, "", ""));
        }
    }
}

// The second half of the work begun in UnbindRulesAndDefaults. The rules and defaults must exist
// in the master's form by now, because each statement names the object it binds.
void TQuarvex::BindRulesAndDefaults()
{
    TObjs* M = MasterObjs();
    TObjs* T = TargetObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !T || !exec)
        return;
    TScriptSection sec(exec, SectionTitle(M, "Bind Rules and Defaults..."));
    for (TDbObj* o : M->DmnList) {
        auto* m = static_cast<TDmnData*>(o);
        if (!m->BaseColumn || m->IsTableType())
            continue;
        // The target's type is used as the earlier state only while it is still the same type
        // there. Otherwise was stays null, and all the bindings of the master's type are written
        // again.
        auto* t = T->FindDomain(m->GetKey());
        // a type created again (changed) lost its bindings
        const TFldData* was = !t || Recreated.count(m) || !t->GetExists() ? nullptr : t->BaseColumn.get();
        for (bool isDefault : {false, true}) {
            const std::string& key = BoundKey(*m->BaseColumn, isDefault);
            if (key.empty() || SameBinding(M, T, *m->BaseColumn, was, isDefault))
                continue;
            sec.Begin();
            OwnedBy(m, exec->AddStatement(BindSQL(M, isDefault, key, BindTarget(*m)), stkDDL, m->Name, dboDomain,
                                          sopAlter, "", ""));
            sec.End();
        }
    }
    for (TDbObj* o : M->TblList) {
        auto* m = static_cast<TTblData*>(o);
        // a rebuilt table was bound again where it was created
        if (RebuiltTables.count(m))
            continue;
        sec.Begin();
        BindColumns(m, T->FindTable(m->GetKey()));
        sec.End();
    }
    sec.Finish();
}

// These six entry points differ only in list and title; the order in which they are called
// matters. Bindings must be released before Alter and Drop run, and can be made again only after
// Create and Alter have put the objects in place.
void TQuarvex::CreateDefaults() { CreateBound(*this, &TObjs::DefList, "Create Default..."); }
void TQuarvex::AlterDefaults() { AlterBound(*this, &TObjs::DefList, "Alter Default..."); }
void TQuarvex::DropDefaults() { DropBound(*this, &TObjs::DefList, "Drop Default..."); }
void TQuarvex::CreateRules() { CreateBound(*this, &TObjs::RulList, "Create Rule..."); }
void TQuarvex::AlterRules() { AlterBound(*this, &TObjs::RulList, "Alter Rule..."); }
void TQuarvex::DropRules() { DropBound(*this, &TObjs::RulList, "Drop Rule..."); }

// ---------------------------------------------------------------------------
// User types

void TQuarvex::CreateUserTypes()
{
    TObjs* M = MasterObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !exec)
        return;
    TScriptSection sec(exec, "/* Create User datatypes... */");
    for (TDbObj* o : M->DmnList) {
        auto* d = static_cast<TDmnData*>(o);
        // A type with a counterpart is left to AlterUserTypes. The second test skips a type that
        // is there already, for example because an earlier step created it for an object that
        // needs it.
        if (d->Counterpart || d->GetExists())
            continue;
        sec.Begin();
        d->CreateDependDef();
        // Only a type that really came into being is recorded. AlterUserTypes and
        // BindRulesAndDefaults consult Recreated: the first then leaves the type alone, the second
        // binds its rules and defaults afresh.
        if (d->GetExists())
            Recreated.insert(d);
        if (Has(coDescription) && d->HasDescriptions())
            exec->AddDescription(d);
        sec.End();
    }
    // No end line: the statements that follow open their own sections.
}

namespace {

// Table and CLR types have no ALTER: a changed one is dropped and created.
bool RebuiltWhenChanged(const TDmnData& D) { return D.IsTableType() || D.IsClrType(); }

// The target columns (not parameters) that use the type.
std::string ColumnsUsing(const TDmnData& D)
{
    // Builds a comma-separated list of table and column names for the message to the reader. An
    // empty result doubles as the answer "no column uses it", and columns that the script has
    // already dropped are not counted.
    std::string users;
    for (auto& e : D.UseIn)
        if (auto* f = ObjCast<TFldData>(e.Obj->Target); f && f->GetExists() && !f->IsParameter())
            users += (users.empty() ? "" : ", ") + f->Spelled(f->TableName) + "." + f->Spelled(f->Name);
    return users;
}

// The target procedures and functions whose parameters name the type.
std::string ProceduresUsing(const TDmnData& D)
{
    // Use in a body does not count here: UsedInHeaderOf narrows the users down to those whose
    // header names the type, as these depend on its definition.
    std::string users;
    for (auto& e : D.UseIn)
        if (TDbObj* p = e.Obj->Target; p && p->GetExists() && D.UsedInHeaderOf(*p))
            users += (users.empty() ? "" : ", ") + p->GetKey();
    return users;
}

}  // namespace

void TQuarvex::AlterUserTypes()
{
    TObjs* M = MasterObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M)
        return;
    if (exec) {
        // First every changed type goes (with the procedures whose
        // parameters name it, and the table types built on it); then every
        // master type whose twin is gone is created again.
        TScriptSection sec(exec, "/* Alter User datatypes (Drop, Create)... */");
        for (TDbObj* o : M->DmnList) {
            auto* d = static_cast<TDmnData*>(o);
            auto* c = ObjCast<TDmnData>(d->Counterpart);
            if (!c || !c->GetExists() || Recreated.count(d))
                continue;
            // Either side is enough, so a type that turned from a plain one into a table or CLR
            // type, or the other way round, is rebuilt too. Pairs that are plain on both sides are
            // passed over.
            if (!RebuiltWhenChanged(*d) && !RebuiltWhenChanged(*c))
                continue;
            if (SameSQLText(d->GetCompareDDL(), c->GetCompareDDL()))
                continue;
            sec.Begin();
            std::string users = ColumnsUsing(*c);
            std::string why = "columns use it: ";
            // Procedures stand in the way only when they are not part of the comparison. When they
            // are, they may be dropped together with the type. The new text in why is used only if
            // ProceduresUsing finds something.
            if (users.empty() && !Has(coProcedure)) {
                users = ProceduresUsing(*c);
                why = "procedures left out of the comparison use it: ";
            }
            if (!users.empty()) {
                // Dropping it would take the columns' data with it, or
                // procedures that are not to be touched.
                AddRefusedComment(exec, d,
                                  d->CommentSQL("Type " + d->GetQualifiedName() + " differs but is not rebuilt: " + why +
                                                users));
                // Nothing was recreated; the mark makes the later steps leave the type alone.
                // Without it the description pass at the end of this method would still write
                // changes for a type the script has just declined to touch.
                Recreated.insert(d);
                sec.End();
                continue;
            }
            c->Drop();
            sec.End();
        }
        for (TDbObj* o : M->DmnList) {
            auto* d = static_cast<TDmnData*>(o);
            // The test asks what is missing now instead of relying on a list from the first walk,
            // so types that went along with another one's drop are created again as well.
            if (!d->Counterpart || d->GetExists() || Recreated.count(d))
                continue;
            sec.Begin();
            d->CreateDependDef();
            Recreated.insert(d);
            if (Has(coDescription) && d->HasDescriptions())
                exec->AddDescription(d);
            sec.End();
        }
        sec.Finish();
    }
    if (!Has(coDescription))
        return;
    // The insertion stands last in the condition on purpose: an object is recorded only when all
    // other tests pass, and a repeated call does not write the same change twice.
    for (TDbObj* o : M->DmnList)
        if (o->Counterpart && !o->SameDescriptions(*o->Counterpart) && !Recreated.count(o) &&
            DescriptionsDone.insert(o).second)
            AddDescriptionChange(o, o->Counterpart);
}

void TQuarvex::DropUserTypes()
{
    TObjs* M = MasterObjs();
    TObjs* T = TargetObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !T || !exec)
        return;
    // The types are collected before anything is dropped, so that every view built on one of them
    // can be marked first. The drops and the recreation of the views then work from a settled
    // list.
    std::vector<TDmnData*> gone;
    for (TDbObj* o : T->DmnList)
        if (!o->Counterpart && o->GetExists())
            gone.push_back(static_cast<TDmnData*>(o));
    // Views built on a type that goes are created again from the master's
    // text once the type is gone.
    for (TDmnData* d : gone)
        for (auto& e : d->UseIn)
            if (auto* v = ObjCast<TViwData>(e.Obj->Target); v && v != static_cast<TDbObj*>(d))
                if (M->FindView(v->GetKey()))
                    v->SetNeedsRecreate(true);
    TScriptSection sec(exec, "/* Drop user datatypes... */");
    for (TDmnData* d : gone) {
        sec.Begin();
        // Columns of the target that still use the type when it goes.
        std::string users;
        for (auto& e : d->UseIn)
            if (auto* f = ObjCast<TFldData>(e.Obj->Target); f && f->GetExists() && !f->IsParameter())
                users += (users.empty() ? "" : ", ") + f->Spelled(f->TableName) + "." + f->Spelled(f->Name);
        // The statement count before the drop marks where its statements begin, and
        // DropStatementOf looks for the type's own statement from there. If none was written, st
        // is null and no data loss is noted.
        const int from = exec->StatementCount();
        d->Drop();
        if (TStatement* st = DropStatementOf(exec, from, d); st && !users.empty())
            Differences.NoteDataLoss(d, TDataLossKind::DropsTypeInUse,
                                     "drops type " + d->Spelled(d->Name) + " while columns use it: " + users, st);
        sec.End();
    }
    // Only the marked views are handled, after all the types are gone, so the new views cannot
    // depend on one of them again. A view without a counterpart is just dropped.
    for (TDbObj* o : T->ViwList) {
        auto* v = static_cast<TViwData*>(o);
        if (!v->GetNeedsRecreate())
            continue;
        v->Drop();
        // The text is cleared first and taken from the master's view only once that view exists. A
        // creation that did not succeed thus leaves the target's text empty instead of showing the
        // old, dropped definition.
        v->CompareText.clear();
        if (auto* c = ObjCast<TViwData>(v->Counterpart)) {
            c->CreateDependDef();
            if (c->GetExists()) {
                v->CompareText = c->CompareText;
                Recreated.insert(c);
                if (Has(coDescription) && c->HasDescriptions())
                    exec->AddDescription(c);
            }
            // Both flags are cleared, whether or not the creation succeeded, so that a later step
            // asking for views to recreate does not take this pair up a second time.
            c->NeedsRecreate = false;
        }
        v->NeedsRecreate = false;
    }
    sec.Finish();
}

// ---------------------------------------------------------------------------
// Schemas

void TQuarvex::CreateSchemas()
{
    TObjs* M = MasterObjs();
    // The target decides, not the master: for a server kind outside the range no schema statement
    // is written, whatever schemas the master lists.
    if (!M || !SchemaKind(TargetObjs()))
        return;
    for (TDbObj* o : M->SchList) {
        if (IsSystemSchema(o))
            continue;
        if (!o->Counterpart || !o->GetExists())
            o->CreateDependDef();
    }
}

void TQuarvex::AlterSchemas()
{
    TObjs* M = MasterObjs();
    if (!M || !SchemaKind(TargetObjs()))
        return;
    // Only the extended properties of a schema are compared. System schemas are not filtered out
    // here, so a changed description on dbo is carried over, although dbo itself is never created
    // or dropped.
    for (TDbObj* o : M->SchList)
        if (o->Counterpart && !o->SameDescriptions(*o->Counterpart))
            AddDescriptionChange(o, o->Counterpart);
}

void TQuarvex::DropSchemas()
{
    TObjs* T = TargetObjs();
    if (!T || !SchemaKind(T))
        return;
    for (TDbObj* o : T->SchList) {
        // A master read from a script need not mention dbo or its like. Without this test the
        // target's own would look like surplus schemas and be dropped.
        if (IsSystemSchema(o))
            continue;
        if (!o->Counterpart && o->GetExists())
            o->Drop();
    }
}

// ---------------------------------------------------------------------------
// Sequences

void TQuarvex::CreateGenerators()
{
    TObjs* M = MasterObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !exec)
        return;
    bool any = false;
    for (TDbObj* o : M->GnrList) {
        // A sequence whose data type changed cannot be altered: it is dropped
        // and created again before the tables that take its values, and its
        // current value is lost.
        if (auto* t = static_cast<TGnrData*>(o->Counterpart);
            t && t->GetExists() && static_cast<TGnrData*>(o)->GetTypeCompareText() != t->GetTypeCompareText()) {
            // The count is taken before the statement is added, so that DropStatementOf finds it
            // and the warning about the lost value can be attached to it.
            const int from = exec->StatementCount();
            OwnedBy(t, exec->AddStatement(t->GetDropSQL(), stkDDL, t->Name, dboGenerator, sopDrop, "", ""));
            if (TStatement* st = DropStatementOf(exec, from, t))
                Differences.NoteDataLoss(t, TDataLossKind::DropsSequence,
                                         "drops sequence " + t->Spelled(t->Name) + " to change its type: its current value is lost",
                                         st);
            // The drop was written as plain SQL, so both sides are marked by hand. This leads the
            // changed sequence through the test below: neither it nor its counterpart exists any
            // more, so it is created. An unchanged one still has an existing counterpart and is
            // skipped.
            t->SetExists(false);
            o->SetExists(false);
        }
        if ((o->Counterpart && o->Counterpart->GetExists()) || o->GetExists())
            continue;
        if (OwnedBy(o, exec->AddStatement(o->GetCreateSQL(), stkDDL, o->Name, dboGenerator, sopCreate, "", "")))
            any = true;
        if (Has(coDescription) && o->HasDescriptions())
            exec->AddDescription(o);
    }
    // The closing blank line is written only when at least one CREATE was, so a run without new
    // sequences leaves no trace in the script.
    if (any)
        exec->AddComment("\r\n");
}

void TQuarvex::AlterGenerators()
{
    TObjs* M = MasterObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !exec)
        return;
    for (TDbObj* o : M->GnrList) {
        auto* t = static_cast<TGnrData*>(o->Counterpart);
        // A sequence that CreateGenerators dropped because of its type is marked as missing in the
        // target, so it is passed over here; it was already created in the master's form.
        if (!t || !t->GetExists())
            continue;
        auto* g = static_cast<TGnrData*>(o);
        // Increment, bounds, cycle and cache are altered in place; a
        // different start is left alone: RESTART would throw away the
        // target's current value.
        const std::string alter = g->GetAlterFrom(*t);
        if (!alter.empty())
            OwnedBy(g, exec->AddStatement(alter, stkDDL, g->Name, dboGenerator, sopAlter, "", ""));
        if (Has(coDescription) && !o->SameDescriptions(*t) && DescriptionsDone.insert(o).second)
            AddDescriptionChange(o, t);
    }
}

void TQuarvex::DropGenerators()
{
    TObjs* T = TargetObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!T || !exec)
        return;
    // A sequence is never dropped by a statement of its own: the drop only
    // records that the target no longer counts it.
    const int before = exec->StatementCount();
    for (TDbObj* o : T->GnrList)
        if (!o->Counterpart && o->GetExists()) {
            const int from = exec->StatementCount();
            o->Drop();
            if (TStatement* st = DropStatementOf(exec, from, o))
                Differences.NoteDataLoss(o, TDataLossKind::DropsSequence,
                                         "drops sequence " + o->Spelled(o->Name) + ": its current value is lost", st);
        }
    if (exec->StatementCount() > before)
        exec->AddComment("\r\n");
}

// ---------------------------------------------------------------------------
// Roles, logins, users and permissions

void TQuarvex::CreateRoles()
{
    TObjs* M = MasterObjs();
    TObjs* T = TargetObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !T || !exec)
        return;
    struct Pass {
        std::uint8_t Kind;
        const char* Title;
    };
    // The list is walked once per kind, so roles come before logins and logins before users,
    // whatever order the list has. Each kind also gets its own section title.
    static const Pass passes[] = {
        {rkRole, "/* Creating roles */"},
        {rkLogin, "/* Creating logins */"},
        {rkUser, "/* Creating users */"},
    };
    for (const Pass& pass : passes) {
        TScriptSection sec(exec, pass.Title);
        for (TDbObj* o : M->RolList) {
            auto* r = static_cast<TRolData*>(o);
            if (r->RoleKind != pass.Kind || (r->Counterpart && r->Counterpart->GetExists()))
                continue;
            sec.Begin();
            // On SQL Server a user rests on a login, so two statements are needed, and their order
            // matters: access to the database can be granted only to a login the server already
            // knows.
            if (r->RoleKind == rkUser && T->ServerKind == skMSSQL) {
                OwnedBy(r, exec->AddStatement(r->GetAddLoginSQL(), stkDDL, r->Name, dboRole, sopCreate, "", ""));
                OwnedBy(r, exec->AddStatement(r->GetGrantDbAccessSQL(), stkDDL, r->Name, dboRole, sopCreate, "", ""));
            } else {
                OwnedBy(r, exec->AddStatement(r->GetCreateSQL(), stkDDL, r->Name, dboRole, sopCreate, "", ""));
            }
            if (Has(coDescription) && r->HasDescriptions())
                exec->AddDescription(r);
            sec.End();
        }
        sec.Finish();
    }
}

void TQuarvex::UpdateRoleDescriptions()
{
    TObjs* M = MasterObjs();
    if (!M || !Has(coDescription))
        return;
    for (TDbObj* o : M->RolList) {
        auto* r = static_cast<TRolData*>(o);
        // Logins belong to the server, whereas extended properties are stored in a database, so
        // only roles and users can have their descriptions changed here.
        if (r->RoleKind != rkLogin && r->Counterpart && !r->SameDescriptions(*r->Counterpart))
            AddDescriptionChange(r, r->Counterpart);
    }
}

void TQuarvex::UpdateLevelProperties()
{
    TObjs* M = MasterObjs();
    TObjs* T = TargetObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !exec || !Has(coDescription))
        return;
    static const std::map<std::string, std::string> kNone;
    // Writes one property statement for the database or another level. An empty first part of the
    // key stands for the database itself; other levels are recorded as dboUnknown. When no SQL can
    // be formed, nothing is written.
    auto write = [&](const char* Proc, const TObjs::TLevelKey& Key, const std::string& Name, const std::string& Value) {
        const std::string sql = M->LevelPropertySQL(Proc, Key, Name, Value);
        if (sql.empty())
            return;
        if (TStatement* st = exec->AddStatement(sql, stkDescription, Key.second, Key.first.empty() ? dboDatabase : dboUnknown,
                                                sopDescription))
            st->Description = Value;
    };
    // Database and filegroup properties: added, updated or dropped by name.
    std::set<TObjs::TLevelKey> keys;
    // The keys of both sides go into one set. A level known only to the target is thus visited
    // too, and its properties are dropped. Each level comes up once and in sorted order, which
    // keeps the script's order stable.
    for (const auto& e : M->LevelProperties)
        keys.insert(e.first);
    if (T)
        for (const auto& e : T->LevelProperties)
            keys.insert(e.first);
    for (const auto& key : keys) {
        auto mi = M->LevelProperties.find(key);
        const auto& mine = mi == M->LevelProperties.end() ? kNone : mi->second;
        const auto* theirsList = T ? &T->LevelProperties : nullptr;
        // The lambda is called on the spot to choose between the target's map and the static empty
        // one. Its explicit reference return type avoids copying the map, and both candidates
        // outlive the reference.
        const auto& theirs = [&]() -> const std::map<std::string, std::string>& {
            if (!theirsList)
                return kNone;
            auto ti = theirsList->find(key);
            return ti == theirsList->end() ? kNone : ti->second;
        }();
        // With a=1 and b=2 in the master and b=3 and c=4 in the target, a is added and b updated
        // in this loop, then c is dropped in the next. A property with equal values on both sides
        // produces nothing.
        for (const auto& [name, value] : mine) {
            auto it = theirs.find(name);
            if (it == theirs.end())
                write("sp_addextendedproperty", key, name, value);
            else if (it->second != value)
                write("sp_updateextendedproperty", key, name, value);
        }
        for (const auto& [name, value] : theirs)
            if (!mine.count(name))
                write("sp_dropextendedproperty", key, name, std::string());
    }
}

namespace {

bool GrantCompared(const TGntData* G, const TCmpObjSetType& Set)
{
    // Types 11, 12 and 13 each depend on an option of their own. Any other type is compared
    // whatever options are set, so a new type takes part until it gets a case here.
    switch (G->GrantType) {
    case 11: return InSet(Set, coRoleGrant);
    case 12: return InSet(Set, coUserGrant);
    case 13: return InSet(Set, coObjGrant);
    default: return true;
    }
}

}  // namespace

void TQuarvex::RevokeGrants()
{
    TObjs* T = TargetObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!T || !exec)
        return;
    for (TDbObj* o : T->GntList) {
        auto* g = static_cast<TGntData*>(o);
        if (!GrantCompared(g, CompareObjects) || !g->GetExists())
            continue;
        // The DDL text is what decides whether a grant stays: it needs a counterpart with the same
        // text. One with a counterpart whose text differs is therefore revoked too, not only one
        // the master lacks.
        const std::string ddl = g->GetDDL();
        // One side may spell the names as the catalog keeps them, the other
        // as its reader stores them.
        if (g->Counterpart && (g->CaseSensitiveNames() ? g->Counterpart->GetDDL() == ddl
                                                       : SameText(g->Counterpart->GetDDL(), ddl)))
            continue;
        // An empty text means there is no statement to take this grant back. It is skipped before
        // the comment is written, so the script does not announce a drop that does not follow.
        const std::string drop = g->GetDropSQL();
        if (drop.empty())
            continue;
        // The grant's own DDL is written as a comment ahead of the statement that takes it back,
        // so a reader of the script can see exactly what is being removed.
        exec->AddComment(g->CommentSQL("DROP: -- " + ddl));
        OwnedBy(g, exec->AddStatement(drop, stkDDL, ddl, dboGrant, sopDrop, "", ""));
    }
}

void TQuarvex::CreateGrants()
{
    TObjs* M = MasterObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!M || !exec)
        return;
    TScriptSection sec(exec, "/* Create(Add) Crant */");
    for (TDbObj* o : M->GntList) {
        auto* g = static_cast<TGntData*>(o);
        if (!GrantCompared(g, CompareObjects))
            continue;
        // Both conditions must hold for a grant to be skipped. One without a counterpart is
        // written, and so is one that has a counterpart but is no longer marked as existing.
        if (g->Counterpart && g->GetExists())
            continue;
        sec.Begin();
        OwnedBy(g, exec->AddStatement(g->GetCreateSQL(), stkDDL, g->GetDDL(), dboGrant, sopCreate, "", ""));
        g->SetExists(true);
        sec.End();
    }
    sec.Finish();
}

void TQuarvex::DropRoles()
{
    TObjs* T = TargetObjs();
    TCustomSQLExec* exec = GetSQLExec();
    if (!T || !exec)
        return;
    // Only users: logins serve other databases too, and roles stay.
    TScriptSection sec(exec, "/* Dropping users */");
    for (TDbObj* o : T->RolList) {
        auto* r = static_cast<TRolData*>(o);
        // Counterpart keeps the users the master has as well, and GetExists keeps one that is
        // already gone from being dropped a second time.
        if (r->RoleKind != rkUser || r->Counterpart || !r->GetExists())
            continue;
        sec.Begin();
        r->Drop();
        sec.End();
    }
    sec.Finish();
}

}  // namespace qvr
