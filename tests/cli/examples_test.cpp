// End-to-end runs of the shipped examples: every voice file speaks the sample text, the voices
// really differ (measured pitch, pitch movement, brightness), and every song renders; the song of
// channels is rendered with --stems and its manifest is read back with python3's json module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "config/tuning.hpp"
#include "support/clean_run.hpp"
#include "support/run.hpp"
#include "support/wav_reader.hpp"

using vorex::test::run;
using vorex::test::run_clean;
using vorex::test::RunOptions;
using vorex::test::RunResult;
using vorex::test::TempDir;

namespace {

const std::string kBin = VOREX_BIN;
const std::string kExamples = std::string(VOREX_SOURCE_DIR) + "/examples";

std::string example(const std::string& name) { return kExamples + "/" + name; }

// What a listener would notice about a rendered voice.
struct VoiceTraits {
    double pitch = 0;       // median fundamental of the voiced frames, Hz
    double movement = 0;    // 90th over 10th percentile of the voiced frames' fundamental
    double brightness = 0;  // RMS of the first difference over RMS of the signal
};

// Fundamental of the len samples from at by normalised autocorrelation over 60..500 Hz (reading
// up to 500 Hz's period further); 0 when not voiced. The shortest lag that comes close to the best
// one wins, so a period is not mistaken for two.
double frame_pitch(const std::vector<double>& x, std::size_t at, std::size_t len, double rate) {
    const std::size_t lo = static_cast<std::size_t>(rate / 500), hi = static_cast<std::size_t>(rate / 60);
    std::vector<double> r(hi + 2, 0.0);
    for (std::size_t lag = lo; lag <= hi + 1; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = at; i < at + len; ++i) {
            xy += x[i] * x[i + lag];
            xx += x[i] * x[i];
            yy += x[i + lag] * x[i + lag];
        }
        r[lag] = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
    }
    const double best = *std::max_element(r.begin(), r.end());
    if (best < 0.7) return 0;
    for (std::size_t lag = lo + 1; lag <= hi; ++lag)
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1])
            return rate / static_cast<double>(lag);
    return 0;
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

VoiceTraits traits(const vorex::test::Wav& w) {
    std::vector<double> x(w.samples.begin(), w.samples.end());
    const double rate = w.rate;
    const std::size_t len = static_cast<std::size_t>(rate * 0.04), hop = len;
    std::vector<double> energy;
    for (std::size_t at = 0; at + 2 * len < x.size(); at += hop) {
        double e = 0;
        for (std::size_t i = at; i < at + len; ++i) e += x[i] * x[i];
        energy.push_back(e);
    }
    const double loud = *std::max_element(energy.begin(), energy.end()) * 0.05;
    std::vector<double> f0s;
    double d2 = 0, x2 = 0;  // over the voiced frames only: frication would hide the vowels' colour
    for (std::size_t k = 0; k < energy.size(); ++k) {
        if (energy[k] <= loud) continue;
        const double f = frame_pitch(x, k * hop, len, rate);
        if (f <= 0) continue;
        f0s.push_back(f);
        for (std::size_t i = k * hop + 1; i < k * hop + hop; ++i) {
            d2 += (x[i] - x[i - 1]) * (x[i] - x[i - 1]);
            x2 += x[i] * x[i];
        }
    }
    VoiceTraits t;
    if (f0s.size() < 10) return t;
    t.pitch = percentile(f0s, 0.5);
    t.movement = percentile(f0s, 0.9) / percentile(f0s, 0.1);
    t.brightness = std::sqrt(d2 / x2);
    return t;
}

const std::vector<std::string> kVoices = {"grave", "aguda", "robot", "nino"};
const std::string kSentence = "Hola, me llamo Vorex y leo en voz alta. ¿Me oyes bien? Claro que sí.";

