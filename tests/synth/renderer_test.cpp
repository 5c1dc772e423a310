// Formant renderer: output length and refusals, silence with the noise still drawn, the pitch
// contours (statement, question, sung with delayed vibrato) both as values and in the rendered
// signal, the nasal path switch, determinism and block-wise rendering equal to one block.
#include "synth/renderer.hpp"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "config/tuning.hpp"
#include "prosody/keys.hpp"
#include "synth/noise.hpp"
#include "synth/render_fixture.hpp"
#include "text/segments.hpp"

using namespace vorex::synth;
using vorex::prosody::Frame;
using vorex::prosody::Key;

namespace {

struct RendererTest : vorex::test::RenderFixture {
    void set_keys(std::initializer_list<std::pair<double, Frame>> ks) {
        auto& keys = key_list.keys;
        keys.clear();
        for (const auto& [t, fr] : ks) keys.push_back(Key{t, fr});
    }

    void add_segment(int question) {
        vorex::text::Segment s;
        s.question = question;
        seg.push_back(s);
    }

    std::vector<double> render(double f0, int sung, double fnote, double maxlen, int vib) {
        noise_reset();
        auto out = render_keys(f0, sung, fnote, maxlen, vib);
        EXPECT_TRUE(out.has_value());
        return out ? *out : std::vector<double>{};
    }
};

using vorex::test::vowel;

// Index of the first sample where a and b differ, or their common length.
std::size_t first_difference(const std::vector<double>& a, const std::vector<double>& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

// Period in samples of x[from, from + len): the lag in [lo, hi] of the highest normalised
// autocorrelation.
int period(const std::vector<double>& x, std::size_t from, int len, int lo, int hi) {
    int best = lo;
    double best_r = -2;
    for (int lag = lo; lag <= hi; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (int i = 0; i < len; ++i) {
            const double a = x[from + i], b = x[from + i + lag];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        const double r = xy / std::sqrt(xx * yy);
        if (r > best_r) best_r = r, best = lag;
    }
    return best;
}

}  // namespace

TEST_F(RendererTest, LengthComesFromTheLastKeyAndMaxlen) {
    struct Case {
        double sr, last, maxlen;
        std::size_t n;
    };
    const Case cases[] = {
        {22050, 1.0, 0, 22050},  {22050, 1.0, 0.5, 11025},  {22050, 1.0, 2.0, 22050}, {22050, 1.0, -3, 22050},
        {44100, 0.25, 0, 11025}, {44100, 0.5, 0.25, 11025}, {22050, 0.00004, 0, 0},   {22050, 1.0, 1e-9, 0},
        {22050, 0.0, 0, 0},      {22050, 1e9, 0.01, 220},  // a long plan cut by a short note
    };
    for (const auto& [sr, last, maxlen, n] : cases) {
        tuning.SR = sr;
        set_keys({{0, vowel()}, {last / 2, vowel()}, {last, vowel()}});
        auto out = render_keys(120, 0, 0, maxlen, 0);
        ASSERT_TRUE(out.has_value()) << "last=" << last << " maxlen=" << maxlen;
        EXPECT_EQ(out->size(), n) << "last=" << last << " maxlen=" << maxlen;
        for (double v : *out) ASSERT_TRUE(std::isfinite(v));
    }
}

TEST_F(RendererTest, RefusesLengthsThatDoNotFitAnInt) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double last, maxlen;
    };
    const Case cases[] = {{1e6, 0}, {1e6, 2e5}, {inf, 0}, {std::nan(""), 0}, {97392.0, 0}};
    for (const auto& [last, maxlen] : cases) {
        set_keys({{0, vowel()}, {last, vowel()}});
        EXPECT_FALSE(render_keys(120, 0, 0, maxlen, 0).has_value()) << "last=" << last;
        EXPECT_FALSE(render_begin(120, 0, 0, maxlen, 0).has_value()) << "last=" << last;
    }
    // Just inside the limit the set-up succeeds (the buffer itself is not asked for here).
    set_keys({{0, vowel()}, {97391.0, vowel()}});
    auto r = render_begin(120, 0, 0, 0, 0);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->N, 2147471550);
}

