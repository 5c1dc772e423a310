// Signal primitives: the speech noise sequence, resonator setting rules (clamping, state kept or
// cleared, unity gain at 0 Hz, the antiresonator as exact inverse), the 15-bit noise register, and
// the rounding rules for sample counts.
#include "synth/resonator.hpp"
#include "synth/noise.hpp"

#include <gtest/gtest.h>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

#include "config/tuning.hpp"

using namespace vorex::synth;

namespace {
// GoogleTest builds a new fixture for each test, so a changed tuning.SR or an advanced noise state
// never reaches the next test. The two wrappers bind the free noise functions to this one Noise,
// and a reset is plain assignment of a default-constructed Noise.
struct ResonatorTest : ::testing::Test {
    vorex::config::Tuning tuning;
    Noise noise;
    double gnoise() { return vorex::synth::gnoise(noise); }
    void noise_reset() { noise = Noise{}; }
};

// Compares the three coefficients exactly and leaves out y1 and y2, so two filters with different
// histories can still match.
bool same_coefficients(const Res& a, const Res& b) { return a.k0 == b.k0 && a.k1 == b.k1 && a.k2 == b.k2; }
}  // namespace

TEST_F(ResonatorTest, GnoiseStartsWithTheKnownSequence) {
    const double want[] = {-0.7849897146224976, 0.06672930717468262, 0.16320592164993286, 0.1993778944015503,
                           0.7148941159248352};
    for (double w : want) EXPECT_EQ(gnoise(), w);
    // noise_reset starts the same sequence again
    noise_reset();
    EXPECT_EQ(gnoise(), want[0]);
}

TEST_F(ResonatorTest, GnoiseStaysInRangeWithMeanZeroAndVarianceOneThird) {
    double sum = 0, sq = 0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        const double v = gnoise();
        ASSERT_GE(v, -2.0);
        ASSERT_LT(v, 2.0);
        sum += v;
        sq += v * v;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(sq / n, 1.0 / 3.0, 0.01);
}

TEST_F(ResonatorTest, FourDrawsAtOnceEqualFourSingleDraws) {
    for (std::uint32_t start : {12345u, 0u, 1u, 0xFFFFFFFFu, 0x80000000u, 2718281828u}) {
        noise.s = start;
        double want[4];
        for (double& w : want) w = gnoise();
        const std::uint32_t after = noise.s;
        // gnoise4 advances its own copy of the start state. Comparing that copy with the state
        // left by four single draws shows that a caller can mix both forms without shifting the
        // later sequence.
        std::uint32_t s = start;
        const std::array<double, 4> got = gnoise4(s);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], want[i]) << "state " << start << " draw " << i;
        EXPECT_EQ(s, after) << "state " << start;
    }
}

// A renderer retunes through a memo; whatever the order of repeated and changed values, and after
// a change of rate, the coefficients must be those of the plain rules.
TEST_F(ResonatorTest, MemoSettingsEqualThePlainRules) {
    struct Step {
        double sr, f, bw;
    };
    const double nan = std::nan("");
    // The two memos live through all the steps, so each step meets what the previous one left.
    // From the second {22050, 12000, 95} to {44100, 12000, 95} only the rate changes, and a memo
    // keyed on f and bw alone would keep stale coefficients there.
    const Step steps[] = {{22050, 700, 90},  {22050, 700, 90},   {22050, 720, 90},   {22050, 720, 95},
                          {22050, 10, 95},   {22050, 12000, 95}, {22050, 12000, 95}, {44100, 12000, 95},
                          {44100, -0.0, 0},  {44100, 0.0, -0.0}, {44100, nan, 80},   {44100, nan, 80},
                          {44100, 300, nan}, {44100, 300, 80},   {8000, 300, 80},    {8000, 3900, 400}};
    Res plain, memo, zplain, zmemo;
    ResMemo m, zm;
    for (const auto& [sr, f, bw] : steps) {
        tuning.SR = sr;
        res_set(plain, f, bw, tuning.SR);
        res_set(memo, m, f, bw, tuning.SR);
        antires_set(zplain, f, bw, tuning.SR);
        antires_set(zmemo, zm, f, bw, tuning.SR);
        // Bit patterns are compared because NaN is unequal to itself, which would fail the NaN
        // steps even for identical results, and because == cannot tell 0.0 from -0.0.
        const auto bits = [](const Res& r) {
            return std::array<std::uint64_t, 3>{std::bit_cast<std::uint64_t>(r.k0), std::bit_cast<std::uint64_t>(r.k1),
                                                std::bit_cast<std::uint64_t>(r.k2)};
        };
        EXPECT_EQ(bits(memo), bits(plain)) << "res_set SR=" << sr << " f=" << f << " bw=" << bw;
        EXPECT_EQ(bits(zmemo), bits(zplain)) << "antires_set SR=" << sr << " f=" << f << " bw=" << bw;
    }
}

