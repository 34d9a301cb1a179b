#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#include "framework/qvrClasses.h"

namespace qvr {

// ===========================================================================
// TObjList

std::uint32_t TObjList::TIndex::HashOf(std::string_view Key) const
{
    const std::size_t h = CaseSensitive ? std::hash<std::string_view>()(Key) : FoldedTextHash(Key);
    // the high half folded in, never 0 (the mark of a free slot)
    return static_cast<std::uint32_t>(h ^ (static_cast<std::uint64_t>(h) >> 32)) | 1u;
}

bool TObjList::TIndex::Same(std::string_view A, std::string_view B) const
{
    return CaseSensitive ? A == B : SameText(A, B);
}

std::size_t TObjList::TIndex::Probe(const std::vector<Entry>& Items, std::string_view Key, std::uint32_t H) const
{
    const std::size_t mask = Slots.size() - 1;
    std::size_t i = H & mask;
    while (Slots[i].Hash != 0 && !(Slots[i].Hash == H && Same(Items[Slots[i].Pos].Key, Key)))
        i = (i + 1) & mask;
    return i;
}

std::ptrdiff_t TObjList::TIndex::Find(const std::vector<Entry>& Items, std::string_view Key) const
{
    if (Used == 0)
        return -1;
    const Slot& s = Slots[Probe(Items, Key, HashOf(Key))];
    return s.Hash == 0 ? -1 : static_cast<std::ptrdiff_t>(s.Pos);
}

bool TObjList::TIndex::Insert(const std::vector<Entry>& Items, std::string_view Key, std::size_t Pos)
{
    if ((Used + 1) * 10 > Slots.size() * 7)
        Rehash(Slots.empty() ? 16 : Slots.size() * 2);
    const std::uint32_t h = HashOf(Key);
    const std::size_t i = Probe(Items, Key, h);
    if (Slots[i].Hash != 0)
        return false;
    Slots[i].Hash = h;
    Slots[i].Pos = static_cast<std::uint32_t>(Pos);
    ++Used;
    return true;
}

void TObjList::TIndex::EraseAt(const std::vector<Entry>& Items, std::string_view Key, std::size_t Pos)
{
    if (Used == 0)
        return;
    const std::size_t mask = Slots.size() - 1;
    std::size_t i = Probe(Items, Key, HashOf(Key));
    if (Slots[i].Hash != 0 && Slots[i].Pos == Pos) {
        // Backward shift: the slots after the hole that would not be found
        // across it move into it.
        for (std::size_t j = (i + 1) & mask;; j = (j + 1) & mask) {
            Slot& next = Slots[j];
            if (next.Hash == 0)
                break;
            const std::size_t home = next.Hash & mask;
            // next stays when its home lies cyclically in (i, j]
            const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (stays)
                continue;
            Slots[i] = next;
            i = j;
        }
        Slots[i] = Slot{};
        --Used;
    }
    for (Slot& s : Slots)
        if (s.Hash != 0 && s.Pos > Pos)
            --s.Pos;
}

void TObjList::TIndex::Renumber(const std::vector<std::uint32_t>& NewPos)
{
    for (Slot& s : Slots)
        if (s.Hash != 0)
            s.Pos = NewPos[s.Pos];
}

void TObjList::TIndex::Rehash(std::size_t Size)
{
    std::vector<Slot> old;
    old.swap(Slots);
    Slots.resize(Size);
    const std::size_t mask = Size - 1;
    for (const Slot& s : old) {
        if (s.Hash == 0)
            continue;
        std::size_t i = s.Hash & mask;
        while (Slots[i].Hash != 0)
            i = (i + 1) & mask;
        Slots[i] = s;
    }
}

void TObjList::TIndex::Reset(bool ACaseSensitive, std::size_t Expected)
{
    CaseSensitive = ACaseSensitive;
    Used = 0;
    std::size_t size = 16;
    while (size * 7 < Expected * 10)
        size *= 2;
    std::vector<Slot>(Expected ? size : 0).swap(Slots);
}

void TObjList::EnsureOrder() const
{
    if (!Dirty || !Sorted)
        return;
    // Sorted through the entries' positions; without case, on upper-cased
    // copies of the keys (their byte order is CompareText's order), so that
    // each comparison is a plain one.
    const std::size_t n = Items.size();
    std::vector<std::string> folded;
    if (!CaseSensitive) {
        folded.reserve(n);
        for (const Entry& e : Items)
            folded.push_back(UpperCase(e.Key));
    }
    const std::vector<std::string>* keys = CaseSensitive ? nullptr : &folded;
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return keys ? (*keys)[a] < (*keys)[b] : Items[a].Key < Items[b].Key;
    });
    std::vector<Entry> sorted;
    sorted.reserve(n);
    for (std::uint32_t i : order)
        sorted.push_back(std::move(Items[i]));
    Items.swap(sorted);
    // order: new position -> old one; the index wants old -> new
    std::vector<std::uint32_t> newPos(n);
    for (std::size_t i = 0; i < n; ++i)
        newPos[order[i]] = static_cast<std::uint32_t>(i);
    Index.Renumber(newPos);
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
    // one lookup: a taken key (in a sorted list) hands the object back
    if (!Index.Insert(Items, Key, Items.size()) && Sorted)
        return Obj;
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
    const std::ptrdiff_t pos = Index.Find(Items, Key);
    return pos < 0 ? nullptr : Items[static_cast<std::size_t>(pos)].Obj.get();
}

int TObjList::IndexOf(std::string_view Key) const
{
    EnsureOrder();
    return static_cast<int>(Index.Find(Items, Key));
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
    this->Index.EraseAt(Items, e.Key, static_cast<std::size_t>(Index));
    Items.erase(Items.begin() + Index);
    ++Version;
    return obj;
}

