// The formant renderer against the plain statement of its rules (synth/reference.hpp), which
// computes every sample on its own with the C library's functions, every division as written and
// the noise stepped one state at a time. The renderer uses its own portable functions, reciprocals
// and jump-ahead noise, so the two may differ in the last bits; this test holds that difference to
// the budget: after conversion to 16 bits, no sample off by more than 1 and at most 1 sample in 1000
// off at all. It measures synthetic key lists (voiced, unvoiced and silent stretches, nasal
// switching, clamped formants, equal key times, both contours, vibrato, odd rates and tuning values)
// and real texts spoken through the engine at several rates and voices, block sizes and thread
// counts, and prints the count and size of the differences. Any block size and any thread count
// give the same bytes.
#include "synth/renderer.hpp"

#include <gtest/gtest.h>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/tuning.hpp"
#include "config/voice.hpp"
#include "engine/engine.hpp"
#include "engine/speech.hpp"
#include "engine/split.hpp"
#include "prosody/keys.hpp"
#include "prosody/planner.hpp"
#include "synth/noise.hpp"
#include "synth/reference.hpp"
#include "synth/render_fixture.hpp"
#include "text/front.hpp"
#include "text/segments.hpp"

using namespace vorex::synth;
using vorex::prosody::Frame;
using vorex::prosody::Key;

namespace {

using vorex::engine::SplitPolicy;
using vorex::engine::Takeover;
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
    std::printf("  budget: %-40s %9zu samples, %ld differ (%.2e), largest %d\n", name.c_str(), b.samples, b.differing,
                b.samples ? static_cast<double>(b.differing) / static_cast<double>(b.samples) : 0.0, b.largest);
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

// The 16-bit samples of a WAV file's bytes (after its 44-byte header).
std::vector<std::int16_t> wav_samples(const std::vector<unsigned char>& wav) {
    std::vector<std::int16_t> pcm((wav.size() - 44) / 2);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8));
    return pcm;
}

// The last plan the engine spoke (speak leaves its key list in the engine) rendered by the plain
// rules at SRATE srate (0: 22050), from noise (a fresh state, as speech starts from).
std::vector<double> spoken_by_reference(const vorex::engine::Engine& e, double srate, int question, Noise& noise) {
    vorex::config::Tuning tu = e.voice.tuning;
    tu.SR = srate > 0 ? srate : 22050;
    RenderCall call;
    call.f0 = e.voice.tuning.G_F0;
    call.question = question;
    std::optional<std::vector<double>> out = render_reference(e.planner.kl, tu, call, noise);
    EXPECT_TRUE(out.has_value());
    return out.value_or(std::vector<double>{});
}

struct ReferenceTest : vorex::test::RenderFixture {
    // The renderer's rules, one sample after the other, starting from the noise state s.
    std::vector<double> reference(double f0, int sung, double fnote, double maxlen, int vib, std::uint32_t& s) {
        Noise n{s};
        std::optional<std::vector<double>> out =
            render_reference(key_list, tuning, call(f0, sung, fnote, maxlen, vib), n);
        EXPECT_TRUE(out.has_value());
        s = n.s;
        return out.value_or(std::vector<double>{});
    }

    // Silence, a vowel, a fricative, held silence, a nasal, a vowel, with a key pair at one time and
    // stretches that start and end between refreshes.
    void utterance() {
        auto& keys = key_list.keys;
        keys.clear();
        const std::pair<double, Frame> ks[] = {
            {0, silence()},      {0.0203, silence()}, {0.061, vowel(700, 1220)}, {0.15, vowel(700, 1220)},
            {0.18, fricative()}, {0.26, fricative()}, {0.26, silence()},         {0.3312, silence()},
            {0.35, nasal()},     {0.41, nasal()},     {0.47, vowel(350, 2300)},  {0.6, vowel(340, 2250)},
            {0.64, silence()},   {0.7, silence()}};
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
            // These texts are short; the parts are counted below.
            const SplitPolicy split{threads, 2, Takeover::never};
            if (c.voice) {
                const std::string path = std::string(VOREX_SOURCE_DIR) + "/examples/" + c.voice;
                ASSERT_TRUE(vorex::config::read_voice_file(e.voice, path, e.msgs)) << path;
            }
            e.voice.settings.env[vorex::config::param_index(*vorex::config::find_tname("SRATE"))] = c.srate;
            vorex::config::resolve(e.voice);
            vorex::engine::Speech sp;
            ASSERT_TRUE(vorex::engine::speak(e, c.text, c.speed, e.voice.tuning.G_F0, sp, e.msgs, split)) << c.name;
            EXPECT_EQ(sp.parts.size(), static_cast<std::size_t>(threads)) << c.name;  // every part matched its seam
            std::vector<unsigned char> wav;
            ASSERT_TRUE(vorex::engine::speech_wav_bytes(sp, e.msgs, wav)) << c.name;

            Noise n;
            const std::vector<double> want = spoken_by_reference(e, c.srate, sp.question, n);
            expect_within_budget(compare(wav_samples(wav), to_pcm(want, e.voice.tuning.VOL)), wav_samples(wav).size(),
                                 c.name + ", " + std::to_string(threads) + " thread(s)");
            if (threads == 1) one_thread = wav;
            EXPECT_EQ(wav, one_thread) << c.name << ": " << threads << " threads give other bytes than one";
            EXPECT_EQ(e.noise.s, n.s) << c.name << ", " << threads << " thread(s)";
        }
}

