// Pins the exact bytes of rendered outputs, so that an optimisation or a refactoring cannot change
// a single sample unnoticed: sentences covering every phoneme class, a question, two speeds, a
// voice file, and a song with every instrument and both singing voices. Also checks that a text at
// the 99999-byte input limit is spoken whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/tuning.hpp"
#include "support/clean_run.hpp"
#include "support/run.hpp"
#include "support/wav_reader.hpp"

using vorex::test::fnv1a_hex;
using vorex::test::read_file;
using vorex::test::run;
using vorex::test::RunOptions;
using vorex::test::RunResult;
using vorex::test::TempDir;

namespace {

// Every tuning value and switch from the test's own environment is removed, and espeak-ng is kept
// out of reach so that sung lyrics take the Spanish rules on every machine.
RunResult vorex_in(const TempDir& dir, const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& env = {}) {
    RunOptions o = vorex::test::clean_options(dir.path());
    o.env = env;
    o.env.emplace_back("PATH", dir.path());
    return run(args, o);
}

constexpr const char* kEveryClass =
    "Hola, ¿qué tal? El perro de Juan bebió agua fría junto al río. "
    "Ñoño, el chico, llevó cinco kilos de queso y un pingüino a la playa; ¡qué guerra!";

constexpr const char* kVoice =
    "pitch = 95\nformantes = 0,9\nvelocidad = 0.95\njitter = 0\n"
    "fonema.a = 800 1300 2500 0.12\ncanto.formantes = 1.1\n";

constexpr const char* kSong =
    "#! base = 0.2\n"
    "#! canto.formantes = 1.15\n"
    "def ritmo\n"
    "60hz-220v-kick\n190hz-200v-snare\n0hz-150v-hihat\n130hz-200v-tom\n"
    "300hz-120v-crash-$3\n400hz-120v-ride-$2\n0hz-180v-clap\nR\n$1.5\n"
    "end\n"
    "def ondas\n"
    "220hz-150v-square\n220hz-150v-triangle\n220hz-150v-saw\n220hz-150v-sine\n"
    "220hz-150v-hexagon\n220hz-100v-noise\n220hz-100v-noiseshort\n"
    "261.63+329.63+392hz-120v-triangle-#\n"
    "end\n"
    "def canto\n"
    "R-#\n262hz-200v-voz_hola_amigo-$4\n294hz-200v-voz_es_canta_conmigo-$3\n"
    "330hz-200v-voz_en_the_river-$2\n"
    "end\n";

struct Golden {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    const char* hash;  // FNV-1a 64 of the whole WAV file
};

}  // namespace

TEST(Golden, RenderedBytesAreUnchanged) {
    const std::vector<Golden> cases = {
        {"every class", {kEveryClass, "out.wav"}, {}, "e84268455a64789a"},
        {"question", {"¿Vienes mañana a las 9.30 con el Dr. Gómez?", "out.wav"}, {}, "c897313a548752e0"},
        {"slow", {kEveryClass, "out.wav", "0.7"}, {}, "5b1a2c4b474d1411"},
        {"fast and high", {kEveryClass, "out.wav", "1.6", "180"}, {}, "84cef517eec661de"},
        {"voice file", {"-c", "voz.vrx", "Buenos días, señora Martínez.", "out.wav"}, {}, "07ef9a1d5195ef9b"},
        {"song, formant voice", {"-s", "song.tonsel", "out.wav"}, {}, "51d5621291e26d06"},
        {"song, letter voice", {"-s", "song.tonsel", "out.wav"}, {{"VOZM", "1"}}, "42fdc8e293f0ae5e"},
    };
    for (const Golden& c : cases) {
        TempDir dir;
        dir.write("voz.vrx", kVoice);
        dir.write("song.tonsel", kSong);
        const RunResult r = vorex_in(dir, c.args, c.env);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(fnv1a_hex(read_file(dir.file("out.wav"))), c.hash) << c.name;
    }
}

TEST(Golden, TextAtTheInputLimitIsSpokenWhole) {
    // 99999 bytes of varied Spanish; a high speed and a low sample rate keep the run short. Every word must reach the
    // segment list: the last one is checked by its phonemes.
    std::string text;
    const char* words[] = {"casa ", "perro ", "mañana ", "árbol ", "12 ", "niño, ", "¿qué? ", "sol. "};
    for (int i = 0; text.size() < 99999 - 16; ++i) text += words[i % 8];
    text.resize(99999 - 5, ' ');
    text += "final";
    ASSERT_EQ(text.size(), 99999u);
    TempDir dir;
    dir.write("largo.txt", text);
    const RunResult r = vorex_in(dir, {"-f", "largo.txt", "largo.wav", "8"}, {{"SRATE", "2000"}, {"VOREX_DEBUG", "1"}});
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 300);
    EXPECT_EQ(r.err.find("aviso"), std::string::npos);
    // The listing ends with the segments of "final" (f i n a l), then the closing pause.
    const std::string tail = r.err.substr(r.err.size() - 200);
    const std::size_t f = tail.rfind("\nf ");
    ASSERT_NE(f, std::string::npos) << tail;
    EXPECT_NE(tail.find("\ni ", f), std::string::npos) << tail;
    EXPECT_NE(tail.find("\nl ", f), std::string::npos) << tail;
    EXPECT_TRUE(vorex::test::read_wav(dir.file("largo.wav")).ok);
}
