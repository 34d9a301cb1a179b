/*
 * Keeps a database structure's objects in keyed lists and remembers how names were written. A
 * TObjList stores entries in Items under numeric ids; Order gives the list order as ids, and a
 * hash index leads from key to id. Adding, rekeying and extracting mostly leave work behind
 * (PendingFrom, Displaced, SortWhole, Gone) that Place, DropGone and Settle do once a position is
 * needed. Relayout renumbers the ids, so an id must not be held across a call that may reach it.
 * TCustomObjs filters an incoming object, picks its list by class, and empties the lists before
 * resetting the arena. TNameSpellings is an append-only hash table whose entries keep their
 * address until Clear.
 */
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "framework/qvrClasses.h"

namespace qvr {

// ===========================================================================
// TObjList

std::uint32_t TObjList::TIndex::HashOf(std::string_view Key) const
{
    // Must agree with Same: two keys that Same calls equal have to hash alike, or Probe would stop
    // at a free slot without meeting the entry.
    const std::size_t h = CaseSensitive ? std::hash<std::string_view>()(Key) : FoldedTextHash(Key);
    // the high half folded in, never 0 (the mark of a free slot)
    return static_cast<std::uint32_t>(h ^ (static_cast<std::uint64_t>(h) >> 32)) | 1u;
}

bool TObjList::TIndex::Same(std::string_view A, std::string_view B) const
{
    return CaseSensitive ? A == B : SameText(A, B);
}

// Linear probing: returns the slot that holds Key or, failing that, the free slot where it would
// go. The slot count must be a power of two for the mask to work, and at least one slot must be
// free or the loop would not end. The stored hash is compared first, so key texts are read just
// for likely matches.
std::size_t TObjList::TIndex::Probe(const std::vector<Entry>& Items, std::string_view Key, std::uint32_t H) const
{
    const std::size_t mask = Slots.size() - 1;
    std::size_t i = Home(H, mask);
    while (Slots[i].Hash != 0 && !(Slots[i].Hash == H && Same(Items[Slots[i].Pos].Key, Key)))
        i = (i + 1) & mask;
    return i;
}

std::ptrdiff_t TObjList::TIndex::Find(const std::vector<Entry>& Items, std::string_view Key) const
{
    // Also covers a table that has no slots yet, where Probe's mask would wrap around.
    if (Used == 0)
        return -1;
    const Slot& s = Slots[Probe(Items, Key, HashOf(Key))];
    return s.Hash == 0 ? -1 : static_cast<std::ptrdiff_t>(s.Pos);
}

// Enters Id under Key unless the key is taken, and then returns false with the first holder left
// in place. Items[Id] need not exist yet: Probe reads the entries already indexed, which lets
// TObjList::Add call this before it stores the entry.
bool TObjList::TIndex::Insert(const std::vector<Entry>& Items, std::string_view Key, std::size_t Id)
{
    // Keeps the table at most 70% full, so a probe meets a free slot. With 16 slots the 11th key
    // fits (110 <= 112) and the 12th (120 > 112) doubles the table first. Growing must come before
    // Probe, since it moves the slots.
    if ((Used + 1) * 10 > Slots.size() * 7)
        Rehash(Slots.empty() ? 16 : Slots.size() * 2);
    const std::uint32_t h = HashOf(Key);
    const std::size_t i = Probe(Items, Key, h);
    if (Slots[i].Hash != 0)
        return false;
    Slots[i].Hash = h;
    Slots[i].Pos = static_cast<std::uint32_t>(Id);
    ++Used;
    return true;
}

void TObjList::TIndex::EraseSlot(std::size_t I)
{
    // Backward shift: the slots after the hole that would not be found
    // across it move into it.
    const std::size_t mask = Slots.size() - 1;
    for (std::size_t j = (I + 1) & mask;; j = (j + 1) & mask) {
        Slot& next = Slots[j];
        if (next.Hash == 0)
            break;
        // Example with 16 slots and the hole at 15: at j = 1 an entry whose home is 0 stays, since
        // a probe for it starts after the hole, while one whose home is 15 must move into 15 or
        // its probe would stop there.
        const std::size_t home = Home(next.Hash, mask);
        // next stays when its home lies cyclically in (I, j]
        const bool stays = I <= j ? (home > I && home <= j) : (home > I || home <= j);
        if (stays)
            continue;
        Slots[I] = next;
        // The place the entry left is the new hole; the scan goes on from there until a free slot
        // ends the run.
        I = j;
    }
    Slots[I] = Slot{};
    --Used;
}

// Removes Key only if it is Id that holds it. An entry whose key was already taken when it came is
// not in the index, and erasing by key alone would throw out the other entry.
bool TObjList::TIndex::Erase(const std::vector<Entry>& Items, std::string_view Key, std::size_t Id)
{
    if (Used == 0)
        return false;
    const std::size_t i = Probe(Items, Key, HashOf(Key));
    if (Slots[i].Hash == 0 || Slots[i].Pos != Id)
        return false;
    EraseSlot(i);
    return true;
}

// Finds the slot by scanning for the id instead of the key. Needed while the index is stale: an
// entry's key may have changed since it was hashed, so a probe with the present key could miss its
// slot.
bool TObjList::TIndex::EraseId(std::size_t Id)
{
    for (std::size_t i = 0; i < Slots.size(); ++i)
        if (Slots[i].Hash != 0 && Slots[i].Pos == Id) {
            EraseSlot(i);
            return true;
        }
    return false;
}

// Follows a Relayout. Slots are placed by hash and not by id, so they stay where they are and just
// the ids in them change.
void TObjList::TIndex::Renumber(const std::vector<std::uint32_t>& NewId)
{
    for (Slot& s : Slots)
        if (s.Hash != 0)
            s.Pos = NewId[s.Pos];
}

// Size must be a power of two and larger than Used. The stored hashes are enough to place the
// slots again, and as the keys in the table are already distinct, no texts are compared.
void TObjList::TIndex::Rehash(std::size_t Size)
{
    std::vector<Slot> old;
    old.swap(Slots);
    Slots.resize(Size);
    const std::size_t mask = Size - 1;
    for (const Slot& s : old) {
        if (s.Hash == 0)
            continue;
        std::size_t i = Home(s.Hash, mask);
        while (Slots[i].Hash != 0)
            i = (i + 1) & mask;
        Slots[i] = s;
    }
}

// Empties the table and sizes it so that Expected keys go in without a Rehash: 11 keys get 16
// slots, 12 get 32 (112 < 120). With Expected at 0 no slots are allocated until the first Insert.
// Swapping with a new vector also gives the old storage back.
void TObjList::TIndex::Reset(bool ACaseSensitive, std::size_t Expected)
{
    CaseSensitive = ACaseSensitive;
    Used = 0;
    std::size_t size = 16;
    while (size * 7 < Expected * 10)
        size *= 2;
    std::vector<Slot>(Expected ? size : 0).swap(Slots);
}

int TObjList::KeyCompare(std::string_view A, std::string_view B) const
{
    // CompareText orders as the upper-cased texts do (SortAll's order).
    return CaseSensitive ? A.compare(B) : CompareText(A, B);
}

// Maps a list position to an id: first the placed entries of Order, then the added ones that still
// wait, in the order they were added. With 5 ids in Order and PendingFrom at 7, position 6 is id
// 8. Order may still contain extracted ids, so RebuildIndex, SetKey and Grouped call DropGone
// first.
std::uint32_t TObjList::IdAt(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw std::out_of_range("TObjList: index out of range");
    const auto i = static_cast<std::size_t>(Index);
    return i < Order.size() ? Order[i] : static_cast<std::uint32_t>(PendingFrom + (i - Order.size()));
}

// Takes the entries marked by ExtractObject out of Order in a single pass. Their keys are cleared
// only now, because until then they stand in Order and the binary searches compare against them.
void TObjList::DropGone() const
{
    if (!OrderHoles)
        return;
    auto gone = [&](std::uint32_t Id) { return Id < Gone.size() && Gone[Id]; };
    // Has to come before the loop below, which resets the Gone marks this test reads.
    Displaced.erase(std::remove_if(Displaced.begin(), Displaced.end(), gone), Displaced.end());
    std::size_t kept = 0;
    for (std::uint32_t id : Order) {
        if (gone(id)) {
            std::string().swap(Items[id].Key);
            Gone[id] = false;
        } else {
            // Compacts in place: kept never runs ahead of the element being read.
            Order[kept++] = id;
        }
    }
    Order.resize(kept);
    OrderHoles = 0;
}

// Brings Order up to date so that a position in it is a position in the list: waiting entries are
// placed, extracted ones dropped. May renumber ids, so callers look ids up afterwards.
void TObjList::Settle() const
{
    Place();
    if (!OrderHoles)
        return;
    DropGone();
    // Relayout would lose an entry that is not yet in Order, hence the test for waiting ones. The
    // floor of 32 spares small lists a relayout after every few extractions.
    if (Holes > 32 && Holes > Order.size() && !Waiting())
        Relayout();
}

// Rebuilds Items in list order without the holes, so that id and position become equal. For Order
// {2, 0} the entry 2 becomes 0 and 0 becomes 1. Call it with nothing pending or displaced: entries
// missing from Order are dropped, and ids in Displaced are not translated.
void TObjList::Relayout() const
{
    DropGone();
    std::vector<Entry> laid;
    laid.reserve(Order.size());
    // Holes keep the value 0 here, which does no harm: an extracted entry has already left the
    // index and the groups, the two places translated through this table.
    std::vector<std::uint32_t> newId(Items.size(), 0);
    std::vector<std::array<TGroups::TFiled, kGroupNames>> filed(Groups ? Order.size() : 0);
    for (std::size_t i = 0; i < Order.size(); ++i) {
        newId[Order[i]] = static_cast<std::uint32_t>(i);
        laid.push_back(std::move(Items[Order[i]]));
        if (Groups)
            filed[i] = Groups->FiledIn[Order[i]];
        Order[i] = static_cast<std::uint32_t>(i);
    }
    Items.swap(laid);
    Index.Renumber(newId);
    if (Groups) {
        // The groups store ids on both sides: FiledIn is indexed by them and Members lists them,
        // so both must change together with Items.
        Groups->FiledIn.swap(filed);
        for (std::vector<std::uint32_t>& m : Groups->Members)
            for (std::uint32_t& id : m)
                id = newId[id];
    }
    PendingFrom = Items.size();
    Holes = 0;
}

void TObjList::SortAll() const
{
    // The whole list stably by key; without case, by the upper-cased keys
    // (their byte order is CompareText's order), made once into one buffer
    // so that each comparison is a plain one. The entries are laid out in
    // that order.
    DropGone();
    // Pending entries join at the end in the order added, so they land behind older entries of an
    // equal key.
    for (std::size_t id = PendingFrom; id < Items.size(); ++id)
        Order.push_back(static_cast<std::uint32_t>(id));
    PendingFrom = Items.size();
    Displaced.clear();
    SortWhole = false;
    const std::size_t n = Order.size();
    struct TSortKey {
        std::string_view Key;
        std::uint32_t Pos;  // in the order before sorting: equal keys keep it
    };
    std::vector<TSortKey> keys(n);
    std::string folded;
    if (!CaseSensitive) {
        std::size_t total = 0;
        for (std::uint32_t id : Order)
            total += Items[id].Key.size();
        folded.reserve(total);
        // Records where each key ends in the buffer instead of taking views at once: an UpperCase
        // result may be longer than its key, and the buffer could then reallocate and leave
        // earlier views dangling.
        std::vector<std::size_t> ends(n);
        for (std::size_t r = 0; r < n; ++r) {
            const std::string& key = Items[Order[r]].Key;
            const std::size_t at = folded.size();
            folded.append(key);
            // A false result means the plain ASCII mapping did not do for this key. The copy is
            // cut off again and UpperCase's text put in its place.
            if (!MapAsciiCaseInPlace(folded.data() + at, key.size(), true)) {
                folded.resize(at);
                folded += UpperCase(key);
            }
            ends[r] = folded.size();
        }
        // For the keys "ab" and "c" the ends are 2 and 3, which gives the spans 0..2 and 2..3. at
        // takes ends[r] before r moves on.
        for (std::size_t r = 0, at = 0; r < n; at = ends[r], ++r)
            keys[r] = TSortKey{std::string_view(folded).substr(at, ends[r] - at), static_cast<std::uint32_t>(r)};
    } else {
        for (std::size_t r = 0; r < n; ++r)
            keys[r] = TSortKey{Items[Order[r]].Key, static_cast<std::uint32_t>(r)};
    }
    // std::sort is not stable by itself; comparing the old position on equal keys makes it so.
    std::sort(keys.begin(), keys.end(), [](const TSortKey& a, const TSortKey& b) {
        const int c = a.Key.compare(b.Key);
        return c < 0 || (c == 0 && a.Pos < b.Pos);
    });
    std::vector<std::uint32_t> sorted(n);
    for (std::size_t r = 0; r < n; ++r)
        sorted[r] = Order[keys[r].Pos];
    Order.swap(sorted);
    // Comes last: without case folding the sort keys are views into Items, and Relayout moves
    // those strings.
    Relayout();
}

void TObjList::MergeMoved() const
{
    // The entries to place (rekeyed where they stand, or added since), each
    // with its position in the list's order as it stands: a stable sort of
    // that order puts them by (key, position) among the others, which keep
    // their order.
    struct Mover {
        // Raw is the position before merging. It settles ties between equal keys, and pending
        // entries get values past the end of Order.
        std::uint32_t Id;
        std::size_t Raw;
    };
    if (Displaced.size() == 1 && PendingFrom == Items.size()) {
        // One rekeyed entry (a rename): out of the order and back in where
        // it goes; among equal keys the others before it stay before it.
        const std::uint32_t id = Displaced.front();
        Displaced.clear();
        const auto at = std::find(Order.begin(), Order.end(), id);
        const auto r = static_cast<std::size_t>(at - Order.begin());
        Order.erase(at);
        const std::string& key = Items[id].Key;
        std::size_t lo = 0, hi = Order.size();
        while (lo < hi) {
            // Positions below r did not shift when the entry was taken out, so mid < r still means
            // "stood before it". In keys a, m, m, z, renaming z to m puts it after both others,
            // while renaming a to m puts it before them.
            const std::size_t mid = lo + (hi - lo) / 2;
            const int c = KeyCompare(Items[Order[mid]].Key, key);
            if (c < 0 || (c == 0 && mid < r))
                lo = mid + 1;
            else
                hi = mid;
        }
        Order.insert(Order.begin() + static_cast<std::ptrdiff_t>(lo), id);
        return;
    }
    std::vector<Mover> movers;
    std::vector<std::uint32_t> rest;     // the others, in order
    std::vector<std::size_t> restRaw;    // their positions (only with rekeyed ones)
    if (!Displaced.empty()) {
        // An entry rekeyed twice is in the list twice and must become a single mover. The sorting
        // also serves the binary search below.
        std::sort(Displaced.begin(), Displaced.end());
        Displaced.erase(std::unique(Displaced.begin(), Displaced.end()), Displaced.end());
        rest.reserve(Order.size());
        restRaw.reserve(Order.size());
        for (std::size_t r = 0; r < Order.size(); ++r) {
            if (std::binary_search(Displaced.begin(), Displaced.end(), Order[r])) {
                movers.push_back(Mover{Order[r], r});
            } else {
                rest.push_back(Order[r]);
                restRaw.push_back(r);
            }
        }
        Displaced.clear();
    }
    const std::size_t base = Order.size();
    for (std::size_t id = PendingFrom; id < Items.size(); ++id)
        movers.push_back(Mover{static_cast<std::uint32_t>(id), base + (id - PendingFrom)});
    PendingFrom = Items.size();
    auto before = [&](const std::string& KeyA, std::size_t RawA, const std::string& KeyB, std::size_t RawB) {
        const int c = KeyCompare(KeyA, KeyB);
        return c < 0 || (c == 0 && RawA < RawB);
    };
    std::sort(movers.begin(), movers.end(), [&](const Mover& a, const Mover& b) {
        return before(Items[a.Id].Key, a.Raw, Items[b.Id].Key, b.Raw);
    });
    // Place hands over to SortAll once the waiting entries exceed a quarter of Order, so some
    // entries always remain in rest when anything was rekeyed. An empty restRaw therefore means
    // that nothing was.
    if (restRaw.empty()) {
        // Only additions: each goes after the equal keys of the others; the
        // others move up in place, from the back.
        std::vector<std::size_t> at(movers.size());
        // Not reset between movers: they are sorted, so the next one cannot belong before the
        // previous one.
        std::size_t lo = 0;
        for (std::size_t k = 0; k < movers.size(); ++k) {
            const std::string& key = Items[movers[k].Id].Key;
            std::size_t hi = Order.size();
            while (lo < hi) {
                const std::size_t mid = lo + (hi - lo) / 2;
                if (KeyCompare(Items[Order[mid]].Key, key) <= 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            at[k] = lo;
        }
        std::size_t src = Order.size();
        Order.resize(Order.size() + movers.size());
        std::size_t dst = Order.size();
        // Going from the back, dst - src equals the number of movers still to be written, so
        // nothing unread is overwritten. For a, c, e plus b, d the places are 1 and 2: e moves to
        // 4, d goes to 3, c moves to 2, b goes to 1.
        for (std::size_t k = movers.size(); k-- > 0;) {
            const std::size_t p = at[k];
            std::move_backward(Order.begin() + static_cast<std::ptrdiff_t>(p),
                               Order.begin() + static_cast<std::ptrdiff_t>(src),
                               Order.begin() + static_cast<std::ptrdiff_t>(dst));
            dst -= src - p;
            src = p;
            Order[--dst] = movers[k].Id;
        }
        return;
    }
    std::vector<std::uint32_t> out;
    out.reserve(rest.size() + movers.size());
    std::size_t pos = 0;
    // Merges by runs: each mover is searched for from where the last one went in, the others up to
    // that point are copied, then the mover follows. What is left of rest comes after the loop.
    for (const Mover& m : movers) {
        const std::string& key = Items[m.Id].Key;
        std::size_t lo = pos, hi = rest.size();
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (before(Items[rest[mid]].Key, restRaw[mid], key, m.Raw))
                lo = mid + 1;
            else
                hi = mid;
        }
        out.insert(out.end(), rest.begin() + static_cast<std::ptrdiff_t>(pos),
                   rest.begin() + static_cast<std::ptrdiff_t>(lo));
        out.push_back(m.Id);
        pos = lo;
    }
    out.insert(out.end(), rest.begin() + static_cast<std::ptrdiff_t>(pos), rest.end());
    Order.swap(out);
}

// Puts the waiting entries of a sorted list where they belong; an unsorted list has no places to
// find. With 100 entries in Order, 25 waiting ones are merged, while 26 (104 > 100) have the whole
// list sorted.
void TObjList::Place() const
{
    if (!Sorted || !Waiting())
        return;
    const std::size_t moved = (Items.size() - PendingFrom) + Displaced.size();
    // Many to place: sorting all of it costs little more than merging them.
    if (SortWhole || moved * 4 > Order.size())
        SortAll();
    else
        MergeMoved();
}

int TObjList::PositionOf(std::uint32_t Id) const { return PositionOf(Items[Id].Key, Id, nullptr); }

// Returns the place in Order, or -1. With Obj given, the object is looked for and Id is ignored;
// with a null Obj, Id is. Extracted entries not yet dropped are counted, so callers that need a
// true list position call Settle first.
int TObjList::PositionOf(std::string_view Key, std::uint32_t Id, const TDbObj* Obj) const
{
    auto hit = [&](std::uint32_t At) { return Obj ? Items[At].Obj.get() == Obj : At == Id; };
    if (Sorted) {
        // The first entry of its key, then on to it among equal keys.
        std::size_t lo = 0, hi = Order.size();
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (KeyCompare(Items[Order[mid]].Key, Key) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (std::size_t i = lo; i < Order.size() && KeyCompare(Items[Order[i]].Key, Key) == 0; ++i)
            if (hit(Order[i]))
                return static_cast<int>(i);
    }
    // Reached when the list is unsorted, or when Key did not lead to the entry, as with a key that
    // differs from the one it is stored under.
    for (std::size_t i = 0; i < Order.size(); ++i)
        if (hit(Order[i]))
            return static_cast<int>(i);
    return -1;
}


// Returns nullptr when the list took the object, or the object itself when it was refused.
// Duplicate keys are refused only by a sorted list; an unsorted one keeps the entry but leaves it
// out of the index and counts it in Unindexed.
std::unique_ptr<TDbObj> TObjList::Add(std::string Key, std::unique_ptr<TDbObj> Obj)
{
    // one lookup: a taken key (in a sorted list) hands the object back
    const std::size_t id = Items.size();
    if (!Index.Insert(Items, Key, id)) {
        if (Sorted)
            return Obj;
        ++Unindexed;
    }
    // Raised after the refusal above, so a refused object does not count as a change.
    ++Version;
    bool inOrder = !Sorted;
    // The key must be greater than the last one, and nothing may be waiting, since a waiting entry
    // might belong after this one. Otherwise the entry stays pending. The test reads Key, so it
    // comes before Key is moved into Items.
    if (Sorted && !Waiting()) {
        // Appending in order keeps the list sorted.
        inOrder = Order.empty() || KeyCompare(Key, Items[Order.back()].Key) > 0;
    }
    Items.push_back(Entry{std::move(Key), std::move(Obj)});
    if (Groups)
        File(id);
    if (inOrder) {
        Order.push_back(static_cast<std::uint32_t>(id));
        PendingFrom = Items.size();
    }
    return nullptr;
}

// Needs no Settle: the index gives ids, and these do not depend on the order being up to date.
TDbObj* TObjList::Find(std::string_view Key) const
{
    const std::ptrdiff_t pos = Index.Find(Items, Key);
    return pos < 0 ? nullptr : Items[static_cast<std::size_t>(pos)].Obj.get();
}

int TObjList::IndexOf(std::string_view Key) const
{
    Settle();
    const std::ptrdiff_t id = Index.Find(Items, Key);
    return id < 0 ? -1 : PositionOf(static_cast<std::uint32_t>(id));
}

// A null Obj asks for the first entry that holds no object. Extracted entries hold none either, so
// Settle must have dropped them from Order before that search.
int TObjList::IndexOfObject(const TDbObj* Obj) const
{
    Settle();
    if (!Obj) {
        for (std::size_t i = 0; i < Order.size(); ++i)
            if (!Items[Order[i]].Obj)
                return static_cast<int>(i);
        return -1;
    }
    for (std::size_t id = 0; id < Items.size(); ++id)
        if (Items[id].Obj.get() == Obj)
            return PositionOf(static_cast<std::uint32_t>(id));
    return -1;
}

// The key is a short cut: PositionOf searches by it in a sorted list and falls back to a scan if
// that fails. A null object goes to the other overload, because PositionOf would take it as a
// search for id 0.
int TObjList::IndexOfObject(const TDbObj* Obj, std::string_view Key) const
{
    if (!Obj)
        return IndexOfObject(Obj);
    Settle();
    return PositionOf(Key, 0, Obj);
}

// Takes an entry out of the groups and the index and hands over its object. The entry itself stays
// in Items, and its id in Order, for the caller to deal with. The key must still be intact, as the
// index entry is found by it.
std::unique_ptr<TDbObj> TObjList::Unlist(std::uint32_t Id)
{
    Entry& e = Items[Id];
    if (Groups)
        Unfile(Id);
    std::unique_ptr<TDbObj> obj = std::move(e.Obj);
    const bool indexed = IndexStale ? this->Index.EraseId(Id) : this->Index.Erase(Items, e.Key, Id);
    // Not found in the index means it was one of the entries whose key another one held.
    if (!indexed && Unindexed > 0)
        --Unindexed;
    return obj;
}

// Removes by position and passes ownership to the caller. The entry becomes a hole in Items, so
// other ids stay valid until a Relayout. A negative Index turns into a huge unsigned value, which
// at() answers with std::out_of_range.
std::unique_ptr<TDbObj> TObjList::Extract(int Index)
{
    Settle();
    const std::uint32_t id = Order.at(static_cast<std::size_t>(Index));
    std::unique_ptr<TDbObj> obj = Unlist(id);
    std::string().swap(Items[id].Key);
    Order.erase(Order.begin() + Index);
    ++Holes;
    ++Version;
    // From 100 entries, the 51st extraction sets this off: 51 holes against 49 left. Settle has
    // run already, so nothing is waiting that Relayout would lose.
    if (Holes > 32 && Holes > Order.size())
        Relayout();
    return obj;
}

void TObjList::Delete(int Index) { Extract(Index).reset(); }

// Removes by object without searching or shifting Order: the entry is just marked in Gone, which
// makes a long run of removals cheap. Returns nullptr if the object is not in the list.
std::unique_ptr<TDbObj> TObjList::ExtractObject(const TDbObj* Obj, std::string_view Key)
{
    std::ptrdiff_t id = IdOf(Obj, Key);
    if (id < 0)
        return nullptr;
    // A Gone mark is cleared by DropGone as it walks Order, so the entry has to be in Order to be
    // marked. Placing may sort and renumber everything, which is why the id is looked up again.
    if (static_cast<std::size_t>(id) >= PendingFrom) {
        // added since the order was last placed: it takes its place first
        Place();
        id = IdOf(Obj, Key);
        if (id < 0 || static_cast<std::size_t>(id) >= PendingFrom)
            return nullptr;
    }
    const auto u = static_cast<std::uint32_t>(id);
    std::unique_ptr<TDbObj> obj = Unlist(u);
    if (Gone.size() < Items.size())
        Gone.resize(Items.size());
    Gone[u] = true;
    ++OrderHoles;
    ++Holes;
    ++Version;
    // Bounds the marked entries: with 100 ids in Order the 51st mark has them dropped.
    if (OrderHoles > 32 && OrderHoles * 2 > Order.size())
        Settle();
    return obj;
}

// Sorted, CaseSensitive and GroupNames survive, so the list can be filled again as before; the
// groups are then rebuilt by the next Grouped.
void TObjList::Clear()
{
    // The storage goes too: it is the structure's memory (its arena).
    Index.Reset(CaseSensitive);
    std::vector<Entry>().swap(Items);
    std::vector<std::uint32_t>().swap(Order);
    std::vector<std::uint32_t>().swap(Displaced);
    PendingFrom = 0;
    Holes = 0;
    Unindexed = 0;
    IndexStale = false;
    SortWhole = false;
    Groups.reset();
    std::vector<bool>().swap(Gone);
    OrderHoles = 0;
    ++Version;
}

// Enters the keys anew in list order. Later entries with a key already taken stay in the list and
// are counted in Unindexed. The extracted ones must leave Order first, or they would be indexed
// again.
void TObjList::RebuildIndex()
{
    // First come first: the entry earlier in the list's order holds a key.
    DropGone();
    Index.Reset(CaseSensitive, static_cast<std::size_t>(Count()));
    Unindexed = 0;
    for (int i = 0, n = Count(); i < n; ++i) {
        const std::uint32_t id = IdAt(i);
        if (!Index.Insert(Items, Items[id].Key, id))
            ++Unindexed;
    }
    IndexStale = false;
}

// The index has to be rebuilt because both hashing and equality change: "A" and "a" are two keys
// with case and one without, and then the later of them goes unindexed.
void TObjList::SetCaseSensitive(bool Value)
{
    if (CaseSensitive == Value)
        return;
    CaseSensitive = Value;
    ++Version;
    RebuildIndex();
    SortWhole = !Empty();
}

// Turning sorting on does not remove duplicate keys already listed; it only makes Add refuse new
// ones. The sorting itself waits for the next Place.
void TObjList::SetSorted(bool Value)
{
    if (Sorted == Value)
        return;
    Sorted = Value;
    if (Sorted) {
        SortWhole = !Empty();
        RebuildIndex();
    } else {
        // The order as it stands, added entries last, rekeyed ones where
        // they are.
        for (std::size_t id = PendingFrom; id < Items.size(); ++id)
            Order.push_back(static_cast<std::uint32_t>(id));
        PendingFrom = Items.size();
        Displaced.clear();
    }
}

// Index counts in the order as it stands, since waiting entries are not placed first. Several
// entries can thus be rekeyed one after another without their positions shifting in between.
void TObjList::SetKey(int Index, const std::string& Key)
{
    DropGone();
    const std::uint32_t id = IdAt(Index);
    Entry& e = Items[id];
    ++Version;
    if (Groups) {
        // a rekey follows a change of what the key is made of
        Unfile(id);
        File(id);
    }
    if (!Sorted) {
        // The index follows when the list is sorted again.
        if (e.Key != Key)
            IndexStale = true;
        e.Key = Key;
        return;
    }
    // Every entry holds its own key in the index: only this one moves in it,
    // unless another entry holds the new key.
    const std::ptrdiff_t holder = IndexStale || Unindexed > 0 ? -1 : this->Index.Find(Items, Key);
    if (!IndexStale && Unindexed == 0 && (holder < 0 || holder == static_cast<std::ptrdiff_t>(id))) {
        // Erase needs the old key to find the slot, so it comes before the assignment; Insert
        // follows it with the new one. this-> is needed because the parameter Index hides the
        // member.
        this->Index.Erase(Items, e.Key, id);
        e.Key = Key;
        this->Index.Insert(Items, e.Key, id);
    } else {
        e.Key = Key;
        RebuildIndex();
    }
    // A pending entry needs no note, as it will be placed by whatever key it has then. One already
    // in Order now stands in a wrong place until it is moved.
    if (id < PendingFrom) {
        Displaced.push_back(id);
        if (Displaced.size() > Order.size())
            SortWhole = true;
    }
}

// Tries the index first and trusts the hit only if it is this very object. The scan covers a key
// that has changed or is held by another entry. Extracted entries hold no object and so cannot
// match.
std::ptrdiff_t TObjList::IdOf(const TDbObj* Obj, std::string_view Key) const
{
    if (!Obj)
        return -1;
    const std::ptrdiff_t id = Index.Find(Items, Key);
    if (id >= 0 && Items[static_cast<std::size_t>(id)].Obj.get() == Obj)
        return id;
    for (std::size_t i = 0; i < Items.size(); ++i)
        if (Items[i].Obj.get() == Obj)
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// Enters an entry into the group of each of its names. FiledIn[Id] records the group and the place
// in its member list, which lets Unfile work without a search. An entry without an object, or an
// empty name, is filed nowhere.
void TObjList::File(std::size_t Id) const
{
    if (Groups->FiledIn.size() <= Id)
        Groups->FiledIn.resize(Id + 1);
    auto& filed = Groups->FiledIn[Id];
    filed.fill(TGroups::TFiled{});
    const TDbObj* obj = Items[Id].Obj.get();
    if (!obj)
        return;
    std::string_view names[kGroupNames];
    const int n = GroupNames(obj, names);
    for (int k = 0, at = 0; k < n && k < kGroupNames; ++k) {
        if (names[k].empty())
            continue;
        auto it = Groups->ByName.find(names[k]);
        if (it == Groups->ByName.end()) {
            it = Groups->ByName.emplace(std::string(names[k]), static_cast<std::uint32_t>(Groups->Members.size())).first;
            Groups->Members.emplace_back();
        }
        const std::uint32_t g = it->second;
        // Without this check an object with two equal names would stand in the group twice, and
        // Grouped would return it twice.
        bool twice = false;  // both names are one as SameText takes them
        for (int j = 0; j < at; ++j)
            twice = twice || filed[static_cast<std::size_t>(j)].Group == g;
        if (twice)
            continue;
        std::vector<std::uint32_t>& m = Groups->Members[g];
        filed[static_cast<std::size_t>(at++)] = TGroups::TFiled{g, static_cast<std::uint32_t>(m.size())};
        m.push_back(static_cast<std::uint32_t>(Id));
    }
}

// Undoes File in constant time per name. If the group is {4, 9, 7} and 4 leaves, 7 takes place 0,
// its record changes from 2 to 0, and {7, 9} remains. Members are therefore in no useful order,
// and Grouped sorts them.
void TObjList::Unfile(std::size_t Id) const
{
    if (Id >= Groups->FiledIn.size())
        return;
    for (TGroups::TFiled& f : Groups->FiledIn[Id]) {
        if (f.Group == TGroups::kNoGroup)
            continue;
        // the group's last member takes the place
        std::vector<std::uint32_t>& m = Groups->Members[f.Group];
        // If the entry is itself the last member, the lines below just write its own values back
        // before it is popped.
        const std::uint32_t last = m.back();
        m[f.At] = last;
        for (TGroups::TFiled& l : Groups->FiledIn[last])
            if (l.Group == f.Group)
                l.At = f.At;
        m.pop_back();
        f = TGroups::TFiled{};
    }
}

// Drops groups made by the earlier function; the next Grouped call files the entries anew.
void TObjList::GroupBy(TGroupNames Names)
{
    GroupNames = Names;
    Groups.reset();
}

// Returns the objects filed under Name in list order, or an empty result for an unknown or empty
// name. The groups are built on the first call and then kept up by Add, SetKey, Unlist and
// Regroup. Throws std::logic_error if no GroupBy function is set.
std::vector<TDbObj*> TObjList::Grouped(std::string_view Name) const
{
    std::vector<TDbObj*> out;
    if (!GroupNames)
        throw std::logic_error("TObjList::Grouped: the list is not grouped");
    // Entries only added since the order was placed need no placing: a
    // stable sort by key puts each after the placed ones of its key, in the
    // order added.
    if (!Sorted || !Displaced.empty() || SortWhole)
        Place();
    if (!Groups) {
        DropGone();
        Groups = std::make_unique<TGroups>();
        Groups->FiledIn.assign(Items.size(), {});
        for (int i = 0, n = Count(); i < n; ++i)
            File(IdAt(i));
    }
    auto it = Groups->ByName.find(Name);
    if (it == Groups->ByName.end() || Groups->Members[it->second].empty())
        return out;
    const std::vector<std::uint32_t>& m = Groups->Members[it->second];
    // (place in the order as it stands, entry number)
    std::vector<std::pair<std::size_t, std::uint32_t>> at;
    at.reserve(m.size());
    for (std::uint32_t id : m)
        at.emplace_back(id >= PendingFrom ? Order.size() + (id - PendingFrom)
                                          : static_cast<std::size_t>(PositionOf(id)),
                        id);
    // With nothing pending, the position alone gives the order. Otherwise pending entries carry
    // positions past the end, so the key has to decide first and the position just breaks ties.
    if (PendingFrom == Items.size())
        std::sort(at.begin(), at.end());
    else
        std::sort(at.begin(), at.end(), [&](const auto& A, const auto& B) {
            const int c = KeyCompare(Items[A.second].Key, Items[B.second].Key);
            return c < 0 || (c == 0 && A.first < B.first);
        });
    out.reserve(at.size());
    for (const auto& [pos, id] : at)
        out.push_back(Items[id].Obj.get());
    return out;
}

// For an object whose group names changed while its key did not. With no groups built there is
// nothing to correct, since File asks for the names afresh.
void TObjList::Regroup(const TDbObj* Obj, std::string_view Key)
{
    if (!Groups)
        return;
    const std::ptrdiff_t id = IdOf(Obj, Key);
    if (id < 0)
        return;
    Unfile(static_cast<std::size_t>(id));
    File(static_cast<std::size_t>(id));
}

// ===========================================================================
// TCustomObjs

namespace {
const std::string kDefaultTerminator = ";";
}  // namespace

TCustomObjs::TCustomObjs() = default;

namespace {

// Hashes eight bytes at a time. The length goes into the starting value because the tail alone
// cannot tell some texts apart: "a" and "aa" give the same tail word. The loads follow the
// machine's byte order, so the values suit a table in memory, not storage.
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
    // the last 0..7 bytes as one word, by loads of fixed size
    const char* p = S.data() + i;
    const std::size_t n = S.size() - i;
    std::uint64_t w = 0;
    // Two loads of four bytes that may overlap cover 4 to 7 bytes. For n = 6 the second starts at
    // byte 2 and is shifted by 16 bits.
    if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        w = a | (static_cast<std::uint64_t>(b) << ((n - 4) * 8));
    } else if (n > 0) {
        w = static_cast<unsigned char>(p[0]) | (static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) |
            (static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16);
    }
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    return h | (1ull << 63);  // never 0: 0 marks a free slot
}

}  // namespace

// A slot packs the upper half of the hash with the entry number plus one, so 0 can mean free. The
// lower half chooses the starting slot, the upper half is compared before the text. Needs a table
// with slots and a free one among them.
std::size_t TNameSpellings::Probe(std::string_view Stored, std::uint64_t Hash) const
{
    const std::size_t mask = Slots.size() - 1;
    const std::uint64_t tag = Hash & 0xFFFFFFFF00000000ull;
    for (std::size_t i = static_cast<std::size_t>(Hash) & mask;; i = (i + 1) & mask) {
        const std::uint64_t s = Slots[i];
        if (s == 0)
            return i;
        if ((s & 0xFFFFFFFF00000000ull) == tag && At((s & 0xFFFFFFFFu) - 1).Stored() == Stored)
            return i;
    }
}

// Refills from the entries and not from the old slots: a slot lacks the lower half of the hash,
// which is what decides its position.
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

// Finds the slot for Stored, growing first so that the result is still good for an Add straight
// after. The table stays at most half full: 64 slots take 32 entries, and the 33rd doubles them.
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
        Blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(sizeof(TEntry) << kBlockShift));
    // A text is kept in one piece; the rest of the previous chunk is left unused when the next
    // text does not fit.
    if (Stored.size() > TextLeft) {
        // written before it is read: no need to clear it
        const std::size_t size = std::max<std::size_t>(Stored.size(), 16 * 1024);
        Texts.push_back(std::make_unique_for_overwrite<char[]>(size));
        TextFree = Texts.back().get();
        TextLeft = size;
    }
    // An empty name as the first one finds TextFree still null, and memcpy must not be given a
    // null pointer.
    if (!Stored.empty())
        std::memcpy(TextFree, Stored.data(), Stored.size());
    TEntry& e = *::new (static_cast<void*>(&At(Count))) TEntry;
    e.Written.assign(Written);
    e.StoredText = TextFree;
    e.StoredSize = static_cast<std::uint32_t>(Stored.size());
    e.Hash = Hash;
    e.Atom = nullptr;
    e.Defined = Defined;
    e.Regular = -1;
    TextFree += Stored.size();
    TextLeft -= Stored.size();
    ++Count;
    // Count has already been raised, so it is the number plus one that a slot needs.
    Slots[I] = (Hash & 0xFFFFFFFF00000000ull) | Count;
}

