#include "framework/qvrArena.h"

#include <new>

#if QVR_ARENA_POOLED
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#endif

namespace qvr {

#if !QVR_ARENA_POOLED

// No arena is ever made: the handles and scopes only keep their fields.
TArenaHandle::~TArenaHandle() = default;
void TArenaHandle::Reset() noexcept {}
std::size_t TArenaHandle::MappedChunks() const noexcept { return Arena ? 1 : 0; }
std::size_t TArenaHandle::LiveBlocks() const noexcept { return 0; }
TArena* TArenaHandle::Get() { return Arena; }
TArenaScope::TArenaScope(TArenaHandle*) : Saved(nullptr) {}
TArenaScope::~TArenaScope() { static_cast<void>(Saved); }
TNoArenaScope::TNoArenaScope() noexcept : Saved(nullptr) {}
TNoArenaScope::~TNoArenaScope() { static_cast<void>(Saved); }

#else

namespace {

constexpr std::size_t kChunkShift = 21;  // 2 MB: one huge page
constexpr std::size_t kChunkSize = std::size_t{1} << kChunkShift;
constexpr std::size_t kGrain = 16;
constexpr std::size_t kClasses = kPoolMaxBlock / kGrain;

// Which 2 MB regions of the address space are chunks: one bit each, so that
// operator delete tells a pooled block from one of malloc by its address.
// The table is reserved address space; only the pages holding bits of
// regions in use are ever touched.
constexpr unsigned kAddressBits = 47;
constexpr std::size_t kRegions = std::size_t{1} << (kAddressBits - kChunkShift);
constexpr std::size_t kRegionWords = kRegions / 64;
std::atomic<std::atomic<std::uint64_t>*> gRegions{nullptr};
std::once_flag gRegionsOnce;

std::atomic<std::uint64_t>* RegionTable()
{
    std::call_once(gRegionsOnce, [] {
        void* p = mmap(nullptr, kRegionWords * sizeof(std::uint64_t), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p != MAP_FAILED) gRegions.store(static_cast<std::atomic<std::uint64_t>*>(p), std::memory_order_release);
    });
    return gRegions.load(std::memory_order_acquire);
}

bool IsChunkAddress(const void* P) noexcept
{
    std::atomic<std::uint64_t>* table = gRegions.load(std::memory_order_acquire);
    if (!table) return false;
    const std::uintptr_t region = reinterpret_cast<std::uintptr_t>(P) >> kChunkShift;
    if (region >= kRegions) return false;
    return (table[region / 64].load(std::memory_order_relaxed) >> (region % 64)) & 1;
}

void MarkRegion(const void* Chunk, bool InUse) noexcept
{
    std::atomic<std::uint64_t>* table = gRegions.load(std::memory_order_acquire);
    const std::uintptr_t region = reinterpret_cast<std::uintptr_t>(Chunk) >> kChunkShift;
    const std::uint64_t bit = std::uint64_t{1} << (region % 64);
    if (InUse)
        table[region / 64].fetch_or(bit, std::memory_order_release);
    else
        table[region / 64].fetch_and(~bit, std::memory_order_release);
}

// A chunk is 32 pages of 64 KB; each page holds blocks of one size class
// (its byte in the header), so that a block is freed without its size.
constexpr std::size_t kPageShift = 16;
constexpr std::size_t kPageSize = std::size_t{1} << kPageShift;
constexpr std::size_t kPagesPerChunk = kChunkSize / kPageSize;
struct TChunk {
    TArena* Owner;
    TChunk* Next;
    std::size_t Live;  // blocks of this chunk handed out and not freed
    std::uint32_t PagesUsed;
    bool Dead;  // being given back
    std::uint8_t PageClass[kPagesPerChunk];
};
constexpr std::size_t kChunkHeader = 128;  // the first page's blocks start here
static_assert(sizeof(TChunk) <= kChunkHeader && kChunkHeader % kGrain == 0);

TChunk* ChunkOf(const void* P) noexcept
{
    return reinterpret_cast<TChunk*>(reinterpret_cast<std::uintptr_t>(P) & ~(kChunkSize - 1));
}

struct TFreeBlock {
    TFreeBlock* Next;
};

thread_local TArena* tCurrent = nullptr;

class TSpinLock {
public:
    void lock() noexcept
    {
        while (Flag.test_and_set(std::memory_order_acquire))
            while (Flag.test(std::memory_order_relaxed)) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
    }
    void unlock() noexcept { Flag.clear(std::memory_order_release); }

private:
    std::atomic_flag Flag = ATOMIC_FLAG_INIT;
};

}  // namespace

class TArena {
public:
    void* Allocate(std::size_t Size) noexcept
    {
        const std::size_t cls = (Size - 1) / kGrain;  // 0..kClasses-1
        TClass& c = Classes[cls];
        std::lock_guard<TSpinLock> guard(Lock);
        void* p;
        if (TFreeBlock* f = c.Free) {
            c.Free = f->Next;
            p = f;
        } else {
            const std::size_t bytes = (cls + 1) * kGrain;
            if (static_cast<std::size_t>(c.End - c.Cur) < bytes && !NewPage(cls)) return nullptr;
            p = c.Cur;
            c.Cur += bytes;
        }
        ++ChunkOf(p)->Live;
        ++Live;
        return p;
    }

