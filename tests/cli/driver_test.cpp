// End-to-end runs of the vorex binary: argument grammar, usage texts, exit statuses and messages,
// refused inputs (speed, sample rate, lengths), and the speech WAV (header, normalisation,
// saturation, text from a file or standard input, the 99999-byte cut, VOREX_DEBUG, VOREX_SHOW).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "config/tuning.hpp"
#include "engine/speech.hpp"
#include "support/clean_run.hpp"
#include "support/cli_texts.hpp"
#include "support/run.hpp"
#include "support/wav_reader.hpp"

using vorex::test::run_clean;
using vorex::test::RunResult;
using vorex::test::sys_msg;
using vorex::test::TempDir;
using vorex::test::usage;

namespace {

// Starts the binary as a child process in a temporary directory and judges it by exit status,
// standard error, standard output and the files left there. Relative names in the arguments are
// looked up again through the same TempDir, so a refused run can be checked for leaving no output.
// Speech is mostly checked by comparing one render with another, not with stored audio, which
// needs repeatable output. The binary's path comes from the VOREX_BIN macro of the build; the
// shell-based memory test and the song usage text need it too.
const std::string kBin = VOREX_BIN;

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Used with regex_match, which must consume the whole string: when applied to all of standard
// error, one extra warning makes the test fail.
const std::regex kDurationLine("[0-9]+\\.[0-9]{2} s\n");

// Samples are widened to int before abs, because the magnitude of -32768 is 32768 and does not fit
// in 16 bits. An empty vector gives 0.
int peak(const std::vector<std::int16_t>& s) {
    int m = 0;
    for (std::int16_t v : s) m = std::max(m, std::abs(static_cast<int>(v)));
    return m;
}

}  // namespace

// An option that takes a value but stands last has none to take, so it counts as one positional;
// the output path is still lacking and the usage appears.
TEST(CliArguments, MissingTextOrOutputPrintsTheUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {},                    // no arguments at all
        {"hola"},              // a text without output path
        {"-f"},                // "-f" as the last argument is the text
        {"-c"},                // so is "-c"
        {"-s"},                // and "-s"
        {"--no-int", "hola"},  // a flag is no positional argument
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        TempDir dir;
        const RunResult r = run_clean(dir, cases[i]);
        EXPECT_EQ(r.status, 1) << i;
        EXPECT_EQ(r.err, usage()) << i;
        EXPECT_EQ(r.out, "") << i;
        // The directory starts empty, so this also catches a file written under an unexpected
        // name.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << i;
    }
}

// Text mode takes at most four positionals: text, output, speed and pitch. With -f the text comes
// from the file, which leaves three, so "extra" is one too many in both forms. Numbers must be
// used up to their last character, which is why "1x" is refused instead of being read as 1.
TEST(CliArguments, UnknownOptionsExtraArgumentsAndBadNumbersAreRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Speed and pitch messages share this ending. For the empty argument nothing is printed before
    // it, so two blanks follow the colon.
    const std::string speed = " (debe ser un número mayor que 0)\n";
    const Case cases[] = {
        {{"--velocidad", "2", "hola", "o.wav"}, "opción desconocida: --velocidad\n"},
        {{"hola", "o.wav", "--dump-vrx-no"}, "opción desconocida: --dump-vrx-no\n"},
        {{"--dump-vrx", "--x"}, "opción desconocida: --x\n"},
        {{"hola", "o.wav", "1", "100", "extra"}, "argumento de más: extra\n"},
        {{"-f", "t.txt", "o.wav", "1", "100", "extra"}, "argumento de más: extra\n"},
        {{"hola", "o.wav", "abc"}, "velocidad inválida: abc" + speed},
        {{"hola", "o.wav", "1x"}, "velocidad inválida: 1x" + speed},
        {{"hola", "o.wav", ""}, "velocidad inválida: " + speed},
        {{"hola", "o.wav", "1", "grave"}, "tono inválido: grave" + speed},
        {{"hola", "o.wav", "1", "nan"}, "tono inválido: nan" + speed},
        {{"hola", "o.wav", "1", "0"}, "tono inválido: 0" + speed},
        {{"hola", "o.wav", "1", "-50"}, "tono inválido: -50" + speed},
        {{"hola", "o.wav", "1", "1e999"}, "tono inválido: inf" + speed},
        {{"-c", "v.vrx", "hola", "o.wav"}, "tono inválido: -50" + speed},  // pitch = -50 in the voice file
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("t.txt", "hola");
        dir.write("c.tonsel", "def a\n440hz-200v-square\nend\n");
        dir.write("v.vrx", "pitch = -50\n");
        const RunResult r = run_clean(dir, c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        // The full text is compared, so a second message after the first error would fail too.
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "") << c.err;
        EXPECT_FALSE(exists(dir.file("o.wav"))) << c.err;
    }
}

