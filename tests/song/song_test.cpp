// Whole songs through the built vorex binary: the summary, every reader message with its line,
// rest and note syntax, directive precedence, the voice-only filter, the empty song, stems with
// their zero padding, the manifest (exact text and strict JSON), write errors, and both singing
// voices with and without espeak-ng (a stand-in script on PATH, or no espeak-ng at all).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "config/tuning.hpp"
#include "support/clean_run.hpp"
#include "support/run.hpp"
#include "support/wav_reader.hpp"

namespace {

using vorex::test::RunOptions;
using vorex::test::RunResult;
using vorex::test::TempDir;

// The built binary (the runner's own default is "vorex" from PATH).
RunResult vx(const std::vector<std::string>& args, RunOptions opt = {}) {
    // A test that sets opt.program keeps it; otherwise the binary comes from the build's
    // VOREX_BIN, so an installed vorex is not picked up.
    if (opt.program.empty()) opt.program = VOREX_BIN;
    return vorex::test::run(args, opt);
}

// Runs vorex -s on a song text, with no espeak-ng on PATH and no tuning variable in the
// environment unless the options say otherwise.
RunResult sing(const TempDir& dir, const std::string& song, std::vector<std::string> extra = {}, RunOptions opt = {}) {
    const std::string path = dir.write("cancion.tonsel", song);
    bool has_path = false;
    // A PATH given by the test is left alone. Otherwise it points at a directory that does not
    // exist, which hides any espeak-ng of the machine and keeps the warnings and phonemes the same
    // everywhere.
    for (const auto& [k, v] : opt.env) has_path = has_path || k == "PATH";
    if (!has_path) opt.env.emplace_back("PATH", "/nonexistent");
    const std::vector<std::string> clean = vorex::test::clean_options().unset;  // opt.env is set after them
    opt.unset.insert(opt.unset.end(), clean.begin(), clean.end());
    // The mix goes to mezcla.wav inside the test's own directory, and the extra switches come
    // after the two positional paths.
    std::vector<std::string> args = {"-s", path, dir.file("mezcla.wav")};
    args.insert(args.end(), extra.begin(), extra.end());
    return vx(args, opt);
}

// Exports stems into dir/st and returns the per-track sample counts from the manifest.
std::map<std::string, long> track_samples(const std::string& manifest) {
    // It only parses manifest text that has already been read. The map is keyed by channel name,
    // so two tracks with one name would leave the count of the later one, and a name with an
    // escaped quote is not matched whole.
    std::map<std::string, long> out;
    const std::regex re("\\{\"name\": \"([^\"]*)\", \"file\": \"track\\d+\\.f32\", \"samples\": (\\d+)");
    for (std::sregex_iterator it(manifest.begin(), manifest.end(), re), end; it != end; ++it)
        out[(*it)[1]] = std::stol((*it)[2]);
    return out;
}

// The samples are put together from little-endian bytes, so the result does not depend on the byte
// order of the host: 00 00 80 3F becomes 0x3F800000, which is 1.0. The cast to unsigned char comes
// first because a negative char would spread its sign over the higher bits.
std::vector<float> read_f32(const std::string& path) {
    const std::string bytes = vorex::test::read_file(path);
    std::vector<float> out(bytes.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::uint32_t u = 0;
        for (int b = 0; b < 4; ++b)
            u |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 * i + b])) << (8 * b);
        std::memcpy(&out[i], &u, 4);
    }
    return out;
}

// Python's parser serves as an independent judge. It refuses raw control characters inside
// strings, and opening the file as UTF-8 makes an invalid byte sequence fail as well. The path
// travels as an argument, so it needs no quoting inside the script.
bool strict_json(const std::string& path) {
    RunOptions o;
    o.program = "python3";
    return vorex::test::run({"-c", "import json,sys; json.load(open(sys.argv[1], encoding='utf-8'))", path}, o)
               .status == 0;
}