// Records a spelling on first sight and leaves an existing one alone. Recent remembers the entry
// number last seen for a cache place, so a name repeated soon is recognised by one text comparison
// without hashing. The text is still compared, as different names can share a place.
void TNameSpellings::Note(std::string_view Stored, std::string_view Written)
{
    std::uint32_t* recent = nullptr;
    if (!Stored.empty()) {
        recent = &Recent[RecentSlot(Stored)];
        if (*recent != 0 && *recent <= Count && At(*recent - 1).Stored() == Stored)
            return;
    }
    std::uint64_t h = 0;
    const std::size_t i = Slot(Stored, h);
    if (Slots[i] == 0)
        Add(i, h, Stored, Written, false);
    if (recent)
        *recent = static_cast<std::uint32_t>(Slots[i] & 0xFFFFFFFFu);
}

// A defining spelling replaces one that was merely noted, and the first definition stands against
// later ones. Regular goes back to -1 (not yet known) because it was worked out from the replaced
// text.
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
        e.Regular = -1;
    }
}

const std::string* TNameSpellings::Find(std::string_view Stored) const
{
    const TEntry* e = Lookup(Stored);
    return e ? &e->Written : nullptr;
}

const TNameSpellings::TEntry* TNameSpellings::Lookup(std::string_view Stored) const
{
    const std::size_t n = LookupNumber(Stored);
    return n ? &At(n - 1) : nullptr;
}

