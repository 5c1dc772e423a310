// The formant renderer against a plain reference: the same rules written sample by sample, with the
// noise stepped one state at a time and every filter set from scratch at each refresh. The renderer
// works in stretches, draws its noise by jumps and keeps the last filter settings, so any slip in
// those shows here as a differing bit: voiced, unvoiced and silent stretches, nasal switching,
// clamped formants, equal key times, both contours, vibrato, other rates and odd tuning values.
#include "synth/renderer.hpp"

#include <gtest/gtest.h>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "config/tuning.hpp"
#include "prosody/keys.hpp"
#include "synth/noise.hpp"
#include "synth/render_fixture.hpp"
#include "synth/resonator.hpp"
#include "text/segments.hpp"

using namespace vorex::synth;
using vorex::prosody::Frame;
using vorex::prosody::Key;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct RefNoise {
    std::uint32_t s;
    double draw() {
        double sum = 0;
        for (int k = 0; k < 4; ++k) {
            s = 1664525u * s + 1013904223u;
            sum += static_cast<double>(s >> 8) * (1.0 / 16777216.0);
        }
        return sum - 2.0;
    }
};

double ref_lerp(double a, double b, double w) { return a + w * (b - a); }

double ref_flow(double phase) {
    if (phase < 0.4) return 0.5 * (1 - std::cos(kPi * phase / 0.4));
    if (phase < 0.56) return std::cos((kPi / 2) * (phase - 0.4) / 0.16);
    return 0;
}

using vorex::test::vowel;

Frame fricative() {
    Frame fr = vowel(400, 1600);
    fr.av = 0, fr.af = 0.8, fr.ah = 0.2, fr.ff = 5500, fr.bf = 700, fr.f0k = 1.1;
    return fr;
}

Frame silence() {
    Frame fr = vowel(500, 1500);
    fr.av = 0;
    return fr;
}

Frame nasal() {
    Frame fr = vowel(300, 1100);
    fr.nz = 0.8, fr.fz = 450, fr.av = 0.7, fr.f0k = 0.95;
    return fr;
}

// Index of the first sample whose bits differ, or -1 when the two are identical.
long first_bit_difference(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return static_cast<long>(i);
    return -1;
}

struct ReferenceTest : vorex::test::RenderFixture {
    // The renderer's rules, one sample after the other, starting from the noise state s.
    std::vector<double> reference(double f0, int sung, double fnote, double maxlen, int vib, std::uint32_t& s) {
        const auto& keys = key_list.keys;
        const double SR = tuning.SR;
        double Tlen = keys.back().t;
        if (maxlen > 0) Tlen = std::fmin(maxlen, Tlen);
        const int N = static_cast<int>(Tlen * SR);
        const double ns = std::sqrt(SR / 22050);
        int q = 0;
        for (const auto& sg : seg) q |= sg.question ? 1 : 0;
        RefNoise noise{s};
        Res R[5], RF, Z;
        double phase = 0, prev_flow = 0, tilt = 0, prev_breath = 0, prev_fr = 0;
        std::size_t j = 0;
        std::vector<double> out;
        for (int k = 0; k < N; ++k) {
            const double t = static_cast<double>(k) / SR;
            while (j + 1 < keys.size() - 1 && t >= keys[j + 1].t) ++j;
            const Frame& a = keys[j].fr;
            const Frame& b = keys[j + 1].fr;
            double w = 1;
            if (keys[j + 1].t > keys[j].t) w = std::fmin(1, std::fmax(0, (t - keys[j].t) / (keys[j + 1].t - keys[j].t)));
            if (k % 16 == 0) {
                for (int i = 0; i < 5; ++i)
                    res_set(R[i], ref_lerp(a.f[i], b.f[i], w) * tuning.FSCALE, ref_lerp(a.bw[i], b.bw[i], w), tuning.SR);
                res_set(RF, ref_lerp(a.ff, b.ff, w), ref_lerp(a.bf, b.bf, w), tuning.SR);
                antires_set(Z, ref_lerp(a.fz, b.fz, w), 120, tuning.SR);
            }
            const double av = ref_lerp(a.av, b.av, w), ah = ref_lerp(a.ah, b.ah, w);
            const double af = ref_lerp(a.af, b.af, w), nz = ref_lerp(a.nz, b.nz, w);
            double F;
            if (sung == 0) {
                const double u = t / Tlen;
                const double base = f0 * ref_lerp(a.f0k, b.f0k, w) * (1 - tuning.F0DECL * u);
                if (q) {
                    const double rise = (u - 0.8) / 0.2;
                    F = base * (1 + tuning.QRISE * (rise > 0 ? rise : 0));
                } else {
                    const double fall = (u - 0.88) / 0.12;
                    F = base * (1 - tuning.FALL * (fall > 0 ? fall : 0));
                }
            } else if (vib == 0 || !(t > 0.15)) {
                F = fnote;
            } else {
                const double d = t - 0.15;
                F = fnote * (1 + (4 * d < 1 ? 4 * d : 1) * tuning.VIBD * std::sin(2 * kPi * tuning.VIBR * d));
            }
            F = F * (1 + tuning.JITTER * noise.draw());
            phase = phase + F / SR;
            if (phase >= 1) phase -= 1;
            const double g = ref_flow(phase);
            const double P = F > 0 ? SR / F : SR / 100;
            const double d = (g - prev_flow) * P * 0.05 * av;
            tilt = tilt + tuning.TILT * (d - tilt);
            prev_flow = g;
            const double asp = ah * noise.draw() * 0.15 * ns;
            const double nb = noise.draw();
            const double breath = av * tuning.NOISEV * (nb - prev_breath) * ns;
            prev_breath = nb;
            double x = tilt + asp + breath;
            if (nz > 0.01) x = nz * antires_step(Z, x) * 0.8 + (1 - nz) * x;
            for (Res& r : R) x = res_step(r, x);
            const double fr = af * res_step(RF, noise.draw()) * 0.22 * tuning.FRICG * ns;
            out.push_back(0.4 * x + 0.2 * fr + (fr - prev_fr));
            prev_fr = fr;
        }
        s = noise.s;
        return out;
    }