// One text over a grid of block sizes (the samples each thread renders per step, from one sample
// to more than a part) and thread counts, with and without takeovers and by speed (two threads: the
// seam set when the second starts; with one block for all, the first may have claimed everything
// by then and the second gets nothing): every cell within the budget of the plain rules, with the bytes and the
// final noise state of one thread.
TEST(ReferenceBudget, EveryBlockSizeAndThreadCountStaysWithinTheBudget) {
    const std::string text = "Ñoño, el chico, llevó cinco kilos de queso y un pingüino a la playa, ¿no?";
    std::vector<unsigned char> one_thread;
    std::vector<std::int16_t> want;
    Noise after;  // the noise state after the plain rules
    for (int block : {1, 17, 4096, 1 << 20})
        for (int threads : {1, 2, 3, 4})
            for (Takeover takeover : {Takeover::never, Takeover::always, Takeover::by_speed}) {
                if (threads == 1 && takeover != Takeover::never) continue;  // one thread has no one to help
                const std::string name = "blocks of " + std::to_string(block) + ", " + std::to_string(threads) +
                                         " thread(s)" +
                                         (takeover == Takeover::always     ? ", taking over"
                                          : takeover == Takeover::by_speed ? ", by speed"
                                                                           : "");
                vorex::engine::Engine e;
                vorex::config::resolve(e.voice);
                SplitPolicy split{threads, 2, takeover};  // the text is short
                split.block = block;
                vorex::engine::Speech sp;
                ASSERT_TRUE(
                    vorex::engine::speak(e, text, e.voice.tuning.G_SPEED, e.voice.tuning.G_F0, sp, e.msgs, split))
                    << name;
                if (threads == 2 && takeover == Takeover::by_speed) {
                    // The second part's seam is set when its thread starts: with one block for all,
                    // the first has mostly claimed everything by then and the second is dropped.
                    EXPECT_LE(sp.parts.size(), 2U) << name;
                } else {
                    EXPECT_GE(sp.parts.size(), static_cast<std::size_t>(threads)) << name;  // split, every seam matched
                }
                std::vector<unsigned char> wav;
                ASSERT_TRUE(vorex::engine::speech_wav_bytes(sp, e.msgs, wav)) << name;
                if (one_thread.empty()) {
                    one_thread = wav;
                    want = to_pcm(spoken_by_reference(e, 0, sp.question, after), e.voice.tuning.VOL);
                }
                expect_within_budget(compare(wav_samples(wav), want), wav_samples(wav).size(), name);
                EXPECT_EQ(wav, one_thread) << name << " gives other bytes than one thread";
                EXPECT_EQ(e.noise.s, after.s) << name;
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
        SplitPolicy split{threads};
        split.takeover = Takeover::never;  // the parts are counted below
        vorex::config::resolve(e.voice);
        vorex::engine::Speech sp;
        ASSERT_TRUE(vorex::engine::speak(e, text, e.voice.tuning.G_SPEED, e.voice.tuning.G_F0, sp, e.msgs, split));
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
        const SplitPolicy split{threads, 2, Takeover::always};  // the text is short
        vorex::config::resolve(e.voice);
        vorex::engine::Speech sp;
        ASSERT_TRUE(vorex::engine::speak(e, text, e.voice.tuning.G_SPEED, e.voice.tuning.G_F0, sp, e.msgs, split));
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
        const SplitPolicy split{threads, 2, Takeover::never};  // these texts are short; the parts are counted
        vorex::config::resolve(e.voice);
        vorex::engine::Speech sp;
        ASSERT_TRUE(vorex::engine::speak(e, text, 1, 1e-310, sp, e.msgs, split));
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
