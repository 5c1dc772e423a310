// Where vorex writes: --help and --version on standard output, "-" as the output path of speech and
// song mode (byte for byte the file's content, readable from a pipe), no partial WAV, stem or
// manifest left behind by a failed write, and the spill store that keeps a long speech rendering
// (memory first, then a temporary file) until its peak is known.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "config/tuning.hpp"
#include "engine/engine.hpp"
#include "engine/spill.hpp"
#include "prosody/planner.hpp"
#include "support/clean_run.hpp"
#include "support/cli_texts.hpp"
#include "support/run.hpp"
#include "support/wav_reader.hpp"
#include "synth/renderer.hpp"
#include "text/front.hpp"

using vorex::test::Env;
using vorex::test::read_file;
using vorex::test::run_clean;
using vorex::test::RunResult;
using vorex::test::sys_msg;
using vorex::test::TempDir;
using vorex::test::usage;

namespace {

const std::string kBin = VOREX_BIN;

// The environment additions of these runs: PATH is dir first, then the system's directories
// (where prlimit and sh are).
Env with_path(const TempDir& dir, Env env = {}) {
    env.emplace_back("PATH", dir.path() + ":/usr/bin:/bin");
    return env;
}

RunResult vorex_in(const TempDir& dir, const std::vector<std::string>& args, const std::string& input = "") {
    return run_clean(dir, args, with_path(dir), input);
}

// vorex under a file size limit in bytes.
RunResult vorex_limited(const TempDir& dir, long bytes, std::vector<std::string> args, const Env& env = {}) {
    args.insert(args.begin(), {"--fsize=" + std::to_string(bytes), kBin});
    return run_clean(dir, args, with_path(dir, env), "", "prlimit");
}

// vorex through sh, so its standard output can be redirected or piped: $0 is the binary.
RunResult vorex_sh(const TempDir& dir, const std::string& script) {
    return run_clean(dir, {"-c", script, kBin}, with_path(dir), "", "sh");
}

bool exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

const std::regex kDurationLine("[0-9]+\\.[0-9]{2} s\n");

constexpr const char* kText = "Hola, ¿qué tal? El perro de Juan bebió agua fría.";

// Two instruments and a sung Spanish note: a WAV, two stems and a manifest with a caption.
constexpr const char* kSong =
    "def ritmo\n60hz-220v-kick\n0hz-150v-hihat\n220hz-150v-square\nend\n"
    "def canto\n262hz-200v-voz_hola_amigo-$2\nend\n";

}  // namespace

