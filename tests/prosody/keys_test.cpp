// Key list: times never go backwards, the capacity starts at 4096 and doubles keeping the keys,
// and emptying the list keeps the capacity.
#include "prosody/keys.hpp"

#include <gtest/gtest.h>

using namespace vorex::prosody;

namespace {
struct KeysTest : ::testing::Test {
    KeyList key_list;
};

Frame frame_with_av(double av) {
    Frame fr;
    fr.av = av;
    return fr;
}
}  // namespace

TEST_F(KeysTest, FirstKeyKeepsItsTimeAndEarlierTimesBecomeAStep) {
    const auto& ks = key_list.keys;
    key(key_list, 2.5, frame_with_av(0.1));  // not 0: kept as given
    key(key_list, 1.0, frame_with_av(0.2));  // earlier: raised to 2.5
    key(key_list, 2.5, frame_with_av(0.3));  // equal: kept
    key(key_list, 3.0, frame_with_av(0.4));
    ASSERT_EQ(ks.size(), 4u);
    const double want_t[] = {2.5, 2.5, 2.5, 3.0};
    const double want_av[] = {0.1, 0.2, 0.3, 0.4};  // the frame is stored as given
    for (std::size_t i = 0; i < ks.size(); ++i) {
        EXPECT_EQ(ks[i].t, want_t[i]) << i;
        EXPECT_EQ(ks[i].fr.av, want_av[i]) << i;
    }
}

TEST_F(KeysTest, CapacityStartsAt4096AndDoublesKeepingTheKeys) {
    const auto& ks = key_list.keys;
    EXPECT_EQ(ks.capacity(), 0u);
    key(key_list, 0, frame_with_av(0));
    EXPECT_EQ(ks.capacity(), 4096u);
    for (int i = 1; i < 4096; ++i) key(key_list, i * 0.001, frame_with_av(i));
    EXPECT_EQ(ks.capacity(), 4096u);
    key(key_list, 5.0, frame_with_av(4096));  // the 4097th key
    EXPECT_EQ(ks.capacity(), 8192u);
    ASSERT_EQ(ks.size(), 4097u);
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(ks[i].t, i * 0.001) << i;
        ASSERT_EQ(ks[i].fr.av, i) << i;
    }
    key_list.keys.clear();
    EXPECT_TRUE(ks.empty());
    EXPECT_EQ(ks.capacity(), 8192u);
    key(key_list, 0, frame_with_av(0));
    EXPECT_EQ(ks.capacity(), 8192u);  // full capacity is reused, not regrown
}

TEST(KeysReserve, FollowsTheGrowthRuleInOneStep) {
    KeyList key_list;
    keys_reserve(key_list, 0);
    EXPECT_EQ(key_list.keys.capacity(), 0u);
    keys_reserve(key_list, 1);
    EXPECT_EQ(key_list.keys.capacity(), 4096u);
    keys_reserve(key_list, 4097);
    EXPECT_EQ(key_list.keys.capacity(), 8192u);
    keys_reserve(key_list, 30000);
    EXPECT_EQ(key_list.keys.capacity(), 32768u);
    keys_reserve(key_list, 10);  // never shrinks
    EXPECT_EQ(key_list.keys.capacity(), 32768u);
}
