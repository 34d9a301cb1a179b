// Pooled memory of a structure: blocks handed out under a scope, freed one
// by one on any thread, chunks given back when nothing of them lives.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/qvrArena.h"

using namespace qvr;

namespace {

struct TBlockRef {
    unsigned char* P;
    std::size_t Size;
};

// Fills a block with a pattern of its own (address and size), so that two
// blocks handed out over each other, or a block written after it was freed,
// show as a wrong pattern.
void Fill(const TBlockRef& B)
{
    for (std::size_t i = 0; i < B.Size; ++i)
        B.P[i] = static_cast<unsigned char>((reinterpret_cast<std::uintptr_t>(B.P) >> 4) + B.Size + i);
}
bool Intact(const TBlockRef& B)
{
    for (std::size_t i = 0; i < B.Size; ++i)
        if (B.P[i] != static_cast<unsigned char>((reinterpret_cast<std::uintptr_t>(B.P) >> 4) + B.Size + i))
            return false;
    return true;
}

}  // namespace

// One thread reads (allocates under its structure's scope, also frees some of
// its own blocks at once, as a DROP does), two others free what it hands them
// while it goes on: sizes across the pooled classes, around the largest
// pooled block and above it, and some blocks made outside any scope.
TEST(Arena, BlocksAreFreedOneByOneOnOtherThreadsWhileTheOwnerAllocates)
{
    const std::size_t sizes[] = {1, 8, 16, 17, 24, 100, 192, 360, 512, kPoolMaxBlock - 1, kPoolMaxBlock,
                                 kPoolMaxBlock + 1, 4000};
    TArenaHandle arena;
    std::mutex m;
    std::condition_variable cv;
    std::deque<TBlockRef> queue;
    bool done = false;
    std::atomic<int> broken{0};
    auto freer = [&] {
        for (;;) {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return done || !queue.empty(); });
            if (queue.empty()) return;
            TBlockRef b = queue.front();
            queue.pop_front();
            lock.unlock();
            if (!Intact(b)) ++broken;
            ::operator delete(b.P);
        }
    };
    std::thread f1(freer), f2(freer);
    std::vector<TBlockRef> kept;
    {
        const TArenaScope scope(&arena);
        for (int i = 0; i < 60000; ++i) {
            const std::size_t size = sizes[static_cast<std::size_t>(i) % std::size(sizes)];
            TBlockRef b{static_cast<unsigned char*>(::operator new(size)), size};
            Fill(b);
            if (i % 7 == 0) {
                ::operator delete(b.P);  // freed on the spot: its place is taken again next
                continue;
            }
            const TNoArenaScope heap;  // the test's own lists are not the arena's
            if (i % 5 == 0) {
                kept.push_back(b);
            } else {
                std::lock_guard<std::mutex> lock(m);
                queue.push_back(b);
                cv.notify_one();
            }
        }
    }
    for (std::size_t size : sizes) {  // outside the scope: the ordinary heap, freed the same way
        TBlockRef b{static_cast<unsigned char*>(::operator new(size)), size};
        Fill(b);
        std::lock_guard<std::mutex> lock(m);
        queue.push_back(b);
    }
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    f1.join();
    f2.join();
    EXPECT_EQ(broken.load(), 0);
    for (const TBlockRef& b : kept) {
        EXPECT_TRUE(Intact(b));
        ::operator delete(b.P);
    }
    EXPECT_EQ(arena.LiveBlocks(), 0u);
    if (kPoolEnabled) {
        EXPECT_GT(arena.MappedChunks(), 1u);
    }
    arena.Reset();
    EXPECT_EQ(arena.MappedChunks(), 0u);
}

// Reset while blocks live keeps the memory (an object moved to another
// structure still uses it); an arena whose owner is gone stays while a block
// of it lives and goes with that block.
TEST(Arena, MemoryStaysWhileABlockOfItLives)
{
    auto arena = std::make_unique<TArenaHandle>();
    TBlockRef a{nullptr, 200}, b{nullptr, 48};
    {
        const TArenaScope scope(arena.get());
        a.P = static_cast<unsigned char*>(::operator new(a.Size));
        b.P = static_cast<unsigned char*>(::operator new(b.Size));
    }
    Fill(a);
    Fill(b);
    arena->Reset();
    EXPECT_TRUE(Intact(a) && Intact(b));
    if (kPoolEnabled) {
        EXPECT_EQ(arena->MappedChunks(), 1u);
    }
    ::operator delete(a.P);
    arena.reset();  // the owner goes; b is still in use
    Fill(b);
    EXPECT_TRUE(Intact(b));
    ::operator delete(b.P);
}

// Scopes nest: the inner structure's blocks do not land in the outer one's
// arena, and the outer arena is current again after the inner scope.
TEST(Arena, NestedScopesAllocateFromTheirOwnArena)
{
    TArenaHandle outer, inner;
    const TArenaScope o(&outer);
    void* p = ::operator new(64);
    void* q;
    {
        const TArenaScope i(&inner);
        q = ::operator new(64);
        const TArenaScope none(nullptr);  // keeps the inner one
        ::operator delete(::operator new(32));
    }
    void* r = ::operator new(64);
    if (kPoolEnabled) {
        EXPECT_EQ(outer.LiveBlocks(), 2u);
        EXPECT_EQ(inner.LiveBlocks(), 1u);
    }
    ::operator delete(q);
    inner.Reset();
    EXPECT_EQ(inner.MappedChunks(), 0u);
    ::operator delete(p);
    ::operator delete(r);
    EXPECT_EQ(outer.LiveBlocks(), 0u);
}

// Reset while one block lives gives back every other chunk: their free
// blocks leave the free lists, so that later blocks come only from memory
// still mapped; what is allocated after that is intact.
TEST(Arena, ResetGivesBackTheChunksNothingLivesIn)
{
    TArenaHandle arena;
    std::vector<TBlockRef> blocks;
    blocks.reserve(40000);
    auto allocate = [&](int Count) {
        const TArenaScope scope(&arena);
        for (int i = 0; i < Count; ++i) {
            const std::size_t size = 16 + static_cast<std::size_t>(i % 40) * 24;
            blocks.push_back({static_cast<unsigned char*>(::operator new(size)), size});
            Fill(blocks.back());
        }
    };
    allocate(20000);
    const std::size_t mapped = arena.MappedChunks();
    if (kPoolEnabled) {
        ASSERT_GT(mapped, 2u);
    }
    const TBlockRef last = blocks.back();
    blocks.pop_back();
    for (const TBlockRef& b : blocks) ::operator delete(b.P);
    blocks.clear();
    arena.Reset();
    if (kPoolEnabled) {
        EXPECT_EQ(arena.MappedChunks(), 1u);
    }
    EXPECT_TRUE(Intact(last));
    allocate(20000);
    for (const TBlockRef& b : blocks) {
        EXPECT_TRUE(Intact(b));
        ::operator delete(b.P);
    }
    ::operator delete(last.P);
    arena.Reset();
    EXPECT_EQ(arena.MappedChunks(), 0u);
}