TEST_F(RendererTest, FewerThanTwoKeysRenderNothing) {
    EXPECT_EQ(render_keys(120, 0, 0, 0, 0)->size(), 0u);
    set_keys({{0.5, vowel()}});
    EXPECT_EQ(render_keys(120, 0, 0, 0, 0)->size(), 0u);
}

TEST_F(RendererTest, ZeroAmplitudesGiveExactSilenceButStillDrawFourNoisesPerSample) {
    Frame quiet = vowel();
    quiet.av = quiet.ah = quiet.af = 0;
    quiet.nz = 0.6;
    set_keys({{0, quiet}, {0.1, quiet}, {0.2, quiet}});
    add_segment(1);
    const std::vector<double> out = render(120, 0, 0, 0, 0);
    ASSERT_EQ(out.size(), 4410u);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0) << "sample " << i;

    const std::uint32_t after = noise.s;
    noise_reset();
    for (std::size_t i = 0; i < 4 * out.size(); ++i) gnoise();
    EXPECT_EQ(after, noise.s);
}

TEST_F(RendererTest, EachSourceAloneIsHeard) {
    struct Case {
        const char* name;
        double av, ah, af;
    };
    const Case cases[] = {{"voicing", 1, 0, 0}, {"aspiration", 0, 1, 0}, {"frication", 0, 0, 1}};
    for (const auto& [name, av, ah, af] : cases) {
        Frame fr = vowel();
        fr.av = av, fr.ah = ah, fr.af = af;
        set_keys({{0, fr}, {0.2, fr}});
        double peak = 0;
        for (double v : render(120, 0, 0, 0, 0)) peak = std::fmax(peak, std::fabs(v));
        EXPECT_GT(peak, 0.01) << name;
        EXPECT_LT(peak, 100.0) << name;
    }
}

// With f0 = 0 the glottis never opens, so each noise source can be followed alone: aspiration takes
// the second draw of each sample, breath the third, frication the fourth (the first is the jitter).
TEST_F(RendererTest, NoiseDrawsFeedAspirationBreathAndFricationInThatOrder) {
    tuning.SR = 44100;  // noise scale sqrt(2)
    const double ns = std::sqrt(2.0);
    struct Case {
        const char* name;
        double av, ah, af;
    };
    const Case cases[] = {{"aspiration", 0, 1, 0}, {"breath", 1, 0, 0}, {"frication", 0, 0, 1}};
    for (const auto& [name, av, ah, af] : cases) {
        Frame fr = vowel();
        fr.av = av, fr.ah = ah, fr.af = af;
        set_keys({{0, fr}, {0.05, fr}});
        const std::vector<double> out = render(0, 0, 0, 0, 0);
        ASSERT_EQ(out.size(), 2205u);

        noise_reset();
        Res R[5], RF;
        for (int i = 0; i < 5; ++i) res_set(R[i], fr.f[i], fr.bw[i], tuning.SR);
        res_set(RF, fr.ff, fr.bf, tuning.SR);
        double prev_n = 0, prev_fr = 0;
        for (std::size_t k = 0; k < out.size(); ++k) {
            double d[4];
            for (double& v : d) v = gnoise();
            double x = ah * d[1] * 0.15 * ns + av * tuning.NOISEV * (d[2] - prev_n) * ns;
            prev_n = d[2];
            for (Res& r : R) x = res_step(r, x);
            const double f = af * res_step(RF, d[3]) * 0.22 * tuning.FRICG * ns;
            const double want = 0.4 * x + 0.2 * f + (f - prev_fr);
            prev_fr = f;
            ASSERT_NEAR(out[k], want, 1e-15 + 1e-12 * std::fabs(want)) << name << " sample " << k;
        }
    }
}