TEST(CliInfo, HelpAndVersionAloneGoToStandardOutput) {
    TempDir dir;
    for (const char* flag : {"--help", "-h"}) {
        const RunResult r = vorex_in(dir, {flag});
        EXPECT_EQ(r.status, 0) << flag;
        EXPECT_EQ(r.err, "") << flag;
        ASSERT_EQ(r.out.substr(0, usage().size()), usage()) << flag;
        const std::string options = r.out.substr(usage().size());
        EXPECT_EQ(options.substr(0, 10), "opciones:\n") << flag;
        for (const char* opt :
             {"-c voz.vrx", "-f archivo.txt|-", "-s cancion.tonsel", "--stems DIR", "--no-int", "--dump-vrx",
              "--lectura-extendida", "-h, --help", "--version", "\"-\"", "-v NOMBRE", "--list-voices", "-j N"})
            EXPECT_NE(options.find(opt), std::string::npos) << flag << " lacks " << opt;
        EXPECT_EQ(options.back(), '\n');
    }
    const RunResult v = vorex_in(dir, {"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.err, "");
    EXPECT_EQ(v.out, std::string("vorex ") + VOREX_VERSION + "\n");
    EXPECT_TRUE(std::regex_match(v.out, std::regex("vorex [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << v.out;
}

// With other arguments they still only inform: nothing is spoken or written. After "--" they are
// plain arguments again.
TEST(CliInfo, WithOtherArgumentsTheyStillOnlyInform) {
    TempDir dir;
    for (const char* flag : {"--help", "-h", "--version"}) {
        const RunResult alone = vorex_in(dir, {flag});
        for (const std::vector<std::string>& args : {std::vector<std::string>{flag, "salida.wav"},
                                                     {"hola", "salida.wav", flag},
                                                     {"-c", "/nonexistent/voz.vrx", flag}}) {
            const RunResult r = vorex_in(dir, args);
            EXPECT_EQ(r.status, 0) << flag;
            EXPECT_EQ(r.err, "") << flag;
            EXPECT_EQ(r.out, alone.out) << flag;
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << flag;

        const RunResult spoken = vorex_in(dir, {"--", flag, "salida.wav"});  // the flag is the text
        EXPECT_EQ(spoken.status, 0) << flag;
        EXPECT_EQ(spoken.out, "") << flag;
        EXPECT_TRUE(std::regex_match(spoken.err, kDurationLine)) << flag << ": " << spoken.err;
        const vorex::test::Wav w = vorex::test::read_wav(dir.file("salida.wav"));
        EXPECT_TRUE(w.ok && !w.samples.empty()) << flag;
        std::filesystem::remove(dir.file("salida.wav"));
    }
}

TEST(CliInfo, ALostStandardOutputIsAnError) {
    if (!exists("/dev/full")) GTEST_SKIP() << "/dev/full is not available";
    TempDir dir;
    for (const char* args : {"--help", "--version", "--dump-vrx"}) {
        const RunResult r = vorex_sh(dir, std::string("exec \"$0\" ") + args + " > /dev/full");
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.err, sys_msg("salida", ENOSPC)) << args;
    }
}

// "-" gives on standard output exactly the bytes the file would hold, with the same messages on
// standard error, and creates no file named "-".
TEST(CliStdout, DashWritesTheWavToStandardOutput) {
    TempDir dir;
    const std::string text_file = dir.write("texto.txt", kText);
    struct Case {
        std::vector<std::string> to_file;  // ends with the output file
        std::vector<std::string> to_stdout;
        std::string input;
    };
    const Case cases[] = {
        {{kText, "a.wav"}, {kText, "-"}, ""},
        {{kText, "b.wav", "1.3", "150"}, {kText, "-", "1.3", "150"}, ""},
        {{"-f", "texto.txt", "c.wav"}, {"-f", "-", "-"}, kText},
        {{"-s", "cancion.tonsel", "d.wav"}, {"-s", "cancion.tonsel", "-"}, ""},
    };
    dir.write("cancion.tonsel", kSong);
    for (const Case& c : cases) {
        const std::string path = dir.file(c.to_file[c.to_file[0] == kText ? 1 : 2]);
        const RunResult f = vorex_in(dir, c.to_file);
        const RunResult s = vorex_in(dir, c.to_stdout, c.input);
        ASSERT_EQ(f.status, 0) << path << f.err;
        EXPECT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(f.out, "");
        EXPECT_EQ(s.err, f.err);
        const std::string bytes = read_file(path);
        ASSERT_GT(bytes.size(), 44u) << path;
        EXPECT_TRUE(s.out == bytes) << path << ": " << s.out.size() << " bytes on standard output, " << bytes.size()
                                    << " in the file";
        EXPECT_FALSE(exists(dir.file("-")));
    }
}

// A reader of WAV files takes the stream from a pipe, in both modes.
TEST(CliStdout, APipeCarriesAWholeWav) {
    TempDir dir;
    dir.write("cancion.tonsel", kSong);
    const std::string reader =
        " | python3 -c 'import wave,sys; w=wave.open(sys.stdin.buffer); "
        "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), "
        "len(w.readframes(w.getnframes())), len(sys.stdin.buffer.read()))'";
    struct Case {
        std::string args, file;
        int rate;
    };
    for (const Case& c : {Case{"'Hola, amigo'", "hola.wav", 22050}, Case{"-s cancion.tonsel", "song.wav", 44100}}) {
        ASSERT_EQ(vorex_sh(dir, "exec \"$0\" " + c.args + " " + c.file).status, 0) << c.args;
        const vorex::test::Wav w = vorex::test::read_wav(dir.file(c.file));
        ASSERT_TRUE(w.ok);
        const RunResult r = vorex_sh(dir, "\"$0\" " + c.args + " -" + reader);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::size_t n = w.samples.size();
        EXPECT_EQ(r.out,
                  "1 2 " + std::to_string(c.rate) + " " + std::to_string(n) + " " + std::to_string(2 * n) + " 0\n")
            << c.args;
    }
}

TEST(CliStdout, SongToStandardOutputStillExportsTheStems) {
    TempDir dir;
    dir.write("cancion.tonsel", kSong);
    const RunResult f = vorex_in(dir, {"-s", "cancion.tonsel", "mezcla.wav", "--stems", "uno"});
    const RunResult s = vorex_in(dir, {"-s", "cancion.tonsel", "-", "--stems", "dos"});
    ASSERT_EQ(f.status, 0) << f.err;
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_TRUE(s.out == read_file(dir.file("mezcla.wav")));
    EXPECT_NE(s.err.find("canales exportados en dos/ (2 pistas)\n"), std::string::npos) << s.err;
    for (const char* name : {"manifest.json", "track0.f32", "track1.f32"}) {
        const std::string a = read_file(dir.file(std::string("uno/") + name));
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_TRUE(a == read_file(dir.file(std::string("dos/") + name))) << name;
    }
}

// A write that fails half-way (here: beyond the file size limit, EFBIG) removes the file that was
// being written, new or overwritten; a device that refuses the data is left alone.
TEST(CliPartialFiles, AFailedWavWriteLeavesNoFile) {
    TempDir dir;
    dir.write("cancion.tonsel", kSong);
    dir.write("vieja.wav", "an older result");
    struct Case {
        std::vector<std::string> args;
        std::string path, message;
    };
    const Case cases[] = {
        {{kText, "nueva.wav"}, "nueva.wav", sys_msg("wav", EFBIG)},
        {{kText, "vieja.wav"}, "vieja.wav", sys_msg("wav", EFBIG)},
        {{"-s", "cancion.tonsel", "mezcla.wav"}, "mezcla.wav", sys_msg("mezcla.wav", EFBIG)},
        {{"-s", "cancion.tonsel", "mezcla.wav", "--stems", "st"}, "mezcla.wav", sys_msg("mezcla.wav", EFBIG)},
    };
    for (const Case& c : cases) {
        const RunResult r = vorex_limited(dir, 1000, c.args);
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_EQ(r.err, c.message) << c.path;
        EXPECT_FALSE(exists(dir.file(c.path))) << c.path;
    }
    EXPECT_FALSE(exists(dir.file("st/manifest.json")));  // nothing of the stems after a failed WAV

    // Two parts written at their places by two threads: 13 s of speech, of which about 1 s goes to
    // the temporary files (far under the limit) and 577 KB to the WAV.
    const std::string text = std::string(kText) + " " + kText + " " + kText;
    const RunResult two = vorex_limited(dir, 200000, {"-j", "2", text, "nueva.wav"});
    EXPECT_EQ(two.status, 1);
    EXPECT_EQ(two.err, sys_msg("wav", EFBIG));
    EXPECT_FALSE(exists(dir.file("nueva.wav")));

    if (!exists("/dev/full")) GTEST_SKIP() << "/dev/full is not available";
    for (const std::vector<std::string>& args : {std::vector<std::string>{kText, "/dev/full"},
                                                 std::vector<std::string>{"-s", "cancion.tonsel", "/dev/full"}}) {
        EXPECT_EQ(vorex_in(dir, args).status, 1);
        EXPECT_TRUE(exists("/dev/full"));
    }
}

// The WAV is complete and stays; the stem or manifest that failed is removed, stems finished before
// it stay. SRATE 1000 keeps the WAV and stems small, the long lyric makes the manifest the largest.
TEST(CliPartialFiles, AFailedStemOrManifestIsRemoved) {
    TempDir dir;
    std::string lyric = "hola";
    for (int i = 0; i < 150; ++i) lyric += "_amigo";
    dir.write("cancion.tonsel", "def ritmo\n220hz-200v-square\nend\ndef canto\n262hz-200v-voz_" + lyric + "\nend\n");
    const std::vector<std::pair<std::string, std::string>> env = {{"SRATE", "1000"}};
    const std::vector<std::string> args = {"-s", "cancion.tonsel", "mezcla.wav", "--stems", "st"};

    const RunResult full = run_clean(dir, args, with_path(dir, env));
    ASSERT_EQ(full.status, 0) << full.err;
    const auto size = [&](const char* name) { return static_cast<long>(std::filesystem::file_size(dir.file(name))); };
    const long wav = size("mezcla.wav"), stem = size("st/track0.f32"), manifest = size("st/manifest.json");
    ASSERT_EQ(stem, size("st/track1.f32"));
    ASSERT_LT(wav, stem);
    ASSERT_LT(stem, manifest);
    std::filesystem::remove_all(dir.file("st"));

    struct Case {
        long limit;
        const char* failed;             // the file whose write fails
        std::vector<const char*> kept;  // files complete before it
    };
    const Case cases[] = {
        {(wav + stem) / 2, "st/track0.f32", {}},
        {(stem + manifest) / 2, "st/manifest.json", {"st/track0.f32", "st/track1.f32"}},
    };
    for (const Case& c : cases) {
        const RunResult r = vorex_limited(dir, c.limit, args, env);
        EXPECT_EQ(r.status, 1) << c.failed;
        EXPECT_NE(r.err.find(sys_msg(dir.file(c.failed).substr(dir.path().size() + 1), EFBIG)), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("canales exportados"), std::string::npos);
        EXPECT_EQ(size("mezcla.wav"), wav) << c.failed;
        EXPECT_FALSE(exists(dir.file(c.failed))) << c.failed;
        EXPECT_FALSE(exists(dir.file("st/manifest.json"))) << c.failed;
        for (const char* k : c.kept) EXPECT_EQ(size(k), stem) << k;
        std::filesystem::remove_all(dir.file("st"));
    }
}

// Speech longer than the samples kept in memory goes through the temporary file: the WAV still
// equals the plain conversion of the whole rendering within the 16-bit budget, and an error on that
// file ends the run.
TEST(CliSpill, LongSpeechEqualsTheConversionOfTheWholeRendering) {
    std::string text;
    for (int i = 0; i < 16; ++i)
        text += "El perro de Juan bebió agua fría junto al río, y el chico llevó cinco kilos de queso. ";
    for (const auto& p : vorex::config::PARAMS) ASSERT_EQ(std::getenv(p.tname), nullptr) << p.tname;
    vorex::engine::Engine e;
    vorex::config::resolve(e.voice);
    vorex::config::Tuning tu = e.voice.tuning;
    tu.SR = 22050;
    vorex::text::parse(text, vorex::engine::pauses(tu), e.front, e.segs, e.msgs);
    ASSERT_TRUE(vorex::prosody::plan(e.planner, e.segs, vorex::prosody::PlanInput{e.voice.PH, tu, tu.G_SPEED, {}}));
    vorex::synth::RenderCall call;
    call.f0 = tu.G_F0;
    const auto x = vorex::synth::render_keys(e.planner.kl, tu, call, e.noise);
    ASSERT_TRUE(x.has_value());
    ASSERT_GT(x->size(), vorex::engine::kSpillSamples);
    double peak = 0;
    for (double v : *x) peak = std::max(peak, std::fabs(v));
    const double vol = tu.VOL;
    ASSERT_LE(vol, 1.0);  // no saturation: every sample is the plain truncation
    std::vector<std::int16_t> expected;
    for (double v : *x) expected.push_back(static_cast<std::int16_t>(static_cast<int>(v / peak * vol * 32767)));

    TempDir dir;
    dir.write("largo.txt", text);
    dir.write("largo.wav", std::string(2 * expected.size() + 100000, 'x'));  // an older, longer file
    const RunResult r = vorex_in(dir, {"-f", "largo.txt", "largo.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::filesystem::file_size(dir.file("largo.wav")), 44 + 2 * expected.size());
    const vorex::test::Wav w = vorex::test::read_wav(dir.file("largo.wav"));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.data_size, 2 * expected.size());
    // The store keeps 4 bytes a sample: within one step of the 16-bit scale, at most 1 sample in 1000.
    ASSERT_EQ(w.samples.size(), expected.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_LE(std::abs(w.samples[i] - expected[i]), 1) << i;
        differ += w.samples[i] != expected[i] ? 1 : 0;
    }
    EXPECT_LE(differ * 1000, expected.size());

    // The output keeps half of every stored sample until it is written: a file that cannot grow
    // fails there, and is removed; on standard output only the temporary file grows.
    const RunResult limited = vorex_limited(dir, 100000, {"-f", "largo.txt", "corto.wav"});
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.err, sys_msg("wav", EFBIG));
    EXPECT_FALSE(exists(dir.file("corto.wav")));
    const RunResult piped = vorex_limited(dir, 100000, {"-f", "largo.txt", "-"});
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, sys_msg("archivo temporal", EFBIG));
}

// A run stopped while it renders into an existing WAV leaves a file that no longer passes for one:
// the header goes before any sample.
TEST(CliSpill, RunStoppedWhileRenderingLeavesNoWav) {
    TempDir dir;
    std::string text;
    while (text.size() < 90000) text += "El perro de Juan bebió agua fría junto al río. ";
    dir.write("largo.txt", text);
    ASSERT_EQ(vorex_in(dir, {"Hola.", "viejo.wav"}).status, 0);
    ASSERT_EQ(read_file(dir.file("viejo.wav")).substr(0, 4), "RIFF");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
        ::execl(kBin.c_str(), kBin.c_str(), "-f", "largo.txt", "viejo.wav", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string head = "RIFF";
    for (int i = 0; i < 20000 && head.substr(0, 4) == "RIFF"; ++i) {  // up to 20 s
        ::usleep(1000);
        head = read_file(dir.file("viejo.wav")).substr(0, 4);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was stopped";
    EXPECT_NE(read_file(dir.file("viejo.wav")).substr(0, 4), "RIFF");
}

// The output file is opened before rendering: a run that fails before storing any sample leaves an
// existing file as it was and makes no new one.
TEST(CliSpill, RunThatFailsBeforeRenderingLeavesTheOutputAsItWas) {
    TempDir dir;
    dir.write("viejo.wav", "contenido anterior");
    for (const char* out : {"viejo.wav", "nuevo.wav"}) {
        const RunResult r = vorex_in(dir, {"Hola", out, "0"});
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_EQ(r.err, "velocidad inválida: 0 (debe ser un número mayor que 0)\n") << out;
    }
    EXPECT_EQ(read_file(dir.file("viejo.wav")), "contenido anterior");
    EXPECT_FALSE(exists(dir.file("nuevo.wav")));
}

// Whatever the split between memory and file and the sizes of the blocks written and read, the
// samples come back in order, within 2^-30 of the largest value of their block (NaN stays NaN), and
// the peak is the largest absolute value (NaN never counts).
TEST(SpillStore, SamplesComeBackInOrderAcrossMemoryAndFile) {
    std::vector<double> x;
    for (int i = 0; i < 1000; ++i) x.push_back(std::sin(0.37 * i) * (i % 7 == 0 ? -1.5 : 1.0));
    x[500] = -2.75;
    x[20] = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::size_t limit, put, get;
    };
    const Case cases[] = {{2000, 64, 100}, {1000, 1000, 1000}, {999, 1000, 7}, {300, 64, 1000},
                          {0, 1, 333},     {0, 1000, 1},       {1, 999, 64}};
    for (const Case& c : cases) {
        vorex::engine::Spill s;
        s.limit = c.limit;
        for (std::size_t at = 0; at < x.size(); at += c.put) {
            const std::size_t m = std::min(c.put, x.size() - at);
            ASSERT_TRUE(vorex::engine::spill_put(s, std::span<const double>(x.data() + at, m)));
        }
        EXPECT_EQ(s.count, x.size());
        ASSERT_TRUE(vorex::engine::spill_rewind(s));  // stores the unfinished block
        EXPECT_EQ(s.mem.size(), std::min(c.limit, x.size())) << c.limit;
        EXPECT_EQ(s.tmp != nullptr, c.limit < x.size()) << c.limit;
        EXPECT_EQ(s.peak, 2.75);
        for (int pass = 0; pass < 2; ++pass) {  // a second rewind reads the same again
            ASSERT_TRUE(vorex::engine::spill_rewind(s));
            std::vector<double> back, buf(c.get);
            std::size_t got = 0;
            do {
                ASSERT_TRUE(vorex::engine::spill_get(s, buf, got));
                back.insert(back.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
            } while (got > 0);
            ASSERT_EQ(back.size(), x.size()) << c.limit << " " << c.put << " " << c.get;
            for (std::size_t i = 0; i < x.size(); ++i)
                ASSERT_TRUE(std::fabs(back[i] - x[i]) <= 2.75 * 0x1p-30 || (std::isnan(back[i]) && std::isnan(x[i])))
                    << i;
        }
    }
}

// Infinities count in the peak but not in the scale of their block, whose finite values come back
// as closely as in any block; NaN counts in neither.
TEST(SpillStore, InfinitiesCountInThePeakButNotInTheBlockScale) {
    std::vector<double> x;
    for (int i = 0; i < 300; ++i) x.push_back(1e-8 * i * (i % 2 != 0 ? -1 : 1));
    x[100] = -5e-6;  // the largest finite magnitude: its block keeps 30 bits below it
    x[7] = -HUGE_VAL;
    x[9] = HUGE_VAL;
    x[11] = std::numeric_limits<double>::quiet_NaN();
    vorex::engine::Spill s;
    ASSERT_TRUE(vorex::engine::spill_put(s, x));
    ASSERT_TRUE(vorex::engine::spill_rewind(s));
    EXPECT_EQ(s.peak, HUGE_VAL);
    std::vector<double> back(x.size());
    std::size_t got = 0;
    ASSERT_TRUE(vorex::engine::spill_get(s, back, got));
    ASSERT_EQ(got, x.size());
    EXPECT_EQ(back[7], -HUGE_VAL);
    EXPECT_EQ(back[9], HUGE_VAL);
    EXPECT_TRUE(std::isnan(back[11]));
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::isfinite(x[i])) { EXPECT_NEAR(back[i], x[i], 5e-6 * 0x1p-30) << i; }
    }
}

// Run in a child process: beyond a 4096-byte file size limit the temporary file's write fails with
// EFBIG, and spill_put must say so. Exits with 0 when it does.
[[noreturn]] void put_beyond_the_size_limit() {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{};
    lim.rlim_cur = lim.rlim_max = 4096;
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) std::_Exit(2);
    vorex::engine::Spill s;
    s.limit = 10;
    const std::vector<double> x(vorex::engine::kSpillFileBuffer, 0.25);  // four buffers of the file
    errno = 0;
    const bool ok = vorex::engine::spill_put(s, x);
    std::_Exit(!ok && errno == EFBIG ? 0 : 1);
}

TEST(SpillStore, TemporaryFileErrorsAreReturned) {
    EXPECT_EXIT(put_beyond_the_size_limit(), testing::ExitedWithCode(0), "");
}
