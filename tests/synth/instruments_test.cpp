// Oscillator notes and drum hits: waveform and envelope samples worked out by hand, the noise
// register's patterns, length and count edges, clipping, and robustness against absurd arguments.
#include "synth/instruments.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>


namespace vorex::synth {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class Instruments : public ::testing::Test {
protected:
    double SR = 1000;  // t = i / 1000: one sample per ms

    std::vector<double> render_osc(unsigned code, double freq, double length, double gain) const {
        return synth::render_osc(code, freq, length, gain, SR);
    }
    std::vector<double> drum(std::string_view name, double pitch, double gain, double length) const {
        return synth::drum(name, pitch, gain, length, SR);
    }
};

// --- Oscillators ---

// At 1000 Hz sampling and 125 Hz the phase steps by exactly 1/8; the envelope rises 0.2 per
// sample over the 5 ms attack and then starts its decay from 1.
TEST_F(Instruments, WaveformsFollowThePhaseUnderTheAttack) {
    const double hex45 = std::sqrt(3.0) / (std::sqrt(3.0) + 1);  // ray at 45 deg meets the edge x + y/sqrt3 = 1
    const double s45 = std::sqrt(0.5);
    struct Case {
        unsigned code;
        double w[7];  // waveform at phases 0, 1/8, ..., 6/8
    };
    const Case cases[] = {
        {0, {1, 1, 1, 1, -1, -1, -1}},
        {1, {-1, -0.5, 0, 0.5, 1, 0.5, 0}},
        {2, {-1, -0.75, -0.5, -0.25, 0, 0.25, 0.5}},
        {3, {0, s45, 1, s45, 0, -s45, -1}},
        {4, {1, hex45, 0, -hex45, -1, -hex45, 0}},
        {7, {1, 1, 1, 1, -1, -1, -1}},
        {1000, {1, 1, 1, 1, -1, -1, -1}},
    };
    const double env[7] = {0, 0.2, 0.4, 0.6, 0.8, 1, 1 - (0.001 / 0.03) * 0.2};
    for (const Case& c : cases) {
        const std::vector<double> s = render_osc(c.code, 125, 1, 0.5);
        ASSERT_EQ(s.size(), 1000u);
        for (int i = 0; i < 7; ++i)
            EXPECT_NEAR(s[i], env[i] * c.w[i] * 0.5, 1e-12) << "code " << c.code << " sample " << i;
    }
}

TEST_F(Instruments, CodesAboveSixAreSquare) {
    EXPECT_EQ(render_osc(7, 310, 0.3, 0.7), render_osc(0, 310, 0.3, 0.7));
    EXPECT_EQ(render_osc(99, 310, 0.3, 0.7), render_osc(0, 310, 0.3, 0.7));
}

// With frequency 0 the square stays at +1, so the samples are the envelope itself.
TEST_F(Instruments, EnvelopeCornersAndRelease) {
    const std::vector<double> s = render_osc(0, 0, 1, 1);
    ASSERT_EQ(s.size(), 1000u);
    EXPECT_NEAR(s[20], 1 - (0.015 / 0.03) * 0.2, 1e-12);  // halfway down the decay
    EXPECT_NEAR(s[34], 1 - (0.029 / 0.03) * 0.2, 1e-12);
    for (int i = 35; i < 970; ++i) EXPECT_EQ(s[i], 0.8) << i;
    EXPECT_NEAR(s[970], 0.8, 1e-12);  // the release starts here
    EXPECT_NEAR(s[985], 0.8 * (1 - 0.015 / 0.03), 1e-12);
    EXPECT_NEAR(s[999], 0.8 * (1 - 0.029 / 0.03), 1e-12);  // one sample before the end
    for (int i = 971; i < 1000; ++i) EXPECT_LT(s[i], s[i - 1]) << i;
}

// 50 ms: the release would start at 20 ms, but the decay holds until 35 ms and then the envelope
// falls straight to the release line (0.4 at 35 ms).
TEST_F(Instruments, ShortNoteDropsAtThirtyFiveMilliseconds) {
    const std::vector<double> s = render_osc(0, 0, 0.05, 1);
    ASSERT_EQ(s.size(), 50u);
    EXPECT_NEAR(s[34], 1 - (0.029 / 0.03) * 0.2, 1e-12);
    EXPECT_NEAR(s[35], 0.8 * (1 - 0.015 / 0.03), 1e-12);
    EXPECT_NEAR(s[49], 0.8 * (1 - 0.029 / 0.03), 1e-12);

    // Shorter than 35 ms: only attack and decay, no release.
    const std::vector<double> t = render_osc(0, 0, 0.02, 1);
    ASSERT_EQ(t.size(), 20u);
    EXPECT_NEAR(t[19], 1 - (0.014 / 0.03) * 0.2, 1e-12);
}

TEST_F(Instruments, LastSampleOfALongNoteIsNearZero) {
    SR = 44100;
    const std::vector<double> s = render_osc(0, 0, 0.5, 1);
    ASSERT_EQ(s.size(), 22050u);
    EXPECT_GT(s.back(), 0);
    EXPECT_LT(s.back(), 0.001);
}

TEST_F(Instruments, NoiseCodesIgnoreFrequencyAndStartWithFourteenPluses) {
    for (unsigned code : {5u, 6u}) {
        const std::vector<double> a = render_osc(code, 50, 1, 1);
        EXPECT_EQ(a, render_osc(code, 7777, 1, 1)) << code;
        // Samples 0..13 carry +1 times the envelope (the square at frequency 0); sample 14 is
        // the first -1.
        const std::vector<double> sq = render_osc(0, 0, 1, 1);
        for (int i = 0; i < 14; ++i) EXPECT_EQ(a[i], sq[i]) << "code " << code << " sample " << i;
        EXPECT_EQ(a[14], -sq[14]) << code;
    }
}

TEST_F(Instruments, ShortNoiseRepeatsAfterNinetyThreeSteps) {
    const std::vector<double> s = render_osc(6, 440, 1, 1);
    const std::vector<double> l = render_osc(5, 440, 1, 1);
    bool long_repeats = true;
    for (int i = 35; i + 93 <= 970; ++i) {  // sustain: a constant envelope of 0.8
        EXPECT_EQ(s[i], s[i + 93]) << i;
        long_repeats = long_repeats && l[i] == l[i + 93];
    }
    EXPECT_FALSE(long_repeats);
}

TEST_F(Instruments, OscillatorCountFromLength) {
    struct Case {
        double length;
        std::size_t want;
    };
    const Case cases[] = {
        {0, 0},      {-1, 0},   {-0.0004, 0}, {0.0004, 0}, {0.0005, 1}, {0.0025, 3},
        {0.0024, 2}, {kNaN, 0}, {kInf, 0},    {-kInf, 0},  {1e300, 0},  {3e6, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(render_osc(3, 440, c.length, 1).size(), c.want) << c.length;
}

TEST_F(Instruments, OscillatorNeverEmitsNonFiniteSamples) {
    const double freqs[] = {kNaN, kInf, -kInf, 1e308, -440, 440};
    const double gains[] = {kNaN, kInf, -kInf, 1e308, 1};
    for (unsigned code = 0; code <= 6; ++code)
        for (double f : freqs)
            for (double g : gains)
                for (double s : render_osc(code, f, 0.1, g))
                    ASSERT_TRUE(std::isfinite(s)) << "code " << code << " f " << f << " g " << g;
}

// --- Drums ---

// The first sample of each recipe at t = 0, with every noise register giving +1.
double k0_of(double f, double bw, double SR) {
    const double r = std::exp(-kPi * bw / SR);
    return 1 - 2 * r * std::cos(2 * kPi * f / SR) + r * r;
}

TEST_F(Instruments, DrumFirstSamples) {
    SR = 44100;
    const double g = 0.6;
    double crash_sum = 0;
    for (double q : {1.0, 1.44, 1.86, 2.29, 2.66, 3.32}) crash_sum += k0_of(300 * q, 400, SR);
    double ride_sum = 0;
    for (double q : {1.4, 2.6, 3.3, 4.8}) ride_sum += k0_of(400 * q, 300, SR);
    struct Case {
        const char* name;
        double want;
    };
    const Case cases[] = {
        {"kick", (std::sin(2 * kPi * 180 / SR) + 0.35) * g},  // the sweep starts at 3 x 60 Hz
        {"snare", (0.85 + 0.4 * std::sin(2 * kPi * 190 / SR)) * g},
        {"hihat", g},
        {"tom", std::sin(2 * kPi * 234 / SR) * g},  // 1.8 x 130 Hz
        {"crash", (1.6 * crash_sum / 6 + 0.45) * g},
        {"ride", (0.9 * k0_of(800, 40, SR) + ride_sum * 0.25 * 0.55 + 0.12) * g},
        {"clap", k0_of(1200, 800, SR) * g * 0.8},
    };
    for (const Case& c : cases) {
        const std::vector<double> s = drum(c.name, 0, g, 0.3);
        ASSERT_EQ(s.size(), 13230u) << c.name;
        EXPECT_NEAR(s[0], c.want, 1e-12) << c.name;
    }
}

TEST_F(Instruments, HihatFollowsItsDecayWhileBothRegistersGivePlusOne) {
    SR = 44100;
    struct Case {
        double length, Td;
    };
    for (const Case c : {Case{0.2, 0.07}, Case{1.0, 0.15}}) {
        const std::vector<double> s = drum("hihat", 5000, 0.9, c.length);
        EXPECT_EQ(s[0], 0.9);
        for (int i = 1; i < 14; ++i) EXPECT_NEAR(s[i], std::exp(-(i / 44100.0) / c.Td) * 0.9, 1e-12) << i;
        EXPECT_NEAR(s[14], -std::exp(-(14 / 44100.0) / c.Td) * 0.9, 1e-12);  // both registers -1
    }
    EXPECT_EQ(drum("hihat", 0, 1.5, 0.2)[0], 1.0);  // clipped
}

TEST_F(Instruments, DefaultPitchMatchesPitchZeroAndBelow) {
    struct Case {
        const char* name;
        double pitch;
    };
    const Case cases[] = {{"kick", 60}, {"snare", 190}, {"tom", 130}, {"crash", 300}, {"ride", 400}};
    for (const Case& c : cases) {
        const std::vector<double> want = drum(c.name, c.pitch, 0.8, 0.4);
        EXPECT_EQ(drum(c.name, 0, 0.8, 0.4), want) << c.name;
        EXPECT_EQ(drum(c.name, -3, 0.8, 0.4), want) << c.name;
        EXPECT_NE(drum(c.name, c.pitch * 1.5, 0.8, 0.4), want) << c.name;
    }
    for (const char* name : {"hihat", "clap"}) EXPECT_EQ(drum(name, 0, 0.8, 0.4), drum(name, 999, 0.8, 0.4)) << name;
}

// Where both lengths give the same (clamped) decay constants the shorter hit is a prefix of the
// longer one; where they do not, the hits part.
TEST_F(Instruments, DecayConstantsClampWithLength) {
    struct Case {
        const char* name;
        double a, b;  // lengths, a < b
        bool same;
    };
    const Case cases[] = {
        {"kick", 0.03, 0.3, true},                              // both 0.12
        {"kick", 0.6, 1.2, false},                              // 0.2 against 0.4
        {"snare", 0.1, 0.2, true},                              // both 0.09
        {"snare", 0.5, 1.0, false}, {"tom", 0.3, 0.45, true},   // both 0.18
        {"tom", 0.6, 1.0, false},   {"hihat", 0.5, 1.0, true},  // both 0.15
        {"hihat", 0.2, 0.3, false}, {"crash", 3.5, 4.0, true},  // both 1.8 (0.6 x 3 rounds just below 1.8)
        {"crash", 1.0, 2.0, false}, {"ride", 2.0, 2.5, true},   // wash 1.0, bell 1.3
        {"ride", 0.5, 1.0, false},  {"clap", 0.1, 0.5, true},   // the clap ignores its length
    };
    for (const Case& c : cases) {
        const std::vector<double> a = drum(c.name, 0, 0.5, c.a);
        const std::vector<double> b = drum(c.name, 0, 0.5, c.b);
        ASSERT_LT(a.size(), b.size());
        const bool prefix = std::equal(a.begin(), a.end(), b.begin());
        EXPECT_EQ(prefix, c.same) << c.name << " " << c.a << " " << c.b;
    }
}

// Once the 4 ms click has died away, a long kick decays with length / 3.
TEST_F(Instruments, LongKickDecaysWithAThirdOfItsLength) {
    const std::vector<double> a = drum("kick", 0, 0.5, 3.0);  // 1.0 s
    const std::vector<double> b = drum("kick", 0, 0.5, 6.0);  // 2.0 s
    for (int i : {200, 400, 700, 1500}) {
        if (std::fabs(a[i]) < 1e-3) continue;
        const double t = i / 1000.0;
        EXPECT_NEAR(b[i] / a[i], std::exp(-t / 2.0) / std::exp(-t / 1.0), 1e-9) << i;
    }
}

TEST_F(Instruments, DrumCountAndZeroLength) {
    // A length of 0 still gives one sample: the t = 0 sample of the recipe, or 0 where the decay
    // itself would be 0 / 0. A negative or unusable length gives the same single sample.
    const double lengths[] = {0, -0.5, -kInf, kInf, kNaN, 1e300};
    for (std::string_view name : kDrumNames) {
        const bool zero = name == "hihat" || name == "crash" || name == "ride";
        const double first = drum(name, 0, 0.7, 0.5)[0];
        for (double len : lengths) {
            const std::vector<double> s = drum(name, 0, 0.7, len);
            ASSERT_EQ(s.size(), 1u) << name << " " << len;
            if (zero) EXPECT_EQ(s[0], 0.0) << name << " " << len;
            else EXPECT_EQ(s[0], first) << name << " " << len;
        }
    }
    EXPECT_EQ(drum("kick", 0, 1, 0.0004).size(), 1u);  // rounds to 0: at least one
    EXPECT_EQ(drum("kick", 0, 1, 0.0025).size(), 3u);
}

TEST_F(Instruments, UnknownDrumIsSilenceOfTheRequestedLength) {
    for (const char* name : {"Kick", "KICK", "cowbell", "", "kick "}) {
        const std::vector<double> s = drum(name, 0, 1, 0.25);
        EXPECT_EQ(s, std::vector<double>(250, 0.0)) << '"' << name << '"';
    }
}

TEST_F(Instruments, LoudHitsClipAtBothRails) {
    SR = 44100;
    for (std::string_view name : kDrumNames) {
        const std::vector<double> s = drum(name, 0, 50, 0.5);
        double lo = 0, hi = 0;
        for (double v : s) {
            lo = std::fmin(lo, v);
            hi = std::fmax(hi, v);
        }
        EXPECT_EQ(hi, 1.0) << name;
        EXPECT_EQ(lo, -1.0) << name;
    }
}

TEST_F(Instruments, DrumsStayFiniteAndInRangeForAnyArguments) {
    const double pitches[] = {kNaN, kInf, -kInf, 1e308, 1e-300, 200};
    const double gains[] = {kNaN, kInf, -kInf, 1e308, 0, 1};
    const double lengths[] = {0, 1e-9, 0.05};
    for (std::string_view name : kDrumNames)
        for (double p : pitches)
            for (double g : gains)
                for (double len : lengths)
                    for (double v : drum(name, p, g, len)) {
                        ASSERT_TRUE(v >= -1 && v <= 1)
                            << name << " p " << p << " g " << g << " len " << len << " v " << v;
                    }
}

TEST_F(Instruments, SameArgumentsGiveSameSamples) {
    SR = 44100;
    for (std::string_view name : kDrumNames) EXPECT_EQ(drum(name, 0, 0.8, 0.3), drum(name, 0, 0.8, 0.3)) << name;
    for (unsigned code = 0; code <= 6; ++code)
        EXPECT_EQ(render_osc(code, 261.6, 0.3, 0.8), render_osc(code, 261.6, 0.3, 0.8));
}

}  // namespace
}  // namespace vorex::synth
