// The formant renderer against a plain reference: the same rules written sample by sample with the
// C library's cosine, sine and exp, every division as written, the noise stepped one state at a time
// and every filter set from scratch at each refresh. The renderer uses its own portable functions,
// reciprocals and jump-ahead noise, so the two may differ in the last bits; this test holds that
// difference to the budget: after conversion to 16 bits, no sample off by more than 1 and at most
// 1 sample in 1000 off at all. It measures synthetic key lists (voiced, unvoiced and silent
// stretches, nasal switching, clamped formants, equal key times, both contours, vibrato, odd rates
// and tuning values) and real texts spoken through the engine at several rates and voices, and
// prints the count and size of the differences. Rendering in blocks of any size stays bit-exact.
#include "synth/renderer.hpp"

#include <gtest/gtest.h>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "config/tuning.hpp"
#include "config/voice.hpp"
#include "engine/engine.hpp"
#include "engine/speech.hpp"
#include "prosody/keys.hpp"
#include "prosody/planner.hpp"
#include "synth/noise.hpp"
#include "synth/render_fixture.hpp"
#include "synth/resonator.hpp"
#include "text/front.hpp"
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

// The resonator rules as first written, on the C library's exp and cos.
void ref_res_set(Res& r, double f, double bw, double SR) {
    const double fc = std::fmin(0.45 * SR, std::fmax(50.0, f));
    r.k2 = -std::exp(-2 * kPi * bw / SR);
    r.k1 = 2 * std::exp(-kPi * bw / SR) * std::cos(2 * kPi * fc / SR);
    r.k0 = 1 - r.k1 - r.k2;
}

void ref_antires_set(Res& r, double f, double bw, double SR) {
    const double K2 = -std::exp(-2 * kPi * bw / SR);
    const double K1 = 2 * std::exp(-kPi * bw / SR) * std::cos(2 * kPi * f / SR);
    const double K0 = 1 - K1 - K2;
    r.k0 = 1 / K0;
    r.k1 = -K1 / K0;
    r.k2 = -K2 / K0;
}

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

// Plain conversion to 16 bits: x / peak * VOL * 32767, truncated, saturated, NaN as 0; a peak below
// 1e-9 counts as silence (peak 1).
std::vector<std::int16_t> to_pcm(const std::vector<double>& x, double vol) {
    double peak = 0;
    for (double v : x)
        if (std::fabs(v) > peak) peak = std::fabs(v);
    if (peak < 1e-9) peak = 1;
    std::vector<std::int16_t> out;
    out.reserve(x.size());
    for (double v : x) {
        double y = v / peak * vol * 32767;
        if (std::isnan(y)) y = 0;
        y = std::fmax(-32767.0, std::fmin(32767.0, y));
        out.push_back(static_cast<std::int16_t>(static_cast<int>(y)));
    }
    return out;
}

struct Budget {
    long differing = 0;  // samples that differ
    int largest = 0;     // largest difference, in steps of the 16-bit scale
    std::size_t samples = 0;
};

Budget compare(const std::vector<std::int16_t>& got, const std::vector<std::int16_t>& want) {
    Budget b;
    b.samples = want.size();
    for (std::size_t i = 0; i < got.size() && i < want.size(); ++i) {
        const int d = std::abs(got[i] - want[i]);
        if (d > 0) ++b.differing;
        if (d > b.largest) b.largest = d;
    }
    return b;
}

// Holds the budget and prints the figures.
void expect_within_budget(const Budget& b, std::size_t got_size, const std::string& name) {
    std::printf("  budget: %-40s %9zu samples, %ld differ (%.2e), largest %d\n", name.c_str(), b.samples,
                b.differing, b.samples ? static_cast<double>(b.differing) / static_cast<double>(b.samples) : 0.0,
                b.largest);
    EXPECT_EQ(got_size, b.samples) << name;
    EXPECT_LE(b.largest, 1) << name;
    EXPECT_LE(b.differing * 1000, static_cast<long>(b.samples)) << name;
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
        int q = 0;
        for (const auto& sg : seg) q |= sg.question ? 1 : 0;
        return plain_render(key_list.keys, tuning, f0, sung, fnote, maxlen, vib, q, s);
    }

    static std::vector<double> plain_render(const std::vector<Key>& keys, const vorex::config::Tuning& tuning,
                                            double f0, int sung, double fnote, double maxlen, int vib, int q,
                                            std::uint32_t& s) {
        const double SR = tuning.SR;
        double Tlen = keys.back().t;
        if (maxlen > 0) Tlen = std::fmin(maxlen, Tlen);
        const int N = static_cast<int>(Tlen * SR);
        const double ns = std::sqrt(SR / 22050);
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
                    ref_res_set(R[i], ref_lerp(a.f[i], b.f[i], w) * tuning.FSCALE, ref_lerp(a.bw[i], b.bw[i], w),
                                tuning.SR);
                ref_res_set(RF, ref_lerp(a.ff, b.ff, w), ref_lerp(a.bf, b.bf, w), tuning.SR);
                ref_antires_set(Z, ref_lerp(a.fz, b.fz, w), 120, tuning.SR);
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

TEST_F(ReferenceTest, SyntheticKeyListsStayWithinTheBudget) {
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
        noise.s = 987654321u;
        const std::vector<double> whole = render_in_blocks(110, c.sung, 233, c.maxlen, c.vib, 1 << 20);
        EXPECT_EQ(noise.s, s) << c.name;
        expect_within_budget(compare(to_pcm(whole, 0.85), to_pcm(want, 0.85)), whole.size(), c.name);
        for (int size : {1, 13, 16, 4099}) {
            noise.s = 987654321u;
            const std::vector<double> got = render_in_blocks(110, c.sung, 233, c.maxlen, c.vib, size);
            EXPECT_EQ(first_bit_difference(got, whole), -1) << c.name << ", blocks of " << size;
            EXPECT_EQ(noise.s, s) << c.name << ", blocks of " << size;
        }
    }
}