    // Returns true when the arena is to be deleted (orphaned, nothing left).
    bool Release(void* P) noexcept
    {
        TChunk* chunk = ChunkOf(P);
        TClass& c = Classes[chunk->PageClass[(reinterpret_cast<std::uintptr_t>(P) & (kChunkSize - 1)) >> kPageShift]];
        std::lock_guard<TSpinLock> guard(Lock);
        auto* f = static_cast<TFreeBlock*>(P);
        f->Next = c.Free;
        c.Free = f;
        --chunk->Live;
        return --Live == 0 && Orphaned;
    }

    void Reset() noexcept
    {
        std::lock_guard<TSpinLock> guard(Lock);
        GiveBack();
    }

    // The owner lets go; true when the arena is to be deleted now.
    bool Orphan() noexcept
    {
        std::lock_guard<TSpinLock> guard(Lock);
        Orphaned = true;
        if (Live == 0) return true;
        GiveBack();
        return false;
    }

    ~TArena()
    {
        for (TChunk* c = Chunks; c; c = c->Next) c->Dead = true;
        UnmapDead();
    }

    std::size_t MappedChunks() const noexcept
    {
        std::lock_guard<TSpinLock> guard(Lock);
        return ChunkCount;
    }
    std::size_t LiveBlocks() const noexcept
    {
        std::lock_guard<TSpinLock> guard(Lock);
        return Live;
    }

private:
    struct TClass {
        char* Cur = nullptr;
        char* End = nullptr;
        TFreeBlock* Free = nullptr;
    };

    bool NewPage(std::size_t Cls) noexcept
    {
        if (!Current || Current->PagesUsed == kPagesPerChunk)
            if (!NewChunk()) return false;
        const std::uint32_t page = Current->PagesUsed++;
        Current->PageClass[page] = static_cast<std::uint8_t>(Cls);
        char* base = reinterpret_cast<char*>(Current) + page * kPageSize;
        Classes[Cls].Cur = page == 0 ? base + kChunkHeader : base;
        Classes[Cls].End = base + kPageSize;
        return true;
    }

    bool NewChunk() noexcept
    {
        if (!RegionTable()) return false;
        // Twice the size, so that an aligned chunk lies inside; the rest is
        // given back at once.
        void* raw = mmap(nullptr, 2 * kChunkSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) return false;
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (start + kChunkSize - 1) & ~(kChunkSize - 1);
        if (aligned > start) munmap(raw, aligned - start);
        const std::uintptr_t tail = start + 2 * kChunkSize - (aligned + kChunkSize);
        if (tail) munmap(reinterpret_cast<void*>(aligned + kChunkSize), tail);
        auto* base = reinterpret_cast<char*>(aligned);
        if ((aligned >> kChunkShift) >= kRegions) {
            munmap(base, kChunkSize);
            return false;
        }
        // A structure of a few objects stays in small pages; a big one,
        // which fills more than one chunk, faults in one page per chunk.
#ifdef MADV_HUGEPAGE
        if (ChunkCount > 0) madvise(base, kChunkSize, MADV_HUGEPAGE);
#endif
        auto* chunk = new (base) TChunk{this, Chunks, 0, 0, false, {}};
        Chunks = chunk;
        Current = chunk;
        ++ChunkCount;
        MarkRegion(base, true);
        return true;
    }