TEST(SongFile, SummaryStemsAndManifest) {
    TempDir d;
    // One unit is 0.25 s here, so $4 lasts 1 s, or 44100 samples, and $12 lasts 3 s, or 132300.
    // The rest in the second channel sets the length of the whole song but is not counted as a
    // note.
    const RunResult r = sing(d,
                             "def uno\n440hz-200v-sine-$4\nend\n"
                             "def tres\n$12\nend\n",
                             {"--stems", d.file("st")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "tonsel: 2 pistas, 1 notas (0 de voz), 3.00 s, 44100 Hz, voz VOREX\n"
              "  uno          1.00 s\n"
              "  tres         3.00 s\n"
              "canales exportados en " +
                  d.file("st") + "/ (2 pistas)\n");
    const std::vector<float> uno = read_f32(d.file("st/track0.f32"));
    // The stem is as long as the song, while the manifest keeps the channel's own 44100 samples.
    ASSERT_EQ(uno.size(), 132300u);
    // One non-zero sample is enough to prove sound, since a sine may pass through zero at some
    // samples; the padding after sample 44100 has to be zero throughout.
    bool sound = false, padded = true;
    for (std::size_t i = 0; i < uno.size(); ++i) {
        if (i < 44100) sound = sound || uno[i] != 0;
        else padded = padded && uno[i] == 0;
    }
    EXPECT_TRUE(sound);
    EXPECT_TRUE(padded);
    EXPECT_EQ(read_f32(d.file("st/track1.f32")), std::vector<float>(132300, 0.0f));
    const vorex::test::Wav w = vorex::test::read_wav(d.file("mezcla.wav"));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.samples.size(), 132300u);
    EXPECT_EQ(w.rate, 44100u);

    std::string man = vorex::test::read_file(d.file("st/manifest.json"));
    // The peak depends on the synthesis, so it is masked before the rest of the manifest is
    // compared character by character.
    man = std::regex_replace(man, std::regex("\"mix_peak\": [0-9.e+-]+"), "\"mix_peak\": P");
    EXPECT_EQ(man,
              "{\n  \"sample_rate\": 44100,\n  \"samples\": 132300,\n  \"mix_peak\": P,\n  \"voz_motor\": 0,\n"
              "  \"tracks\": [\n"
              "    {\"name\": \"uno\", \"file\": \"track0.f32\", \"samples\": 44100, \"captions\": []},\n"
              "    {\"name\": \"tres\", \"file\": \"track1.f32\", \"samples\": 132300, \"captions\": []}\n"
              "  ]\n}\n");
    EXPECT_TRUE(strict_json(d.file("st/manifest.json")));
}

TEST(SongFile, EveryMessageNamesItsLine) {
    TempDir d;
    const std::string song =
        "#! sin separador\n"                 // 1
        "#! canto.color = 3\n"               // 2
        "#! no_existe = 1\n"                 // 3
        "440hz-200v-square\n"                // 4
        "DEF a\n"                            // 5
        "def a\n"                            // 6
        "R#\n"                               // 7
        "440hz-square\n"                     // 8
        "hz-200v-sine\n"                     // 9
        "End\n"                              // 10
        "440hz-200v-Kazoo   # comentario\n"  // 11
        "440hz-200v-square-$1e300\n"         // 12
        "$1e300\n"                           // 13
        "R-$3\n"                             // 14
        "end\n";
    const RunResult r = sing(d, song);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string p = d.file("cancion.tonsel");
    // The text before the summary is compared in full, so the order of the messages and the
    // absence of extra ones are checked too.
    EXPECT_EQ(r.err.substr(0, r.err.find("tonsel: 1 pistas")),
              p + ":1: directiva sin '=' (se ignora)\n" + p +
                  ":2: propiedad de canal desconocida 'canto.color' (se ignora)\n" + p +
                  ":3: directiva desconocida 'no_existe' (se ignora)\n" + p + ":4: nota fuera de 'def' (se ignora)\n" +
                  p + ":5: nota fuera de 'def' (se ignora)\n" + p + ":7: sintaxis no reconocida: R#\n" + p +
                  ":8: sintaxis no reconocida: 440hz-square\n" + p + ":9: sintaxis no reconocida: hz-200v-sine\n" + p +
                  ":10: sintaxis no reconocida: End\n" + p + ":11: flag desconocida 'Kazoo' (uso square)\n" + p +
                  ":12: duración fuera de rango (se ignora)\n" + p + ":13: duración fuera de rango (se ignora)\n");
    // Two lines have a length: the note with the unknown flag, played as a square, and the rest
    // R-$3, which lasts one unit whatever its "$" says. Two units make 0.50 s. The notes of 1e300
    // units add nothing.
    EXPECT_NE(r.err.find("1 notas (0 de voz), 0.50 s"), std::string::npos) << r.err;
}

