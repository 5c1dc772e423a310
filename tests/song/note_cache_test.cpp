// The note cache: arguments match bit for bit, the least recently used note leaves first, and
// neither the room nor the count of notes is ever passed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "song/note_cache.hpp"

namespace {

using namespace vorex::song;

// A note of an eighth of the room whose samples tell which it is.
std::vector<double> eighth(double tag) { return std::vector<double>(kNoteCacheBytes / 8 / sizeof(double), tag); }

TEST(NoteCache, ArgumentsMatchBitForBit) {
    NoteCache c;
    const double nan = std::nan("");
    cache_keep(c, {1, {0.0, 0.5}}, {1.0});
    cache_keep(c, {1, {nan}}, {2.0});
    EXPECT_EQ(cache_find(c, {1, {0.0, 0.5}})->front(), 1.0);
    EXPECT_EQ(cache_find(c, {1, {-0.0, 0.5}}), nullptr);
    EXPECT_EQ(cache_find(c, {2, {0.0, 0.5}}), nullptr);
    EXPECT_EQ(cache_find(c, {1, {0.0}}), nullptr);
    EXPECT_EQ(cache_find(c, {1, {0.0, 0.5, 0.0}}), nullptr);
    EXPECT_EQ(cache_find(c, {1, {nan}})->front(), 2.0);
}

TEST(NoteCache, LeastRecentlyUsedLeavesFirstWithinTheRoom) {
    NoteCache c;
    for (int i = 0; i < 8; ++i) cache_keep(c, {i, {}}, eighth(i));
    EXPECT_EQ(c.bytes, kNoteCacheBytes);
    ASSERT_NE(cache_find(c, {0, {}}), nullptr);  // 1 is now the least recently used
    cache_keep(c, {8, {}}, eighth(8));
    EXPECT_EQ(cache_find(c, {1, {}}), nullptr);
    for (int i : {0, 2, 7, 8}) ASSERT_NE(cache_find(c, {i, {}}), nullptr) << i;
    EXPECT_EQ(cache_find(c, {8, {}})->back(), 8.0);
    EXPECT_EQ(c.bytes, kNoteCacheBytes);

    // A note over a quarter of the room is not kept and drops nothing.
    cache_keep(c, {9, {}}, std::vector<double>(kNoteCacheBytes / 4 / sizeof(double) + 1));
    EXPECT_EQ(cache_find(c, {9, {}}), nullptr);
    EXPECT_EQ(c.kept.size(), 8u);
}

TEST(NoteCache, KeepsAtMostItsCountOfNotes) {
    NoteCache c;
    for (int i = 0; i <= static_cast<int>(kNoteCacheMax); ++i) cache_keep(c, {i, {}}, {static_cast<double>(i)});
    EXPECT_EQ(c.kept.size(), kNoteCacheMax);
    EXPECT_EQ(cache_find(c, {0, {}}), nullptr);
    EXPECT_EQ(cache_find(c, {static_cast<int>(kNoteCacheMax), {}})->front(), static_cast<double>(kNoteCacheMax));
    EXPECT_EQ(c.bytes, kNoteCacheMax * sizeof(double));
}

}  // namespace