TEST_F(ResonatorTest, ResSetClampsTheFrequencyAndGresInitDoesNot) {
    tuning.SR = 22050;
    struct Case {
        double asked, used;
    };
    // At 22050 Hz the upper limit is 0.45 * 22050 = 9922.5; the lower one is 50, which also
    // catches negative requests.
    const Case cases[] = {{10, 50}, {-300, 50}, {12000, 9922.5}, {1e9, 9922.5}};
    for (const auto& [asked, used] : cases) {
        Res a, b;
        res_set(a, asked, 90, tuning.SR);
        res_set(b, used, 90, tuning.SR);
        EXPECT_TRUE(same_coefficients(a, b)) << "f=" << asked;
        Res c, d;
        gres_init(c, asked, 90, tuning.SR);
        gres_init(d, used, 90, tuning.SR);
        EXPECT_NE(c.k1, d.k1) << "gres_init must not clamp f=" << asked;
    }
    // Inside the range both rules agree (up to rounding: one squares r, the other exponentiates).
    Res a, c;
    res_set(a, 700, 90, tuning.SR);
    gres_init(c, 700, 90, tuning.SR);
    EXPECT_NEAR(a.k1, c.k1, 1e-12);
    EXPECT_NEAR(a.k2, c.k2, 1e-12);
    EXPECT_NEAR(a.k0, c.k0, 1e-12);
}

TEST_F(ResonatorTest, ResSetKeepsStateAndGresInitClearsIt) {
    Res r;
    gres_init(r, 500, 60, tuning.SR);
    // A single impulse followed by nine zeros leaves the filter ringing. The state must be nonzero
    // here, or keeping it and clearing it would look the same below.
    for (int i = 0; i < 10; ++i) res_step(r, i == 0 ? 1.0 : 0.0);
    const double y1 = r.y1, y2 = r.y2;
    ASSERT_NE(y1, 0.0);
    res_set(r, 1500, 80, tuning.SR);
    EXPECT_EQ(r.y1, y1);
    EXPECT_EQ(r.y2, y2);
    antires_set(r, 900, 120, tuning.SR);
    EXPECT_EQ(r.y1, y1);
    EXPECT_EQ(r.y2, y2);
    gres_init(r, 500, 60, tuning.SR);
    EXPECT_EQ(r.y1, 0.0);
    EXPECT_EQ(r.y2, 0.0);
}

TEST_F(ResonatorTest, ConstantInputSettlesAtOne) {
    struct Case {
        double sr, f, bw;
    };
    const Case cases[] = {{22050, 700, 90}, {44100, 3000, 250}, {22050, 250, 160}, {8000, 60, 40}};
    for (const auto& [sr, f, bw] : cases) {
        tuning.SR = sr;
        Res g, s, z;
        gres_init(g, f, bw, tuning.SR);
        res_set(s, f, bw, tuning.SR);
        antires_set(z, f, bw, tuning.SR);
        double yg = 0, ys = 0, yz = 0;
        // The slowest case, 90 Hz bandwidth at 22050 Hz, decays as exp(-pi * 90 / 22050 * n),
        // about exp(-513) after 40000 samples, so only the gain at 0 Hz is left to measure.
        for (int i = 0; i < 40000; ++i) {
            yg = res_step(g, 1.0);
            ys = res_step(s, 1.0);
            yz = antires_step(z, 1.0);
        }
        EXPECT_NEAR(yg, 1.0, 1e-9) << "gres_init f=" << f;
        EXPECT_NEAR(ys, 1.0, 1e-9) << "res_set f=" << f;
        EXPECT_NEAR(yz, 1.0, 1e-9) << "antires f=" << f;
    }
}