// Lines read as they always were, but with a word on what was taken: the output does not change.
TEST(SongFile, DoubtfulNotesAreReadAndSaid) {
    TempDir d;
    const std::string song =
        "def a\n"                          // 1
        "440hz-300v-sine\n"                // 2
        "-440hz-200v-sine\n"               // 3
        "440hz-200v-sine-$abc\n"           // 4
        "$abc\n"                           // 5
        "1+2+3+4+5+6+7+8+9hz-200v-sine\n"  // 6
        "def\n"                            // 7
        "220hz-200v-square\n"              // 8
        "end\n";
    const RunResult r = sing(d, song);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string p = d.file("cancion.tonsel");
    EXPECT_EQ(r.err.substr(0, r.err.find("tonsel: 1 pistas")),
              p + ":2: volumen 300 fuera de 0..255 (uso 255)\n" + p + ":3: frecuencia negativa: -440\n" + p +
                  ":4: duración no numérica '$abc' (uso 0)\n" + p + ":5: duración no numérica '$abc' (uso 0)\n" + p +
                  ":6: acorde de más de 8 frecuencias (uso las 8 primeras)\n" + p +
                  ":7: 'def' sin nombre (se ignora)\n");
    // The same notes written plainly give the same bytes.
    TempDir plain;
    // The second song writes out what the first one falls back to: volume 255, a length of 0 and
    // eight frequencies. The bare "$abc" is left out because a rest of 0 adds nothing, and the
    // nameless "def" because the square after it stays in channel a.
    ASSERT_EQ(sing(plain,
                   "def a\n440hz-255v-sine\n-440hz-200v-sine\n440hz-200v-sine-$0\n"
                   "1+2+3+4+5+6+7+8hz-200v-sine\n220hz-200v-square\nend\n")
                  .status,
              0);
    // The comparison sits inside EXPECT_TRUE so that a failure does not print two whole WAV files.
    EXPECT_TRUE(vorex::test::read_file(d.file("mezcla.wav")) == vorex::test::read_file(plain.file("mezcla.wav")));
}

