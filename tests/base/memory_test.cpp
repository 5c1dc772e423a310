// The huge-page arena and the allocators that share it: what fits comes from the arena, the rest
// from the system; a moved array keeps its memory and its arena, a copy goes to the heap.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "base/memory.hpp"

namespace {

using vorex::base::arena_owns;
using vorex::base::arena_take;
using vorex::base::huge_arena;
using vorex::base::HugeArena;
using vorex::base::kHugePage;
using Alloc = vorex::base::PopulatedAllocator<std::int32_t>;
using Store = std::vector<std::int32_t, Alloc>;

TEST(HugeArena, HandsOutAlignedBytesUntilFull) {
    const auto a = huge_arena();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->size, kHugePage);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a->base) % kHugePage, 0U);
    void* p = arena_take(*a, 100);
    void* q = arena_take(*a, 1);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(static_cast<char*>(q) - static_cast<char*>(p), 128);  // cache lines
    EXPECT_EQ(arena_take(*a, kHugePage), nullptr);
    EXPECT_EQ(arena_take(*a, SIZE_MAX), nullptr);
    EXPECT_NE(arena_take(*a, kHugePage - 192), nullptr);  // exactly what is left
    EXPECT_EQ(arena_take(*a, 1), nullptr);
    EXPECT_TRUE(arena_owns(*a, q));
    EXPECT_FALSE(arena_owns(*a, a->base + a->size));
}

TEST(HugeArena, StoresTakeFromItFirstAndKeepItWhenMoved) {
    const auto a = huge_arena();
    ASSERT_NE(a, nullptr);
    constexpr std::size_t kHalf = kHugePage / sizeof(std::int32_t) / 2;
    Store first{Alloc(a)};
    first.reserve(kHalf);
    Store second{Alloc(a)};
    second.reserve(kHalf);
    EXPECT_TRUE(arena_owns(*a, first.data()));
    EXPECT_TRUE(arena_owns(*a, second.data()));
    Store third{Alloc(a)};
    third.reserve(kHalf);  // the arena is full: the system's memory
    EXPECT_FALSE(arena_owns(*a, third.data()));
    third.assign(kHalf, 7);
    EXPECT_EQ(third.back(), 7);

    first.assign(kHalf, 5);
    const std::int32_t* at = first.data();
    Store moved;
    moved = std::move(first);  // the memory and its arena go together
    EXPECT_EQ(moved.data(), at);
    EXPECT_EQ(moved.get_allocator().arena, a);
    const Store copy = moved;  // a copy never takes from the arena
    EXPECT_EQ(copy.get_allocator().arena, nullptr);
    EXPECT_FALSE(arena_owns(*a, copy.data()));
    EXPECT_EQ(copy, moved);
    moved.reserve(kHalf + 1);  // grows out of the arena, its values kept
    EXPECT_FALSE(arena_owns(*a, moved.data()));
    EXPECT_EQ(moved, copy);
}

}  // namespace
