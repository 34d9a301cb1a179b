#include "framework/qvrArena.h"

#include <new>

#if QVR_ARENA_POOLED
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#endif

namespace qvr {

#if !QVR_ARENA_POOLED

void* PoolAllocate(std::size_t Size) { return ::operator new(Size); }
void PoolFree(void* P, std::size_t Size) noexcept
{
    if (P) ::operator delete(P, Size);
}
TArenaHandle::~TArenaHandle() = default;
void TArenaHandle::Reset() noexcept {}
std::size_t TArenaHandle::MappedChunks() const noexcept { return 0; }
std::size_t TArenaHandle::LiveBlocks() const noexcept { return 0; }
TArena* TArenaHandle::Get() { return nullptr; }
TArenaScope::TArenaScope(TArenaHandle*) : Saved(nullptr) {}
TArenaScope::~TArenaScope() = default;

#else

namespace {

constexpr std::size_t kChunkShift = 21;  // 2 MB: one huge page
constexpr std::size_t kChunkSize = std::size_t{1} << kChunkShift;
constexpr std::size_t kGrain = 16;
constexpr std::size_t kClasses = kPoolMaxBlock / kGrain;

// Which 2 MB regions of the address space are chunks: one bit each, so that
// PoolFree tells a pooled block from one of ::operator new by its address.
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

struct TChunk {
    TArena* Owner;
    TChunk* Next;
};
constexpr std::size_t kChunkHeader = 64;  // blocks start here, aligned
static_assert(sizeof(TChunk) <= kChunkHeader);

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
    void* Allocate(std::size_t Size)
    {
        const std::size_t cls = (Size + kGrain - 1) / kGrain;  // 1..kClasses
        std::lock_guard<TSpinLock> guard(Lock);
        void* p;
        if (TFreeBlock* f = Free[cls - 1]) {
            Free[cls - 1] = f->Next;
            p = f;
        } else {
            const std::size_t bytes = cls * kGrain;
            if (static_cast<std::size_t>(End - Cur) < bytes && !NewChunk()) return nullptr;
            p = Cur;
            Cur += bytes;
        }
        ++Live;
        return p;
    }

    // Returns true when the arena is to be deleted (orphaned, nothing left).
    bool Release(void* P, std::size_t Size) noexcept
    {
        const std::size_t cls = (Size + kGrain - 1) / kGrain;
        std::lock_guard<TSpinLock> guard(Lock);
        auto* f = static_cast<TFreeBlock*>(P);
        f->Next = Free[cls - 1];
        Free[cls - 1] = f;
        return --Live == 0 && Orphaned;
    }

    void Reset() noexcept
    {
        std::lock_guard<TSpinLock> guard(Lock);
        if (Live == 0) UnmapAll();
    }

    // The owner lets go; true when the arena is to be deleted now.
    bool Orphan() noexcept
    {
        std::lock_guard<TSpinLock> guard(Lock);
        Orphaned = true;
        return Live == 0;
    }

    ~TArena() { UnmapAll(); }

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
        auto* chunk = reinterpret_cast<TChunk*>(base);
        chunk->Owner = this;
        chunk->Next = Chunks;
        Chunks = chunk;
        ++ChunkCount;
        MarkRegion(base, true);
        Cur = base + kChunkHeader;
        End = base + kChunkSize;
        return true;
    }

    void UnmapAll() noexcept
    {
        while (Chunks) {
            TChunk* next = Chunks->Next;
            MarkRegion(Chunks, false);
            munmap(Chunks, kChunkSize);
            Chunks = next;
        }
        ChunkCount = 0;
        Cur = End = nullptr;
        for (TFreeBlock*& f : Free) f = nullptr;
    }

    mutable TSpinLock Lock;
    char* Cur = nullptr;
    char* End = nullptr;
    TChunk* Chunks = nullptr;
    std::size_t ChunkCount = 0;
    std::size_t Live = 0;
    bool Orphaned = false;
    TFreeBlock* Free[kClasses] = {};
};

void* PoolAllocate(std::size_t Size)
{
    if (Size - 1 < kPoolMaxBlock)  // 1..kPoolMaxBlock (0 wraps around)
        if (TArena* a = tCurrent)
            if (void* p = a->Allocate(Size)) return p;
    return ::operator new(Size);
}

void PoolFree(void* P, std::size_t Size) noexcept
{
    if (!P) return;
    if (Size - 1 < kPoolMaxBlock && IsChunkAddress(P)) {
        auto* chunk = reinterpret_cast<TChunk*>(reinterpret_cast<std::uintptr_t>(P) & ~(kChunkSize - 1));
        TArena* a = chunk->Owner;
        if (a->Release(P, Size)) delete a;
        return;
    }
    ::operator delete(P, Size);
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

#endif

}  // namespace qvr
