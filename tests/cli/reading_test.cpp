// Runs of the vorex binary with the extended reading: every golden case of tests/text/cases through
// --lectura-extendida, its words as VOREX_SHOW prints them and its phonemes as VOREX_DEBUG traces them, the
// VOREX_LECTURA switch, the text from a file, and runs without the switch (or with another value) that read and sound
// exactly as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/clean_run.hpp"
#include "support/front_cases.hpp"
#include "support/run.hpp"
#include "support/wav_reader.hpp"
#include "text/front.hpp"

using vorex::test::RunResult;
using vorex::test::squeeze;
using vorex::test::TempDir;

namespace {

using vorex::test::Env;
using vorex::test::run_clean;


// The text after "[texto] " on standard error, up to its newline; "(none)" when not printed.
std::string shown(const RunResult& r) {
    const std::string mark = "[texto] ";
    const std::size_t at = r.err.find(mark);
    if (at == std::string::npos) return "(none)";
    const std::size_t from = at + mark.size();
    return r.err.substr(from, r.err.find('\n', from) - from);
}

// The segment symbols of VOREX_DEBUG's trace ("k 0.000" a line), in order.
std::string traced_phonemes(const RunResult& r) {
    std::string out;
    for (std::size_t at = 0; at < r.err.size();) {
        std::size_t end = r.err.find('\n', at);
        if (end == std::string::npos) end = r.err.size();
        const std::string line = r.err.substr(at, end - at);
        if (line.size() > 2 && line[1] == ' ' && line.find_first_not_of("0123456789.", 2) == std::string::npos)
            out += line[0];
        at = end + 1;
    }
    return out;
}

// A text with a form of every kind, as one utterance.
constexpr const char* kMixed = "El 15/12/2026 a las 13:30 pagó 2,50€ en EE.UU. por el 1er tomo III, a -5 °C.";
constexpr const char* kMixedSaid =
    "El quince de diciembre de dos mil veintiséis a las trece y treinta pagó dos euros con cincuenta "
    "céntimos en Estados Unidos por el primer tomo tres, a menos cinco grados.";

}  // namespace

TEST(CliReading, EveryGoldenCaseThroughTheBinary) {
    TempDir dir;
    for (const vorex::test::FrontCase& c : vorex::test::front_cases()) {
        const RunResult r =
            run_clean(dir, {"--lectura-extendida", c.input, "o.wav"}, {{"VOREX_SHOW", "1"}, {"VOREX_DEBUG", "1"}});
        ASSERT_EQ(r.status, 0) << c.where << ": " << r.err;
        EXPECT_EQ(squeeze(shown(r)), c.text) << c.where;
        EXPECT_EQ(traced_phonemes(r), c.phonemes) << c.where;
    }
}

TEST(CliReading, FlagAnywhereEnvironmentAndTextFile) {
    TempDir dir;
    dir.write("t.txt", kMixed);
    const Env show = {{"VOREX_SHOW", "1"}};
    const Env on = {{"VOREX_SHOW", "1"}, {"VOREX_LECTURA", "extendida"}};
    const std::vector<RunResult> runs = {
        run_clean(dir, {kMixed, "a.wav", "--lectura-extendida"}, show),
        run_clean(dir, {kMixed, "b.wav"}, on),
        run_clean(dir, {"-f", "t.txt", "--lectura-extendida", "c.wav"}, show),
        run_clean(dir, {"-f", "-", "d.wav"}, on, kMixed),
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        ASSERT_EQ(runs[i].status, 0) << i << ": " << runs[i].err;
        EXPECT_EQ(squeeze(shown(runs[i])), kMixedSaid) << i;
    }
    const std::string want = vorex::test::read_file(dir.file("a.wav"));
    for (const char* f : {"b.wav", "c.wav", "d.wav"}) EXPECT_EQ(vorex::test::read_file(dir.file(f)), want) << f;
}