TEST(CliArguments, DoubleDashEndsTheOptionsAndHelpIgnoresTheRest) {
    TempDir dir;
    const RunResult text = run_clean(dir, {"--", "--hola", "o.wav", "--"});  // text "--hola", speed "--"
    EXPECT_EQ(text.err, "velocidad inválida: -- (debe ser un número mayor que 0)\n");
    // The voice file is not created, so its error proves that the option was taken and its value
    // opened.
    const RunResult ok = run_clean(dir, {"-c", "v.vrx", "--", "--hola", "o.wav"});
    EXPECT_EQ(ok.status, 1);  // "-c" before "--" is still an option: its file is missing
    EXPECT_EQ(ok.err, sys_msg("v.vrx", ENOENT));
    ASSERT_EQ(run_clean(dir, {"--", "--hola", "o.wav"}).status, 0);
    EXPECT_TRUE(exists(dir.file("o.wav")));

    const RunResult help = run_clean(dir, {"--help"});
    ASSERT_EQ(help.status, 0);
    // The help text becomes the reference for the runs below; this check keeps them from agreeing
    // on some unrelated output.
    ASSERT_NE(help.out.find("opciones:"), std::string::npos);
    // Only the first list names its type. The element type of the braced range is deduced from it,
    // since nested braces alone give the compiler nothing to deduce.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help", "foo"}, {"hola", "h.wav", "-h"}, {"--help", "hola", "h.wav"}}) {
        const RunResult r = run_clean(dir, args);
        EXPECT_EQ(r.status, 0) << args.back();
        EXPECT_EQ(r.out, help.out) << args.back();
        EXPECT_EQ(r.err, "") << args.back();
    }
    EXPECT_FALSE(exists(dir.file("h.wav")));
    EXPECT_FALSE(exists(dir.file("foo")));
}

