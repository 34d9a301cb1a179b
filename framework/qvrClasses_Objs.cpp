#include <algorithm>
#include <functional>

#include "framework/qvrClasses.h"

namespace qvr {

// ===========================================================================
// TObjList

std::size_t TObjList::TKeyHash::operator()(std::string_view Key) const
{
    if (CaseSensitive)
        return std::hash<std::string_view>()(Key);
    // FNV-1a over the upper-cased bytes; ASCII is folded in place, anything
    // else goes through the full upper-casing.
    std::size_t h = 14695981039346656037ull;
    for (char c : Key) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            const std::string up = UpperCase(Key);
            h = 14695981039346656037ull;
            for (char u : up)
                h = (h ^ static_cast<unsigned char>(u)) * 1099511628211ull;
            return h;
        }
        const char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        h = (h ^ static_cast<unsigned char>(u)) * 1099511628211ull;
    }
    return h;
}

bool TObjList::TKeyEqual::operator()(std::string_view A, std::string_view B) const
{
    return CaseSensitive ? A == B : SameText(A, B);
}

void TObjList::EnsureOrder() const
{
    if (!Dirty || !Sorted)
        return;
    const bool cs = CaseSensitive;
    std::stable_sort(Items.begin(), Items.end(), [cs](const Entry& a, const Entry& b) {
        if (cs)
            return a.Key < b.Key;
        return CompareText(a.Key, b.Key) < 0;
    });
    Dirty = false;
}

TDbObj* TObjList::Objects(int Index) const
{
    EnsureOrder();
    return Items.at(static_cast<std::size_t>(Index)).Obj.get();
}

const std::string& TObjList::Keys(int Index) const
{
    EnsureOrder();
    return Items.at(static_cast<std::size_t>(Index)).Key;
}

std::unique_ptr<TDbObj> TObjList::Add(const std::string& Key, std::unique_ptr<TDbObj> Obj)
{
    if (Sorted && Index.find(std::string_view(Key)) != Index.end())
        return Obj;
    Index.emplace(Key, Obj.get());
    ++Version;
    if (Sorted && !Items.empty() && !Dirty) {
        // Appending in order keeps the list sorted.
        const std::string& last = Items.back().Key;
        if (CaseSensitive ? !(Key > last) : CompareText(Key, last) <= 0)
            Dirty = true;
    }
    Items.push_back(Entry{Key, std::move(Obj)});
    return nullptr;
}

TDbObj* TObjList::Find(std::string_view Key) const
{
    auto it = Index.find(Key);
    return it == Index.end() ? nullptr : it->second;
}

int TObjList::IndexOf(std::string_view Key) const
{
    TDbObj* obj = Find(Key);
    return obj ? IndexOfObject(obj) : -1;
}

int TObjList::IndexOfObject(const TDbObj* Obj) const
{
    EnsureOrder();
    for (std::size_t i = 0; i < Items.size(); ++i)
        if (Items[i].Obj.get() == Obj)
            return static_cast<int>(i);
    return -1;
}

std::unique_ptr<TDbObj> TObjList::Extract(int Index)
{
    EnsureOrder();
    auto& e = Items.at(static_cast<std::size_t>(Index));
    std::unique_ptr<TDbObj> obj = std::move(e.Obj);
    auto it = this->Index.find(std::string_view(e.Key));
    if (it != this->Index.end() && it->second == obj.get())
        this->Index.erase(it);
    Items.erase(Items.begin() + Index);
    ++Version;
    return obj;
}

void TObjList::Delete(int Index) { Extract(Index).reset(); }

void TObjList::Clear()
{
    Index.clear();
    Items.clear();
    Dirty = false;
    ++Version;
}

void TObjList::RebuildIndex()
{
    TIndex fresh(Items.size(), TKeyHash{CaseSensitive}, TKeyEqual{CaseSensitive});
    for (const auto& e : Items)
        fresh.emplace(e.Key, e.Obj.get());
    Index.swap(fresh);
}

void TObjList::SetCaseSensitive(bool Value)
{
    if (CaseSensitive == Value)
        return;
    CaseSensitive = Value;
    ++Version;
    RebuildIndex();
    Dirty = !Items.empty();
}

void TObjList::SetSorted(bool Value)
{
    if (Sorted == Value)
        return;
    Sorted = Value;
    if (Sorted) {
        Dirty = !Items.empty();
        RebuildIndex();
    }
}

void TObjList::SetKey(int Index, const std::string& Key)
{
    auto& e = Items.at(static_cast<std::size_t>(Index));
    e.Key = Key;
    ++Version;
    if (Sorted) {
        RebuildIndex();
        Dirty = true;
    }
}

// ===========================================================================
// TCustomObjs

namespace {
const std::string kDefaultTerminator = ";";
}  // namespace

TCustomObjs::TCustomObjs() = default;

