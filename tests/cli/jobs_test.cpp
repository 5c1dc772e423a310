// The -j count that speech, --batch and --serve share: what is taken, what is refused, and the count
// without -j.
#include <gtest/gtest.h>

#include <optional>

#include "cli/jobs.hpp"

using vorex::cli::default_jobs;
using vorex::cli::kMaxJobs;
using vorex::cli::parse_jobs;

TEST(Jobs, DigitsFromOneToTheMaximum) {
    struct Case {
        const char* in;
        std::optional<int> want;
    };
    const Case cases[] = {
        {"1", 1}, {"8", 8},   {"256", 256}, {"0004", 4}, {"0", {}},  {"257", {}}, {"99999999999999999999", {}},
        {"", {}}, {"-1", {}}, {"+2", {}},   {"2x", {}},  {" 2", {}}, {"2.0", {}}, {"1e1", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_jobs(c.in), c.want) << '"' << c.in << '"';
}

TEST(Jobs, OnePerCoreWithinTheLimits) {
    EXPECT_EQ(default_jobs(0), 1);  // unknown
    EXPECT_EQ(default_jobs(-3), 1);
    EXPECT_EQ(default_jobs(6), 6);
    EXPECT_EQ(default_jobs(1000), kMaxJobs);
}