// Speaks the sentence with a voice file ("" = the built-in voice) and measures it.
VoiceTraits speak(const std::string& voice) {
    TempDir dir;
    std::vector<std::string> args;
    if (!voice.empty()) args = {"-c", example(voice + ".vrx")};
    args.push_back(kSentence);
    args.push_back("v.wav");
    const RunResult r = run_clean(dir, args);
    EXPECT_EQ(r.status, 0) << voice << ": " << r.err;
    EXPECT_EQ(r.err.find(".vrx:"), std::string::npos) << voice << " has a line vorex does not read: " << r.err;
    const vorex::test::Wav w = vorex::test::read_wav(dir.file("v.wav"));
    EXPECT_TRUE(w.ok) << voice;
    if (!w.ok) return {};
    return traits(w);
}

}  // namespace

TEST(ExampleVoices, EachSpeaksTheSampleTextCleanly) {
    for (const std::string& v : kVoices) {
        TempDir dir;
        const RunResult r = run_clean(dir, {"-c", example(v + ".vrx"), "-f", example("texto.txt"), "t.wav"});
        ASSERT_EQ(r.status, 0) << v << ": " << r.err;
        // Only the duration line: no line of the voice file was rejected.
        EXPECT_TRUE(std::regex_match(r.err, std::regex("[0-9]+\\.[0-9]{2} s\n"))) << v << ": " << r.err;
        const vorex::test::Wav w = vorex::test::read_wav(dir.file("t.wav"));
        ASSERT_TRUE(w.ok) << v;
        EXPECT_EQ(w.rate, 22050u) << v;
        // Three sentences with numbers and abbreviations take well over ten seconds at any speed.
        EXPECT_GT(w.samples.size(), 10u * 22050u) << v;
    }
}

TEST(ExampleVoices, SoundClearlyDifferent) {
    std::map<std::string, VoiceTraits> t;
    t[""] = speak("");
    for (const std::string& v : kVoices) t[v] = speak(v);
    for (const auto& [v, m] : t)
        std::printf("%-6s pitch %6.1f Hz  movement %.3f  brightness %.3f\n", v.c_str(), m.pitch, m.movement,
                    m.brightness);

    // Pitch: the deep voice lies below the built-in one, the high voice above it, the child above all.
    EXPECT_LT(t["grave"].pitch, t[""].pitch * 0.8);
    EXPECT_GT(t["aguda"].pitch, t[""].pitch * 1.5);
    EXPECT_GT(t["nino"].pitch, t["aguda"].pitch * 1.15);
    // Each voice is heard near the pitch its file sets.
    const std::map<std::string, double> set = {{"grave", 78}, {"aguda", 215}, {"robot", 95}, {"nino", 290}};
    for (const auto& [v, f0] : set) {
        EXPECT_GT(t[v].pitch, f0 * 0.85) << v;
        EXPECT_LT(t[v].pitch, f0 * 1.25) << v;
    }
    // The robot holds one note; every human voice moves its pitch.
    EXPECT_LT(t["robot"].movement, 1.03);
    for (const char* v : {"", "grave", "aguda", "nino"}) EXPECT_GT(t[v].movement, 1.08) << v;
    // Smaller formant scale and a darker tilt: the deep voice is the darkest, the child the brightest.
    EXPECT_LT(t["grave"].brightness, t[""].brightness);
    EXPECT_GT(t["nino"].brightness, t[""].brightness);
}