// Real texts through the engine, as the command line speaks them (16-bit samples of the WAV), against
// the plain rules converted the same way: several texts, sample rates and voices, on one thread and
// split over two and three (the same bytes as one).
TEST(ReferenceBudget, SpokenTextsStayWithinTheBudget) {
    struct Case {
        std::string name;
        std::string text;
        const char* voice;  // example voice file, or nullptr
        double srate;       // SRATE (0: 22050)
        double speed;
    };
    const std::string every_class =
        "Hola, ¿qué tal? El perro de Juan bebió agua fría junto al río. "
        "Ñoño, el chico, llevó cinco kilos de queso y un pingüino a la playa; ¡qué guerra!";
    const std::string numbers = "El 25 de mayo de 1998 pagamos 1.250 pesos por 3,5 kg de naranjas, ¿no?";
    const Case cases[] = {
        {"every class", every_class, nullptr, 0, 1.05},
        {"numbers, question, 16000 Hz", numbers, nullptr, 16000, 1.05},
        {"every class, 44100 Hz, slow", every_class, nullptr, 44100, 0.7},
        {"grave voice", every_class, "grave.vrx", 0, 1.05},
        {"aguda voice, fast", numbers, "aguda.vrx", 0, 1.6},
        {"robot voice, 11025 Hz", every_class, "robot.vrx", 11025, 1.05},
        {"nino voice", numbers, "nino.vrx", 0, 1.05},
    };
    std::vector<unsigned char> one_thread;  // the WAV of the case on one thread
    for (const Case& c : cases)
      for (int threads : {1, 2, 3}) {
        vorex::engine::Engine e;
        e.threads = threads;
        e.split_min_seconds = 2;  // these texts are short
        e.takeover = vorex::engine::Takeover::never;  // the parts are counted below
        if (c.voice) {
            const std::string path = std::string(VOREX_SOURCE_DIR) + "/examples/" + c.voice;
            ASSERT_TRUE(vorex::config::read_voice_file(e.voice, path, e.msgs)) << path;
        }
        e.voice.settings.env[vorex::config::param_index(*vorex::config::find_tname("SRATE"))] = c.srate;
        vorex::config::resolve(e.voice);
        vorex::engine::Speech sp;
        ASSERT_TRUE(vorex::engine::speak(e, c.text, c.speed, e.voice.tuning.G_F0, sp)) << c.name;
        EXPECT_EQ(sp.parts.size(), static_cast<std::size_t>(threads)) << c.name;  // every part matched its seam
        std::vector<unsigned char> wav;
        ASSERT_TRUE(vorex::engine::speech_wav_bytes(sp, e.msgs, wav)) << c.name;
        std::vector<std::int16_t> got((wav.size() - 44) / 2);
        for (std::size_t i = 0; i < got.size(); ++i)
            got[i] = static_cast<std::int16_t>(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8));

        // The same plan (speak leaves it in the engine), rendered by the plain rules.
        vorex::config::Tuning tu = e.voice.tuning;
        tu.SR = c.srate > 0 ? c.srate : 22050;
        std::uint32_t s = vorex::synth::Noise{}.s;
        const std::vector<double> want = ReferenceTest::plain_render(
            e.planner.kl.keys, tu, e.voice.tuning.G_F0, 0, 0, 0, 0, sp.question, s);
        expect_within_budget(compare(got, to_pcm(want, tu.VOL)), got.size(),
                             c.name + ", " + std::to_string(threads) + " thread(s)");
        if (threads == 1) one_thread = wav;
        EXPECT_EQ(wav, one_thread) << c.name << ": " << threads << " threads give other bytes than one";
        EXPECT_EQ(e.noise.s, s) << c.name << ", " << threads << " thread(s)";
      }
}