// Returns the entry number plus one, with 0 for not found, so callers subtract 1 before calling
// At.
std::size_t TNameSpellings::LookupNumber(std::string_view Stored) const
{
    if (Count == 0)
        return 0;
    // as Probe, handing back the entry number it compared
    const std::uint64_t hash = SpellingHash(Stored);
    const std::size_t mask = Slots.size() - 1;
    const std::uint64_t tag = hash & 0xFFFFFFFF00000000ull;
    for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
        const std::uint64_t s = Slots[i];
        if (s == 0)
            return 0;
        if ((s & 0xFFFFFFFF00000000ull) == tag && At((s & 0xFFFFFFFFu) - 1).Stored() == Stored)
            return s & 0xFFFFFFFFu;
    }
}

// Works out once per entry whether the written form is a regular identifier and keeps the answer
// in the entry, even when called through a const lookup.
const std::string* TNameSpellings::Quoting(const TEntry& E, bool& Regular)
{
    if (E.Regular < 0)
        E.Regular = IsRegularIdentifier(E.Written) ? 1 : 0;
    Regular = E.Regular != 0;
    return &E.Written;
}

const std::string* TNameSpellings::FindQuoting(std::string_view Stored, bool& Regular) const
{
    const TEntry* e = Lookup(Stored);
    return e ? Quoting(*e, Regular) : nullptr;
}

