// The letter-by-letter singing voice: start at 0, the pitch floor, attack and release lengths
// (measured by undoing the tanh against a call that is at full level), bounds and determinism.
#include "synth/orquil.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>


namespace vorex::synth {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSR = 8000;

class Orquil : public ::testing::Test {
protected:
    double SR = kSR;

    std::vector<double> voiced(double pitch, int count, int first, int last, double rb, double gain = 0.1) const {
        std::vector<double> out(static_cast<std::size_t>(count > 0 ? count : 0));
        g_voiced(700, 1200, 2600, pitch, gain, count, first, last, rb, SR, out.data());
        return out;
    }
    std::vector<double> fric(int count, double gain = 1, double f = 4500, double bw = 900) const {
        std::vector<double> out(static_cast<std::size_t>(count > 0 ? count : 0));
        g_fric(f, bw, gain, count, SR, out.data());
        return out;
    }
};

// The envelope factor of sample i relative to another call with the same source: the samples are
// tanh(factor * y * constant), and y does not depend on the count or the flags.
double factor(const std::vector<double>& s, const std::vector<double>& ref, int i) {
    return std::atanh(s[i]) / std::atanh(ref[i]);
}

TEST_F(Orquil, NonPositiveCountWritesNothingAndCountBoundsTheWrite) {
    std::vector<double> buf(64, 7.0);
    g_voiced(700, 1200, 2600, 200, 1, 0, 1, 1, 0.5, SR, buf.data());
    g_voiced(700, 1200, 2600, 200, 1, -5, 1, 1, 0.5, SR, buf.data());
    g_fric(4000, 800, 1, 0, SR, buf.data());
    g_fric(4000, 800, 1, -1, SR, buf.data());
    EXPECT_EQ(buf, std::vector<double>(64, 7.0));

    g_voiced(700, 1200, 2600, 200, 1, 40, 0, 0, 0.5, SR, buf.data());
    EXPECT_EQ(buf[40], 7.0);
    g_fric(4000, 800, 1, 50, SR, buf.data());
    EXPECT_EQ(buf[50], 7.0);
    EXPECT_NE(buf[49], 7.0);
}

TEST_F(Orquil, FirstSampleIsZero) {
    struct Case {
        double pitch;
        int first, last;
    };
    for (const Case c : {Case{200, 0, 0}, Case{200, 1, 1}, Case{0, 1, 0}, Case{3000, 0, 1}})
        EXPECT_EQ(voiced(c.pitch, 100, c.first, c.last, 0.3, 1)[0], 0.0) << c.pitch;
    for (int count : {1, 2, 10, 1000}) EXPECT_EQ(fric(count)[0], 0.0) << count;
    EXPECT_EQ(fric(1), std::vector<double>{0.0});
}

// Below 40 Hz (including the jitter and vibrato extremes, about 38.3 * 1.011 * 1.006 < 40) every
// pitch sings the same 40 Hz; 41 Hz stays above the floor throughout.
TEST_F(Orquil, PitchFloorIsFortyHertz) {
    const std::vector<double> floor = voiced(0, 4000, 1, 1, 0.5);
    for (double p : {-100.0, 20.0, 38.3, -kInf, kNaN}) EXPECT_EQ(voiced(p, 4000, 1, 1, 0.5), floor) << p;
    EXPECT_NE(voiced(41, 4000, 1, 1, 0.5), floor);
}

TEST_F(Orquil, AttackLengths) {
    const std::vector<double> ref = voiced(200, 8000, 0, 0, 1);  // full level from 5 ms on
    const std::vector<double> lng = voiced(200, 4000, 1, 0, 1);
    const std::vector<double> sht = voiced(200, 4000, 0, 0, 1);
    EXPECT_NEAR(factor(lng, ref, 80), 0.5, 1e-9);  // 10 ms into a 20 ms attack
    EXPECT_NEAR(factor(lng, ref, 150), 0.9375, 1e-9);
    EXPECT_EQ(lng[160], ref[160]);                  // 20 ms: attack over
    EXPECT_NEAR(factor(lng, sht, 16), 0.25, 1e-9);  // 2 ms: 2/20 against 2/5
    EXPECT_EQ(sht[40], ref[40]);                    // 5 ms: attack over
}

// The long release lasts 12 % of the release base, at most 50 ms; without the flag 5 ms. The
// reference is at full level until 995 ms, the letter under test ends at 500 ms.
TEST_F(Orquil, ReleaseLengths) {
    const std::vector<double> ref = voiced(200, 8000, 0, 0, 1);
    struct Case {
        int last;
        double rb, Rt;
    };
    const Case cases[] = {
        {1, 0.21, 0.0252}, {1, 0.1, 0.012}, {1, 5.0 / 12, 0.05}, {1, 1.0, 0.05}, {1, 30, 0.05}, {0, 0.21, 0.005},
    };
    for (const Case& c : cases) {
        const std::vector<double> s = voiced(200, 4000, 0, c.last, c.rb);
        const double start = 0.5 - c.Rt;
        int checked = 0;
        for (int i = 3000; i < 4000; ++i) {
            const double t = i / kSR;
            if (std::fabs(t - start) < 1e-9) continue;  // the corner itself may round either way
            if (t < start) {
                ASSERT_EQ(s[i], ref[i]) << "rb " << c.rb << " i " << i;
            } else if (std::fabs(ref[i]) > 1e-4) {
                EXPECT_NEAR(factor(s, ref, i), (0.5 - t) / c.Rt, 1e-9) << "rb " << c.rb << " i " << i;
                ++checked;
            }
        }
        EXPECT_GT(checked, 10) << c.rb;
    }
}

// A letter shorter than 10 ms with both flags clear is never at full level: 5 ms of attack,
// then the release, which has already begun.
TEST_F(Orquil, ShortLetterNeverReachesFullLevel) {
    const std::vector<double> ref = voiced(200, 8000, 0, 0, 1);
    const std::vector<double> s = voiced(200, 64, 0, 0, 1);  // 8 ms
    for (int i = 40; i < 64; ++i) EXPECT_NEAR(factor(s, ref, i), (0.008 - i / kSR) / 0.005, 1e-9) << i;
}

// Attack over Na = int(0.08 * count) and release over Nr = int(0.25 * count) samples, at least
// one each, both linear in real arithmetic. The reference's own factor at i is i / 8000.
TEST_F(Orquil, FricativeAttackAndRelease) {
    const std::vector<double> ref = fric(100000);
    struct Case {
        int count, Na, Nr;
    };
    for (const Case c : {Case{3, 1, 1}, Case{12, 1, 3}, Case{13, 1, 3}, Case{100, 8, 25}, Case{1000, 80, 250}}) {
        const std::vector<double> s = fric(c.count);
        for (int i = 1; i < c.count; ++i) {
            const double want = i < c.Na             ? static_cast<double>(i) / c.Na
                                : i > c.count - c.Nr ? static_cast<double>(c.count - i) / c.Nr
                                                     : 1.0;
            EXPECT_NEAR(factor(s, ref, i), want / (i / 8000.0), 1e-9 * want / (i / 8000.0))
                << "count " << c.count << " i " << i;
        }
    }
}

// With the letters the song engine sings, at full volume and the song rate, tanh never saturates
// to the rails.
TEST_F(Orquil, OutputStaysInsideTheOpenUnitInterval) {
    SR = 44100;
    struct Formants {
        double f1, f2, f3;
    };
    for (const Formants fm :
         {Formants{700, 1200, 2600}, Formants{300, 2300, 3000}, Formants{250, 800, 2600}, Formants{380, 1900, 2600}})
        for (double pitch : {0.0, 110.0, 440.0, 1000.0}) {
            std::vector<double> out(20000);
            g_voiced(fm.f1, fm.f2, fm.f3, pitch, 1, 20000, 1, 1, 0.5, SR, out.data());
            for (double v : out) ASSERT_TRUE(v > -1 && v < 1) << fm.f1 << " " << pitch << " " << v;
        }
    struct Noise {
        double f, bw;
    };
    for (const Noise n : {Noise{4800, 1800}, Noise{1200, 1600}, Noise{1500, 1200}, Noise{3800, 1500}, Noise{900, 800}})
        for (double v : fric(20000, 1, n.f, n.bw)) ASSERT_TRUE(v > -1 && v < 1) << n.f << " " << v;
}

TEST_F(Orquil, AbsurdArgumentsGiveFiniteSamples) {
    for (double gain : {kNaN, kInf, -kInf, 1e300}) {
        for (double v : voiced(200, 800, 1, 1, 0.2, gain)) ASSERT_TRUE(v >= -1 && v <= 1) << gain;
        for (double v : fric(800, gain)) ASSERT_TRUE(v >= -1 && v <= 1) << gain;
    }
    for (double x : {kNaN, kInf, 1e300}) {
        std::vector<double> out(800);
        g_voiced(x, 1200, 2600, x, 1, 800, 1, 1, x, SR, out.data());
        for (double v : out) ASSERT_TRUE(v >= -1 && v <= 1) << x;
        g_fric(x, x, 1, 800, SR, out.data());
        for (double v : out) ASSERT_TRUE(v >= -1 && v <= 1) << x;
    }
}

TEST_F(Orquil, SameArgumentsGiveSameSamples) {
    EXPECT_EQ(voiced(196, 3000, 1, 1, 0.4, 0.8), voiced(196, 3000, 1, 1, 0.4, 0.8));
    EXPECT_EQ(fric(3000, 0.8), fric(3000, 0.8));
}

}  // namespace
}  // namespace vorex::synth