TCustomObjs::~TCustomObjs()
{
    if (Pair && Pair->Pair == this)
        Pair->Pair = nullptr;
    Clear();
}

void TCustomObjs::Clear()
{
    Clearing = true;
    // Objects refer to each other and to the other side; the other side's
    // counterparts are unlinked by each object's destructor.
    ForEachList([](TObjList& l) { l.Clear(); });
    Clearing = false;
    Script.clear();
    IBServerOptions.ResetDatabaseOptions();
    MSSQLServerOptions.ResetDatabaseOptions();
    ASAServerOptions.ResetDatabaseOptions();
    Terminator = kDefaultTerminator;
    LevelProperties.clear();
}

TObjList* TCustomObjs::ListOf(TObjListKind Kind)
{
    switch (Kind) {
    case TObjListKind::None: return nullptr;
    case TObjListKind::Sch: return &SchList;
    case TObjListKind::Dmn: return &DmnList;
    case TObjListKind::Fnc: return &FncList;
    case TObjListKind::Trg: return &TrgList;
    case TObjListKind::Prc: return &PrcList;
    case TObjListKind::Tbl: return &TblList;
    case TObjListKind::Exc: return &ExcList;
    case TObjListKind::Gnr: return &GnrList;
    case TObjListKind::Idx: return &IdxList;
    case TObjListKind::Viw: return &ViwList;
    case TObjListKind::Rol: return &RolList;
    case TObjListKind::Gnt: return &GntList;
    case TObjListKind::Ctr: return &CtrList;
    case TObjListKind::Rul: return &RulList;
    case TObjListKind::Def: return &DefList;
    case TObjListKind::Pkg: return &PkgList;
    case TObjListKind::Pbl: return &PblList;
    case TObjListKind::Opr: return &OprList;
    case TObjListKind::Opc: return &OpcList;
    case TObjListKind::Cnv: return &CnvList;
    case TObjListKind::Evt: return &EvtList;
    case TObjListKind::Clt: return &CltList;
    }
    return nullptr;
}

TObjList* TCustomObjs::ListOf(const TDbObj* o)
{
    return o ? ListOf(o->GetClass().List) : nullptr;
}

TDbObj* TCustomObjs::AddObject(std::unique_ptr<TDbObj> Obj, bool FreeIfRejected, std::unique_ptr<TDbObj>* Rejected)
{
    if (!Obj)
        return nullptr;
    auto reject = [&](std::unique_ptr<TDbObj> o) -> TDbObj* {
        if (!FreeIfRejected && Rejected)
            *Rejected = std::move(o);
        return nullptr;
    };
    bool accept = true;
    // What lives on a table or view the filter lets in comes with it.
    if (Structure && Structure->Extractor)
        accept = Structure->Extractor->AcceptNameOrOwner(Obj->Name, *Obj, Obj->Kind);
    if (OnAcceptObject)
        OnAcceptObject(this, Obj.get(), accept);
    if (!accept)
        return reject(std::move(Obj));
    const std::string key = Obj->GetKey();
    TDbObj* o = Obj.get();
    TObjList* list = ListOf(o);
    if (!list) {
        ReportError(std::string("Unknown DbObject to add (") + o->ClassName() + ")");
        return reject(std::move(Obj));
    }
    if (o->Objs != this)
        o->Objs = this;
    std::unique_ptr<TDbObj> back = list->Add(key, std::move(Obj));
    if (back)
        return reject(std::move(back));
    return o;
}

TDbObj* TCustomObjs::FindListed(const TDbObj* Obj)
{
    TObjList* list = Obj ? ListOf(Obj) : nullptr;
    if (!list)
        return nullptr;
    if (list->GetSorted())
        if (TDbObj* o = list->Find(Obj->GetKey()))
            return o;
    return list->IndexOfObject(Obj) >= 0 ? const_cast<TDbObj*>(Obj) : nullptr;
}

void TCustomObjs::Log(const std::string& Text)
{
    if (OnLog) {
        OnLog(this, Text);
        return;
    }
    if (Structure && Structure->Extractor && Structure->Extractor->OnLogNextLine) {
        Structure->Extractor->OnLogNextLine(Structure->Extractor, Text);
        return;
    }
    if (SQLExec && SQLExec->OnLogNextLine)
        SQLExec->OnLogNextLine(SQLExec, Text);
}

void TCustomObjs::ReportError(const std::string& Text)
{
    if (Structure && Structure->Extractor)
        Structure->Extractor->DoErrorMessage(Text);
}

std::string TCustomObjs::GetServerVersionText() const
{
    if (ServerKind == skNone)
        return std::string();
    std::string name = GetServerVersionName(ServerKind, ServerKind == skMSSQL ? MSSQLServerOptions.SQLServerVersion : -1);
    if (name.empty())
        return std::string();
    return "Server Version (user defined): " + name;
}

}  // namespace qvr