TEST_F(RendererTest, ContourValuesForStatementQuestionAndSung) {
    Renderer r;
    r.f0 = 100;
    r.Tlen = 2;
    r.fnote = 220;
    const double D = tuning.F0DECL, Q = tuning.QRISE, Fa = tuning.FALL, V = tuning.VIBD;
    struct Case {
        int sung, q, vib;
        double t, f0k, want;
    };
    const Case cases[] = {
        {0, 0, 0, 0.0, 1.2, 120},
        {0, 0, 0, 1.0, 1.0, 100 * (1 - D * 0.5)},
        {0, 1, 0, 1.6, 1.0, 100 * (1 - D * 0.8)},                             // question rise not begun
        {0, 0, 0, 1.76, 1.0, 100 * (1 - D * 0.88)},                           // statement fall not begun
        {0, 0, 0, 2.0, 1.0, 100 * (1 - D) * (1 - Fa)},                        // end of a statement
        {0, 1, 0, 2.0, 1.0, 100 * (1 - D) * (1 + Q)},                         // end of a question
        {0, 1, 0, 1.8, 1.0, 100 * (1 - D * 0.9) * (1 + Q * 0.5)},             // half way up
        {1, 0, 0, 1.0, 3.0, 220},                                             // sung: f0k has no effect
        {1, 0, 1, 0.15, 1.0, 220},                                            // vibrato not yet
        {1, 0, 0, 0.5, 1.0, 220},                                             // vibrato off
        {1, 0, 1, 0.15 + 2.25 / 5.5, 1.0, 220 * (1 + V)},                     // full depth, crest
        {1, 0, 1, 0.15 + 0.25 / 5.5, 1.0, 220 * (1 + 4 * (0.25 / 5.5) * V)},  // still growing
        {1, 0, 1, 0.15 + 2.75 / 5.5, 1.0, 220 * (1 - V)},                     // full depth, trough
    };
    for (const auto& c : cases) {
        r.sung = c.sung, r.q = c.q, r.vib = c.vib;
        EXPECT_NEAR(contour(r, c.t, c.f0k), c.want, 1e-9) << "sung=" << c.sung << " q=" << c.q << " t=" << c.t;
    }
}

TEST_F(RendererTest, AQuestionSegmentChangesOnlyTheEndOfTheUtterance) {
    tuning.JITTER = 0;
    tuning.NOISEV = 0;
    set_keys({{0, vowel()}, {0.5, vowel()}, {1.0, vowel()}});
    const std::vector<double> statement = render(118, 0, 0, 0, 0);
    add_segment(0);
    add_segment(1);  // one flagged segment anywhere makes the whole utterance a question
    add_segment(0);
    const std::vector<double> question = render(118, 0, 0, 0, 0);
    ASSERT_EQ(statement.size(), 22050u);
    ASSERT_EQ(question.size(), 22050u);
    const std::size_t diff = first_difference(statement, question);
    EXPECT_GT(diff, 17640u);  // u <= 0.8: the two contours are the same
    EXPECT_LT(diff, 22050u);

    // Pitch over the last 60 ms: a statement falls below f0 (1 - F0DECL), a question rises above it.
    const int len = 1323, from = 22050 - len - 300;
    const double f_stat = 22050.0 / period(statement, from, len, 100, 300);
    const double f_ques = 22050.0 / period(question, from, len, 100, 300);
    EXPECT_NEAR(f_stat, 118 * (1 - 0.14 * 0.96) * (1 - 0.1 * (0.08 / 0.12)), 3.0);
    EXPECT_NEAR(f_ques, 118 * (1 - 0.14 * 0.96) * (1 + 0.3 * 0.8), 4.0);
}