// Inversion needs the same frequency and bandwidth in both filters and fresh state in both, so it
// is checked from the very first sample. The input adds a pulse every seventh sample to a sine,
// which exercises more than one frequency.
TEST_F(ResonatorTest, AntiresonatorUndoesTheResonator) {
    Res r, z;
    res_set(r, 800, 120, tuning.SR);
    antires_set(z, 800, 120, tuning.SR);
    for (int i = 0; i < 500; ++i) {
        const double x = std::sin(0.37 * i) + (i % 7 == 0 ? 1.0 : 0.0);
        EXPECT_NEAR(antires_step(z, res_step(r, x)), x, 1e-9) << "i=" << i;
    }
}

TEST_F(ResonatorTest, NoiseRegisterGivesFourteenPlusOnesThenRepeatsWithItsPeriod) {
    struct Case {
        unsigned tap;
        int period;
    };
    // A 15-bit register has 2^15 - 1 = 32767 nonzero states; tap 1 visits all of them before
    // repeating, while tap 6 closes a loop of 93.
    const Case cases[] = {{1, 32767}, {6, 93}};
    for (const auto& [tap, period] : cases) {
        std::uint32_t v = 1;
        for (int i = 0; i < 14; ++i) EXPECT_EQ(lfsr_step(v, tap), 0u) << "tap " << tap << " step " << i;
        EXPECT_EQ(lfsr_step(v, tap), 1u) << "tap " << tap;
        // The 15 steps above have moved the register on. Without this restart, tap 1 would be back
        // at 1 after 32767 - 15 = 32752 steps and the count would be wrong.
        v = 1;
        int steps = 0;
        do {
            lfsr_step(v, tap);
            ++steps;
            ASSERT_LT(v, 1u << 15);
        } while (v != 1 && steps <= 40000);
        // A register that never returns to 1 leaves the loop at 40001 steps and fails here instead
        // of hanging.
        EXPECT_EQ(steps, period) << "tap " << tap;
    }
}

TEST_F(ResonatorTest, RroundRoundsHalvesAwayFromZero) {
    struct Case {
        double x;
        int want;
    };
    // The halves rule out rounding to even, which would turn 2.5 into 2 and 0.5 into 0.
    const Case cases[] = {{2.5, 3}, {-2.5, -3}, {0.49, 0},   {-0.5, -1}, {-0.0, 0},
                          {0.5, 1}, {-0.49, 0}, {1.4999, 1}, {-1.5, -2}, {2147483646.6, 2147483647}};
    for (auto [x, want] : cases) {
        EXPECT_EQ(rround(x), want) << "x=" << x;
        EXPECT_EQ(checked_rround(x), std::optional<int>(want)) << "x=" << x;
    }
}

TEST_F(ResonatorTest, CheckedRroundRefusesWhatDoesNotFitAnInt) {
    const double inf = std::numeric_limits<double>::infinity();
    // What counts is the rounded value, not x itself: 2147483647.5 rounds to 2147483648, one above
    // INT_MAX, while 2147483647.4 below exceeds INT_MAX yet rounds back to it. The negative limit
    // mirrors this, with -2147483648.5 going to -2147483649.
    const double refused[] = {std::nan(""), inf, -inf, 2147483647.5, -2147483648.5, 1e300, -1e19};
    for (double x : refused) EXPECT_FALSE(checked_rround(x).has_value()) << "x=" << x;
    EXPECT_EQ(checked_rround(2147483647.4), std::optional<int>(INT_MAX));
    EXPECT_EQ(checked_rround(-2147483648.4), std::optional<int>(INT_MIN));
}
