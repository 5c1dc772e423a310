// The portable sine, cosine, exp, expm1 and tanh against the C library over the ranges the
// generators use: within a few units in the last place (relative to the value, or to 1 where the
// value passes through zero), and the same NaN, infinity and sign behaviour at the edges.
#include "synth/own_math.hpp"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace vorex::synth;

namespace {

constexpr double kUlp = std::numeric_limits<double>::epsilon();

struct Range {
    std::string name;
    std::function<double(double)> own, libm;
    double lo, hi;
    double floor;  // error is measured relative to max(|value|, floor)
    double ulps;   // allowed error in units of kUlp
};

}  // namespace

TEST(OwnMath, CloseToTheCLibraryOverTheRangesInUse) {
    const double pi = 3.14159265358979323846;
    const Range ranges[] = {
        {"sin, small", own_sin, [](double x) { return std::sin(x); }, -4, 4, 1, 2},
        {"sin, vibrato phases", own_sin, [](double x) { return std::sin(x); }, 0, 3e4, 1, 2},
        {"cos, filter settings", own_cos, [](double x) { return std::cos(x); }, 0, 2 * pi, 1, 2},
        {"cos, wide", own_cos, [](double x) { return std::cos(x); }, -1e5, 1e5, 1, 4},
        {"sin, glottal pulse", sin_half_turn, [](double x) { return std::sin(x); }, -pi / 2, pi / 2, 1, 2},
        {"exp, bandwidths", own_exp, [](double x) { return std::exp(x); }, -50, 1, 0, 3},
        {"exp, decays", own_exp, [](double x) { return std::exp(x); }, -700, 700, 0, 3},
        {"expm1", own_expm1, [](double x) { return std::expm1(x); }, -2, 2, 0, 3},
        {"tanh", own_tanh, [](double x) { return std::tanh(x); }, -30, 30, 0, 4},
        {"tanh, small", own_tanh, [](double x) { return std::tanh(x); }, -1e-3, 1e-3, 0, 3},
    };
    for (const Range& r : ranges) {
        double worst = 0;
        const int steps = 200000;
        for (int i = 0; i <= steps; ++i) {
            const double x = r.lo + (r.hi - r.lo) * i / steps + 1e-7 * (i % 7);
            const double want = r.libm(x);
            const double err = std::fabs(r.own(x) - want) / std::fmax(std::fabs(want), r.floor) / kUlp;
            worst = std::fmax(worst, err);
        }
        EXPECT_LE(worst, r.ulps) << r.name;
    }
}

TEST(OwnMath, EdgesBehaveLikeTheCLibrary) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(own_sin(inf)));
    EXPECT_TRUE(std::isnan(own_cos(-inf)));
    EXPECT_TRUE(std::isnan(own_cos(nan)));
    EXPECT_TRUE(std::isnan(own_exp(nan)));
    EXPECT_EQ(own_exp(inf), inf);
    EXPECT_EQ(own_exp(710), inf);
    EXPECT_EQ(own_exp(-inf), 0.0);
    EXPECT_EQ(own_exp(0), 1.0);
    EXPECT_GT(own_exp(-740), 0.0);  // subnormal, not flushed
    EXPECT_NEAR(own_exp(-740) / std::exp(-740), 1, 1e-3);
    EXPECT_EQ(own_tanh(1e300), 1.0);
    EXPECT_EQ(own_tanh(-inf), -1.0);
    EXPECT_TRUE(std::signbit(own_tanh(-0.0)));
    EXPECT_TRUE(std::isnan(own_tanh(nan)));
    EXPECT_TRUE(std::isfinite(own_sin(1e300)));
    EXPECT_LE(std::fabs(own_sin(1e300)), 1.0);
}
