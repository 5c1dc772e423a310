// End-to-end runs of the vorex binary with hostile tuning values (environment, voice file, song
// directives), absurd lengths and odd paths, in speech and song mode. Every run must either write a
// valid WAV and exit 0, or print a message and exit 1; never a signal or sanitizer report, and
// always within a time and memory bound (an address-space limit where the build allows one, and the
// peak resident size reported by the kernel in every build).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/run.hpp"
#include "support/wav_reader.hpp"

using vorex::test::TempDir;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // AddressSanitizer reserves far more address space than it uses
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr rlim_t kAddressLimit = 4000000000;  // bytes of address space for one run
constexpr long kRssLimitKb = 4000000;         // peak resident size allowed for one run
// Seconds one run may take: a sanitized debug build is several times slower than a release one.
constexpr int kTimeLimit = kSanitized ? 60 : 15;

using Env = std::vector<std::pair<std::string, std::string>>;

struct Outcome {
    int status = -1;  // exit status; 128 + signal when killed
    bool timed_out = false;
    long max_rss_kb = 0;  // peak resident size of the run
    std::string err;      // standard error
};

// Runs the binary with the environment additions, standard output and error to files of dir,
// under the address-space limit (unsanitized builds) and killed after kTimeLimit seconds.
Outcome run_bounded(const TempDir& dir, const std::vector<std::string>& args, const Env& env) {
    const std::string out_path = dir.file("stdout.txt"), err_path = dir.file("stderr.txt");
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "r", stdin) || !freopen(out_path.c_str(), "w", stdout) ||
            !freopen(err_path.c_str(), "w", stderr))
            _exit(126);
        if (!kSanitized) {
            const rlimit lim{kAddressLimit, kAddressLimit};
            setrlimit(RLIMIT_AS, &lim);
        }
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<std::string> argv_s{VOREX_BIN};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Outcome o;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeLimit);
    int st = 0;
    rusage ru{};
    for (;;) {
        const pid_t got = wait4(pid, &st, WNOHANG, &ru);
        if (got == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            o.timed_out = true;
            kill(pid, SIGKILL);
            wait4(pid, &st, 0, &ru);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    o.max_rss_kb = ru.ru_maxrss;
    o.err = vorex::test::read_file(err_path);
    return o;
}

// The common verdict: a valid WAV with status 0, or a message with status 1; bounded in every way.
void expect_clean(const Outcome& o, const std::string& wav, const std::string& label) {
    SCOPED_TRACE(label);
    EXPECT_FALSE(o.timed_out) << "no result within " << kTimeLimit << " s";
    EXPECT_LT(o.max_rss_kb, kRssLimitKb);
    EXPECT_EQ(o.err.find("runtime error"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("Sanitizer"), std::string::npos) << o.err;
    ASSERT_TRUE(o.status == 0 || o.status == 1) << "status " << o.status << "\n" << o.err;
    if (o.status == 1) {
        EXPECT_FALSE(o.err.empty()) << "a refusal must say why";
        return;
    }
    const vorex::test::Wav w = vorex::test::read_wav(wav);
    ASSERT_TRUE(w.ok) << "status 0 without a valid WAV";
    EXPECT_EQ(w.data_size, w.samples.size() * 2);
    EXPECT_EQ(w.file_size, 44 + w.samples.size() * 2);
    EXPECT_GE(w.rate, 1u);
}

struct EnvCase {
    Env env;
    int want;  // expected status, or -1 when either clean ending is acceptable
};

void run_env_cases(const std::vector<std::string>& args_before_out, const std::vector<EnvCase>& cases,
                   const std::string& song = "") {
    for (const EnvCase& c : cases) {
        TempDir d;
        std::vector<std::string> args = args_before_out;
        if (!song.empty()) args = {"-s", d.write("c.tonsel", song)};
        args.push_back(d.file("out.wav"));
        std::string label;
        for (const auto& [k, v] : c.env) label += k + "=" + v + " ";
        const Outcome o = run_bounded(d, args, c.env);
        expect_clean(o, d.file("out.wav"), label);
        if (c.want >= 0) { EXPECT_EQ(o.status, c.want) << label << "\n" << o.err; }
    }
}

constexpr const char* kSong =
    "def a\n440hz-200v-square\n220+330hz-150v-saw-#\n0hz-200v-kick\n$1\nend\n"
    "def voz\n262hz-200v-voz_hola-$2\nend\n";

TEST(Hostile, SpeechTuningFromTheEnvironment) {
    run_env_cases(
        {
            "Hola, \xc2\xbfqu\xc3\xa9 tal? rr",
        },
        {
            {{{"SRATE", "1"}}, -1},
            {{{"SRATE", "10000000"}}, 0},
            {{{"SRATE", "1e999"}}, 1},
            {{{"SPEED", "0.000001"}}, 1},  // a day-long utterance
            {{{"SPEED", "1e-300"}}, 1},
            {{{"SPEED", "1e300"}}, -1},
            {{{"TRN", "1000000000"}}, 1},  // trill strokes beyond the key list
            {{{"TRN", "-5"}}, -1},
            {{{"LEAD", "100000"}}, 1},                     // 2.2e9 samples: beyond the counters
            {{{"LEAD", "100000"}, {"SRATE", "8000"}}, 1},  // fits the counters, but 27 hours
            {{{"LEAD", "-100000"}}, -1},
            {{{"TAIL", "1e999"}}, 1},
            {{{"F0", "-5"}}, -1},
            {{{"F0", "1e999"}}, 1},
            {{{"F0", "0"}}, -1},
            {{{"VOL", "-1"}}, -1},
            {{{"VOL", "1e300"}}, -1},
            {{{"FSCALE", "0"}}, -1},
            {{{"FSCALE", "-3"}}, -1},
            {{{"FSCALE", "1e300"}}, -1},
            {{{"T_TR", "-1"}}, -1},
            {{{"T_TR", "1e999"}}, -1},
            {{{"JITTER", "1000"}}, -1},
            {{{"JITTER", "-1000"}}, -1},
            {{{"F0DECL", "1e300"}, {"QRISE", "-1e300"}}, -1},
            {{{"VIBD", "1e999"}, {"VIBR", "-1e999"}}, -1},
        });
}

TEST(Hostile, SongTuningFromTheEnvironment) {
    run_env_cases({},
                  {
                      {{{"SRATE", "1"}}, -1},
                      {{{"SRATE", "1000000"}}, 0},
                      {{{"BASE", "1000000000"}}, -1},  // every note and rest out of range
                      {{{"BASE", "-1"}}, -1},
                      {{{"BASE", "1e-300"}}, -1},
                      {{{"SPEED", "0.000001"}}, -1},
                      {{{"TRN", "1000000000"}}, -1},
                      {{{"F0", "-5"}, {"VOL", "-1"}}, -1},
                      {{{"FSCALE", "0"}}, -1},
                      {{{"JITTER", "1000"}, {"T_TR", "-1"}}, -1},
                      {{{"VIBD", "1e300"}, {"VIBR", "1e300"}}, -1},
                  },
                  kSong);
}

// Lines that fit the sample counters but make more than 12 hours of audio: a note or rest that
// long is skipped with a message, a channel that grows past it ends the run with a message.
TEST(Hostile, TwelveHoursAtMost) {
    struct Case {
        const char* song;
        int want;  // -1: either clean ending
        const char* message;
    };
    const Case cases[] = {
        {"def a\n$1\n$1\nend\n", 1, "tonsel: un canal pasa de 12 horas de audio\n"},
        {"def a\n$2\nend\n", -1, ":2: duración fuera de rango (se ignora)\n"},
        {"def a\n440hz-200v-square-$2\nend\n", -1, ":2: duración fuera de rango (se ignora)\n"},
        {"def a\n262hz-200v-voz_hola-$2\nend\n", -1, ":2: duración fuera de rango (se ignora)\n"},
    };
    for (const Case& c : cases) {
        TempDir d;
        const Outcome o = run_bounded(d, {"-s", d.write("c.tonsel", c.song), d.file("out.wav")},
                                      {{"BASE", "25000"}, {"SRATE", "1000"}});
        expect_clean(o, d.file("out.wav"), c.song);
        if (c.want >= 0) { EXPECT_EQ(o.status, c.want) << c.song << o.err; }
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.song << o.err;
    }
    // Speech: 13 hours of leading silence, within the counters at 8000 Hz.
    TempDir d;
    const Outcome o = run_bounded(d, {"Hola", d.file("out.wav")}, {{"LEAD", "46800"}, {"SRATE", "8000"}});
    expect_clean(o, d.file("out.wav"), "LEAD=46800");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "no se genera el audio: pasaría de 12 horas (46801 s)\n");
}

TEST(Hostile, HugeNumbersInFiles) {
    struct Case {
        const char* voice;  // voice file ("" = none)
        const char* song;   // song file ("" = speech mode)
    };
    const Case cases[] = {
        {"pitch = 1e999\n", ""},
        {"pitch = 1e300\n", ""},
        {"pitch = -1e300\n", ""},
        {"velocidad = 1e999\n", ""},
        {"velocidad = 1e-999\n", ""},
        {"inicio = 1e999\n", ""},
        {"muestreo = 1e999\n", ""},
        {"muestreo = 3e9\n", ""},
        {"trino_golpes = 1e999\n", ""},
        {"fonema.a = 1e999 1e999 -1e999\nfonema.s = 0 0 0\n", ""},
        {"fonema.o = 1e300 1e300 1e300 1e300\nfonema.e = 1e999 -1e999 1e999 1e-999\n", ""},
        {"fonema.a = 1e999 1e999 1e999\n", kSong},
        {"voz.formantes = 1e999\n", kSong},
        {"base = 1e999\n", kSong},
        {"", "#! base = 1e999\n#! muestreo = 1e999\ndef a\n440hz-200v-square\nend\n"},
        {"",
         "def a\n1e999hz-1e999v-square-$1e999\n-1e999hz-200v-sine\n1e999+1e999hz-200v-voz_la\n$1e999\n"
         "$-1e999\n0hz-200v-kick-$1e-999\nend\n"},
        {"", "#! voz.formantes = 1e999\n#! voz.fscale = -1e999\ndef voz\n440hz-200v-voz_hola\nend\n"},
        {"", "#! muestreo = 1\ndef a\n440hz-200v-voz_hola\n440hz-200v-snare\nend\n"},
        {"", "#! base = 1000000\ndef a\n440hz-200v-square-$1000000\nend\n"},
    };
    for (const Case& c : cases) {
        TempDir d;
        std::vector<std::string> args;
        if (*c.voice) args = {"-c", d.write("v.vrx", c.voice)};
        if (*c.song) {
            args.insert(args.end(), {"-s", d.write("c.tonsel", c.song), d.file("out.wav")});
        } else {
            args.insert(args.end(), {"Hola, perro.", d.file("out.wav")});
        }
        const Outcome o = run_bounded(d, args, {});
        expect_clean(o, d.file("out.wav"), std::string(c.voice) + " | " + c.song);
        // Every voice line here is well formed: the huge value must reach the synthesizer.
        if (*c.voice) { EXPECT_EQ(o.err.find("v.vrx:"), std::string::npos) << c.voice << o.err; }
    }
}

TEST(Hostile, OddPaths) {
    TempDir d;
    const std::string song = d.write("c.tonsel", "def a\n440hz-200v-square\nend\n");
    const std::string file = d.write("archivo", "x");
    const std::string subdir = d.file("dir");
    ASSERT_EQ(mkdir(subdir.c_str(), 0755), 0);
    struct Case {
        const char* label;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"speech output is a directory", {"Hola", subdir}},
        {"song output is a directory", {"-s", song, subdir}},
        {"song path is a directory", {"-s", subdir, d.file("o.wav")}},
        {"stems path is a file", {"-s", song, d.file("o2.wav"), "--stems", file}},
        {"output under a file", {"Hola", file + "/o.wav"}},
        {"song output under a file", {"-s", song, file + "/o.wav"}},
        {"stems under a file", {"-s", song, d.file("o3.wav"), "--stems", file + "/pistas"}},
        {"voice file is a directory", {"-c", subdir, "Hola", d.file("o4.wav")}},
        {"text file is a directory", {"-f", subdir, d.file("o5.wav")}},
    };
    for (const Case& c : cases) {
        const Outcome o = run_bounded(d, c.args, {});
        SCOPED_TRACE(c.label);
        expect_clean(o, "", c.label);
        EXPECT_EQ(o.status, 1) << o.err;
    }
}

TEST(Hostile, ReadOnlyDirectory) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
    TempDir d;
    const std::string ro = d.file("ro");
    ASSERT_EQ(mkdir(ro.c_str(), 0555), 0);
    const std::string song = d.write("c.tonsel", "def a\n440hz-200v-square\nend\n");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"Hola", ro + "/o.wav"},
                                               {"-s", song, ro + "/o.wav"},
                                               {"-s", song, d.file("o.wav"), "--stems", ro + "/pistas"}}) {
        const Outcome o = run_bounded(d, args, {});
        expect_clean(o, "", args.back());
        EXPECT_EQ(o.status, 1) << o.err;
    }
}

}  // namespace