void TObjList::Delete(int Index) { Extract(Index).reset(); }

void TObjList::Clear()
{
    Index.Reset(CaseSensitive);
    Items.clear();
    Dirty = false;
    ++Version;
}

void TObjList::RebuildIndex()
{
    Index.Reset(CaseSensitive, Items.size());
    for (std::size_t i = 0; i < Items.size(); ++i)
        Index.Insert(Items, Items[i].Key, i);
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

namespace {

std::uint64_t SpellingHash(std::string_view S)
{
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ S.size();
    std::size_t i = 0;
    for (; i + 8 <= S.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, S.data() + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    std::uint64_t w = 0;
    std::memcpy(&w, S.data() + i, S.size() - i);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    return h | (1ull << 63);  // never 0: 0 marks a free slot
}

}  // namespace

std::size_t TNameSpellings::Probe(std::string_view Stored, std::uint64_t Hash) const
{
    const std::size_t mask = Slots.size() - 1;
    const std::uint64_t tag = Hash & 0xFFFFFFFF00000000ull;
    for (std::size_t i = static_cast<std::size_t>(Hash) & mask;; i = (i + 1) & mask) {
        const std::uint64_t s = Slots[i];
        if (s == 0)
            return i;
        if ((s & 0xFFFFFFFF00000000ull) == tag) {
            const std::string_view k = At((s & 0xFFFFFFFFu) - 1).Stored;
            if (k.size() == Stored.size() && std::memcmp(k.data(), Stored.data(), k.size()) == 0)
                return i;
        }
    }
}

void TNameSpellings::Grow()
{
    std::vector<std::uint64_t>(Slots.empty() ? 64 : Slots.size() * 2).swap(Slots);
    const std::size_t mask = Slots.size() - 1;
    for (std::size_t k = 0; k < Count; ++k) {
        const std::uint64_t h = At(k).Hash;
        std::size_t i = static_cast<std::size_t>(h) & mask;
        while (Slots[i] != 0)
            i = (i + 1) & mask;
        Slots[i] = (h & 0xFFFFFFFF00000000ull) | (k + 1);
    }
}

std::size_t TNameSpellings::Slot(std::string_view Stored, std::uint64_t& Hash)
{
    if ((Count + 1) * 2 > Slots.size())
        Grow();
    Hash = SpellingHash(Stored);
    return Probe(Stored, Hash);
}

void TNameSpellings::Add(std::size_t I, std::uint64_t Hash, std::string_view Stored, std::string_view Written,
                         bool Defined)
{
    if ((Count >> kBlockShift) == Blocks.size())
        Blocks.push_back(std::make_unique<TEntry[]>(std::size_t{1} << kBlockShift));
    if (Stored.size() > TextLeft) {
        const std::size_t size = std::max<std::size_t>(Stored.size(), 16 * 1024);
        Texts.push_back(std::make_unique<char[]>(size));
        TextFree = Texts.back().get();
        TextLeft = size;
    }
    if (!Stored.empty())
        std::memcpy(TextFree, Stored.data(), Stored.size());
    TEntry& e = At(Count);
    e.Written.assign(Written);
    e.Stored = std::string_view(TextFree, Stored.size());
    e.Hash = Hash;
    e.Defined = Defined;
    TextFree += Stored.size();
    TextLeft -= Stored.size();
    ++Count;
    Slots[I] = (Hash & 0xFFFFFFFF00000000ull) | Count;
}

void TNameSpellings::Note(std::string_view Stored, std::string_view Written)
{
    std::uint64_t h = 0;
    const std::size_t i = Slot(Stored, h);
    if (Slots[i] != 0)
        return;
    Add(i, h, Stored, Written, false);
}

void TNameSpellings::Define(std::string_view Stored, std::string_view Written)
{
    std::uint64_t h = 0;
    const std::size_t i = Slot(Stored, h);
    if (Slots[i] == 0) {
        Add(i, h, Stored, Written, true);
        return;
    }
    TEntry& e = At((Slots[i] & 0xFFFFFFFFu) - 1);
    if (!e.Defined) {
        e.Written.assign(Written);
        e.Defined = true;
    }
}

const std::string* TNameSpellings::Find(std::string_view Stored) const
{
    if (Count == 0)
        return nullptr;
    const std::size_t i = Probe(Stored, SpellingHash(Stored));
    return Slots[i] == 0 ? nullptr : &At((Slots[i] & 0xFFFFFFFFu) - 1).Written;
}

void TNameSpellings::Clear()
{
    Blocks.clear();
    Count = 0;
    Texts.clear();
    TextFree = nullptr;
    TextLeft = 0;
    Slots.clear();
}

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
    FilteredOut.Clear();
    Clearing = false;
    Script.clear();
    Spellings.Clear();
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
    case TObjListKind::Ftc: return &FtcList;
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
    TCustomExtract* filter = Structure ? Structure->Extractor : nullptr;
    if (filter)
        accept = filter->AcceptNameOrOwner(Obj->Name, *Obj, Obj->Kind);
    const bool filtered = !accept;
    if (OnAcceptObject)
        OnAcceptObject(this, Obj.get(), accept);
    if (!accept) {
        if (filtered && FreeIfRejected && filter->KeepsAside(*Obj)) {
            KeepAside(std::move(Obj));
            return nullptr;
        }
        return reject(std::move(Obj));
    }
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

void TCustomObjs::KeepAside(std::unique_ptr<TDbObj> Obj)
{
    if (!Obj)
        return;
    Obj->Objs = this;
    const std::string key = Obj->GetKey();
    FilteredOut.Add(key, std::move(Obj));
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