// A seam inside a nasal whose zero was last active before the warm-up would start: the part starts
// early enough for the zero to hold what it held in the one-thread rendering, so every seam matches
// (a part rendered by continuing would give the same bytes, but without its thread).
TEST(ReferenceBudget, ASeamInsideANasalMatches) {
    const std::string text =
        "El señor García guardó 25 km de cable en el año 1998. El señor García guardó 115 sillas de "
        "madera durante 3,5 horas, y después, sra. Luna. La profesora perdió 41032 km de cable ayer por "
        "la tarde, y después, 12";
    std::vector<std::vector<unsigned char>> wavs;
    for (int threads : {1, 3}) {
        vorex::engine::Engine e;
        e.threads = threads;
        e.takeover = vorex::engine::Takeover::never;  // the parts are counted below
        vorex::config::resolve(e.voice);
        vorex::engine::Speech sp;
        ASSERT_TRUE(vorex::engine::speak(e, text, e.voice.tuning.G_SPEED, e.voice.tuning.G_F0, sp));
        EXPECT_EQ(sp.parts.size(), static_cast<std::size_t>(threads));
        std::vector<unsigned char> wav;
        ASSERT_TRUE(vorex::engine::speech_wav_bytes(sp, e.msgs, wav));
        wavs.push_back(wav);
    }
    EXPECT_EQ(wavs[1], wavs[0]);
}

// A thread that has finished its part takes over the end of another's, starting from the state that
// one reached: the seams still match and the bytes are those of one thread. The first part is made
// short, so its thread finishes early and takes over.
TEST(ReferenceBudget, TakingOverTheEndOfAPartKeepsTheBytes) {
    const std::string text =
        "El señor García guardó 25 km de cable en el año 1998. Ñoño, el chico, llevó cinco kilos de queso y un "
        "pingüino a la playa; ¡qué guerra! La profesora perdió 41032 km de cable ayer por la tarde, ¿no?";
    std::vector<unsigned char> one_thread;
    for (int threads : {1, 2, 3}) {
        vorex::engine::Engine e;
        e.threads = threads;
        e.split_min_seconds = 2;  // the text is short
        e.takeover = vorex::engine::Takeover::always;
        vorex::config::resolve(e.voice);
        vorex::engine::Speech sp;
        ASSERT_TRUE(vorex::engine::speak(e, text, e.voice.tuning.G_SPEED, e.voice.tuning.G_F0, sp));
        if (threads > 1) {
            EXPECT_GT(sp.parts.size(), static_cast<std::size_t>(threads)) << threads;  // every seam matched
        }
        std::vector<unsigned char> wav;
        ASSERT_TRUE(vorex::engine::speech_wav_bytes(sp, e.msgs, wav));
        if (threads == 1) one_thread = wav;
        EXPECT_EQ(wav, one_thread) << threads << " threads give other bytes than one";
    }
}

// Renderings that go wrong part way (a period that overflows and turns the filters to NaN) cannot
// be started afresh at a later sample: the seam check sees it and the later parts continue the
// earlier one, so every thread count gives the bytes of one thread.
TEST(ReferenceBudget, ASeamThatDoesNotMatchIsRenderedByContinuing) {
    const std::string text = "El perro de Juan bebió agua fría junto al río, y el chico llevó cinco kilos de queso.";
    std::vector<std::vector<unsigned char>> wavs;
    for (int threads : {1, 2, 4}) {
        vorex::engine::Engine e;
        e.threads = threads;
        e.split_min_seconds = 2;  // these texts are short
        vorex::config::resolve(e.voice);
        vorex::engine::Speech sp;
        ASSERT_TRUE(vorex::engine::speak(e, text, 1, 1e-310, sp));
        std::vector<unsigned char> wav;
        ASSERT_TRUE(vorex::engine::speech_wav_bytes(sp, e.msgs, wav));
        EXPECT_EQ(sp.parts.size(), threads == 1 ? 1u : 2u) << threads;  // the first part and the continuation
        wavs.push_back(wav);
    }
    EXPECT_EQ(wavs[1], wavs[0]);
    EXPECT_EQ(wavs[2], wavs[0]);
}

// A pitch so low that the period overflows to infinity makes every later sample NaN, voiced or not;
// the skipped glottal flow of unvoiced samples must not change which.
TEST_F(ReferenceTest, OverflowingPeriodGivesTheSameNaNsAsThePlainRules) {
    utterance();
    std::uint32_t s = noise.s;
    const std::vector<double> want = reference(1e-310, 0, 0, 0, 0, s);
    const std::vector<double> got = render_in_blocks(1e-310, 0, 0, 0, 0, 1000);
    EXPECT_TRUE(std::isnan(want.back()));
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(std::isnan(got[i]), std::isnan(want[i])) << i;
}