    // Silence, a vowel, a fricative, held silence, a nasal, a vowel, with a key pair at one time and
    // stretches that start and end between refreshes.
    void utterance() {
        auto& keys = key_list.keys;
        keys.clear();
        const std::pair<double, Frame> ks[] = {
            {0, silence()},        {0.0203, silence()},   {0.061, vowel(700, 1220)}, {0.15, vowel(700, 1220)},
            {0.18, fricative()},   {0.26, fricative()},   {0.26, silence()},         {0.3312, silence()},
            {0.35, nasal()},       {0.41, nasal()},       {0.47, vowel(350, 2300)},  {0.6, vowel(340, 2250)},
            {0.64, silence()},     {0.7, silence()}};
        for (const auto& [t, fr] : ks) keys.push_back(Key{t, fr});
    }

    std::vector<double> render_in_blocks(double f0, int sung, double fnote, double maxlen, int vib, int size) {
        auto r = render_begin(f0, sung, fnote, maxlen, vib);
        EXPECT_TRUE(r.has_value());
        if (!r) return {};
        std::vector<double> out(static_cast<std::size_t>(r->N));
        int done = 0;
        while (int n = render_block(*r, out.data() + done, size)) done += n;
        return out;
    }
};

}  // namespace

TEST_F(ReferenceTest, RenderingMatchesThePlainRulesBitForBit) {
    struct Case {
        std::string name;
        double SR, FSCALE, TILT, JITTER;
        int question, sung, vib;
        double maxlen;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"statement", 22050, 1, 1, 0.01, 0, 0, 0, 0},
        {"question", 22050, 1, 1, 0.01, 1, 0, 0, 0},
        {"dark voice, no jitter, cut short", 22050, 1, 0.35, 0, 0, 0, 0, 0.5},
        {"formants clamped high", 22050, 3.5, 1, 0.01, 0, 0, 0, 0},
        {"formants clamped low", 22050, 0.05, 1, 0.01, 0, 0, 0, 0},
        {"sung with vibrato at 44100 Hz", 44100, 1.1, 1, 0.01, 0, 1, 1, 0.62},
        {"sung without vibrato at 8000 Hz", 8000, 1, 1, 0.01, 0, 1, 0, 0},
        {"no tilt filtering at all", 16000, 1, 0, 0.01, 0, 0, 0, 0},
        {"infinite tilt", 22050, 1, inf, 0.01, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        clear_all();
        tuning.SR = c.SR;
        tuning.FSCALE = c.FSCALE;
        tuning.TILT = c.TILT;
        tuning.JITTER = c.JITTER;
        utterance();
        vorex::text::Segment sg;
        sg.question = c.question;
        seg.push_back(sg);
        noise.s = 987654321u;  // mid-run: earlier renderings have moved the noise on
        std::uint32_t s = noise.s;
        const std::vector<double> want = reference(110, c.sung, 233, c.maxlen, c.vib, s);
        ASSERT_GT(want.size(), 1000u) << c.name;
        for (int size : {1, 13, 16, 4099, 1 << 20}) {
            noise.s = 987654321u;
            const std::vector<double> got = render_in_blocks(110, c.sung, 233, c.maxlen, c.vib, size);
            EXPECT_EQ(first_bit_difference(got, want), -1) << c.name << ", blocks of " << size;
            EXPECT_EQ(noise.s, s) << c.name << ", blocks of " << size;
        }
    }
}

// A pitch so low that the period overflows to infinity makes every later sample NaN, voiced or not;
// the skipped glottal flow of unvoiced samples must not change which.
TEST_F(ReferenceTest, OverflowingPeriodGivesTheSameNaNsAsThePlainRules) {
    utterance();
    std::uint32_t s = noise.s;
    const std::vector<double> want = reference(1e-310, 0, 0, 0, 0, s);
    const std::vector<double> got = render_in_blocks(1e-310, 0, 0, 0, 0, 1000);
    EXPECT_TRUE(std::isnan(want.back()));
    EXPECT_EQ(first_bit_difference(got, want), -1);
}