const std::string* TNameSpellings::FindQuoting(const TSharedName& Stored, bool& Regular) const
{
    TSharedName::TAtom* atom = Stored.Atom();
    if (!atom)
        return FindQuoting(std::string_view(), Regular);
    // The hint is only trusted when it names this table and an entry that
    // the same shared copy was led to (entries never change their stored
    // form; Clear gives the table a new Id).
    const std::uint64_t hint = atom->SpellingHint.load(std::memory_order_relaxed);
    // The hint holds the table's Id in the upper half and the entry index, counted from 0, in the
    // lower.
    const std::size_t k = hint & 0xFFFFFFFFu;
    if ((hint >> 32) == Id && k < Count && At(k).Atom == atom)
        return Quoting(At(k), Regular);
    const std::size_t n = LookupNumber(atom->Text);
    if (n == 0)
        return nullptr;
    const TEntry& e = At(n - 1);
    // An entry remembers a single atom. If two atoms carry the same text, the later one takes over
    // and the other goes through the full lookup again, with the same result.
    e.Atom = atom;
    atom->SpellingHint.store((std::uint64_t{Id} << 32) | (n - 1), std::memory_order_relaxed);
    return Quoting(e, Regular);
}

std::uint32_t TNameSpellings::NewId()
{
    // 0 is no table's: a hint of 0 names none
    static std::atomic<std::uint32_t> last{0};
    std::uint32_t id = last.fetch_add(1, std::memory_order_relaxed) + 1;
    while (id == 0)
        id = last.fetch_add(1, std::memory_order_relaxed) + 1;
    return id;
}