TEST(CliReading, WithoutTheSwitchNothingChanges) {
    TempDir dir;
    // Unset, empty and the words for the plain reading leave it off.
    const std::vector<Env> off = {{},
                                  {{"VOREX_LECTURA", ""}},
                                  {{"VOREX_LECTURA", "normal"}},
                                  {{"VOREX_LECTURA", "no"}},
                                  {{"VOREX_LECTURA", "0"}}};
    std::string first_wav;
    for (std::size_t i = 0; i < off.size(); ++i) {
        Env env = off[i];
        env.emplace_back("VOREX_SHOW", "1");
        const std::string wav = "off" + std::to_string(i) + ".wav";
        const RunResult r = run_clean(dir, {kMixed, wav}, env);
        ASSERT_EQ(r.status, 0) << i << ": " << r.err;
        EXPECT_EQ(shown(r), vorex::text::normalise(kMixed)) << i;
        const std::string bytes = vorex::test::read_file(dir.file(wav));
        if (i == 0) first_wav = bytes;
        EXPECT_EQ(bytes, first_wav) << i;
    }
    // A text with none of the forms sounds the same with the switch as without it.
    const std::string plain = "Hola, ¿qué tal? Son 3 niños y la ONU.";
    ASSERT_EQ(run_clean(dir, {plain, "p0.wav"}).status, 0);
    ASSERT_EQ(run_clean(dir, {"--lectura-extendida", plain, "p1.wav"}).status, 0);
    EXPECT_EQ(vorex::test::read_file(dir.file("p1.wav")), vorex::test::read_file(dir.file("p0.wav")));
}

TEST(CliReading, EveryWordForOnSwitchesItOnAndAnUnknownOneIsReported) {
    TempDir dir;
    ASSERT_EQ(run_clean(dir, {kMixed, "ref.wav"}, {{"VOREX_LECTURA", "extendida"}}).status, 0);
    ASSERT_EQ(run_clean(dir, {kMixed, "plain.wav"}).status, 0);
    for (const char* word : {"1", "si", "s\xc3\xad"}) {
        const RunResult r = run_clean(dir, {kMixed, "on.wav"}, {{"VOREX_LECTURA", word}});
        ASSERT_EQ(r.status, 0) << word << ": " << r.err;
        EXPECT_EQ(vorex::test::read_file(dir.file("on.wav")), vorex::test::read_file(dir.file("ref.wav"))) << word;
    }
    for (const char* word : {"EXTENDIDA", "extendida ", "2"}) {
        const RunResult r = run_clean(dir, {kMixed, "off.wav"}, {{"VOREX_LECTURA", word}});
        ASSERT_EQ(r.status, 0) << word << ": " << r.err;
        EXPECT_EQ(r.err.rfind(std::string("aviso: VOREX_LECTURA=") + word +
                                  " no se reconoce (se admite extendida, si, 1, normal, no o 0); lectura normal\n",
                              0),
                  0u)
            << r.err;
        EXPECT_EQ(vorex::test::read_file(dir.file("off.wav")), vorex::test::read_file(dir.file("plain.wav"))) << word;
    }
}

TEST(CliReading, SongsAreNotAffected) {
    TempDir dir;
    dir.write("s.tonsel", "def voz\n262hz-200v-voz_el_1er_siglo_XXI-$2\nend\n");
    ASSERT_EQ(run_clean(dir, {"-s", "s.tonsel", "a.wav"}).status, 0);
    ASSERT_EQ(run_clean(dir, {"-s", "s.tonsel", "b.wav", "--lectura-extendida"}).status, 0);
    ASSERT_EQ(run_clean(dir, {"-s", "s.tonsel", "c.wav"}, {{"VOREX_LECTURA", "extendida"}}).status, 0);
    const std::string want = vorex::test::read_file(dir.file("a.wav"));
    EXPECT_EQ(vorex::test::read_file(dir.file("b.wav")), want);
    EXPECT_EQ(vorex::test::read_file(dir.file("c.wav")), want);
}