TEST(ExampleSongs, EachRendersWithoutComplaint) {
    struct Case {
        std::string file;
        int tracks;
        std::string engine;
    };
    const std::vector<Case> cases = {
        {"demo.tonsel", 6, "VOREX"},
        {"orquil.tonsel", 2, "Orquil"},  // its voz_motor directive switches the sung voice
        {"canales.tonsel", 3, "VOREX"},  // a reopened channel is no new track
    };
    for (const Case& c : cases) {
        TempDir dir;
        const RunResult r = run_clean(dir, {"-s", example(c.file), "song.wav"});
        ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
        // Messages about a line of the song start with its path: an example has none.
        EXPECT_EQ(r.err.find(c.file + ":"), std::string::npos) << r.err;
        const std::regex summary("tonsel: " + std::to_string(c.tracks) +
                                 " pistas, [0-9]+ notas \\([1-9][0-9]* de voz\\), [0-9.]+ s, 44100 Hz, voz " +
                                 c.engine + "\n");
        EXPECT_TRUE(std::regex_search(r.err, summary)) << c.file << ": " << r.err;
        const vorex::test::Wav w = vorex::test::read_wav(dir.file("song.wav"));
        ASSERT_TRUE(w.ok) << c.file;
        EXPECT_EQ(w.rate, 44100u);
        int peak = 0;
        for (std::int16_t s : w.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
        EXPECT_GT(peak, 8000) << c.file;
    }
}

TEST(ExampleSongs, ChannelsSongWritesStemsAndAManifestThatJsonReads) {
    TempDir dir;
    const RunResult r = run_clean(dir, {"-s", example("canales.tonsel"), "song.wav", "--stems", "pistas"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("canales exportados en pistas/ (3 pistas)\n"), std::string::npos) << r.err;

    // python3 reads the manifest as JSON and prints what matters, one track a line.
    const std::string script =
        "import json, sys\n"
        "m = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "print(m['sample_rate'], m['samples'], m['voz_motor'])\n"
        "for t in m['tracks']:\n"
        "    caps = '|'.join('%g-%g %s %s' % (c['start'], c['end'], c['lang'], c['text']) for c in t['captions'])\n"
        "    print(t['name'], t['file'], t['samples'], caps)\n";
    RunOptions py;
    py.program = "python3";
    const RunResult j = run({"-c", script, dir.file("pistas/manifest.json")}, py);
    ASSERT_EQ(j.status, 0) << j.err;
    // One unit is 0.25 s at 44100 Hz. The rhythm channel, opened twice, holds 8 + 9 units and sets
    // the song's length; the soloist's second block follows on at 3.5 s; the chords last 12 units.
    EXPECT_EQ(j.out,
              "44100 187425 0\n"
              "ritmo track0.f32 187425 \n"
              "solista track1.f32 154350 0.5-1.25 es bue nos di as|1.5-2 es a mi gos|2.5-3.5 es a dios\n"
              "armonia track2.f32 132300 \n");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::filesystem::file_size(dir.file("pistas/track" + std::to_string(i) + ".f32")), 187425u * 4) << i;
}

// The voice-file and song-file samples of the README are used as they are written there.
TEST(ReadmeSamples, VoiceAndSongSamplesAreReadWithoutComplaint) {
    const std::string readme = vorex::test::read_file(std::string(VOREX_SOURCE_DIR) + "/README.md");
    std::vector<std::string> blocks;  // code blocks without a language: usage, .vrx, .tonsel
    const std::regex block("\n```\n([^`]*)```\n");
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), block); it != std::sregex_iterator(); ++it)
        blocks.push_back((*it)[1]);
    const auto find = [&](const std::string& marker) {
        for (const auto& b : blocks)
            if (b.find(marker) != std::string::npos) return b;
        return std::string();
    };
    const std::string vrx = find("fonema."), song = find("\ndef ");
    ASSERT_FALSE(vrx.empty());
    ASSERT_FALSE(song.empty());

    TempDir dir;
    dir.write("muestra.vrx", vrx);
    dir.write("muestra.tonsel", song);
    RunResult r = run_clean(dir, {"-c", "muestra.vrx", "Hola", "v.wav"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_match(r.err, std::regex("[0-9]+\\.[0-9]{2} s\n"))) << r.err;

    r = run_clean(dir, {"-s", "muestra.tonsel", "s.wav", "--stems", "p"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("muestra.tonsel:"), std::string::npos) << r.err;
    // Every channel the sample opens, the reopened one once; and the two sung notes.
    EXPECT_NE(r.err.find("tonsel: 3 pistas, 6 notas (2 de voz)"), std::string::npos) << r.err;
}