// The entries were built by placement new in blocks of raw bytes, so their destructors must be
// called by hand before the blocks go. The new Id makes hints left in shared names miss.
void TNameSpellings::Clear()
{
    for (std::size_t k = 0; k < Count; ++k)
        At(k).~TEntry();
    Blocks.clear();
    Count = 0;
    Texts.clear();
    TextFree = nullptr;
    TextLeft = 0;
    Slots.clear();
    Id = NewId();
    Recent.fill(0);
}

TCustomObjs::~TCustomObjs()
{
    // Unlinks the other side only if it still points here; it may have been paired with another
    // structure since.
    if (Pair && Pair->Pair == this)
        Pair->Pair = nullptr;
    Clear();
}

// The objects and list storage have to go first, since the arena's memory lies under them.
void TCustomObjs::Clear()
{
    ClearContents();
    Arena.Reset();
}

// Empties the lists and puts script, spellings, server options and terminator back to their
// starting state. Clearing is set while the objects are destroyed, so that code reached from their
// destructors can tell.
void TCustomObjs::ClearContents()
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
    // Without a default label a compiler can warn when a kind is added and has no case here. A new
    // list needs its line in this switch, or AddObject will report its objects as unknown.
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

// Lists an object and returns it, or nullptr if it was not listed. A refused object goes to
// Rejected only when FreeIfRejected is false and Rejected is given; otherwise it is destroyed
// here, or kept aside if the filter wants that.
TDbObj* TCustomObjs::AddObject(std::unique_ptr<TDbObj> Obj, bool FreeIfRejected, std::unique_ptr<TDbObj>* Rejected,
                               std::string* Key)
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
    // The handler sees the filter's verdict in accept and can turn it either way.
    if (OnAcceptObject)
        OnAcceptObject(this, Obj.get(), accept);
    if (!accept) {
        // filtered can only be true when there is a filter, so the pointer is valid here. An
        // object refused by the handler alone is not kept aside.
        if (filtered && FreeIfRejected && filter->KeepsAside(*Obj)) {
            KeepAside(std::move(Obj));
            return nullptr;
        }
        return reject(std::move(Obj));
    }
    // The extractor's own handler only filters; another one (or the
    // program's OnAccept_Obj behind it) may have renamed the object.
    const bool renamable = OnAcceptObject && (!filter || filter->OnAccept_Obj);
    // A key worked out by the caller saves a GetKey call, but is used only if no handler can have
    // renamed the object in the meantime.
    std::string key = Key && !renamable ? std::move(*Key) : Obj->GetKey();
    TDbObj* o = Obj.get();
    TObjList* list = ListOf(o);
    if (!list) {
        ReportError(std::string("Unknown DbObject to add (") + o->ClassName() + ")");
        return reject(std::move(Obj));
    }
    if (o->Objs != this)
        o->Objs = this;
    // A sorted list hands the object back when its key is taken. o was read before the move, so it
    // can be returned on success.
    std::unique_ptr<TDbObj> back = list->Add(std::move(key), std::move(Obj));
    if (back)
        return reject(std::move(back));
    return o;
}