// An unknown key in the voice file is reported but does not stop the run at that point: the usage
// follows in the same output, which fixes the order of reading the file and checking the
// positionals.
TEST(CliArguments, VoiceFileAloneIsReadThenTheUsage) {
    TempDir dir;
    dir.write("v.vrx", "nada = 1\n");
    const RunResult r = run_clean(dir, {"-c", "v.vrx"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "v.vrx:1: parametro desconocido 'nada'\n" + usage());
}

// The song file does not exist here, yet the usage is printed and no open error, so the output
// path is checked before the song is opened.
TEST(CliArguments, SongWithoutOutputPrintsTheSongUsage) {
    TempDir dir;
    const RunResult r = run_clean(dir, {"-s", "c.tonsel"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "uso: " + kBin + " -s cancion.tonsel salida.wav\n");
}

// Dumping wins over both song and speech: c.tonsel is not there and no error comes, and out.wav is
// not written.
TEST(CliArguments, DumpPrintsOnlyTheTemplateWithTheVoiceFileValues) {
    TempDir dir;
    dir.write("v.vrx", "pitch = 140\n");
    const RunResult r = run_clean(dir, {"-c", "v.vrx", "-s", "c.tonsel", "hola", "out.wav", "--dump-vrx", "--no-int"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // rfind with position 0 can match only at the start, so this is a prefix test; the same idiom
    // is used in the tests below.
    EXPECT_EQ(r.out.rfind("# VOREX - archivo de voz (.vrx)\n", 0), 0u);
    // The leading newline ties the key to the start of a line, so the word inside a comment or a
    // longer key does not match.
    EXPECT_NE(r.out.find("\npitch                    = 140      # tono base"), std::string::npos);
    EXPECT_NE(r.out.find("\nsin_instrumentos         = 1        # tonsel"), std::string::npos);  // --no-int
    EXPECT_FALSE(exists(dir.file("out.wav")));

    // Without a voice file the built-in values show: 118 is also the pitch that a later test
    // passes explicitly to get the default audio.
    const RunResult plain = run_clean(dir, {"--dump-vrx"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_NE(plain.out.find("\npitch                    = 118      #"), std::string::npos);
    EXPECT_NE(plain.out.find("\nsin_instrumentos         = 0        #"), std::string::npos);
}

// The label in the message differs by input: a voice file is named by its path, the text input by
// the fixed word "entrada". All cases share one directory, as none of them may write to it.
TEST(CliErrors, InputsThatCannotBeOpenedEndTheRun) {
    TempDir dir;
    // On Linux a directory can be opened for reading and only the read fails with EISDIR, so a
    // successful open alone proves nothing.
    std::filesystem::create_directory(dir.file("carpeta"));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        // The value of an option may look like an option: here it is the voice-file path.
        {{"-c", "--no-int", "hola", "o.wav"}, sys_msg("--no-int", ENOENT)},
        {{"-c", "carpeta", "hola", "o.wav"}, sys_msg("carpeta", EISDIR)},
        {{"-f", "falta.txt", "o.wav"}, sys_msg("entrada", ENOENT)},
        {{"-f", "carpeta", "o.wav"}, sys_msg("entrada", EISDIR)},
        {{"-f", "falta.txt"}, sys_msg("entrada", ENOENT)},  // the text is read before the usage check
    };
    for (const Case& c : cases) {
        const RunResult r = run_clean(dir, c.args);
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(exists(dir.file("o.wav")));
    }
}

TEST(CliErrors, OutputFailuresAreReportedForWav) {
    TempDir dir;
    // The parent directories are not created on demand, so opening the output fails with ENOENT.
    const RunResult missing = run_clean(dir, {"hola", "no/hay/o.wav"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, sys_msg("wav", ENOENT));
    // The skip comes after the first half, which therefore runs on systems without this device
    // too.
    if (!exists("/dev/full")) GTEST_SKIP() << "/dev/full is not available";
    const RunResult full = run_clean(dir, {"hola", "/dev/full"});  // opens fine, every write fails
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, sys_msg("wav", ENOSPC));
}

// "0.0e5" is zero in another spelling, so the check has to work on the parsed value and not on the
// characters. The last two cases show that a speed from the environment meets the same rule as an
// argument.
TEST(CliErrors, SpeedMustBeAFiniteNumberAboveZero) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
    };
    const Case cases[] = {
        {{"hola", "o.wav", "0"}, {}},          {{"hola", "o.wav", "-1"}, {}},
        {{"hola", "o.wav", "0.0e5"}, {}},      {{"hola", "o.wav", "1e999"}, {}},  // infinite
        {{"hola", "o.wav"}, {{"SPEED", "0"}}}, {{"hola", "o.wav"}, {{"SPEED", "-3"}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const RunResult r = run_clean(dir, c.args, c.env);
        // Names the failing case by its speed argument, or by the value of SPEED where no such
        // argument is given.
        const std::string what = c.args.size() > 2 ? c.args[2] : c.env[0].second;
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err.rfind("velocidad inválida: ", 0), 0u) << what << ": " << r.err;
        EXPECT_FALSE(exists(dir.file("o.wav"))) << what;
    }
    TempDir dir;  // an explicit good speed beats a bad tuning value
    EXPECT_EQ(run_clean(dir, {"hola", "o.wav", "1"}, {{"SPEED", "0"}}).status, 0);
}

// Each case sets a single environment variable; VOREX_NONE only fills that slot where the
// arguments or the voice file cause the refusal. A rate of 3e9 would fit in 32 bits, but its byte
// rate for 16-bit mono, 6e9, would not. Song mode is held to the same limit.
TEST(CliErrors, ImpossibleLengthsAndRatesAreRefused) {
    struct Case {
        std::vector<std::string> args;
        std::pair<std::string, std::string> env;
        std::string err;
    };
    const std::string render = "no se puede generar el audio: ";
    const std::string rate = "frecuencia de muestreo fuera de rango: ";
    const Case cases[] = {
        {{"hola", "o.wav"}, {"LEAD", "1e12"}, render},
        {{"hola", "o.wav", "1e-300"}, {"VOREX_NONE", ""}, render},
        {{"rr", "o.wav"}, {"TRN", "1e15"}, "el texto es demasiado largo"},
        {{"hola", "o.wav"}, {"SRATE", "1e999"}, rate},
        {{"hola", "o.wav"}, {"SRATE", "3e9"}, rate},
        {{"hola", "o.wav"}, {"SRATE", "0.5"}, rate},
        {{"hola", "o.wav"}, {"SRATE", "1"}, rate},                     // no WAV without samples
        {{"-c", "v.vrx", "hola", "o.wav"}, {"VOREX_NONE", ""}, rate},  // muestreo = 999 in the voice file
        {{"-s", "c.tonsel", "o.wav"}, {"SRATE", "3e9"}, rate},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("c.tonsel", "def a\n440hz-200v-square-$1\nend\n");
        dir.write("v.vrx", "muestreo = 999\n");
        const RunResult r = run_clean(dir, c.args, {c.env});
        EXPECT_EQ(r.status, 1) << c.env.first << "=" << c.env.second;
        // Only the start of the message is fixed, since the cases share a prefix while the rest
        // may depend on the value.
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << c.env.first << "=" << c.env.second << ": " << r.err;
        EXPECT_FALSE(exists(dir.file("o.wav")));
    }
}

TEST(CliSpeech, WritesANormalisedWavAndReportsTheDuration) {
    TempDir dir;
    const RunResult r = run_clean(dir, {"Hola, ¿qué tal?", "o.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.err, kDurationLine)) << r.err;
    const vorex::test::Wav w = vorex::test::read_wav(dir.file("o.wav"));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.rate, 22050u);
    EXPECT_EQ(w.byte_rate, 44100u);
    // At least half a second, 11025 samples, so that the size checks below are not met by an
    // almost empty file.
    ASSERT_GT(w.samples.size(), 22050u / 2);
    // The samples are 16-bit mono, two bytes each. The RIFF size leaves out the first 8 bytes of
    // the 44-byte header, hence 36 plus the data.
    EXPECT_EQ(w.data_size, 2 * w.samples.size());
    EXPECT_EQ(w.riff_size, 36 + w.data_size);
    EXPECT_EQ(w.file_size, 44 + w.data_size);
    // 0.85 * 32767 is 27851.95, so rounding to nearest would give 27852 and fail here.
    EXPECT_EQ(peak(w.samples), 27851);  // the peak sample becomes 0.85 * 32767, truncated
    // stod stops at the blank before "s". The tolerance of 0.05 s is wider than the rounding to
    // two decimals.
    const double d = std::stod(r.err);
    EXPECT_NEAR(d, static_cast<double>(w.samples.size()) / 22050, 0.05);
}

// Zero and negative rates fall back to the default 22050 and are not refused, unlike 0.5, which
// the test of impossible rates expects to end with an error.
TEST(CliSpeech, SampleRateComesFromSrateTruncated) {
    struct Case {
        std::string srate;
        std::uint32_t rate;
    };
    const Case cases[] = {{"22050.9", 22050}, {"16000", 16000}, {"0", 22050}, {"-5", 22050}};
    for (const Case& c : cases) {
        TempDir dir;
        const RunResult r = run_clean(dir, {"hola", "o.wav"}, {{"SRATE", c.srate}});
        ASSERT_EQ(r.status, 0) << r.err;
        const vorex::test::Wav w = vorex::test::read_wav(dir.file("o.wav"));
        EXPECT_EQ(w.rate, c.rate) << c.srate;
        EXPECT_EQ(w.byte_rate, 2 * c.rate) << c.srate;
    }
}

// At four times the level a sample of 10000 would become 40000. It must stop at 32767; cut to 16
// bits it would wrap to -25536, and the sign comparison would catch that.
TEST(CliSpeech, VolumeAboveOneSaturatesWithoutWrapping) {
    TempDir dir;
    ASSERT_EQ(run_clean(dir, {"Hola, ¿qué tal?", "uno.wav"}, {{"VOL", "1"}}).status, 0);
    ASSERT_EQ(run_clean(dir, {"Hola, ¿qué tal?", "cuatro.wav"}, {{"VOL", "4"}}).status, 0);
    const auto one = vorex::test::read_wav(dir.file("uno.wav")).samples;
    const auto four = vorex::test::read_wav(dir.file("cuatro.wav")).samples;
    // The loop indexes both vectors with one counter, so unequal lengths have to end the test
    // here.
    ASSERT_EQ(one.size(), four.size());
    EXPECT_EQ(peak(one), 32767);
    int clipped = 0;
    for (std::size_t i = 0; i < one.size(); ++i) {
        // The limit is symmetric: negative samples stop at -32767, and the count of clipped
        // samples below relies on that.
        EXPECT_NE(four[i], -32768) << i;
        if (one[i] > 0) {
            EXPECT_GE(four[i], one[i]) << i;  // a wrapped sample would change sign
        }
        if (one[i] < 0) { EXPECT_LE(four[i], one[i]) << i; }
        if (std::abs(four[i]) == 32767) ++clipped;
        // Stops at a failure, which would otherwise be reported for thousands of samples.
        if (HasFailure()) break;
    }
    // Without samples at the limit the comparisons above would pass and say nothing about
    // saturation.
    EXPECT_GT(clipped, 10);
}

// The files differ from a.wav in one respect at a time, except f.wav, which sets both values
// through the environment. Matching bytes mean that a setting had no effect; sample counts
// separate a change of length from a change of sound.
TEST(CliSpeech, SpeedAndPitchArgumentsOverrideTheTuning) {
    TempDir dir;
    ASSERT_EQ(run_clean(dir, {"hola mundo", "a.wav"}).status, 0);
    ASSERT_EQ(run_clean(dir, {"hola mundo", "b.wav", "1.05", "118"}).status, 0);
    ASSERT_EQ(run_clean(dir, {"hola mundo", "c.wav", "2"}).status, 0);
    ASSERT_EQ(run_clean(dir, {"hola mundo", "d.wav", "1.05", "200"}).status, 0);
    ASSERT_EQ(run_clean(dir, {"hola mundo", "e.wav", "--no-int"}).status, 0);
    ASSERT_EQ(run_clean(dir, {"hola mundo", "f.wav"}, {{"SPEED", "2"}, {"F0", "200"}}).status, 0);
    // Equal bytes with a.wav need two things: the comma is read as 1.05 and not as 1, and the
    // argument beats SPEED.
    ASSERT_EQ(run_clean(dir, {"hola mundo", "g.wav", "1,05"}, {{"SPEED", "2"}}).status, 0);  // a decimal comma
    const auto bytes = [&](const char* n) { return vorex::test::read_file(dir.file(n)); };
    const auto count = [&](const char* n) { return vorex::test::read_wav(dir.file(n)).samples.size(); };
    EXPECT_EQ(bytes("a.wav"), bytes("b.wav"));  // the defaults given explicitly change nothing
    EXPECT_EQ(bytes("a.wav"), bytes("e.wav"));  // --no-int has no effect on speech
    // From 1.05 to 2 the length should shrink to about 0.525; the bound of 0.75 leaves room for
    // parts that do not scale with speed.
    EXPECT_LT(count("c.wav"), count("a.wav") * 3 / 4);
    // Pitch alone must alter the samples while the timing stays the same.
    EXPECT_EQ(count("d.wav"), count("a.wav"));
    EXPECT_NE(bytes("d.wav"), bytes("a.wav"));
    EXPECT_LT(count("f.wav"), count("a.wav") * 3 / 4);
    EXPECT_EQ(bytes("g.wav"), bytes("a.wav"));
}

TEST(CliSpeech, TextFromFileOrStandardInputIsReadRawAndCutAtNul) {
    TempDir dir;
    dir.write("t.txt", "hola\n");
    // The explicit length of 11 (4 letters, newline, NUL, 5 letters) keeps the part after the NUL;
    // without it the string would end there and the cut would not be tested.
    dir.write("nul.txt", std::string("hola\n\0adios", 11));
    ASSERT_EQ(run_clean(dir, {"hola\n", "arg.wav"}).status, 0);
    const RunResult f = run_clean(dir, {"-f", "t.txt", "file.wav"});
    ASSERT_EQ(f.status, 0) << f.err;
    ASSERT_EQ(run_clean(dir, {"-f", "-", "in.wav"}, {}, "hola\n").status, 0);
    ASSERT_EQ(run_clean(dir, {"o.wav", "-f", "nul.txt"}).status, 0);  // options and positionals mixed
    // The reference is the argument with its newline, so an input path that stripped the newline
    // could give other audio.
    const std::string want = vorex::test::read_file(dir.file("arg.wav"));
    EXPECT_EQ(vorex::test::read_file(dir.file("file.wav")), want);
    EXPECT_EQ(vorex::test::read_file(dir.file("in.wav")), want);
    EXPECT_EQ(vorex::test::read_file(dir.file("o.wav")), want);
}

TEST(CliSpeech, TextLongerThan99999BytesIsCutWithAWarning) {
    TempDir dir;
    // Only the spaces are spoken: the word after byte 99999 is dropped.
    dir.write("largo.txt", std::string(99999, ' ') + "adios");
    // Exactly at the limit: nothing is lost, so no warning may appear. This run leaves VOREX_SHOW
    // unset, and its standard error must be the duration line alone.
    dir.write("justo.txt", std::string(99999, ' '));
    const RunResult cut = run_clean(dir, {"-f", "largo.txt", "largo.wav"}, {{"VOREX_SHOW", "1"}});
    const RunResult exact = run_clean(dir, {"-f", "justo.txt", "justo.wav"});
    ASSERT_EQ(cut.status, 0) << cut.err;
    ASSERT_EQ(exact.status, 0) << exact.err;
    EXPECT_EQ(cut.err.rfind("aviso: ", 0), 0u) << cut.err.substr(0, 200);
    // VOREX_SHOW makes the spoken text part of standard error, so the dropped word would be seen
    // here if it had survived the cut.
    EXPECT_EQ(cut.err.find("adios"), std::string::npos);
    EXPECT_TRUE(std::regex_match(exact.err, kDurationLine)) << exact.err.substr(0, 200);
    EXPECT_EQ(vorex::test::read_file(dir.file("largo.wav")), vorex::test::read_file(dir.file("justo.wav")));
}

TEST(CliSpeech, TextArgumentLongerThan99999BytesIsCutAsAFileIs) {
    TempDir dir;
    std::string text;
    // Both words take 5 bytes with their blank, so the loop ends at exactly 120000 bytes. That is
    // over the text limit but under the 131072 bytes Linux accepts for one argument with 4 KiB
    // pages. The cut at 99999 falls just before the blank of piece 20000, whose index 19999 is a
    // multiple of 7, so the kept text ends in "sol.".
    for (int i = 0; text.size() < 120000; ++i) text += i % 7 == 0 ? "sol. " : "casa ";
    dir.write("largo.txt", text);
    // High speed and a low sample rate keep the render of this long text small.
    const RunResult arg = run_clean(dir, {text, "arg.wav", "8"}, {{"SRATE", "2000"}});
    const RunResult file = run_clean(dir, {"-f", "largo.txt", "file.wav", "8"}, {{"SRATE", "2000"}});
    ASSERT_EQ(arg.status, 0) << arg.err.substr(0, 200);
    ASSERT_EQ(file.status, 0) << file.err.substr(0, 200);
    // Covers the warning and the duration together, so both ways in must cut at the same byte.
    EXPECT_EQ(arg.err, file.err);
    EXPECT_EQ(arg.err.rfind(vorex::engine::kMsgTextCut, 0), 0u) << arg.err.substr(0, 200);
    EXPECT_EQ(vorex::test::read_file(dir.file("arg.wav")), vorex::test::read_file(dir.file("file.wav")));
}

// An empty text still counts as a positional, so the run succeeds and does not print the usage.
// The peak is 0, which leaves nothing to scale up: the normalisation must keep the silence as it
// is.
TEST(CliSpeech, SilentRenderGivesZeroSamples) {
    TempDir dir;
    const RunResult r = run_clean(dir, {"", "o.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    const vorex::test::Wav w = vorex::test::read_wav(dir.file("o.wav"));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(peak(w.samples), 0);
}

TEST(CliSpeech, DebugListsEverySegmentWithItsStartTime) {
    TempDir dir;
    const RunResult quiet = run_clean(dir, {"hola", "a.wav"});
    EXPECT_TRUE(std::regex_match(quiet.err, kDurationLine)) << quiet.err;
    const RunResult r = run_clean(dir, {"hola", "b.wav"}, {{"VOREX_DEBUG", ""}, {"VOREX_SHOW", ""}});
    ASSERT_EQ(r.status, 0) << r.err;
    // A segment line is a one-byte symbol, a blank and a start time with three decimals; the
    // duration has two decimals and a unit, so the two forms cannot be confused.
    const std::regex seg_line("([^ \n]) ([0-9]+\\.[0-9]{3})");
    std::string syms;
    // Below any valid time, so a first segment starting at 0.000 passes.
    double last = -1;
    std::size_t pos = 0, shown = 0;
    // Walks through standard error line by line; the condition finds the next newline and the step
    // moves past it. Each line must be shown text, a segment or the duration.
    for (std::size_t nl; (nl = r.err.find('\n', pos)) != std::string::npos; pos = nl + 1) {
        const std::string line = r.err.substr(pos, nl - pos);
        std::smatch m;
        if (line.rfind("[texto] ", 0) == 0) {
            ++shown;
            continue;
        }
        if (!std::regex_match(line, m, seg_line)) {
            // The newline is put back because the pattern includes it and substr left it out.
            EXPECT_TRUE(std::regex_match(line + "\n", kDurationLine)) << line;
            EXPECT_EQ(nl + 1, r.err.size()) << "the duration is the last line";
            continue;
        }
        syms += m[1].str();
        const double t = std::stod(m[2].str());
        // Equal times are allowed: starts may repeat at this precision but must not go back.
        EXPECT_GE(t, last) << line;
        last = t;
    }
    EXPECT_EQ(shown, 1u);
    // The h of "hola" is silent, so the search is for the three sounds after it.
    EXPECT_NE(syms.find("ola"), std::string::npos) << syms;
    EXPECT_EQ(syms.back(), '_') << syms;  // the closing pause
    EXPECT_EQ(syms.find(' '), std::string::npos);
}

// The missing text file would be reported under "entrada" if it were opened. Song mode also
// accepts a further positional, here "extra", without refusing it or writing to it. Its default
// rate is twice that of speech.
TEST(CliSong, SongModeUses44100AndNeverOpensTheTextFile) {
    TempDir dir;
    dir.write("c.tonsel", "def a\n440hz-200v-square-$1\nend\n");
    const RunResult r = run_clean(dir, {"-f", "falta.txt", "-s", "c.tonsel", "o.wav", "extra"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("entrada"), std::string::npos) << r.err;
    const vorex::test::Wav w = vorex::test::read_wav(dir.file("o.wav"));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_FALSE(exists(dir.file("extra")));
}

TEST(CliErrors, MemoryThatCannotBeObtainedEndsWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limits below";
#else
    // 443 s of audio at speed 0.001 under shrinking address-space limits: each run either
    // finishes or stops with a message and status 1, never with a signal.
    for (int kib = 60000; kib <= 120000; kib += 10000) {
        TempDir dir;
        // With sh -c, the argument after the script becomes $0, here the binary's path. exec
        // replaces the shell, so the limit carries over and the status seen is that of the binary
        // itself.
        const std::string script = "ulimit -v " + std::to_string(kib) + " && exec \"$0\" hola o.wav 0.001";
        const RunResult r = run_clean(dir, {"-c", script, kBin}, {}, "", "/bin/sh");
        SCOPED_TRACE("limit " + std::to_string(kib) + " KiB: " + r.err);
        // Once a run fits, the larger limits have nothing more to show.
        if (r.status == 0) break;
        ASSERT_EQ(r.status, 1);
        // Memory may run out at different points, so either message is accepted, but no other
        // text.
        EXPECT_TRUE(r.err == "memoria insuficiente\n" || r.err.rfind("no se puede generar el audio: ", 0) == 0);
    }
#endif
}

// -j N sets the rendering threads: any count gives the same bytes, and a count that is not a
// whole number from 1 to 256 is refused before anything is written.
TEST(Driver, ThreadCountOption) {
    TempDir dir;
    const std::string text =
        "El perro de Juan bebió agua fría junto al río, y el chico llevó cinco kilos de queso a la playa.";
    // Every run writes to the same name, so the bytes are kept here before the next one replaces
    // them.
    std::vector<std::string> outs;
    for (const char* j : {"1", "2", "5"}) {
        const RunResult r = run_clean(dir, {"-j", j, text, "o.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::regex_match(r.err, kDurationLine)) << r.err;
        outs.push_back(vorex::test::read_file(dir.file("o.wav")));
    }
    EXPECT_EQ(outs[1], outs[0]);
    EXPECT_EQ(outs[2], outs[0]);
    // Covers both sides of the range, trailing characters, an empty value and a number too large
    // for 32 bits.
    for (const char* bad : {"0", "-1", "abc", "2x", "", "257", "99999999999"}) {
        const RunResult r = run_clean(dir, {"-j", bad, text, "mal.wav"});
        EXPECT_EQ(r.status, 1) << bad;
        // The message repeats the argument as typed, even for the overlong number, whereas a pitch
        // of 1e999 is reported as "inf".
        EXPECT_EQ(r.err, std::string("valor de -j inválido: ") + bad + " (debe ser un entero entre 1 y 256)\n");
        EXPECT_FALSE(exists(dir.file("mal.wav"))) << bad;
    }
}