TEST(SongFile, MissingFilesAndDirectories) {
    TempDir d;
    RunResult r = vx({"-s", d.file("nada.tonsel"), d.file("x.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, d.file("nada.tonsel") + ": No such file or directory\n");
    // The parent directory "no" does not exist either, so this fixes that only the last part of a
    // stems path may be missing.
    r = sing(d, "def a\n$1\nend\n", {"--stems", d.file("no/hay")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, d.file("no/hay") + ": No such file or directory\n");
    r = vx({"-s", d.path(), d.file("x.wav")});  // a directory as the song
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, d.path() + ": Is a directory\n");
}

// Each case is a channel of its own; the manifest gives its length in samples (44100 Hz, 0.25 s).
TEST(SongFile, RestAndNoteLengths) {
    // Lengths follow from a unit of 11025 samples: "$0.5" is 5512.5, which rounds up to 5513.
    struct Case {
        const char* line;
        long samples;
    };
    const Case cases[] = {
        {"440hz-200v-square-$2 #la", 22050},  // comment cut
        {"440hz-200v-square-$2\t#la", 22050},
        {"440hz-200v-square-$2#la", 22050},  // "$2#la" reads as 2
        {"440hz-0v", 11025},
        {"440hz-200v-#", 22050},
        {"440hz-200v-#-$3", 33075},         // "$" wins over "#"
        {"440hz-200v-$3-sine-$0.5", 5513},  // the last "$" counts
        {"440hz-200v-kick-$0", 1},          // drums have at least one sample
        {"R", 11025},
        {"r-anything", 11025},
        {"R-#", 22050},
        {"R-$3", 11025},
        {"$3", 33075},
        {"$1,5", 11025},  // no decimal comma in notes: reads 1
        {"$-2", 0},       // a negative rest is empty
        {"$", 0},
        {"440hz-200v-square # R-#", 11025},
    };
    std::string song;
    // Channels are named c0, c1 and so on, so each length can be looked up by the index of its
    // case. Cases share the song's limit of 64 tracks, which ChannelsReopenContinueAndCap checks;
    // past it their lengths would run together.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        song += "def c" + std::to_string(i) + "\n" + cases[i].line + "\nend\n";
    TempDir d;
    const RunResult r = sing(d, song, {"--stems", d.file("st")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto got = track_samples(vorex::test::read_file(d.file("st/manifest.json")));
    // The lookup throws if the name is missing, so a channel of length 0, such as the one with
    // "$-2", must still appear in the manifest.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(got.at("c" + std::to_string(i)), cases[i].samples) << cases[i].line;
}

TEST(SongFile, ChannelsReopenContinueAndCap) {
    const std::string long_name(70, 'n');
    // Channel a is opened twice and its parts are joined: one unit plus two gives 33075 samples.
    // The name "b c" loses the spaces around it and keeps the one inside. The name of 70 letters
    // is cut to 63, so its two definitions meet in one channel of two units.
    std::string song =
        "def a\n440hz-200v-square\nend\n"
        "def  b c \n$1\nend\n"
        "def a\n$2\n"  // "def" switches without "end"
        "def " +
        long_name +
        "\n$1\nend\n"
        "def " +
        long_name + "\n$1\nend\n";
    // With the three names above, x0 to x60 fill the 64 tracks and x61 is the 65th name. Its unit
    // goes to x60, which ends up with two.
    for (int i = 0; i < 62; ++i) song += "def x" + std::to_string(i) + "\n$1\nend\n";
    TempDir d;
    const RunResult r = sing(d, song, {"--stems", d.file("st")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("tonsel: 64 pistas"), std::string::npos) << r.err;
    const auto got = track_samples(vorex::test::read_file(d.file("st/manifest.json")));
    EXPECT_EQ(got.at("a"), 33075);
    EXPECT_EQ(got.at("b c"), 11025);
    EXPECT_EQ(got.at(std::string(63, 'n')), 22050);
    EXPECT_EQ(got.at("x60"), 22050);  // the 65th name joins the 64th track
    EXPECT_EQ(got.count("x61"), 0u);
}

// Chords: each note of k is divided by sqrt(k), at most 8 notes are used, a drum takes the first.
TEST(SongFile, ChordsAndDrumPitches) {
    TempDir d;
    // Volumes and pitches are equal within each pair of channels, so any difference between two
    // stems can come only from how the frequency list is read.
    const RunResult r = sing(d,
                             "def uno\n330hz-100v-sine\nend\n"
                             "def dos\n330+330hz-100v-sine\nend\n"
                             "def ocho\n100+200+300+400+500+600+700+800hz-100v-saw\nend\n"
                             "def nueve\n100+200+300+400+500+600+700+800+900hz-100v-saw\nend\n"
                             "def k1\n80hz-200v-tom\nend\n"
                             "def k2\n+80++300hz-200v-tom\nend\n",
                             {"--stems", d.file("st")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto one = read_f32(d.file("st/track0.f32"));
    const auto two = read_f32(d.file("st/track1.f32"));
    ASSERT_EQ(one.size(), two.size());
    // Two equal notes, each divided by sqrt(2), add up to sqrt(2) times the single one. The
    // tolerance covers the rounding of the stored 32-bit samples.
    for (std::size_t i = 0; i < one.size(); ++i) ASSERT_NEAR(two[i], one[i] * std::sqrt(2.0), 1e-6) << i;
    // Equality here means the ninth frequency is dropped before the divisor is chosen: dividing by
    // sqrt(9) instead of sqrt(8) would scale every sample.
    EXPECT_EQ(read_f32(d.file("st/track2.f32")), read_f32(d.file("st/track3.f32")));
    // The stray plus signs in "+80++300hz" leave empty parts that are skipped, so the first
    // frequency is 80, as in the plain channel.
    EXPECT_EQ(read_f32(d.file("st/track4.f32")), read_f32(d.file("st/track5.f32")));
}

// BASE is visible in the note lengths; the precedence is environment, voice file, first directive.
TEST(SongFile, DirectivePrecedence) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
        bool voice_file;
        long samples;  // of one unit
    };
    const Case cases[] = {
        {"first directive", {}, false, 22050},
        {"environment", {{"BASE", "0.1"}}, false, 4410},
        {"voice file", {}, true, 8820},
    };
    for (const Case& c : cases) {
        TempDir d;
        // The voice file is written in every case but takes effect only when it is passed with -c.
        const std::string vrx = d.write("voz.vrx", "base = 0,2\n");
        std::vector<std::string> extra = {"--stems", d.file("st")};
        if (c.voice_file) extra.insert(extra.end(), {"-c", vrx});
        RunOptions o;
        o.env = c.env;
        // Directives accept a decimal comma, unlike notes: "0,5" gives 0.5 s, or 22050 samples.
        // The second directive, also under another case and with a colon, must not replace the
        // first, or the unit would be 44100.
        const RunResult r = sing(d, "#! Base = 0,5\n#! BASE: 1\ndef a\n$1\nend\n", extra, o);
        ASSERT_EQ(r.status, 0) << c.name << r.err;
        EXPECT_EQ(track_samples(vorex::test::read_file(d.file("st/manifest.json"))).at("a"), c.samples) << c.name;
    }
}

TEST(SongFile, SampleRateFollowsStoredDirectivesOnly) {
    struct Case {
        const char* song;
        std::vector<std::pair<std::string, std::string>> env;
        const char* hz;
    };
    // SRATE set to 0 does not change the rate, while a usable SRATE wins over the directive, as in
    // the last case, where 11025 beats 8000. A directive about something else, such as base,
    // leaves the rate from the environment in place.
    const Case cases[] = {
        {"#! canto.formantes = 0.8\n", {{"SRATE", "0"}}, "44100 Hz"},
        {"#! canto.fscale: 0.8\n", {}, "44100 Hz"},
        {"#! muestreo = 8000\n", {}, "8000 Hz"},
        {"#! base = 0.25\n", {{"SRATE", "16000"}}, "16000 Hz"},
        {"#! muestreo = 8000\n", {{"SRATE", "11025"}}, "11025 Hz"},
    };
    for (const Case& c : cases) {
        TempDir d;
        RunOptions o;
        o.env = c.env;
        // The note length is fixed in seconds, so "$4" gives 1.00 s at each of these rates and
        // only the figure in Hz can differ.
        const RunResult r = sing(d, std::string(c.song) + "def a\n$4\nend\n", {}, o);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(std::string("1.00 s, ") + c.hz), std::string::npos) << c.song << r.err;
    }
}

// A directive that sets a rate no WAV can hold is refused as the command line refuses it: the
// same message, status 1, and no WAV.
TEST(SongFile, UnusableDirectiveRateIsRefusedLikeTheCommandLine) {
    // The values cover fractions, rates that are too low, numbers past the 32-bit signed range and
    // one, 1e999, that overflows a double.
    for (const char* value : {"0.9", "1", "999", "3e9", "2147483648", "1e999"}) {
        TempDir d;
        const RunResult r = sing(d, std::string("#! muestreo = ") + value + "\ndef a\n440hz-200v-square\nend\n");
        RunOptions env;
        env.env = {{"SRATE", value}};
        // A plain spoken text with SRATE set to the same value supplies the reference message, so
        // the two ways of setting the rate cannot drift apart unnoticed.
        const RunResult cli = vx({"hola", d.file("habla.wav")}, env);
        EXPECT_EQ(r.status, 1) << value << r.err;
        EXPECT_EQ(cli.status, 1) << value << cli.err;
        EXPECT_EQ(r.err.rfind("frecuencia de muestreo fuera de rango: ", 0), 0u) << value << r.err;
        EXPECT_EQ(r.err, cli.err) << value;
        // The refusal has to come before the output is opened, since not even an empty file may be
        // left behind.
        struct stat st;
        EXPECT_NE(::stat(d.file("mezcla.wav").c_str(), &st), 0) << value;
    }
}

TEST(SongFile, EmptySongs) {
    // Three ways of having no samples: no text at all, channels whose lines have no length, and
    // only a comment. In the second song "base = 0" makes the unit itself zero, so the R in
    // channel b lasts nothing.
    for (const char* song : {"", "def a\n$0\nR-$0\nend\n#! base = 0\ndef b\nR\nend\n", "# nada\n"}) {
        TempDir d;
        const RunResult r = sing(d, song, {"--stems", d.file("st")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "la cancion esta vacia\n");
        EXPECT_FALSE(vorex::test::read_wav(d.file("mezcla.wav")).ok);
    }
}

TEST(SongFile, LongLinesAreReadWhole) {
    TempDir d;
    std::string comment = "# " + std::string(5000, 'x');
    // The text of a note is placed 4096 bytes into the comment. A reader that cut lines at that
    // size would take the second piece for a note, and the count below would be 2.
    comment.replace(4096, 20, "440hz-200v-square");
    const std::string note = "440hz-200v-voz_" + std::string(5000, 'a') + "-$1";
    const RunResult r = sing(d, "def a\n" + comment + "\n" + note + "\nbad\nend\n", {"--stems", d.file("st")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), d.file("cancion.tonsel") + ":4: sintaxis no reconocida: bad\n");
    EXPECT_NE(r.err.find("1 notas (1 de voz), 0.25 s"), std::string::npos) << r.err;
    EXPECT_TRUE(strict_json(d.file("st/manifest.json")));
}

TEST(SongFile, VoiceOnlyFilter) {
    TempDir d;
    const std::string song =
        "def bajo\n110hz-200v-square\nend\n"
        "def voz\n440hz-200v-square\n440hz-200v-square-#\n440hz-200v-voz_la\nend\n"
        "def bateria\n60hz-200v-kick\nend\n";
    RunResult r = sing(d, song, {"--no-int", "--stems", d.file("st")});
    ASSERT_EQ(r.status, 0) << r.err;
    // In the voice channel the two square notes are counted neither as notes nor dropped from the
    // time: they last 0.25 and 0.5 s, so the sung note still starts at 0.75 and the channel still
    // ends at 1.00 s.
    EXPECT_EQ(r.err.substr(0, r.err.find("  voz")),
              "--no-int: 2 canal(es) de instrumentos omitido(s), quedan 1 de voz\n"
              "tonsel: 1 pistas, 1 notas (1 de voz), 1.00 s, 44100 Hz, voz VOREX\n");
    const std::string man = vorex::test::read_file(d.file("st/manifest.json"));
    EXPECT_NE(man.find("{\"name\": \"voz\", \"file\": \"track0.f32\", \"samples\": 44100, \"captions\": [\n"
                       "      {\"start\": 0.750000, \"end\": 1.000000, \"lang\": \"es\", \"text\": \"la\"}"),
              std::string::npos)
        << man;
    struct stat st;
    // Omitted channels leave no stem behind, and the one that stays is numbered from 0.
    EXPECT_NE(::stat(d.file("st/track1.f32").c_str(), &st), 0);

    RunOptions o;
    // The environment variable SININT turns on the same filter as the switch. With no voice
    // channel left the song is an error, not an empty mix.
    o.env = {{"SININT", "1"}};
    r = sing(d, "def bajo\n110hz-200v-square\nend\n", {}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "--no-int: la cancion no tiene ningun canal de voz\n");

    // The switch wins over a directive that turns the filter off (the directives reload the values).
    r = sing(d, "#! sin_instrumentos = 0\n" + song, {"--no-int"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("--no-int: 2 canal(es) de instrumentos omitido(s), quedan 1 de voz\n", 0), 0u) << r.err;
}

TEST(SongFile, ManifestStaysValidJsonForAnyBytes) {
    TempDir d;
    // The channel name ends in a lone lead byte and holds a quote, a backslash and a tab. The
    // first lyric has two bytes that never occur in UTF-8 and ends in a three-byte sequence cut
    // after its second byte.
    const std::string song =
        "def voz \"1\\\t\xC3\n"
        "440hz-200v-voz_ma\xFF\xFEma_\"x\"_\\\xE2\x82-$1\n"
        "440hz-200v-Voz_ES_\xC3\x91o\xC3\x91O_\xD0\x9F\xD0\xA0\xD0\x81\xC3\x97-$1\n"
        "end\n";
    const RunResult r = sing(d, song, {"--stems", d.file("st")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string man = vorex::test::read_file(d.file("st/manifest.json"));
    EXPECT_TRUE(strict_json(d.file("st/manifest.json"))) << man;
    EXPECT_NE(man.find("\"name\": \"voz \\\"1\\\\\\u0009\xEF\xBF\xBD\""), std::string::npos) << man;
    // Each of the two impossible bytes becomes its own U+FFFD, while the cut sequence becomes a
    // single one. The underscores of the flag turn into spaces in the caption.
    EXPECT_NE(man.find("\"text\": \"ma\xEF\xBF\xBD\xEF\xBF\xBDma \\\"x\\\" \\\\\xEF\xBF\xBD\"}"), std::string::npos)
        << man;
    // Flags are lower-cased: Latin capitals (not the multiplication sign) and Cyrillic.
    EXPECT_NE(man.find("\"lang\": \"es\", \"text\": \"\xC3\xB1o\xC3\xB1o \xD0\xBF\xD1\x80\xD1\x91\xC3\x97\""),
              std::string::npos)
        << man;
}

TEST(SongFile, LongStemsDirectory) {
    TempDir d;
    std::string dir = d.path();
    // Each part stays under the usual limit of 255 bytes for a name, while five of them take the
    // path past 1200 bytes, more than a short fixed buffer would hold. The last part, "pistas", is
    // left for the program to create.
    for (int i = 0; i < 5; ++i) {
        dir += "/" + std::string(240, static_cast<char>('a' + i));
        ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
    }
    dir += "/pistas";
    const RunResult r = sing(d, "def a\n440hz-200v-sine\nend\n", {"--stems", dir});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(strict_json(dir + "/manifest.json"));
    EXPECT_EQ(vorex::test::read_file(dir + "/track0.f32").size(), 11025u * 4);
}

TEST(SongFile, WriteErrorsAreReported) {
    TempDir d;
    const std::string song = d.write("c.tonsel", "def a\n440hz-200v-sine\nend\n");
    RunOptions o;
    // Opening /dev/full works and the error comes only when data is really written out. For output
    // this small that may be as late as the flush or the close, so their results have to be
    // checked too.
    RunResult r = vx({"-s", song, "/dev/full"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "/dev/full: No space left on device\n");

    for (const char* name : {"manifest.json", "track0.f32"}) {
        TempDir e;
        ASSERT_EQ(::mkdir(e.file("st").c_str(), 0777), 0);
        // A link in place of the output file sends just that file to the full device while the
        // rest of the directory stays writable. The directory itself exists beforehand, which must
        // not be an error.
        ASSERT_EQ(::symlink("/dev/full", e.file(std::string("st/") + name).c_str()), 0);
        r = vx({"-s", song, e.file("x.wav"), "--stems", e.file("st")}, o);
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.err.find(e.file(std::string("st/") + name) + ": No space left on device\n"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("canales exportados"), std::string::npos);
    }
}

// Both voices, with the espeak-ng stand-in on PATH and without espeak-ng. The note lengths and
// captions are fixed; the warnings come once per run.
TEST(SongFile, SungNotesWithBothVoices) {
    struct Case {
        const char* vozm;
        bool espeak;
        const char* warning;  // printed once, or "" for none
        long samples;         // of the channel
    };
    // The two voices word the warning differently: one names the language it lacks, the other
    // falls back in general. Both strings must outlive the table, which holds only pointers into
    // them.
    const std::string vorex_warn = "aviso: espeak-ng no disponible para 'en'; uso reglas del espanol\n";
    const std::string orquil_warn = "aviso: espeak-ng no disponible; fonemas por reglas del espanol\n";
    const Case cases[] = {
        {"0", false, vorex_warn.c_str(), 44100 + 11025 + 11025},
        {"0", true, "", 44100 + 11025 + 11025},
        {"1", false, orquil_warn.c_str(), 44100 + 11025 + 11025},
        {"1", true, "", 44100 + 11025 + 11025},
    };
    // The Spanish note of 4 units and the two English ones of 1 unit add up to 66150 samples, or
    // 1.50 s. Having two English notes is what shows that the warning is not repeated for each
    // note.
    const std::string song =
        "def voz\n"
        "0hz-200v-voz_hola_que_tal-$4\n"
        "392hz-200v-voz_en_hello-$1\n"
        "392hz-200v-voz_en_world-$1\n"
        "end\n";
    for (const Case& c : cases) {
        TempDir d;
        RunOptions o;
        o.env = {{"VOZM", c.vozm}};
        // The test data directory comes first, so its script is found before any installed
        // espeak-ng; the system directories stay because a script needs its interpreter. Setting
        // PATH here also keeps sing() from adding its own.
        if (c.espeak) o.env.emplace_back("PATH", std::string(VOREX_TEST_DATA) + ":/usr/bin:/bin");
        const RunResult r = sing(d, song, {"--stems", d.file("st")}, o);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string label = std::string(c.vozm) == "1" ? "Orquil" : "VOREX";
        EXPECT_EQ(
            r.err.substr(0, r.err.find("  voz")),
            std::string(c.warning) + "tonsel: 1 pistas, 3 notas (3 de voz), 1.50 s, 44100 Hz, voz " + label + "\n")
            << c.vozm << c.espeak;
        const std::string man = vorex::test::read_file(d.file("st/manifest.json"));
        EXPECT_EQ(track_samples(man).at("voz"), c.samples);
        EXPECT_NE(man.find("{\"start\": 1.000000, \"end\": 1.250000, \"lang\": \"en\", \"text\": \"hello\"}"),
                  std::string::npos)
            << man;
        EXPECT_NE(man.find(std::string("\"voz_motor\": ") + c.vozm), std::string::npos);
        const vorex::test::Wav w = vorex::test::read_wav(d.file("mezcla.wav"));
        // The samples are widened to int before abs. The threshold of 1000, about 3 % of the
        // 16-bit range, only asks that the voice be clearly audible, without fixing how it sounds.
        int peak = 0;
        for (auto s : w.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
        EXPECT_GT(peak, 1000) << c.vozm << c.espeak;
    }
}

// The letter voice writes a stop of one sample as closure plus burst: a long lyric on a tiny
// note outgrows the note, and the caption and track follow what was written.
TEST(SongFile, LetterVoiceLongLyricOnTinyNote) {
    TempDir d;
    RunOptions o;
    o.env = {{"VOZM", "1"}};
    const RunResult r =
        sing(d, "def voz\n440hz-200v-voz_" + std::string(400, 't') + "-$0.001\nend\n", {"--stems", d.file("st")}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    // The note asks for 0.001 of a unit, about 11 samples, but each of the 400 letters takes one
    // sample of closure and one of burst: 800 in all.
    EXPECT_EQ(track_samples(vorex::test::read_file(d.file("st/manifest.json"))).at("voz"), 800);
}

TEST(SongFile, DemoSongRendersWithStems) {
    TempDir d;
    // The demo runs through vx() with the tuning variables cleared but the machine's PATH kept, so
    // espeak-ng may or may not be found. For that reason no exact message text is compared.
    const RunResult r =
        vx({"-s", std::string(VOREX_SOURCE_DIR) + "/examples/demo.tonsel", d.file("demo.wav"), "--stems", d.file("st")},
           vorex::test::clean_options());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("desconocida"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("sintaxis"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tonsel: 6 pistas"), std::string::npos) << r.err;
    EXPECT_TRUE(strict_json(d.file("st/manifest.json")));
    const auto got = track_samples(vorex::test::read_file(d.file("st/manifest.json")));
    // The map merges equal names, so six entries also mean that the six tracks have different
    // ones.
    EXPECT_EQ(got.size(), 6u);
}

}  // namespace
