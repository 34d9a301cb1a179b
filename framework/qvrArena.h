// Pooled memory for what is made while a structure is read.
//
// A structure owns an arena; while it is read, TArenaScope makes that arena
// the thread's current one, and every allocation of up to kPoolMaxBlock
// bytes on that thread (the program's operator new goes through here: the
// objects, their names, lists and edges, the reader's own temporaries)
// comes from it: 2 MB chunks taken from the system (from the second on as
// huge pages, so that a big read faults in few pages), cut into 64 KB pages
// of one size class each, handed out by bumping a pointer; blocks freed one
// by one go on a free list per class for the next allocation. Outside any
// scope, under TNoArenaScope, and for larger blocks, allocation is malloc's.
//
// Blocks may be freed one by one, on any thread (an arena has a lock; two
// structures read at once have two arenas, so it is not contended). When
// the structure is cleared, Reset gives back to the system, in one step,
// every chunk no block of which is alive any more (all of them, unless
// something made during the read outlives it). An arena whose owner went
// away while blocks of it still live (an object moved to another structure)
// goes away with its last block.
//
// Under AddressSanitizer or ThreadSanitizer none of this is built: the
// sanitizer's own allocator serves every block, so that a use after free is
// still caught.
#pragma once

#include <cstddef>

// QVR_ARENA_POOLED=0 (CMake: -DQVR_ARENA=OFF) leaves every allocation to
// malloc, for heap profilers that count operator new.
#ifndef QVR_ARENA_POOLED
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QVR_ARENA_POOLED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QVR_ARENA_POOLED 0
#endif
#endif
#endif
#ifndef QVR_ARENA_POOLED
#define QVR_ARENA_POOLED 1
#endif

namespace qvr {

class TArena;

// Largest block an arena hands out; larger ones are malloc's.
inline constexpr std::size_t kPoolMaxBlock = 1024;
// Whether this build pools at all (false under the sanitizers).
inline constexpr bool kPoolEnabled = QVR_ARENA_POOLED != 0;

// A structure's arena: made on first use, given back by the destructor.
class TArenaHandle {
public:
    TArenaHandle() noexcept = default;
    ~TArenaHandle();
    TArenaHandle(const TArenaHandle&) = delete;
    TArenaHandle& operator=(const TArenaHandle&) = delete;

    // Gives back every chunk no block of which is alive (all of them when
    // nothing is); the others stay, and allocation goes on in them.
    void Reset() noexcept;
    // Chunks taken from the system and not given back; blocks alive.
    std::size_t MappedChunks() const noexcept;
    std::size_t LiveBlocks() const noexcept;

private:
    friend class TArenaScope;
    TArena* Get();
    TArena* Arena = nullptr;
};

// Makes Handle's arena the current one of this thread for its lifetime
// (scopes nest; the previous one comes back). A null Handle changes nothing.
class TArenaScope {
public:
    explicit TArenaScope(TArenaHandle* Handle);
    ~TArenaScope();
    TArenaScope(const TArenaScope&) = delete;
    TArenaScope& operator=(const TArenaScope&) = delete;

private:
    TArena* Saved;
};

// Allocations on this thread go to the heap for its lifetime, also under a
// TArenaScope (for what outlives any one structure: shared pools, caches,
// what handlers keep).
class TNoArenaScope {
public:
    TNoArenaScope() noexcept;
    ~TNoArenaScope();
    TNoArenaScope(const TNoArenaScope&) = delete;
    TNoArenaScope& operator=(const TNoArenaScope&) = delete;

private:
    TArena* Saved;
};

}  // namespace qvr