    // Gives back every chunk no live block is in (all of them when nothing
    // lives). The free lists and the pages being filled start afresh, also
    // when some chunks stay: their free room is not handed out again (it
    // would take a walk over every free block to sort it out), only what
    // is freed in them from now on; they go at a later Reset, once their
    // last block is freed.
    void GiveBack() noexcept
    {
        std::size_t dead = 0;
        for (TChunk* c = Chunks; c; c = c->Next)
            if (c->Live == 0) {
                c->Dead = true;
                ++dead;
            }
        if (dead == 0) return;
        for (TClass& c : Classes) c = TClass{};
        Current = nullptr;
        UnmapDead();
    }

    void UnmapDead() noexcept
    {
        TChunk** link = &Chunks;
        while (TChunk* c = *link) {
            if (!c->Dead) {
                link = &c->Next;
                continue;
            }
            *link = c->Next;
            MarkRegion(c, false);
            munmap(c, kChunkSize);
            --ChunkCount;
        }
    }

    mutable TSpinLock Lock;
    TChunk* Chunks = nullptr;
    TChunk* Current = nullptr;  // the chunk new pages come from
    std::size_t ChunkCount = 0;
    std::size_t Live = 0;
    bool Orphaned = false;
    TClass Classes[kClasses];
};

namespace {

void FreeInArena(void* P) noexcept
{
    TArena* a = ChunkOf(P)->Owner;
    if (a->Release(P)) delete a;
}

void* HeapAllocate(std::size_t Size)
{
    for (;;) {
        if (void* p = std::malloc(Size ? Size : 1)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

}  // namespace

void* AllocateBlock(std::size_t Size)
{
    if (Size - 1 < kPoolMaxBlock)  // 1..kPoolMaxBlock (0 wraps around)
        if (TArena* a = tCurrent)
            if (void* p = a->Allocate(Size)) return p;
    return HeapAllocate(Size);
}

void FreeBlock(void* P) noexcept
{
    if (IsChunkAddress(P))
        FreeInArena(P);
    else
        std::free(P);
}

TArenaHandle::~TArenaHandle()
{
    if (Arena && Arena->Orphan()) delete Arena;
}

void TArenaHandle::Reset() noexcept
{
    if (Arena) Arena->Reset();
}

std::size_t TArenaHandle::MappedChunks() const noexcept { return Arena ? Arena->MappedChunks() : 0; }
std::size_t TArenaHandle::LiveBlocks() const noexcept { return Arena ? Arena->LiveBlocks() : 0; }

TArena* TArenaHandle::Get()
{
    if (!Arena) Arena = new TArena;
    return Arena;
}

TArenaScope::TArenaScope(TArenaHandle* Handle) : Saved(tCurrent)
{
    if (Handle) tCurrent = Handle->Get();
}
TArenaScope::~TArenaScope() { tCurrent = Saved; }

TNoArenaScope::TNoArenaScope() noexcept : Saved(tCurrent) { tCurrent = nullptr; }
TNoArenaScope::~TNoArenaScope() { tCurrent = Saved; }

#endif

}  // namespace qvr

#if QVR_ARENA_POOLED
// Every allocation of the program goes through here: a thread reading a
// structure allocates in its arena, any other one on the heap. The aligned
// forms stay the library's (they never see a pooled block).
void* operator new(std::size_t Size) { return qvr::AllocateBlock(Size); }
void* operator new[](std::size_t Size) { return qvr::AllocateBlock(Size); }
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept
{
    try {
        return qvr::AllocateBlock(Size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept
{
    try {
        return qvr::AllocateBlock(Size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* P) noexcept
{
    if (P) qvr::FreeBlock(P);
}
void operator delete[](void* P) noexcept
{
    if (P) qvr::FreeBlock(P);
}
void operator delete(void* P, std::size_t) noexcept
{
    if (P) qvr::FreeBlock(P);
}
void operator delete[](void* P, std::size_t) noexcept
{
    if (P) qvr::FreeBlock(P);
}
void operator delete(void* P, const std::nothrow_t&) noexcept
{
    if (P) qvr::FreeBlock(P);
}
void operator delete[](void* P, const std::nothrow_t&) noexcept
{
    if (P) qvr::FreeBlock(P);
}
#endif
