// Where the second of two threads starts its part: where both would finish together, on a whole
// block, or nowhere when the first has (nearly) done everything.
#include <gtest/gtest.h>

#include "engine/spill.hpp"
#include "engine/split.hpp"

namespace {

using vorex::engine::kSpillBlock;
using vorex::engine::late_seam;

TEST(LateSeam, BalancesTheTwoThreadsOnWholeBlocks) {
    constexpr int kBlk = static_cast<int>(kSpillBlock);
    struct Case {
        int N, claimed, warmup, want;
    };
    const Case cases[] = {
        {185000, 0, 0, 97 * kBlk},        // N / 1.85: skipping costs 0.15 of rendering
        {185000, 0, 20000, 106 * kBlk},   // a warm-up moves the seam toward the second
        {185000, 37000, 0, 117 * kBlk},   // the first has started earlier: it keeps more
        {185000, 150001, 0, 176 * kBlk},  // rounded down to a block, past what was claimed
        {185000, 160000, 0, 185000},      // less than a step left for the second: the first goes on
        {4096, 4096, 0, 4096},            // the first has done everything
    };
    for (const Case& c : cases) {
        const int got = late_seam(c.N, c.claimed, c.warmup);
        EXPECT_GE(got, c.claimed) << c.N << " " << c.claimed;
        EXPECT_LE(got, c.N);
        EXPECT_TRUE(got == c.N || got % kBlk == 0) << got;
        EXPECT_EQ(got, c.want) << c.N << " " << c.claimed << " " << c.warmup;
    }
}

}  // namespace