void TCustomObjs::KeepAside(std::unique_ptr<TDbObj> Obj)
{
    if (!Obj)
        return;
    Obj->Objs = this;
    // Taken in a statement of its own: within the call, the object might be moved away before
    // GetKey is evaluated.
    const std::string key = Obj->GetKey();
    FilteredOut.Add(key, std::move(Obj));
}

// Finds the listed counterpart of Obj. In a sorted list that may be another object with the same
// key; failing that, Obj itself is returned if it is in the list, else nullptr.
TDbObj* TCustomObjs::FindListed(const TDbObj* Obj)
{
    TObjList* list = Obj ? ListOf(Obj) : nullptr;
    if (!list)
        return nullptr;
    if (list->GetSorted())
        if (TDbObj* o = list->Find(Obj->GetKey()))
            return o;
    return list->Contains(Obj, Obj->GetKey()) ? const_cast<TDbObj*>(Obj) : nullptr;
}

// The text goes to the first handler that is set: this object's own, then the extractor's, then
// that of SQLExec. With none of them it is dropped.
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
    if (OnError) {
        OnError(this, Text);
        return;
    }
    if (Structure && Structure->Extractor)
        Structure->Extractor->DoErrorMessage(Text);
}

std::string TCustomObjs::GetServerVersionText() const
{
    if (ServerKind == skNone)
        return std::string();
    // Only for skMSSQL is a version passed along; other kinds ask with -1. An empty name gives an
    // empty text, without the prefix.
    std::string name = GetServerVersionName(ServerKind, ServerKind == skMSSQL ? MSSQLServerOptions.SQLServerVersion : -1);
    if (name.empty())
        return std::string();
    return "Server Version (user defined): " + name;
}

}  // namespace qvr