TEST_F(RendererTest, SungPitchIsTheNoteAndVibratoStartsAfterFifteenHundredths) {
    tuning.JITTER = 0;
    tuning.NOISEV = 0;
    tuning.VIBD = 0.05;
    set_keys({{0, vowel()}, {0.6, vowel()}});
    const std::vector<double> plain = render(99, 1, 147, 0, 0);
    EXPECT_EQ(period(plain, 4000, 2000, 100, 250), 150);  // 22050 / 147
    // 100 Hz is 220.5 samples: the phase carries its fraction over each wrap, so two periods take
    // exactly 441 samples.
    EXPECT_EQ(period(render(99, 1, 100, 0, 0), 4000, 4000, 400, 480), 441);

    const std::vector<double> vibrato = render(99, 1, 147, 0, 1);
    const std::size_t diff = first_difference(plain, vibrato);
    EXPECT_GE(diff, 3308u);  // t = 3307 / 22050 is still before 0.15 s
    EXPECT_LT(diff, 3308u + 400u);

    // A pitch factor in the keys does nothing to a sung note.
    Frame lifted = vowel();
    lifted.f0k = 1.7;
    set_keys({{0, lifted}, {0.6, lifted}});
    EXPECT_EQ(render(99, 1, 147, 0, 0), plain);
}

TEST_F(RendererTest, NasalMixAtOrBelowTheThresholdBypassesTheAntiresonator) {
    Frame oral = vowel();
    Frame weak = vowel();
    weak.nz = 0.01;
    weak.fz = 1800;  // a different zero must not matter when bypassed
    Frame nasal = vowel();
    nasal.nz = 0.5;
    set_keys({{0, oral}, {0.3, oral}});
    const std::vector<double> a = render(118, 0, 0, 0, 0);
    set_keys({{0, weak}, {0.3, weak}});
    const std::vector<double> b = render(118, 0, 0, 0, 0);
    set_keys({{0, nasal}, {0.3, nasal}});
    const std::vector<double> c = render(118, 0, 0, 0, 0);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST_F(RendererTest, SameNoiseStateGivesIdenticalSamples) {
    Frame b = vowel();
    b.af = 0.4, b.ah = 0.2, b.nz = 0.7, b.f0k = 1.2;
    set_keys({{0, vowel()}, {0.1, b}, {0.1, vowel()}, {0.25, b}});
    add_segment(1);
    const std::vector<double> first = render(130, 0, 0, 0, 0);
    const std::vector<double> again = render(130, 0, 0, 0, 0);
    EXPECT_EQ(first, again);
    // Without a reset the noise goes on from where the last rendering left it.
    auto next = render_keys(130, 0, 0, 0, 0);
    ASSERT_TRUE(next.has_value());
    EXPECT_NE(*next, first);
}

TEST_F(RendererTest, BlockRenderingEqualsOneBlockForAnyBlockSize) {
    Frame a = vowel(), b = vowel(), c = vowel();
    b.f = {300, 2300, 2900, 3400, 3900};
    b.nz = 0.8, b.fz = 400, b.ah = 0.3, b.f0k = 1.15;
    c.af = 0.7, c.av = 0.2, c.ff = 4500, c.f0k = 0.9;
    struct Mode {
        int sung, vib;
        double maxlen;
    };
    const Mode modes[] = {{0, 0, 0}, {1, 1, 0.33}};
    for (const auto& [sung, vib, maxlen] : modes) {
        set_keys({{0, a}, {0.08, b}, {0.2, b}, {0.2, c}, {0.3, a}, {0.45, c}});
        seg.clear();
        add_segment(sung == 0);
        const std::vector<double> whole = render(120, sung, 196, maxlen, vib);
        ASSERT_FALSE(whole.empty());
        for (int size : {1, 3, 15, 16, 17, 64, 1000, 100000}) {
            noise_reset();
            auto r = render_begin(120, sung, 196, maxlen, vib);
            ASSERT_TRUE(r.has_value());
            std::vector<double> out(r->N + 5, 7.0);
            int done = 0;
            while (int n = render_block(*r, out.data() + done, size)) done += n;
            EXPECT_EQ(done, r->N);
            EXPECT_EQ(out[r->N], 7.0) << "wrote past the end";
            out.resize(r->N);
            EXPECT_EQ(out, whole) << "block size " << size << " sung=" << sung;
        }
    }
}
