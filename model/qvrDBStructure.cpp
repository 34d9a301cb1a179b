#include "model/qvrDBStructure.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <stdexcept>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "model/qvrComp_Ctr.h"
#include "model/qvrComp_Def.h"
#include "model/qvrComp_Dmn.h"
#include "model/qvrComp_Gnr.h"
#include "model/qvrComp_Idx.h"
#include "model/qvrComp_Prc.h"
#include "model/qvrComp_Rol.h"
#include "model/qvrComp_Rul.h"
#include "model/qvrComp_Tbl.h"
#include "model/qvrComp_Trg.h"
#include "model/qvrComp_Viw.h"
#include "model/qvrOtherKinds.h"

namespace qvr {

// ===========================================================================
// TObjs

namespace {

// What the lists of indexes, constraints, triggers and grants are filed by
// (TObjList::GroupBy): the table an object is on (for a foreign key also
// the table it refers to; for a trigger also the name of the table it was
// bound to), the object a grant is on and its grantee.
int IndexGroupNames(const TDbObj* O, std::string_view (&Names)[TObjList::kGroupNames])
{
    Names[0] = static_cast<const TIdxData*>(O)->TableName.str();
    return 1;
}

int ConstraintGroupNames(const TDbObj* O, std::string_view (&Names)[TObjList::kGroupNames])
{
    auto* c = static_cast<const TCtrData*>(O);
    Names[0] = c->TableName.str();
    Names[1] = c->RefTableName.str();
    return 2;
}

int TriggerGroupNames(const TDbObj* O, std::string_view (&Names)[TObjList::kGroupNames])
{
    auto* t = static_cast<const TTrgData*>(O);
    Names[0] = t->TableName.str();
    if (!t->Table)
        return 1;
    Names[1] = t->Table->Name;
    return 2;
}

int GrantGroupNames(const TDbObj* O, std::string_view (&Names)[TObjList::kGroupNames])
{
    auto* g = static_cast<const TGntData*>(O);
    Names[0] = g->ObjectName;
    Names[1] = g->Grantee;
    return 2;
}

bool CheckGroupedLookupsByDefault()
{
    static const bool on = [] {
        const char* v = std::getenv("QVR_CHECK_GROUPED_LOOKUPS");
        return v && *v && std::string_view(v) != "0";
    }();
    return on;
}

}  // namespace

void TObjs::FiledUnderDiffers(std::string_view Name, std::size_t Found, std::size_t Walked)
{
    throw std::logic_error("grouped lookup under " + std::string(Name) + " differs from the walk: " +
                           std::to_string(Found) + " found, " + std::to_string(Walked) + " by the walk");
}

TObjs::TObjs() : CheckGroupedLookups(CheckGroupedLookupsByDefault())
{
    IdxList.GroupBy(IndexGroupNames);
    CtrList.GroupBy(ConstraintGroupNames);
    TrgList.GroupBy(TriggerGroupNames);
    GntList.GroupBy(GrantGroupNames);
}
// The base unpairs the container and destroys the objects.
TObjs::~TObjs() = default;

void TObjs::Clear()
{
    ClearContents();
    for (TTableGroupCache& c : GroupCache) c = TTableGroupCache{};
    GrantCache = TGrantCache{};
    ViewsByTable = TViewsByTable{};
    Arena.Reset();
}

void TObjs::PrepareCompareTexts()
{
    for (TObjList* l : {&ViwList, &PrcList, &TrgList})
        for (TDbObj* o : *l) {
            // Both texts start out equal. CompareText is the one that changes during an update,
            // for instance when CreateUsedView has recreated a view.
            o->CreateText = o->GetDDL();
            o->CompareText = o->GetDDL();
        }
}

void TObjs::GetScript(TStringList& Lines)
{
    Script.clear();
    GenerateScript();
    if (Lines.empty())
        Lines.swap(Script);
    else
        Lines.insert(Lines.end(), std::make_move_iterator(Script.begin()), std::make_move_iterator(Script.end()));
    Script.clear();
}

bool TObjs::StreamScript(const std::function<bool(const std::string& Entry)>& Each)
{
    struct TRestore {
        TObjs& O;
        ~TRestore() { O.EntrySink = nullptr; }
    } restore{*this};
    EntrySink = &Each;
    return StreamGenerated();
}

bool TObjs::StreamScriptText(const std::function<bool(std::string_view Text)>& Put)
{
    struct TRestore {
        TObjs& O;
        ~TRestore()
        {
            O.TextSink = nullptr;
            std::string().swap(O.TextChunk);
        }
    } restore{*this};
    TextSink = &Put;
    TextStarted = TextNeedsBreak = false;
    TextUsed = 0;
    bool ok = StreamGenerated();
    // as the lines joined: a line break after the last line unless it ends
    // in one (or the last is empty: the separator before it ends the text)
    if (ok && TextUsed > 0)
        ok = Put(std::string_view(TextChunk).substr(0, TextUsed));
    if (ok && TextNeedsBreak)
        ok = Put("\r\n");
    return ok;
}

bool TObjs::StreamGenerated()
{
    Script.clear();
    EntrySinkFailed = false;
    ScriptDone = 0;
    ScriptTotal = 0;
    if (OnScriptProgress)
        ForEachList([this](TObjList& l) { ScriptTotal += l.Count(); });
    GenerateScript();
    // Objects written without passing WriteDescriptions (code without its
    // text) still end the count.
    if (OnScriptProgress && ScriptDone < ScriptTotal)
        OnScriptProgress(ScriptTotal, ScriptTotal);
    return !EntrySinkFailed;
}




// These casts are unchecked. They hold because AddObject picks the list from the object's own
// class, so nothing else may be put into these lists by hand.
TDmnData* TObjs::FindDomain(std::string_view Key) const { return static_cast<TDmnData*>(DmnList.Find(Key)); }
TTblData* TObjs::FindTable(std::string_view Key) const { return static_cast<TTblData*>(TblList.Find(Key)); }
TViwData* TObjs::FindView(std::string_view Key) const { return static_cast<TViwData*>(ViwList.Find(Key)); }
TPrcData* TObjs::FindProcedure(std::string_view Key) const { return static_cast<TPrcData*>(PrcList.Find(Key)); }
TTrgData* TObjs::FindTrigger(std::string_view Key) const { return static_cast<TTrgData*>(TrgList.Find(Key)); }
TGnrData* TObjs::FindGenerator(std::string_view Key) const { return static_cast<TGnrData*>(GnrList.Find(Key)); }
TDbObj* TObjs::FindException(std::string_view Key) const { return ExcList.Find(Key); }
TIdxData* TObjs::FindIndex(std::string_view Key) const { return static_cast<TIdxData*>(IdxList.Find(Key)); }
TCtrData* TObjs::FindConstraint(std::string_view Key) const { return static_cast<TCtrData*>(CtrList.Find(Key)); }
TSchData* TObjs::FindSchema(std::string_view Key) const { return static_cast<TSchData*>(SchList.Find(Key)); }

TFldData* TObjs::FindField(std::string_view TableKey, std::string_view FieldName) const
{
    TTblData* t = FindTable(TableKey);
    return t ? t->FindField(FieldName) : nullptr;
}

TFldData* TObjs::FindParam(std::string_view ProcKey, std::string_view ParamName) const
{
    TPrcData* p = FindProcedure(ProcKey);
    if (!p)
        return nullptr;
    const bool cs = p->CaseSensitiveNames();
    // Parameters come before results, so a parameter wins when both have the name.
    if (TFldData* f = p->Params.Find(ParamName, cs))
        return f;
    return p->Results.Find(ParamName, cs);
}

namespace {

TRolData* FindRoleKind(const TObjList& list, std::string_view Name, std::uint8_t RoleKind)
{
    if (list.GetSorted()) {
        // Listed by kind and name (TRolData::GetKey), one entry per key.
        std::string key = RoleKind == rkLogin ? "Login: " : RoleKind == rkUser ? "User: " : "Role: ";
        key += Name;
        auto* r = ObjCast<TRolData>(list.Find(key));
        return r && r->RoleKind == RoleKind && r->Name == Name ? r : nullptr;
    }
    for (int i = 0; i < list.Count(); ++i) {
        auto* r = ObjCast<TRolData>(list.Objects(i));
        if (r && r->RoleKind == RoleKind && r->Name == Name)
            return r;
    }
    return nullptr;
}

}  // namespace

TRolData* TObjs::FindRole(std::string_view Name) const { return FindRoleKind(RolList, Name, 0); }
TRolData* TObjs::FindLogin(std::string_view Name) const { return FindRoleKind(RolList, Name, 1); }
TRolData* TObjs::FindUser(std::string_view Name) const { return FindRoleKind(RolList, Name, 2); }

namespace {

// Grantee, object, state, option, kind and class: what two grants must share for
// one to absorb the other.
bool SameGrantTarget(const TGntData& A, const TGntData& B)
{
    return A.Grantee == B.Grantee && A.ObjectName == B.ObjectName && A.GrantState == B.GrantState &&
           A.WithGrantOption == B.WithGrantOption && A.ObjectSchema == B.ObjectSchema &&
           A.ObjectKind == B.ObjectKind && A.ObjectClass == B.ObjectClass;
}

std::string GrantMatchKey(const TGntData& G)
{
    std::string k;
    k.reserve(G.Grantee.size() + G.ObjectName.size() + G.ObjectSchema.size() + 8);
    k += G.Grantee;
    k += '\x1f';
    k += G.ObjectName;
    k += '\x1f';
    k += G.ObjectSchema;
    k += '\x1f';
    k += static_cast<char>('0' + (G.GrantState ? 1 : 0));
    k += std::to_string(G.WithGrantOption);
    k += '\x1f';
    k += std::to_string(static_cast<int>(G.ObjectKind));
    k += '\x1f';
    k += G.ObjectClass;
    return k;
}

// Merges Grant into E when E can take it; true when it did.
bool AbsorbGrant(TGntData& E, const TGntData& Grant)
{
    if (E.Columns.empty() && Grant.Columns.empty()) {
        E.Privileges |= Grant.Privileges;
        return true;
    }
    if (E.Privileges == Grant.Privileges && !E.Columns.empty() && !Grant.Columns.empty()) {
        for (const auto& c : Grant.Columns)
            if (std::find(E.Columns.begin(), E.Columns.end(), c) == E.Columns.end())
                E.Columns.push_back(c);
        return true;
    }
    return false;
}

// The ByTarget key of a grant: class, object and grantee; for a CONNECT,
// class and principal (kept in ObjectName). It changes only with the grant's
// privileges (a REVOKE, a merge).
std::string TargetKey(const std::string& Class, std::string_view Object, std::string_view Grantee)
{
    std::string k = "O" + UpperCase(Class);
    k += '\x1f';
    k += UpperCase(Object);
    k += '\x1f';
    k += UpperCase(Grantee);
    return k;
}

std::string ConnectKey(const std::string& Class, std::string_view Principal)
{
    return "C" + UpperCase(Class) + '\x1f' + UpperCase(Principal);
}

std::string TargetKey(const TGntData& G)
{
    return G.IsConnectOnly() ? ConnectKey(G.ObjectClass, G.ObjectName) : TargetKey(G.ObjectClass, G.ObjectName, G.Grantee);
}

void DropCached(std::vector<std::pair<std::string, TGntData*>>& Bucket, const TGntData* G)
{
    for (auto it = Bucket.begin(); it != Bucket.end(); ++it)
        if (it->second == G) {
            Bucket.erase(it);
            return;
        }
}

}  // namespace

TGntData* TObjs::AddGrant(std::unique_ptr<TGntData>& Grant)
{
    if (!Grant)
        return nullptr;
    const bool tracked = GrantRekeyTracked();
    if (!GntList.GetSorted()) {
        for (int i = 0; i < GntList.Count(); ++i) {
            auto* e = ObjCast<TGntData>(GntList.Objects(i));
            if (e && SameGrantTarget(*e, *Grant) && AbsorbGrant(*e, *Grant)) {
                NoteGrantChange(false, nullptr);
                return nullptr;
            }
        }
    } else {
        // The grant the list would meet first in key order absorbs it:
        // candidates come from the cache (rebuilt when the list changed
        // behind it), the first by key among those that can take it.
        RefreshGrantCache();
        const bool cs = GntList.GetCaseSensitive();
        auto it = GrantCache.Map.find(GrantMatchKey(*Grant));
        if (it != GrantCache.Map.end()) {
            std::vector<std::pair<std::string, TGntData*>*> order;
            for (auto& c : it->second)
                if (SameGrantTarget(*c.second, *Grant))
                    order.push_back(&c);
            std::sort(order.begin(), order.end(), [cs](const auto* a, const auto* b) {
                return cs ? a->first < b->first : CompareText(a->first, b->first) < 0;
            });
            for (auto* c : order) {
                TGntData* e = c->second;
                const bool connect = e->IsConnectOnly();
                if (AbsorbGrant(*e, *Grant)) {
                    const std::string key = c->first;  // e stays under it
                    if (e->IsConnectOnly() != connect) {
                        // a CONNECT that took more is found by its object now
                        UncacheGrant(e, connect ? ConnectKey(e->ObjectClass, e->ObjectName)
                                                : TargetKey(e->ObjectClass, e->ObjectName, e->Grantee));
                        CacheGrant(e, key);
                    }
                    NoteGrantChange(tracked, &key);
                    return nullptr;
                }
            }
        }
    }
    TGntData* g = Grant.get();
    if (g->Objs != this)
        g->Objs = this;
    std::unique_ptr<TDbObj> obj(Grant.release());
    std::string key = g->GetKey();
    const bool cached = GrantCache.Version == GntList.GetVersion() && GntList.GetSorted();
    std::unique_ptr<TDbObj> back = GntList.Add(key, std::move(obj));
    if (back) {
        // Same key as a listed grant that did not absorb it: hand it back.
        Grant.reset(static_cast<TGntData*>(back.release()));
        return nullptr;
    }
    if (cached) {
        CacheGrant(g, key);
        GrantCache.Version = GntList.GetVersion();
    }
    NoteGrantChange(tracked, &key);
    return g;
}


void TObjs::CacheGrant(TGntData* G, const std::string& Key)
{
    GrantCache.Map[GrantMatchKey(*G)].emplace_back(Key, G);
    GrantCache.ByTarget[TargetKey(*G)].emplace_back(Key, G);
}

void TObjs::UncacheGrant(TGntData* G, const std::string& Target)
{
    if (auto it = GrantCache.Map.find(GrantMatchKey(*G)); it != GrantCache.Map.end())
        DropCached(it->second, G);
    if (auto it = GrantCache.ByTarget.find(Target); it != GrantCache.ByTarget.end())
        DropCached(it->second, G);
}

void TObjs::RefreshGrantCache()
{
    if (GrantCache.Version == GntList.GetVersion())
        return;
    GrantCache.Map.clear();
    GrantCache.ByTarget.clear();
    for (int i = 0; i < GntList.Count(); ++i)
        if (auto* e = ObjCast<TGntData>(GntList.Objects(i)))
            CacheGrant(e, GntList.Keys(i));
    GrantCache.Version = GntList.GetVersion();
}

void TObjs::RevokeGrants(const TGntData& Revoked, const std::vector<std::string>& Grantees)
{
    // The grants the REVOKE may reach, in list order: from the cache while
    // the list is sorted, else all of them.
    const bool tracked = GrantRekeyTracked();
    std::vector<std::pair<int, TGntData*>> reach;
    if (GntList.GetSorted()) {
        RefreshGrantCache();
        std::vector<const std::pair<std::string, TGntData*>*> found;
        auto collect = [&](const std::string& K) {
            auto it = GrantCache.ByTarget.find(K);
            if (it != GrantCache.ByTarget.end())
                for (const auto& c : it->second)
                    found.push_back(&c);
        };
        for (const std::string& n : Grantees) {
            collect(TargetKey(Revoked.ObjectClass, Revoked.ObjectName, n));
            collect(ConnectKey(Revoked.ObjectClass, n));
        }
        std::sort(found.begin(), found.end(), [](const auto* a, const auto* b) { return a->second < b->second; });
        found.erase(std::unique(found.begin(), found.end(),
                                [](const auto* a, const auto* b) { return a->second == b->second; }),
                    found.end());
        for (const auto* c : found)
            reach.emplace_back(GntList.IndexOfObject(c->second, c->first), c->second);
        std::sort(reach.begin(), reach.end());
    } else {
        for (int i = 0; i < GntList.Count(); ++i)
            reach.emplace_back(i, static_cast<TGntData*>(GntList[i]));
    }
    std::vector<int> touched;
    std::vector<std::string> targets;  // the touched grants' ByTarget keys before the change
    std::vector<std::unique_ptr<TGntData>> split;
    bool columns = false;
    for (const auto& [i, g] : reach) {
        const bool connect = g->IsConnectOnly();
        if (g->ObjectClass != Revoked.ObjectClass || (!connect && !SameText(g->ObjectName, Revoked.ObjectName)))
            continue;
        const std::string& principal = connect ? g->ObjectName : g->Grantee;
        bool who = false;
        for (const std::string& n : Grantees) who = who || SameText(n, principal);
        if (!who) continue;
        if (!g->IsConnectOnly() && !Revoked.ObjectSchema.empty() && !g->ObjectSchema.empty() &&
            !SameText(g->ObjectSchema, Revoked.ObjectSchema))
            continue;
        const TPrivilegeSet taken =
            HasPrivilege(Revoked.Privileges, prAll) ? g->Privileges : (g->Privileges & Revoked.Privileges);
        if (taken == 0) continue;
        std::string target = TargetKey(*g);
        if (Revoked.Columns.empty()) {
            g->Privileges &= ~taken;
        } else {
            // Only a permission on those columns is taken back; one on the
            // whole object is a permission of its own and stays.
            if (g->Columns.empty()) continue;
            TStringList left;
            for (const std::string& c : g->Columns) {
                bool named = false;
                for (const std::string& r : Revoked.Columns) named = named || SameText(r, c);
                if (!named) left.push_back(c);
            }
            if (left.size() == g->Columns.size()) continue;
            if (taken != g->Privileges && !left.empty()) {
                // the other privileges keep every column
                split.push_back(g->Part(taken, left));
            }
            if (taken == g->Privileges)
                g->Columns = left;
            else
                g->Privileges &= ~taken;
            if (g->Columns.empty()) g->Privileges = 0;
        }
        columns = columns || !g->Columns.empty() || !Revoked.Columns.empty();
        touched.push_back(i);
        targets.push_back(std::move(target));
    }
    // A REVOKE of what was never granted changes nothing. The grants it
    // changed are listed again under their new keys (one may now merge with
    // another); the whole list is re-keyed only when column grants changed.
    if (touched.empty()) return;
    const bool cached = GntList.GetSorted() && GrantCache.Version == GntList.GetVersion();
    std::vector<std::unique_ptr<TGntData>> again;
    for (std::size_t k = touched.size(); k-- > 0;) {
        std::unique_ptr<TDbObj> o = GntList.Extract(touched[k]);
        auto* g = static_cast<TGntData*>(o.get());
        if (cached)
            UncacheGrant(g, targets[k]);
        if (g->Privileges != 0)
            again.emplace_back(static_cast<TGntData*>(o.release()));
    }
    if (cached)
        GrantCache.Version = GntList.GetVersion();
    // The changed grants are listed again: AddGrant notes them.
    NoteGrantChange(tracked, nullptr);
    for (auto it = again.rbegin(); it != again.rend(); ++it) AddGrant(*it);
    for (auto& s : split) AddGrant(s);
    if (columns) RekeyGrants();
}

bool TObjs::DropRoleMember(std::string_view Role, std::string_view Member)
{
    auto member = [&](const TGntData* g) {
        return g->ObjectKind == dboRole && SameText(g->ObjectName, Role) && SameText(g->Grantee, Member);
    };
    // The walk of the whole list: the answer while the list is unsorted,
    // the check of the cached lookup otherwise.
    auto walk = [&]() -> int {
        for (int i = 0; i < GntList.Count(); ++i)
            if (member(static_cast<TGntData*>(GntList[i])))
                return i;
        return -1;
    };
    if (!GntList.GetSorted()) {
        const int i = walk();
        if (i >= 0)
            GntList.Delete(i);
        return i >= 0;
    }
    // A membership is listed with an empty class: its ByTarget entry is
    // the role and the member.
    const bool tracked = GrantRekeyTracked();
    RefreshGrantCache();
    const std::string target = TargetKey(std::string(), Role, Member);
    const std::pair<std::string, TGntData*>* first = nullptr;
    int firstAt = -1;
    if (auto it = GrantCache.ByTarget.find(target); it != GrantCache.ByTarget.end())
        for (const auto& c : it->second) {
            if (!member(c.second))
                continue;
            if (!first) {
                first = &c;
                continue;
            }
            if (firstAt < 0)
                firstAt = GntList.IndexOfObject(first->second, first->first);
            if (const int at = GntList.IndexOfObject(c.second, c.first); at < firstAt) {
                first = &c;
                firstAt = at;
            }
        }
    if (CheckGroupedLookups) {
        const int i = walk();
        if ((i >= 0) != (first != nullptr) || (first && GntList[i] != first->second))
            FiledUnderDiffers(Role, first ? 1 : 0, i >= 0 ? 1 : 0);
    }
    if (!first)
        return false;
    TGntData* g = first->second;
    const std::string key = first->first;
    UncacheGrant(g, target);  // first points into the cache: done with it
    GntList.ExtractObject(g, key).reset();
    GrantCache.Version = GntList.GetVersion();
    // A membership is no column grant: what normalizing the grants does to
    // the others is the same without it.
    NoteGrantChange(tracked, nullptr);
    return true;
}

void TObjs::RekeyGrants()
{
    if (!RekeyEveryGrant && RekeyChangedGrants())
        return;
    // Grants listed again by NormalizeColumnGrants have their keys already.
    if (!NormalizeColumnGrants()) {
        GntList.SetSorted(false);
        for (int i = 0; i < GntList.Count(); ++i)
            GntList.SetKey(i, GntList.Objects(i)->GetKey());
        GntList.SetSorted(true);
    }
    NoteGrantsRekeyed();
}

namespace {

bool IsColumnGrant(const TGntData& G) { return !G.Columns.empty() && G.ObjectKind != dboRole; }

// What makes column grants one: the privilege (P, one bit), grantee,
// object, option, state and kind.
std::string ColumnGrantMergeKey(const TGntData& G, TPrivilegeSet P, bool Cs)
{
    auto fold = [Cs](const std::string& s) { return Cs ? s : UpperCase(s); };
    return std::to_string(P) + '\x1f' + fold(G.Grantee) + '\x1f' + fold(G.ObjectSchema) + '\x1f' +
           fold(G.ObjectName) + '\x1f' + std::to_string(G.WithGrantOption) + (G.GrantState ? "G" : "D") +
           std::to_string(static_cast<int>(G.ObjectKind));
}

// The column grants Grants as one grant per privilege: a part of each per
// privilege, taken in that order; parts of one merge key become the first of
// them with the union of their columns (first spelling kept), sorted.
std::vector<std::unique_ptr<TGntData>> MergeColumnGrants(const std::vector<const TGntData*>& Grants, bool Cs,
                                                         TCustomObjs* Owner)
{
    auto fold = [Cs](const std::string& s) { return Cs ? s : UpperCase(s); };
    std::unordered_map<std::string, TGntData*> byWhat;
    std::vector<std::unique_ptr<TGntData>> merged;
    for (const TGntData* g : Grants)
        for (unsigned bit = 0; bit < 64; ++bit) {
            if (!HasPrivilege(g->Privileges, static_cast<TPrivilege>(bit)))
                continue;
            const TPrivilegeSet one = PrivilegeBit(static_cast<TPrivilege>(bit));
            auto [it, fresh] = byWhat.emplace(ColumnGrantMergeKey(*g, one, Cs), nullptr);
            if (fresh) {
                merged.push_back(g->Part(one, g->Columns));
                merged.back()->Objs = Owner;
                it->second = merged.back().get();
                continue;
            }
            TGntData* e = it->second;
            for (const std::string& c : g->Columns) {
                bool has = false;
                for (const std::string& x : e->Columns)
                    has = has || fold(x) == fold(c);
                if (!has)
                    e->Columns.push_back(c);
            }
        }
    for (auto& g : merged)
        std::sort(g->Columns.begin(), g->Columns.end(),
                  [&](const std::string& a, const std::string& b) { return fold(a) < fold(b); });
    return merged;
}

}  // namespace

// A catalog lists a column permission per privilege and column, a script may
// name several privileges for one column list: both become one grant per
// privilege with its columns in one order, so that the same permissions give
// the same grants whichever way they were stated.
bool TObjs::NormalizeColumnGrants()
{
    bool any = false;
    for (TDbObj* o : GntList)
        any = any || !static_cast<TGntData*>(o)->Columns.empty();
    if (!any)
        return false;
    const bool cs = MSSQLServerOptions.MSSQLCompareOptions.CaseSensitiveIdentifiers;
    // From the back: the parts of later grants come first.
    std::vector<std::unique_ptr<TDbObj>> keep, parted;
    std::vector<const TGntData*> columns;
    GntList.SetSorted(false);
    while (!GntList.Empty()) {
        std::unique_ptr<TDbObj> o = GntList.Extract(GntList.Count() - 1);
        auto* g = static_cast<TGntData*>(o.get());
        if (!IsColumnGrant(*g)) {
            keep.push_back(std::move(o));
            continue;
        }
        columns.push_back(g);
        parted.push_back(std::move(o));
    }
    std::vector<std::unique_ptr<TGntData>> merged = MergeColumnGrants(columns, cs, this);
    parted.clear();
    // The list gets back its other grants in their order, then the column grants.
    for (auto it = keep.rbegin(); it != keep.rend(); ++it) {
        const std::string key = (*it)->GetKey();
        GntList.Add(key, std::move(*it));
    }
    for (auto& g : merged) {
        const std::string key = g->GetKey();
        GntList.Add(key, std::unique_ptr<TDbObj>(g.release()));
    }
    GntList.SetSorted(true);
    return true;
}

void TObjs::NoteGrantChange(bool Tracked, const std::string* Key)
{
    GrantRekey.Valid = Tracked && GntList.GetSorted();
    if (!GrantRekey.Valid)
        return;
    if (Key)
        GrantRekey.Changed.push_back(*Key);
    GrantRekey.Version = GntList.GetVersion();
}

void TObjs::GrantChangesInPlace(const TGntData& Grant)
{
    // Listed under that key unless merged into since, and then noted.
    if (GrantRekeyTracked())
        GrantRekey.Changed.push_back(Grant.GetKey());
}

void TObjs::NoteGrantsRekeyed()
{
    // Every grant is under its key now, each column grant normalized: what
    // is noted of them starts again. Two grants under one key keep an order
    // of their own (the order they had), which only the whole list gives.
    GrantRekey.Changed.clear();
    GrantRekey.Normalized.clear();
    GrantRekey.Valid = GntList.GetSorted();
    const bool cs = MSSQLServerOptions.MSSQLCompareOptions.CaseSensitiveIdentifiers;
    const bool keyCase = GntList.GetCaseSensitive();
    std::unordered_set<std::string_view, TFoldedHash, TFoldedEqual> folded;
    std::unordered_set<std::string_view> exact;
    for (int i = 0; i < GntList.Count() && GrantRekey.Valid; ++i) {
        const std::string& key = GntList.Keys(i);
        if (!(keyCase ? exact.insert(key).second : folded.insert(key).second))
            GrantRekey.Valid = false;
        auto* g = static_cast<TGntData*>(GntList.Objects(i));
        if (IsColumnGrant(*g))
            GrantRekey.Normalized[ColumnGrantMergeKey(*g, g->Privileges, cs)] = key;
    }
    if (!GrantRekey.Valid)
        GrantRekey.Normalized.clear();
    GrantRekey.Version = GntList.GetVersion();
}

bool TObjs::RekeyChangedGrants()
{
    // What the whole list's normalization does to a grant that did not
    // change since the last one is nothing: a column grant is one privilege
    // with its columns sorted and the only one of its merge key, every grant
    // is under its key. So only the changed grants, and the normalized ones
    // of a merge key a part of them has, are taken out, in the order the
    // whole list's normalization takes them (from the back), and listed
    // again; their keys must be free, the order of equal keys being the
    // position's.
    if (!GrantRekeyTracked())
        return false;
    const bool cs = MSSQLServerOptions.MSSQLCompareOptions.CaseSensitiveIdentifiers;
    // A name's spelling can change when its object is defined after the
    // grant (KeepNameCase): the grant's key then changes in case only, which
    // a list that tells case apart must see.
    if (GntList.GetCaseSensitive() && !cs && MSSQLServerOptions.MSSQLCompareOptions.KeepNameCase)
        return false;
    struct TTaken {
        int Pos;
        TGntData* G;
    };
    std::vector<TTaken> taken;
    std::unordered_set<const TDbObj*> seen;
    auto take = [&](const std::string& Key) {
        TDbObj* o = GntList.Find(Key);
        if (o && seen.insert(o).second)
            taken.push_back(TTaken{GntList.IndexOfObject(o, Key), static_cast<TGntData*>(o)});
    };
    for (const std::string& k : GrantRekey.Changed)
        take(k);
    for (std::size_t t = 0, changed = taken.size(); t < changed; ++t) {
        const TGntData* g = taken[t].G;
        if (!IsColumnGrant(*g))
            continue;
        for (unsigned bit = 0; bit < 64; ++bit) {
            if (!HasPrivilege(g->Privileges, static_cast<TPrivilege>(bit)))
                continue;
            const TPrivilegeSet one = PrivilegeBit(static_cast<TPrivilege>(bit));
            const std::string what = ColumnGrantMergeKey(*g, one, cs);
            auto it = GrantRekey.Normalized.find(what);
            if (it == GrantRekey.Normalized.end())
                continue;
            // noted under that key when it was normalized; taken out since
            // when another grant (or none) is there now
            auto* n = static_cast<TGntData*>(GntList.Find(it->second));
            if (n && !seen.count(n) && IsColumnGrant(*n) && n->Privileges == one &&
                ColumnGrantMergeKey(*n, one, cs) == what)
                take(it->second);
        }
    }
    std::sort(taken.begin(), taken.end(), [](const TTaken& a, const TTaken& b) { return a.Pos > b.Pos; });
    std::vector<const TGntData*> columns;
    std::vector<std::pair<std::string, TGntData*>> listed;  // new key, grant kept
    for (const TTaken& t : taken) {
        if (IsColumnGrant(*t.G))
            columns.push_back(t.G);
        else
            listed.emplace_back(t.G->GetKey(), t.G);
    }
    std::vector<std::unique_ptr<TGntData>> merged = MergeColumnGrants(columns, cs, this);
    const std::size_t kept = listed.size();
    for (auto& m : merged)
        listed.emplace_back(m->GetKey(), m.get());
    // Each new key free: not held by a grant that stays, nor twice.
    auto distinct = [&](auto Keys) {
        for (const auto& l : listed)
            if (!Keys.insert(l.first).second)
                return false;
        return true;
    };
    if (!(GntList.GetCaseSensitive() ? distinct(std::unordered_set<std::string_view>())
                                     : distinct(std::unordered_set<std::string_view, TFoldedHash, TFoldedEqual>())))
        return false;
    for (const auto& l : listed)
        if (TDbObj* holder = GntList.Find(l.first); holder && !seen.count(holder))
            return false;
    const bool cached = GrantCache.Version == GntList.GetVersion();
    std::vector<std::unique_ptr<TDbObj>> keep;  // in the order of listed
    for (const TTaken& t : taken) {  // from the back: positions before stay
        std::unique_ptr<TDbObj> o = GntList.Extract(t.Pos);
        if (cached)
            UncacheGrant(t.G, TargetKey(*t.G));
        if (!IsColumnGrant(*t.G))
            keep.push_back(std::move(o));
    }
    auto list = [&](const std::string& Key, std::unique_ptr<TDbObj> O) {
        auto* g = static_cast<TGntData*>(O.get());
        GntList.Add(Key, std::move(O));  // the key is free
        if (cached)
            CacheGrant(g, Key);
    };
    for (std::size_t k = 0; k < kept; ++k)
        list(listed[k].first, std::move(keep[k]));
    for (std::size_t m = 0; m < merged.size(); ++m) {
        const std::string& key = listed[kept + m].first;
        GrantRekey.Normalized[ColumnGrantMergeKey(*merged[m], merged[m]->Privileges, cs)] = key;
        list(key, std::unique_ptr<TDbObj>(merged[m].release()));
    }
    if (cached)
        GrantCache.Version = GntList.GetVersion();
    GrantRekey.Changed.clear();
    GrantRekey.Version = GntList.GetVersion();
    return true;
}

namespace {

bool SameName(const TObjs& Objs, std::string_view A, std::string_view B)
{
    return Objs.MSSQLServerOptions.MSSQLCompareOptions.CaseSensitiveIdentifiers ? A == B : SameText(A, B);
}

// Keys Obj, listed under OldKey, again after a change of the fields its
// key is made of.
void Rekey(TObjList& List, TDbObj* Obj, const std::string& OldKey)
{
    const int i = List.IndexOfObject(Obj, OldKey);
    if (i >= 0)
        List.SetKey(i, Obj->GetKey());
}

// The objects of List that belong to the table or view Schema.Name.
template <class T>
std::vector<T*> OnTable(const TObjs& Objs, const TObjList& List, const std::string& Schema, const std::string& Name)
{
    return Objs.TakeFiledUnder<T>(List, Name, [&](const T* x) {
        return SameName(Objs, x->TableName, Name) && SameName(Objs, x->Schema, Schema);
    });
}

// C is a foreign key that refers to the table Schema.Name (its own schema
// when it names none).
bool RefersTo(const TObjs& Objs, const TCtrData& C, std::string_view Schema, std::string_view Name)
{
    return C.ConstraintType == ctForeignKey && SameName(Objs, C.RefTableName, Name) &&
           SameName(Objs, C.RefSchema.empty() ? C.Schema : C.RefSchema, Schema);
}

// The foreign keys of List that refer to the table Schema.Name.
std::vector<TCtrData*> Referencing(const TObjs& Objs, const TObjList& List, const std::string& Schema,
                                   const std::string& Name)
{
    return Objs.TakeFiledUnder<TCtrData>(List, Name,
                                         [&](const TCtrData* c) { return RefersTo(Objs, *c, Schema, Name); });
}

// The grants of List on Obj, or (when Obj is a principal) to it.
std::vector<TGntData*> GrantsOn(const TObjs& Objs, const TObjList& List, const TDbObj* Obj)
{
    const bool principal = ObjCast<TRolData>(Obj) != nullptr;
    const bool named = !Obj->Name.empty();
    auto on = [&](const TGntData* g) {
        if (principal && SameName(Objs, g->Grantee, Obj->Name))
            return true;  // granted to a principal that goes
        if (!SameName(Objs, g->ObjectName, Obj->Name) || (!named && !g->IsObjectPermission()))
            return false;
        auto code = [](TDbObject k) { return k == dboFunction ? dboProcedure : k; };
        if (g->ObjectKind != dboUnknown && code(g->ObjectKind) != code(Obj->Kind))
            return false;
        return g->ObjectSchema.empty() || SameName(Objs, g->ObjectSchema, Obj->Schema);
    };
    if (named)
        return Objs.TakeFiledUnder<TGntData>(List, Obj->Name, on);
    // Grants with no object name are filed under none.
    std::vector<TGntData*> out;
    for (TDbObj* o : List)
        if (on(static_cast<TGntData*>(o)))
            out.push_back(static_cast<TGntData*>(o));
    return out;
}

void RemoveFrom(TObjList& List, TDbObj* Obj)
{
    // Found under its key; the list walks only when the key is not the one
    // it was listed under.
    List.ExtractObject(Obj, Obj->GetKey()).reset();
}

void RenameEntries(const TObjs& Objs, TNamedList<TFldData>& List, const std::string& Old, const std::string& New)
{
    for (int i = 0; i < List.Count(); ++i) {
        if (!SameName(Objs, List.Names(i), Old))
            continue;
        // The name is held twice, as the list's entry name and in the field object, and both have
        // to change together.
        List.SetName(i, New);
        if (TFldData* f = List[i])
            f->SetName(New);
    }
}

}  // namespace

namespace {

// The table (or view) an index or constraint is on.
bool OwnerOf(const TDbObj* O, const std::string*& Schema, const std::string*& Table)
{
    if (auto* i = ObjCast<TIdxData>(O)) {
        Schema = &i->Schema.str();
        Table = &i->TableName.str();
        return true;
    }
    if (auto* c = ObjCast<TCtrData>(O)) {
        Schema = &c->Schema.str();
        Table = &c->TableName.str();
        return true;
    }
    return false;
}

}  // namespace

std::vector<TDbObj*> TObjs::FilteredOutOn(const std::string& Schema, const std::string& Name) const
{
    std::vector<TDbObj*> out;
    const std::string *schema = nullptr, *table = nullptr;
    for (TDbObj* o : FilteredOut)
        if (OwnerOf(o, schema, table) && SameName(*this, *table, Name) && SameName(*this, *schema, Schema))
            out.push_back(o);
    return out;
}

std::vector<TCtrData*> TObjs::FilteredOutReferencing(const std::string& Schema, const std::string& Name) const
{
    std::vector<TCtrData*> out;
    for (TDbObj* o : FilteredOut)
        if (auto* c = ObjCast<TCtrData>(o); c && RefersTo(*this, *c, Schema, Name))
            out.push_back(c);
    return out;
}

TDbObj* TObjs::FilteredOutOwner(const TDbObj* O) const
{
    const std::string *schema = nullptr, *table = nullptr;
    if (!O || FilteredOut.Empty() || FilteredOut.Find(O->GetKey()) != O || !OwnerOf(O, schema, table))
        return nullptr;
    const std::string key = QualifyName(*schema, *table);
    if (TDbObj* t = FindTable(key))
        return t;
    if (TDbObj* v = FindView(key))
        return v;
    // A foreign key of a table the filter leaves out: the table it refers to.
    if (auto* c = ObjCast<TCtrData>(O); c && c->ConstraintType == ctForeignKey)
        return FindTable(QualifyName(c->RefSchema.empty() ? c->Schema : c->RefSchema, c->RefTableName));
    return nullptr;
}

bool TObjs::RemoveFilteredOut(const std::string& Key)
{
    const int i = FilteredOut.IndexOf(Key);
    if (i < 0)
        return false;
    FilteredOut.Delete(i);
    return true;
}

void TObjs::MarkFilteredOutDropped(const TDbObj& Container)
{
    if (FilteredOut.Empty())
        return;
    for (TDbObj* o : FilteredOutOn(Container.Schema, Container.Name))
        o->SetExists(false);
}

bool TObjs::RemoveObject(TDbObj* Obj)
{
    TObjList* list = ListOf(Obj);
    if (!list || !list->Contains(Obj, Obj->GetKey()))
        return false;
    if (ObjCast<TTblData>(Obj) || ObjCast<TViwData>(Obj)) {
        for (TDbObj* o : FilteredOutOn(Obj->Schema, Obj->Name))
            RemoveFrom(FilteredOut, o);
        for (TIdxData* i : OnTable<TIdxData>(*this, IdxList, Obj->Schema, Obj->Name))
            RemoveFrom(IdxList, i);
        if (ObjCast<TTblData>(Obj))
            for (TCtrData* c : OnTable<TCtrData>(*this, CtrList, Obj->Schema, Obj->Name))
                RemoveFrom(CtrList, c);
        for (TTrgData* t : OnTable<TTrgData>(*this, TrgList, Obj->Schema, Obj->Name))
            RemoveFrom(TrgList, t);
    }
    if (!ObjCast<TGntData>(Obj))
        for (TGntData* g : GrantsOn(*this, GntList, Obj))
            RemoveFrom(GntList, g);
    // Triggers bound to the object are filed under its name (TriggerGroupNames).
    if (!Obj->Name.empty())
        for (TTrgData* t : TakeFiledUnder<TTrgData>(TrgList, Obj->Name, [Obj](const TTrgData* t) {
                 return t->Table == Obj;
             })) {
            t->Table = nullptr;
            TrgList.Regroup(t, t->GetKey());
        }
    RemoveFrom(*list, Obj);
    return true;
}

bool TObjs::RenameObject(TDbObj* Obj, const std::string& NewName)
{
    TObjList* list = ListOf(Obj);
    const std::string objKey = Obj ? Obj->GetKey() : std::string();
    if (!list || list->IndexOfObject(Obj, objKey) < 0 || NewName.empty())
        return false;
    const std::string oldName = Obj->Name;
    const std::string stored = Obj->StoredName(NewName);
    {
        // the new key must be free
        const std::string saved = Obj->Name;
        Obj->Name = stored;
        const std::string key = Obj->GetKey();
        Obj->Name = saved;
        if (TDbObj* other = list->Find(key); other && other != Obj)
            return false;
    }
    const bool onTable = ObjCast<TTblData>(Obj) || ObjCast<TViwData>(Obj);
    std::vector<TIdxData*> idx;
    std::vector<TCtrData*> ctr, refs;
    std::vector<TTrgData*> trg;
    std::vector<TGntData*> gnt = GrantsOn(*this, GntList, Obj);
    // What the name filter keeps aside follows too.
    std::vector<TDbObj*> aside;
    std::vector<TCtrData*> asideRefs;
    if (onTable) {
        aside = FilteredOutOn(Obj->Schema, oldName);
        asideRefs = FilteredOutReferencing(Obj->Schema, oldName);
        idx = OnTable<TIdxData>(*this, IdxList, Obj->Schema, oldName);
        ctr = OnTable<TCtrData>(*this, CtrList, Obj->Schema, oldName);
        trg = OnTable<TTrgData>(*this, TrgList, Obj->Schema, oldName);
        refs = Referencing(*this, CtrList, Obj->Schema, oldName);
    }
    // The keys they are listed under, before the names they are made of change.
    auto keysOf = [](const auto& Objects) {
        std::vector<std::string> keys;
        keys.reserve(Objects.size());
        for (const auto* o : Objects)
            keys.push_back(o->GetKey());
        return keys;
    };
    const std::vector<std::string> idxKeys = keysOf(idx), ctrKeys = keysOf(ctr);
    Obj->SetName(NewName);
    Rekey(*list, Obj, objKey);
    if (auto* t = ObjCast<TTblData>(Obj))
        for (auto& f : t->Fields)
            f.Obj->TableName = t->Name;
    for (std::size_t k = 0; k < idx.size(); ++k) {
        idx[k]->TableName = Obj->Name;
        Rekey(IdxList, idx[k], idxKeys[k]);
    }
    for (std::size_t k = 0; k < ctr.size(); ++k) {
        ctr[k]->TableName = Obj->Name;
        Rekey(CtrList, ctr[k], ctrKeys[k]);
    }
    for (TCtrData* c : refs) {
        // (a constraint of the table that refers to it was keyed again above)
        const std::string key = c->GetKey();
        c->RefTableName = Obj->Name;
        Rekey(CtrList, c, key);
    }
    for (TTrgData* t : trg)
        t->TableName = Obj->Name;
    for (TGntData* g : gnt) {
        GrantChangesInPlace(*g);
        g->ObjectName = Obj->Name;
    }
    if (!gnt.empty())
        GrantCache.Version = ~0u;  // cached by the old name
    // What is filed under the old name is filed again under the names it
    // gives now (triggers bound to the object, the grants renamed above).
    if (!oldName.empty())
        for (TObjList* l : {&TrgList, &GntList})
            for (TDbObj* o : l->Grouped(oldName))
                l->Regroup(o, o->GetKey());
    for (TDbObj* o : aside) {
        const std::string key = o->GetKey();
        if (auto* i = ObjCast<TIdxData>(o))
            i->TableName = Obj->Name;
        else
            static_cast<TCtrData*>(o)->TableName = Obj->Name;
        Rekey(FilteredOut, o, key);
    }
    for (TCtrData* c : asideRefs) {
        const std::string key = c->GetKey();
        c->RefTableName = Obj->Name;
        Rekey(FilteredOut, c, key);
    }
    return true;
}

bool TObjs::RenameColumn(TTblData* Table, const std::string& OldName, const std::string& NewName)
{
    if (!Table || NewName.empty())
        return false;
    const int i = Table->Fields.IndexOf(OldName, Table->CaseSensitiveNames());
    if (i < 0)
        return false;
    const int taken = Table->Fields.IndexOf(NewName, Table->CaseSensitiveNames());
    if (taken >= 0 && taken != i)
        return false;
    TFldData* f = Table->Fields[i];
    const std::string oldName = f->Name;
    f->SetName(NewName);
    Table->Fields.SetName(i, f->Name);
    for (TIdxData* x : OnTable<TIdxData>(*this, IdxList, Table->Schema, Table->Name)) {
        RenameEntries(*this, x->Columns, oldName, f->Name);
        RenameEntries(*this, x->IncludedColumns, oldName, f->Name);
    }
    // The constraints of the table and the foreign keys that refer to it,
    // in list order; an unnamed one is keyed by its text.
    std::vector<std::pair<TCtrData*, std::string>> changed;
    const auto on = [&](const TCtrData* c) {
        return SameName(*this, c->TableName, Table->Name) && SameName(*this, c->Schema, Table->Schema);
    };
    const auto refers = [&](const TCtrData* c) { return RefersTo(*this, *c, Table->Schema, Table->Name); };
    for (TCtrData* c :
         TakeFiledUnder<TCtrData>(CtrList, Table->Name, [&](const TCtrData* c) { return on(c) || refers(c); })) {
        std::string key = c->Name.empty() ? c->GetKey() : std::string();
        if (on(c))
            RenameEntries(*this, c->Columns, oldName, f->Name);
        if (refers(c))
            RenameEntries(*this, c->RefColumns, oldName, f->Name);
        if (c->Name.empty())
            changed.emplace_back(c, std::move(key));
    }
    for (const auto& [c, key] : changed)
        Rekey(CtrList, c, key);
    return true;
}

const std::vector<TDbObj*>& TObjs::ViewsOnTableNamed(const std::string& TableName)
{
    if (ViewsByTable.Version != ViwList.GetVersion()) {
        ViewsByTable.Map.clear();
        for (TDbObj* v : ViwList)
            for (const auto& u : v->UseOf)
                if (TDbObj* t = u.Obj->Target; t && ObjCast<TTblData>(t)) {
                    std::vector<TDbObj*>& views = ViewsByTable.Map[t->Name];
                    if (views.empty() || views.back() != v)
                        views.push_back(v);
                }
        ViewsByTable.Version = ViwList.GetVersion();
    }
    static const std::vector<TDbObj*> none;
    auto it = ViewsByTable.Map.find(TableName);
    return it == ViewsByTable.Map.end() ? none : it->second;
}

const TObjs::THistoryTables& TObjs::NoteHistoryTables() const
{
    THistoryTables& h = HistoryTables;
    if (h.Version == TblList.GetVersion())
        return h;
    h.Naming.clear();
    h.Named.clear();
    for (TDbObj* o : TblList)
        if (auto* t = static_cast<const TTblData*>(o); !t->HistoryTable.empty())
            h.Naming[t->HistoryTable.str()].push_back(o);
    if (!h.Naming.empty())
        for (TDbObj* o : TblList)
            if (h.Naming.count(std::string_view(o->Name)))
                h.Named[o->Name].push_back(o);
    h.Version = TblList.GetVersion();
    return h;
}

const std::vector<TDbObj*>& TObjs::TablesNamingHistory(std::string_view TableName) const
{
    static const std::vector<TDbObj*> none;
    const THistoryTables& h = NoteHistoryTables();
    auto it = h.Naming.find(TableName);
    return it == h.Naming.end() ? none : it->second;
}

const std::vector<TDbObj*>& TObjs::HistoryTablesNamed(std::string_view TableName) const
{
    static const std::vector<TDbObj*> none;
    const THistoryTables& h = NoteHistoryTables();
    auto it = h.Named.find(TableName);
    return it == h.Named.end() ? none : it->second;
}

void TObjs::AddDependencyPair(TDbObj* User, TDbObj* Used)
{
    if (User->UseOf.Find(Used))
        return;
    User->UseOf.Add(TDependObj{.Target = Used, .Kind = Used->Kind});
    Used->UseIn.Add(TDependObj{.Target = User, .Kind = User->Kind});
}

void TObjs::AddDependency(TDbObj* User, TDbObj* Used, const std::string& ColumnName)
{
    if (!User || !Used)
        return;
    if (ColumnName.empty()) {
        AddDependencyPair(User, Used);
        return;
    }
    // A column of a table or view stands for itself; one that cannot be
    // found leaves no edge.
    const TDbObjClass& used = Used->GetClass();
    if (&used == &TTblData::Class || &used == &TViwData::Class) {
        TFldData* f = &used == &TTblData::Class ? static_cast<TTblData*>(Used)->FindField(ColumnName)
                                                : static_cast<TViwData*>(Used)->FindField(ColumnName);
        if (f)
            AddDependencyPair(User, f);
        return;
    }
    if (&used == &TPrcData::Class) {
        AddDependencyPair(User, Used);
        return;
    }
    // A table's constraint or type used by one of its columns: the table
    // and that column both use it.
    auto* ut = ObjCast<TTblData>(User);
    if (ut && (&used == &TCtrData::Class || &used == &TDmnData::Class)) {
        AddDependencyPair(User, Used);
        if (TFldData* f = ut->FindField(ColumnName))
            AddDependencyPair(f, Used);
    }
}

void TObjs::RemoveFieldDependencies(TDbObj* Field)
{
    if (!Field)
        return;
    auto strip = [Field](TDbObj* o) {
        for (int i = o->UseOf.Count() - 1; i >= 0; --i)
            if (o->UseOf[i]->Target == Field)
                o->UseOf.Delete(i);
        for (int i = o->UseIn.Count() - 1; i >= 0; --i)
            if (o->UseIn[i]->Target == Field)
                o->UseIn.Delete(i);
    };
    // Edges come in pairs (AddDependencyPair): an object with an edge to
    // Field is at the other end of one of Field's own; the column's own
    // edges stay (but one to itself).
    std::vector<TDbObj*> ends{Field};
    for (const TDependList* l : {&Field->UseIn, &Field->UseOf})
        for (const auto& e : *l)
            if (e.Obj->Target && e.Obj->Target != Field)
                ends.push_back(e.Obj->Target);
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    for (TDbObj* o : ends)
        strip(o);
    if (!CheckGroupedLookups)
        return;
    auto left = [Field](const TDbObj* o) {
        for (const TDependList* l : {&o->UseOf, &o->UseIn})
            for (const auto& e : *l)
                if (e.Obj->Target == Field)
                    return true;
        return false;
    };
    for (TObjList* l : {&DmnList, &FncList, &ViwList, &TblList, &PrcList, &TrgList, &CtrList, &ExcList, &GnrList,
                        &IdxList})
        for (TDbObj* o : *l) {
            bool kept = left(o);
            if (auto* t = ObjCast<TTblData>(o))
                for (auto& f : t->Fields)
                    kept = kept || left(f.Obj.get());
            if (kept)
                throw std::logic_error("an edge to a removed column is left on " + o->GetKey());
        }
}

void TObjs::SetServerKind(TServerKind Kind)
{
    ServerKind = Kind;
    const bool cs = !(Kind == skASA || Kind == skMSSQL || Kind == skASE);
    for (TObjList* l : {&DmnList, &FncList, &TrgList, &PrcList, &TblList, &ExcList, &GnrList, &IdxList, &CtrList,
                        &FtcList, &Free2List, &Free3List, &Free4List, &Free5List, &Free6List, &ViwList, &RolList,
                        &GntList, &RulList, &DefList, &PkgList, &PblList, &CltList})
        l->SetCaseSensitive(cs);
    FilteredOut.SetCaseSensitive(cs);
}

namespace {

// The table an object of a group is on (referenced, for foreign keys), as
// schema and name; false when the object belongs to no table of the group.
bool GroupTableOf(TObjs::TTableGroup Group, const TDbObj* O, const std::string*& Schema, const std::string*& Table)
{
    if (Group == TObjs::tgIndexes) {
        auto* i = static_cast<const TIdxData*>(O);
        Schema = &i->Schema.str();
        Table = &i->TableName.str();
    } else if (Group == TObjs::tgTriggers) {
        auto* t = static_cast<const TTrgData*>(O);
        Schema = t->Table ? &t->Table->Schema.str() : &t->Schema.str();
        Table = t->Table ? &t->Table->Name : &t->TableName.str();
    } else if (Group == TObjs::tgKeys) {
        auto* c = static_cast<const TCtrData*>(O);
        if (!c->IsKey())
            return false;
        Schema = &c->Schema.str();
        Table = &c->TableName.str();
    } else {
        auto* c = static_cast<const TCtrData*>(O);
        if (c->ConstraintType != ctForeignKey)
            return false;
        Schema = c->RefSchema.empty() ? &c->Schema.str() : &c->RefSchema.str();
        Table = &c->RefTableName.str();
    }
    return true;
}

}  // namespace

const std::vector<TDbObj*>* TObjs::GroupOf(TTableGroup Group, std::string_view TableName, TGroupPart Part)
{
    const TObjList& list = Group == tgIndexes ? IdxList : Group == tgTriggers ? TrgList : CtrList;
    TTableGroupCache& cache = GroupCache[Group];
    if (cache.Version != list.GetVersion()) {
        cache.Map.clear();
        cache.Clustered.clear();
        cache.NeedingKey.clear();
        const std::string *schema = nullptr, *table = nullptr;
        for (TDbObj* o : list)
            if (GroupTableOf(Group, o, schema, table)) {
                auto it = cache.Map.find(std::string_view(*table));
                if (it == cache.Map.end())
                    it = cache.Map.emplace(*table, std::vector<TDbObj*>()).first;
                it->second.push_back(o);
                const bool clustered = Group == tgIndexes ? static_cast<const TIdxData*>(o)->Clustered
                                       : Group == tgKeys  ? static_cast<const TCtrData*>(o)->Clustered
                                                          : false;
                if (clustered)
                    cache.Clustered[*table].push_back(o);
                if (Group == tgIndexes && static_cast<const TIdxData*>(o)->NeedsKey())
                    cache.NeedingKey[*table].push_back(o);
            }
        cache.Version = list.GetVersion();
    }
    const auto& map = Part == gpClustered ? cache.Clustered : Part == gpNeedingKey ? cache.NeedingKey : cache.Map;
    auto it = map.find(TableName);
    return it == map.end() ? nullptr : &it->second;
}

namespace {

// What the storage facts (NoteStorageFacts, GenerateScript) are made of: a
// table that is not memory-optimized, not partitioned and on no file group
// of its own; a clustered index or key that names a file group.
bool PlainStorage(const TTblData& T)
{
    return !T.MemoryOptimized && T.PartitionScheme.empty() &&
           (T.FileGroup.empty() || NormalFileGroup(T.FileGroup).empty());
}

bool ClusteredOnFileGroup(const TIdxData& I) { return I.Clustered && !I.FileGroup.empty(); }
bool ClusteredOnFileGroup(const TCtrData& C) { return C.IsKey() && C.Clustered && !C.FileGroup.empty(); }

}  // namespace

void TObjs::NoteStorageFacts()
{
    auto facts = std::make_unique<TStorageFacts>();
    bool plain = true;
    for (TDbObj* o : TblList)
        plain = plain && PlainStorage(*static_cast<const TTblData*>(o));
    for (TDbObj* o : IdxList)
        if (auto* i = static_cast<const TIdxData*>(o); ClusteredOnFileGroup(*i))
            facts->FileGroupTables.insert(i->TableName);
    for (TDbObj* o : CtrList)
        if (auto* c = static_cast<const TCtrData*>(o); ClusteredOnFileGroup(*c))
            facts->FileGroupTables.insert(c->TableName);
    facts->TblVersion = TblList.GetVersion();
    facts->IdxVersion = IdxList.GetVersion();
    facts->CtrVersion = CtrList.GetVersion();
    NotedTablesPlain = plain && facts->FileGroupTables.empty();
    StorageFacts = std::move(facts);
}

void TObjs::ForgetStorageFacts()
{
    StorageFacts.reset();
    NotedTablesPlain = false;
}

const std::unordered_set<std::string, TObjs::TFoldedHash, TObjs::TFoldedEqual>* TObjs::NotedFacts() const
{
    const TStorageFacts* f = StorageFacts.get();
    if (!f || f->TblVersion != TblList.GetVersion() || f->IdxVersion != IdxList.GetVersion() ||
        f->CtrVersion != CtrList.GetVersion())
        return nullptr;
    return &f->FileGroupTables;
}

bool TObjs::InGroupSchema(TTableGroup Group, const TDbObj* O, std::string_view Schema)
{
    if (Schema.empty())
        return true;
    const std::string *schema = nullptr, *table = nullptr;
    GroupTableOf(Group, O, schema, table);
    // A table of the same name in another schema is another table.
    return schema->empty() || SameText(*schema, Schema);
}

std::vector<TDbObj*> TObjs::OfGroupSchema(const std::vector<TDbObj*>* On, TTableGroup Group, std::string_view Schema)
{
    std::vector<TDbObj*> out;
    if (!On)
        return out;
    out.reserve(On->size());
    for (TDbObj* o : *On)
        if (InGroupSchema(Group, o, Schema))
            out.push_back(o);
    return out;
}

std::vector<TDbObj*> TObjs::IndexesNeedingKeyOn(std::string_view Schema, std::string_view TableName)
{
    return OfGroupSchema(GroupOf(tgIndexes, TableName, gpNeedingKey), tgIndexes, Schema);
}

std::vector<TDbObj*> TObjs::ObjectsOnTable(TTableGroup Group, std::string_view Schema, std::string_view TableName)
{
    return OfGroupSchema(GroupOf(Group, TableName), Group, Schema);
}

TObjs* TObjs::GetMasterObjs() { return Role == 1 ? this : static_cast<TObjs*>(Pair); }
TObjs* TObjs::GetTargetObjs() { return Role == 2 ? this : static_cast<TObjs*>(Pair); }




// ---------------------------------------------------------------------------
// Whole-structure script

void TObjs::AppendEntry(const std::string& Entry)
{
    if (TextSink)
        AppendText(Entry);
    else if (!EntrySink)
        Script.push_back(Entry);
    else if (!EntrySinkFailed && !(*EntrySink)(Entry))
        EntrySinkFailed = true;
}

void TObjs::AppendEntry(std::string&& Entry)
{
    if (TextSink)
        AppendText(Entry);
    else if (!EntrySink)
        Script.push_back(std::move(Entry));
    else if (!EntrySinkFailed && !(*EntrySink)(Entry))
        EntrySinkFailed = true;
}

void TObjs::AppendText(std::string_view Entry)
{
    if (EntrySinkFailed)
        return;
    // Joined in a buffer of a megabyte, handed on whole (and written as it
    // is); an entry longer than that goes on by itself.
    constexpr std::size_t kChunk = 1 << 20;
    if (TextChunk.size() != kChunk)
        TextChunk.resize(kChunk);
    auto handOn = [this](std::string_view Text) {
        if (!Text.empty() && !(*TextSink)(Text))
            EntrySinkFailed = true;
        return !EntrySinkFailed;
    };
    const std::size_t sep = TextStarted ? 2 : 0;
    TextStarted = true;
    TextNeedsBreak = !Entry.empty() && Entry.back() != '\n';
    if (TextUsed + sep + Entry.size() > kChunk) {
        if (!handOn(std::string_view(TextChunk).substr(0, TextUsed)))
            return;
        TextUsed = 0;
        if (sep + Entry.size() > kChunk) {
            if (handOn(std::string_view("\r\n", sep)))
                handOn(Entry);
            return;
        }
    }
    char* out = TextChunk.data() + TextUsed;
    if (sep) {
        out[0] = '\r';
        out[1] = '\n';
    }
    if (!Entry.empty())
        std::memcpy(out + sep, Entry.data(), Entry.size());
    TextUsed += sep + Entry.size();
}

void TObjs::SetSessionOptions(bool AQuotedIdentifier, bool AAnsiNulls)
{
    if (ServerKind != skMSSQL)
        return;
    // The Last fields mirror what the script has set so far, so a SET line is written only on a
    // change. Code that adds SET lines another way must update them too.
    if (AQuotedIdentifier != LastQuotedIdentifier) {
        AppendEntry(std::string("SET QUOTED_IDENTIFIER ") + (AQuotedIdentifier ? "ON" : "OFF") + Terminator + "\r\n");
        LastQuotedIdentifier = AQuotedIdentifier;
    }
    if (AAnsiNulls != LastAnsiNulls) {
        AppendEntry(std::string("SET ANSI_NULLS ") + (AAnsiNulls ? "ON" : "OFF") + Terminator + "\r\n");
        LastAnsiNulls = AAnsiNulls;
    }
}

void TObjs::NoteScriptProgress()
{
    if (ScriptDone >= ScriptTotal)
        return;
    // Reported when the percentage moves (a script may have a million objects).
    const long long before = 100LL * ScriptDone / ScriptTotal;
    ++ScriptDone;
    if (100LL * ScriptDone / ScriptTotal != before)
        OnScriptProgress(ScriptDone, ScriptTotal);
}

void TObjs::WriteDescriptions(TDbObj* Obj)
{
    if (!Obj)
        return;
    // Columns and parameters are written with their object: not counted.
    if (OnScriptProgress && Obj->GetClass().ClassKind != dboField)
        NoteScriptProgress();
    // The description as GetDescriptionSQL writes it (a structure that has
    // no descriptions gets the terminator alone), then the other properties.
    if (!Obj->Description.empty()) {
        AppendEntry(Obj->GetDescriptionSQL() + Terminator);
        AppendEntry(std::string());
    }
    for (const auto& [name, value] : Obj->Properties) {
        const std::string sql = Obj->PropertySQL("sp_addextendedproperty", name, value);
        if (sql.empty())
            continue;
        AppendEntry(sql + Terminator);
        AppendEntry(std::string());
    }
    auto sub = [this](const TNamedList<TFldData>& list) {
        for (const auto& f : list)
            if (f.Obj->HasDescriptions())
                WriteDescriptions(f.Obj.get());
    };
    if (auto* t = ObjCast<TTblData>(Obj)) {
        sub(t->Fields);
    } else if (auto* p = ObjCast<TPrcData>(Obj)) {
        sub(p->Params);
        sub(p->Results);
    }
}

TDbObj* TObjs::FindByPropertyLevels(const TDbObj::TDescriptionLevels& L, bool& Known) const
{
    Known = true;
    const std::string key1 = QualifyName(L.Name0, L.Name1);
    // USER: the owner level of scripts older than schemas
    const bool schema = L.Type0 == "SCHEMA" || L.Type0 == "USER";
    if (schema && L.Type1.empty()) {
        if (L.Type0 == "SCHEMA")
            return FindSchema(KeyPart(L.Name0));
        // USER alone: a database principal, role or user
        if (TDbObj* role = RolList.Find("Role: " + L.Name0))
            return role;
        return RolList.Find("User: " + L.Name0);
    }
    if (schema && L.Type2.empty()) {
        if (L.Type1 == "TABLE")
            return FindTable(key1);
        if (L.Type1 == "VIEW")
            return FindView(key1);
        if (L.Type1 == "PROCEDURE" || L.Type1 == "FUNCTION")
            return FindProcedure(key1);
        if (L.Type1 == "TYPE" || L.Type1 == "XML SCHEMA COLLECTION")
            return FindDomain(key1);
        if (L.Type1 == "SEQUENCE")
            return FindGenerator(key1);
        if (L.Type1 == "RULE")
            return RulList.Find(key1);
        if (L.Type1 == "DEFAULT")
            return DefList.Find(key1);
    } else if (schema) {
        if (L.Type2 == "COLUMN" && L.Type1 == "TABLE")
            return FindField(key1, L.Name2);
        if (L.Type2 == "COLUMN" && L.Type1 == "VIEW") {
            TViwData* v = FindView(key1);
            return v ? v->Columns.Find(L.Name2) : nullptr;
        }
        if (L.Type2 == "PARAMETER" && (L.Type1 == "PROCEDURE" || L.Type1 == "FUNCTION"))
            return FindParam(key1, L.Name2);
        // One the name filter keeps aside keeps its properties too.
        if (L.Type2 == "INDEX" && (L.Type1 == "TABLE" || L.Type1 == "VIEW")) {
            TDbObj* i = FindIndex(SubKey(key1, L.Name2));
            return i ? i : FilteredOut.Find(SubKey(key1, L.Name2));
        }
        if (L.Type2 == "CONSTRAINT" && L.Type1 == "TABLE") {
            TDbObj* c = FindConstraint(QualifyName(L.Name0, L.Name2));
            return c ? c : FilteredOut.Find(QualifyName(L.Name0, L.Name2));
        }
        if (L.Type2 == "TRIGGER" && (L.Type1 == "TABLE" || L.Type1 == "VIEW"))
            return FindTrigger(QualifyName(L.Name0, L.Name2));
    } else if (L.Type0 == "TRIGGER" && L.Type1.empty()) {
        return FindTrigger(KeyPart(L.Name0));
    }
    Known = false;
    return nullptr;
}

std::string TObjs::LevelPropertySQL(const char* Proc, const TLevelKey& Key, const std::string& PropName,
                                    const std::string& Value) const
{
    TDbObj::TDescriptionLevels L;
    L.Type0 = Key.first;
    L.Name0 = Key.second;
    return TDbObj::ExtendedPropertyCall(this, Proc, PropName, Value, L);
}

namespace {

// One part of a file name (a schema, table or object name) made safe: no
// separators, no control characters; every byte outside [A-Za-z0-9_@#$ -]
// and UTF-8 is written as %XX, the dot too, so that the dots that join the
// parts are the only ones and "A.B" + "C" never meets "A" + "B.C".
std::string EncodeFilePart(std::string_view s)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '@' || c == '#' || c == '$' || c == '-' || c == ' ' || c >= 0x80;
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// 64-bit FNV-1a: stable across runs and builds, for shortened file names.
std::uint64_t StableHash(std::string_view s)
{
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Most file systems take at most 255 bytes per file name.
constexpr std::size_t kMaxFileName = 255;

}  // namespace

namespace {

// True when Text calls a method of the xml type (.value(, .query(, .exist(,
// .nodes(, .modify().
bool UsesXmlMethods(std::string_view Text)
{
    static constexpr std::string_view kMethods[] = {"VALUE", "QUERY", "EXIST", "NODES", "MODIFY"};
    // Each dot is tried in turn: in c.x.value('.', 'int') the first gives X followed by another
    // dot, the second gives VALUE followed by a parenthesis and matches. This is a plain text
    // search, so a schema function named value also counts, which merely switches the settings on.
    for (std::size_t i = Text.find('.'); i != std::string_view::npos; i = Text.find('.', i + 1)) {
        std::size_t j = i + 1;
        while (j < Text.size() && (std::isalpha(static_cast<unsigned char>(Text[j])) != 0))
            ++j;
        const std::string word = UpperCase(Text.substr(i + 1, j - i - 1));
        while (j < Text.size() && (Text[j] == ' ' || Text[j] == '\t' || Text[j] == '\r' || Text[j] == '\n'))
            ++j;
        if (j < Text.size() && Text[j] == '(' &&
            std::find(std::begin(kMethods), std::end(kMethods), word) != std::end(kMethods))
            return true;
    }
    return false;
}

}  // namespace

bool TObjs::NeedsStrictSettings(const TDbObj& Obj)
{
    if (const auto* t = ObjCast<TTblData>(&Obj)) {
        // A key inside CREATE TABLE builds its index there.
        if (t->InlinePrimaryKey())
            return true;
        for (const auto& f : t->Fields)
            if (f.Obj->IsComputed() && UsesXmlMethods(f.Obj->Body))
                return true;
        return false;
    }
    if (ObjCast<TCtrData>(&Obj))
        return UsesXmlMethods(Obj.Body);
    if (const auto* f = ObjCast<TFldData>(&Obj))
        return f->IsComputed() && UsesXmlMethods(f->Body);
    return false;
}

std::string TObjs::ObjectFileName(const std::string& KindWord, const TDbObj* Obj, const std::string& Part)
{
    // The schema is part of the name so that same-named objects of
    // different schemas get files of their own, and so is the table of an
    // index, constraint or trigger (index names are unique per table only).
    std::string name;
    auto add = [&name](std::string_view part) {
        if (!name.empty())
            name.push_back('.');
        name += EncodeFilePart(part);
    };
    if (Obj->Name.empty()) {
        add(Obj->GetKey());
    } else {
        if (!Obj->Schema.empty())
            add(Obj->Schema);
        std::string_view table;
        if (const auto* i = ObjCast<TIdxData>(Obj)) table = i->TableName;
        else if (const auto* c = ObjCast<TCtrData>(Obj)) table = c->TableName;
        else if (const auto* t = ObjCast<TTrgData>(Obj); t && !t->IsDDLTrigger()) table = t->TableName;
        if (!table.empty())
            add(table);
        add(Obj->Name);
    }
    const std::string head = KindWord + "_";
    const std::string tail = "_" + Part + ".sql";
    if (head.size() + name.size() + tail.size() <= kMaxFileName)
        return head + name + tail;
    // Too long for one file name: a prefix of the name (never cutting a %XX
    // or a UTF-8 character) and a hash of the whole, so that the name stays
    // the same from run to run and two long names stay apart.
    char hash[20];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(StableHash(name)));
    const std::size_t fixed = head.size() + tail.size() + std::strlen(hash);
    std::size_t keep = fixed < kMaxFileName ? std::min(name.size(), kMaxFileName - fixed) : 0;
    while (keep > 0 && keep < name.size() && ((static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80 ||
                        (keep >= 1 && name[keep - 1] == '%') || (keep >= 2 && name[keep - 2] == '%')))
        --keep;
    return head + name.substr(0, keep) + hash + tail;
}

void TObjs::WriteObjectFiles(TDbObj* Obj)
{
    if (ObjectFilesFolder.empty() || !Obj)
        return;
    const char* word = Obj->GetClass().FileWord;
    auto write = [this](const std::string& file, const std::string& text) {
        std::string error;
        if (!WriteTextFile(ObjectFilesFolder + "/" + file, text, error)) {
            // A file that cannot be written is reported; the script goes on.
            Log(error);
            ReportError(error);
        }
    };
    std::string header;
    if (auto* p = ObjCast<TPrcData>(Obj)) header = p->GetEmptyCreateSQL();
    else if (auto* t = ObjCast<TTrgData>(Obj)) header = t->GetEmptyCreateSQL();
    if (!header.empty())
        write(ObjectFileName(word, Obj, "header"), header);
    std::string body = Obj->GetDDL();
    if (!body.empty())
        write(ObjectFileName(word, Obj, "body"), body);
}

namespace {

// CommentSafe(Text) appended to Out; a text without "/" is appended as it is.
void AppendCommentSafe(std::string& Out, std::string_view Text)
{
    if (Text.find('/') == std::string_view::npos)
        Out.append(Text);
    else
        Out += CommentSafe(Text);
}

}  // namespace

void TObjs::GenerateScript()
{
    Script.clear();
    Terminator = "\r\nGO";
    const std::string& T = Terminator;
    // The tables a clustered index or key names a file group for, noted once
    // for the data file groups the script writes.
    // Every entry is made in this one buffer: the kinds written most (tables,
    // constraints, indexes) render into it without strings of their own; an
    // object of a class derived from them renders through its own GetDDL.
    std::string entry;
    auto ddl = [&](const TDbObj* o) -> const std::string& {
        entry.clear();
        if (const auto* t = ObjCast<TTblData>(o); t && typeid(*t) == typeid(TTblData))
            t->AppendCreateSQL(entry);
        else if (const auto* c = ObjCast<TCtrData>(o); c && typeid(*c) == typeid(TCtrData))
            c->AppendDDL(entry);
        else if (const auto* i = ObjCast<TIdxData>(o); i && typeid(*i) == typeid(TIdxData))
            i->AppendDDL(entry);
        else
            entry += o->GetDDL();
        entry += T;
        return entry;
    };
    if (ScriptOptions.Connect && !ConnectionOptions.DatabaseName.empty())
        AppendEntry("USE " + MSSQLQuoteName(ConnectionOptions.DatabaseName) + T + "\r\n");
    LastQuotedIdentifier = true;
    LastAnsiNulls = true;
    SetSessionOptions(false, false);
    AppendEntry(std::string());

    for (TDbObj* o : SchList) {
        WriteObjectFiles(o);
        if (o->Name != o->SystemName) {
            AppendEntry(o->GetDDL() + T);
            AppendEntry(std::string());
        }
        WriteDescriptions(o);
    }
    for (int i = 0; i < 3; ++i)
        AppendEntry(std::string());

    auto plain = [&](const TObjList& list, bool emptyAfter, bool (*skip)(const TDbObj*) = nullptr) {
        for (TDbObj* o : list) {
            if (skip && skip(o))
                continue;
            WriteObjectFiles(o);
            SetSessionOptions(o->QuotedIdentifier, o->AnsiNulls);
            AppendEntry(ddl(o));
            if (emptyAfter)
                AppendEntry(std::string());
            WriteDescriptions(o);
        }
    };
    // Rules and bound defaults come before the types and columns they may be
    // bound to, sequences before the defaults that draw from them.
    plain(RulList, true);
    plain(DefList, true);
    // Table types after the alias and CLR types their columns may use.
    plain(DmnList, true, [](const TDbObj* o) { return static_cast<const TDmnData*>(o)->IsTableType(); });
    plain(DmnList, true, [](const TDbObj* o) { return !static_cast<const TDmnData*>(o)->IsTableType(); });
    // Rules and defaults bound to alias types, before the columns of the types.
    bool boundTypes = false;
    for (TDbObj* o : DmnList) {
        const auto* d = static_cast<const TDmnData*>(o);
        if (!d->BaseColumn || d->IsTableType())
            continue;
        for (bool isDefault : {false, true})
            if (const std::string& key = isDefault ? d->BaseColumn->BoundDefault.str() : d->BaseColumn->RuleName.str();
                !key.empty()) {
                AppendEntry(BindSQL(this, isDefault, key, BindTarget(*d)) + T);
                boundTypes = true;
            }
    }
    if (boundTypes)
        AppendEntry(std::string());
    plain(GnrList, true);
    // Code objects read without their text (encrypted) cannot be scripted:
    // they are named in a comment and reported, never written as empty DDL.
    std::set<const TDbObj*> written;
    auto writeCode = [&](TDbObj* o, const char* word) {
        if (!written.insert(o).second)
            return;
        if (HasNoSourceText(*o)) {
            const std::string text = std::string("Cannot script ") + word + " " + o->GetQualifiedName() +
                                     ": its source text is not available (encrypted or unreadable); it is not "
                                     "in the script";
            AppendEntry(o->CommentSQL(text));
            AppendEntry(std::string());
            ReportError(text);
            return;
        }
        WriteObjectFiles(o);
        SetSessionOptions(o->QuotedIdentifier, o->AnsiNulls);
        AppendEntry(ddl(o));
        AppendEntry(std::string());
        WriteDescriptions(o);
    };
    // Functions that computed columns, defaults and checks call must exist
    // before the tables; the functions they call in turn come first.
    std::function<void(TDbObj*)> writeFunction = [&](TDbObj* f) {
        if (written.count(f))
            return;
        written.insert(f);  // guards against cycles while the callees are written
        for (const auto& e : f->UseOf) {
            auto* callee = ObjCast<TPrcData>(e.Obj->Target);
            if (callee && callee->IsFunction && callee->Objs == this)
                writeFunction(callee);
        }
        written.erase(f);
        writeCode(f, "procedure");
    };
    for (TDbObj* o : PrcList) {
        auto* p = static_cast<TPrcData*>(o);
        if (!p->IsFunction)
            continue;
        for (const auto& e : p->UseIn) {
            const TDbObj* user = e.Obj->Target;
            if (ObjCast<TFldData>(user) || ObjCast<TTblData>(user) || ObjCast<TCtrData>(user)) {
                writeFunction(p);
                break;
            }
        }
    }

    // A history table goes before the versioned table that names it (which
    // would otherwise make one of its own); SQL Server makes a ledger
    // table's history with it, so that one is not written.
    MarkHistoryTables(this);
    // What the passes below need to know of the tables, indexes and
    // constraints, found in one walk over each list (a pass per kind of
    // index or constraint then walks its own objects only).
    bool anyHistory = false, inlineKeys = false, tablesPlain = true;
    // The indexes of a memory-optimized table went with its CREATE TABLE.
    std::unordered_set<const TDbObj*> inlined;
    for (TDbObj* o : TblList) {
        auto* t = static_cast<TTblData*>(o);
        anyHistory = anyHistory || t->IsHistoryTable;
        // Only a versioned or memory-optimized table writes its key inside CREATE TABLE.
        inlineKeys = inlineKeys || ((t->SystemVersioning || t->MemoryOptimized) && !t->OmitOptions);
        tablesPlain = tablesPlain && PlainStorage(*t);
        if (t->MemoryOptimized)
            for (TIdxData* i : t->InlineIndexes())
                inlined.insert(i);
    }
    // The tables a clustered index or key names a file group for, noted once
    // for the data file groups the script writes.
    std::unordered_set<std::string, TFoldedHash, TFoldedEqual> fileGroupTables;
    // Filtered, XML and spatial indexes, indexes of views and of computed
    // columns are refused unless both settings are on; any index accepts
    // them. The passes: plain indexes; primary XML, other XML and spatial,
    // full-text indexes; clustered, other indexes of views.
    enum { ipPlain, ipPrimaryXml, ipKeyed, ipFullText, ipViewClustered, ipView, ipCount };
    std::vector<const TIdxData*> indexPasses[ipCount];
    for (TDbObj* o : IdxList) {
        const auto* i = static_cast<const TIdxData*>(o);
        if (ClusteredOnFileGroup(*i))
            fileGroupTables.insert(i->TableName);
        if (!inlined.empty() && inlined.count(i))
            continue;
        const bool onView = !ViwList.Empty() && FindView(QualifyName(i->Schema, i->TableName));
        const bool needsKey = i->NeedsKey();
        indexPasses[onView     ? (i->Clustered ? ipViewClustered : ipView)
                    : !needsKey ? ipPlain
                    : i->FullText ? ipFullText
                    : i->PrimaryXml ? ipPrimaryXml
                                    : ipKeyed]
            .push_back(i);
    }
    // Constraints by kind, in list order: defaults, primary keys, unique
    // constraints, foreign keys, checks.
    static constexpr std::uint8_t kCtrPasses[] = {ctDefault, ctPrimaryKey, ctUnique, ctForeignKey, ctCheck};
    std::vector<const TCtrData*> ctrPasses[std::size(kCtrPasses)];
    for (TDbObj* o : CtrList) {
        const auto* c = static_cast<const TCtrData*>(o);
        if (ClusteredOnFileGroup(*c))
            fileGroupTables.insert(c->TableName);
        for (std::size_t k = 0; k < std::size(kCtrPasses); ++k)
            if (c->ConstraintType == kCtrPasses[k])
                ctrPasses[k].push_back(c);
    }
    struct TFacts {
        TObjs& O;
        ~TFacts()
        {
            O.ScriptFileGroupTables = nullptr;
            O.TablesPlain = false;
        }
    } facts{*this};
    ScriptFileGroupTables = &fileGroupTables;
    TablesPlain = tablesPlain && fileGroupTables.empty();

    // A table is written once; only a history table and its versioned table
    // can be asked for twice.
    std::unordered_set<const TDbObj*> tablesWritten;
    auto writeTable = [&](TDbObj* o) {
        if (anyHistory && !tablesWritten.insert(o).second)
            return;
        WriteObjectFiles(o);
        // XML methods in computed columns need both settings on.
        const bool strict = NeedsStrictSettings(*o);
        SetSessionOptions(strict || o->QuotedIdentifier, strict || o->AnsiNulls);
        AppendEntry(ddl(o));
        AppendEntry(std::string());
        WriteDescriptions(o);
    };
    // the tables with a column that a rule or default is bound to, in list
    // order (looked at while their columns are at hand)
    std::vector<const TTblData*> boundTables;
    auto hasBindings = [](const TTblData* t) {
        for (const auto& e : t->Fields)
            if (!e.Obj->RuleName.empty() || !e.Obj->BoundDefault.empty())
                return true;
        return false;
    };
    // The versioned tables by the name of their history table, in list
    // order, for VersionedOwner without a walk of every table per history table.
    std::unordered_map<std::string, std::vector<TTblData*>, TFoldedHash, TFoldedEqual> byHistory;
    if (anyHistory)
        for (TDbObj* o : TblList)
            if (auto* t = static_cast<TTblData*>(o); t->KeepsHistory() && !t->HistoryTable.empty())
                byHistory[t->HistoryTable.str()].push_back(t);
    auto versionedOwner = [&](const TTblData* h) -> TTblData* {
        auto it = byHistory.find(std::string_view(h->Name));
        if (it == byHistory.end())
            return nullptr;
        for (TTblData* t : it->second) {
            const std::string& schema = t->HistorySchema.empty() ? t->Schema.str() : t->HistorySchema.str();
            if (t != h && (schema.empty() || h->Schema.empty() || SameText(schema, h->Schema)))
                return t;
        }
        return nullptr;
    };
    for (TDbObj* o : TblList) {
        auto* t = static_cast<TTblData*>(o);
        if (t->IsHistoryTable)
            if (TTblData* owner = versionedOwner(t)) {
                if (!owner->Ledger)
                    writeTable(t);
                tablesWritten.insert(t);
                writeTable(owner);
                if (hasBindings(t))
                    boundTables.push_back(t);
                continue;
            }
        // A versioned table listed before its history table: the history
        // table still goes first (else SQL Server makes one of that name).
        if (anyHistory && !t->Ledger && t->KeepsHistory() && !t->HistoryTable.empty()) {
            const std::string& schema = t->HistorySchema.empty() ? t->Schema.str() : t->HistorySchema.str();
            if (TTblData* h = FindTable(schema.empty() ? t->HistoryTable.str() : schema + "." + t->HistoryTable.str());
                h && h != t && h->IsHistoryTable && versionedOwner(h) == t)
                writeTable(h);
        }
        writeTable(t);
        if (hasBindings(t))
            boundTables.push_back(t);
    }
    // Rules and defaults bound to columns (sp_bindrule / sp_bindefault).
    bool boundColumns = false;
    for (const TTblData* t : boundTables) {
        for (const auto& e : t->Fields)
            for (bool isDefault : {false, true})
                if (const std::string& key = isDefault ? e.Obj->BoundDefault.str() : e.Obj->RuleName.str(); !key.empty()) {
                    AppendEntry(BindSQL(this, isDefault, key, BindTarget(*e.Obj, t->Schema, t->Name)) + T);
                    boundColumns = true;
                }
    }
    if (boundColumns)
        AppendEntry(std::string());
    auto indexes = [&](int pass) {
        for (const TIdxData* i : indexPasses[pass]) {
            TDbObj* o = const_cast<TIdxData*>(i);
            WriteObjectFiles(o);
            SetSessionOptions(true, true);
            AppendEntry(ddl(o));
            WriteDescriptions(o);
        }
    };
    indexes(ipPlain);

    auto comment = [&](const std::string& Name) {
        entry.assign("/* ");
        AppendCommentSafe(entry, Name);
        entry += " */";
        AppendEntry(entry);
    };
    auto constraints = [&](std::size_t pass) {
        for (const TCtrData* cc : ctrPasses[pass]) {
            auto* c = const_cast<TCtrData*>(cc);
            // Written inside the CREATE TABLE of a versioned or memory-optimized table.
            if (c->ConstraintType == ctPrimaryKey && inlineKeys)
                if (TTblData* t = FindTable(c->Schema.empty() ? c->TableName : c->Schema + "." + c->TableName);
                    t && t->InlinePrimaryKey() == c) {
                    WriteDescriptions(c);
                    continue;
                }
            WriteObjectFiles(c);
            if (!c->Name.empty())
                comment(c->Name);
            if (!c->SystemName.empty())
                comment(c->SystemName);
            // Keys build indexes (perhaps on computed columns): both settings on.
            const bool strict = c->IsKey() || NeedsStrictSettings(*c);
            SetSessionOptions(strict || c->QuotedIdentifier, strict || c->AnsiNulls);
            AppendEntry(ddl(c));
            AppendEntry(std::string());
            WriteDescriptions(c);
        }
    };
    // defaults, primary keys, unique constraints
    for (std::size_t pass : {0, 1, 2})
        constraints(pass);
    // XML, spatial and full-text indexes need the table's key; a secondary
    // XML index needs the primary one.
    indexes(ipPrimaryXml);
    indexes(ipKeyed);
    // A full-text index names its catalog.
    plain(FtcList, true);
    indexes(ipFullText);
    // foreign keys, checks
    for (std::size_t pass : {3, 4})
        constraints(pass);
    AppendEntry(std::string());
    AppendEntry(std::string());
    for (TDbObj* o : ViwList)
        writeCode(o, "view");
    // An indexed view gets its unique clustered index before the others.
    indexes(ipViewClustered);
    indexes(ipView);
    for (TDbObj* o : PrcList)
        writeCode(o, "procedure");
    for (TDbObj* o : TrgList)
        writeCode(o, "trigger");
    AppendEntry(std::string());
    for (TDbObj* o : RolList) {
        WriteObjectFiles(o);
        SetSessionOptions(o->QuotedIdentifier, o->AnsiNulls);
        entry = o->GetCreateSQL();
        entry += T;
        AppendEntry(entry);
        WriteDescriptions(o);
    }
    AppendEntry(std::string());
    for (TDbObj* o : GntList) {
        WriteObjectFiles(o);
        entry = o->GetCreateSQL();
        entry += T;
        AppendEntry(entry);
        WriteDescriptions(o);
    }
    AppendEntry(std::string());
    bool levelProperties = false;
    for (const auto& [key, props] : LevelProperties)
        for (const auto& [name, value] : props) {
            const std::string sql = LevelPropertySQL("sp_addextendedproperty", key, name, value);
            if (sql.empty())
                continue;
            AppendEntry(sql + T);
            levelProperties = true;
        }
    if (levelProperties)
        AppendEntry(std::string());
    LastQuotedIdentifier = false;
    LastAnsiNulls = false;
}

// ===========================================================================
// TDBStructure

TDBStructure::TDBStructure(TComponent* AOwner) : TCustomDBStructure(AOwner)
{
    Objs = std::make_unique<TObjs>();
    // Through this link the container reaches the extractor, which filters objects in AddObject
    // and receives the texts of ReportError.
    Objs->Structure = this;
}

TDBStructure::~TDBStructure() = default;

}  // namespace qvr
