// The C API as an embedding program uses it: only vorex.h is included and the library linked.
// Samples and WAV bytes equal the command line's, settings and their refusals, voice files,
// messages, songs, errors for bad arguments, and eight threads with their own engines at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vorex.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened comes back as an empty string instead of an error, so a caller that
// needs real content has to check the size itself.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A scratch directory removed at the end of the scope.
struct Scratch {
    fs::path dir;
    // mkdtemp writes the final name over the six X's in place, so it needs a writable string. dir
    // is set after success and stays empty if the directory could not be made.
    Scratch() {
        std::string tmpl = (fs::temp_directory_path() / "vorex-api-XXXXXX").string();
        if (mkdtemp(tmpl.data()) != nullptr) dir = tmpl;
    }
    // The error_code overload keeps remove_all from throwing on a file system error, which inside
    // a destructor would end the program.
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    // The stream is a temporary that dies at the end of its statement, so the text is flushed and
    // the file closed before the path goes to a reader.
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(file(name), std::ios::binary) << text;
        return file(name);
    }
};

// Runs the vorex binary with args in an environment that holds only PATH and the NAME=value lines of
// env, so that no tuning value of the test's own environment reaches it; returns its exit status.
int run_vorex(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    // argv[0] is the program's own path by convention; the caller's arguments follow it.
    std::vector<std::string> all{VOREX_BIN};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, so all must not grow or change from here until
    // posix_spawn has returned.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // PATH is added before the pointers are taken: growing env later could move its strings and
    // leave envp pointing at freed memory.
    env.emplace_back("PATH=/usr/bin:/bin");
    std::vector<char*> envp;
    for (std::string& line : env) envp.push_back(line.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's stderr goes to /dev/null, so its warnings and reports do not mix with the test's
    // output.
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, VOREX_BIN, &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // Both a failed start and a child ended by a signal give -1, which cannot be mistaken for an
    // exit status, since those run from 0 to 255.
    if (rc != 0) return -1;
    int st = 0;
    // Waiting for the child means its output files are complete when the caller reads them.
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The WAV the command line writes for these arguments ("text", then options after the output).
std::string cli_wav(const Scratch& s, const std::vector<std::string>& before, const std::string& text,
                    const std::vector<std::string>& after = {}) {
    // The argument order is options, text, output file, then speed and f0, as the command line
    // expects them by position.
    std::vector<std::string> args = before;
    args.push_back(text);
    args.push_back(s.file("cli.wav"));
    args.insert(args.end(), after.begin(), after.end());
    // The check is not fatal, because ASSERT cannot be used in a function that returns a value;
    // the text is printed to tell which call failed.
    EXPECT_EQ(run_vorex(args), 0) << text;
    // The next call with the same scratch directory overwrites cli.wav, so the bytes are returned
    // and not the path.
    return read_bytes(s.file("cli.wav"));
}

// Ties an engine to a scope, so it is freed also when a failed ASSERT leaves the test early. A
// copy would free the same engine twice: keep it as a local and pass on its pointer v.
struct Engine {
    vorex* v = vorex_new();
    ~Engine() { vorex_free(v); }
};

// The library allocates the WAV buffer and the caller owns it, so the bytes are copied into a
// string and the buffer is given back with vorex_release.
std::string speak_wav(vorex* v, const std::string& text) {
    unsigned char* wav = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(vorex_speak_wav(v, text.data(), text.size(), &wav, &size), 0) << vorex_error(v);
    std::string out(reinterpret_cast<const char*>(wav), size);
    vorex_release(wav);
    return out;
}

std::vector<std::int16_t> speak_samples(vorex* v, const std::string& text) {
    std::vector<std::int16_t> out;
    // A lambda without captures converts to the plain function pointer that the C API takes, so
    // the output vector travels through the void* context. Returning 0 asks for the next chunk.
    const auto take = [](void* ctx, const std::int16_t* s, std::size_t n) {
        auto* o = static_cast<std::vector<std::int16_t>*>(ctx);
        o->insert(o->end(), s, s + n);
        return 0;
    };
    EXPECT_EQ(vorex_speak(v, text.data(), text.size(), take, &out), 0) << vorex_error(v);
    return out;
}

// Takes the 16-bit samples out of a WAV, so that they can be compared with what the vorex_speak
// callback receives.
std::vector<std::int16_t> wav_samples(const std::string& wav) {
    std::vector<std::int16_t> out;
    // The samples start after the 44-byte header, low byte first: bytes 34 12 (hex) give 0x1234,
    // 4660, and FF FF gives -1. The casts to unsigned char stop a low byte of 80 or more from
    // extending its sign over the high byte. An odd last byte is left out.
    for (std::size_t i = 44; i + 1 < wav.size(); i += 2)
        out.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(wav[i]) |
                                                (static_cast<unsigned char>(wav[i + 1]) << 8)));
    return out;
}

const std::string kText = "Hola, ¿qué tal? Son las 3 y el tren sale a las 10.";

// Speaks the same text through the binary and through an engine with matching settings, and
// compares the whole WAV and then the samples from the callback.
TEST(CApi, SpeechEqualsTheCommandLine) {
    const Scratch s;
    const std::string voice = std::string(VOREX_SOURCE_DIR) + "/examples/grave.vrx";
    struct Case {
        std::vector<std::string> before;  // command-line options before the text
        std::vector<std::string> after;   // speed and f0 after the output
        // Has to say the same as before and after: the row with {"1.4", "180"} sets SPEED to 1.4
        // and F0 to 180, and the one with --lectura-extendida sets LECTURA to 1.
        std::vector<std::pair<const char*, double>> set;
        bool load_voice;
    };
    const Case cases[] = {
        {{}, {}, {}, false},
        {{}, {"1.4", "180"}, {{"SPEED", 1.4}, {"F0", 180}}, false},
        {{"-c", voice}, {}, {}, true},
        {{"-c", voice, "--lectura-extendida"}, {"0.8"}, {{"SPEED", 0.8}, {"LECTURA", 1}}, true},
    };
    for (const Case& c : cases) {
        // A new engine for each case keeps the voice and settings of one row from reaching the
        // next.
        Engine e;
        // ASSERT macros expand to an if with an else, so the braces keep that else from pairing
        // with this if.
        if (c.load_voice) { ASSERT_EQ(vorex_load_voice(e.v, voice.c_str()), 0) << vorex_error(e.v); }
        for (const auto& [name, value] : c.set) ASSERT_EQ(vorex_set(e.v, name, value), 0) << vorex_error(e.v);
        const std::string want = cli_wav(s, c.before, kText + " El 15/12/2026.", c.after);
        // More than a bare header is required, so two empty results cannot pass as equal.
        ASSERT_GT(want.size(), 44u);
        EXPECT_EQ(speak_wav(e.v, kText + " El 15/12/2026."), want);
        EXPECT_EQ(speak_samples(e.v, kText + " El 15/12/2026."), wav_samples(want));
        EXPECT_STREQ(vorex_error(e.v), "");
    }
}

TEST(CApi, SettingsTheirRefusalsAndTheSampleRate) {
    Engine e;
    double x = 0;
    ASSERT_EQ(vorex_get(e.v, "F0", &x), 0);
    // 118 is the engine's own F0, read before anything has been set or loaded.
    EXPECT_EQ(x, 118);
    EXPECT_EQ(vorex_sample_rate(e.v), 22050);
    // This value has to survive the refused SRATE rows below, which is checked after the loop.
    ASSERT_EQ(vorex_set(e.v, "SRATE", 16000), 0);
    EXPECT_EQ(vorex_sample_rate(e.v), 16000);
    ASSERT_EQ(vorex_get(e.v, "LECTURA", &x), 0);
    EXPECT_EQ(x, 0);

    const double inf = std::numeric_limits<double>::infinity();
    struct Refusal {
        const char* name;
        double value;
        const char* message;
    };
    // The rows cover unknown names and values that are zero, negative, not finite, out of range or
    // not whole. THREADS 2.5 lies inside 1 to 256 and fails for its fraction, while 0 and 257 lie
    // just past the two ends. The message prints the number in short form, so 3e9 appears as
    // 3e+09.
    const Refusal refusals[] = {
        {"NADA", 1, "parámetro desconocido 'NADA'"},
        {"f0", 1, "parámetro desconocido 'f0'"},  // the names are those of the environment
        {"SPEED", 0, "velocidad inválida: 0 (debe ser un número mayor que 0)"},
        {"SPEED", -1, "velocidad inválida: -1 (debe ser un número mayor que 0)"},
        {"SPEED", inf, "velocidad inválida: inf (debe ser un número mayor que 0)"},
        {"F0", NAN, "tono inválido: nan (debe ser un número mayor que 0)"},
        {"F0", 0, "tono inválido: 0 (debe ser un número mayor que 0)"},
        {"F0", -50, "tono inválido: -50 (debe ser un número mayor que 0)"},
        {"SRATE", 0.5, "frecuencia de muestreo fuera de rango: 0.5 Hz (debe estar entre 1000 y 2147483647)"},
        {"SRATE", 3e9, "frecuencia de muestreo fuera de rango: 3e+09 Hz (debe estar entre 1000 y 2147483647)"},
        {"THREADS", 0, "THREADS debe ser un número entero entre 1 y 256: 0"},
        {"THREADS", 2.5, "THREADS debe ser un número entero entre 1 y 256: 2.5"},
        {"THREADS", 257, "THREADS debe ser un número entero entre 1 y 256: 257"},
        {"THREADS", NAN, "THREADS debe ser un número entero entre 1 y 256: nan"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(vorex_set(e.v, r.name, r.value), -1) << r.name;
        EXPECT_STREQ(vorex_error(e.v), r.message);
    }
    // Refused values change nothing, and a good call clears the error.
    ASSERT_EQ(vorex_get(e.v, "SPEED", &x), 0);
    // SPEED was not set successfully in this test, so 1.05 is the value the engine started with,
    // untouched by the refused 0, -1 and infinity.
    EXPECT_EQ(x, 1.05);
    EXPECT_STREQ(vorex_error(e.v), "");
    EXPECT_EQ(vorex_sample_rate(e.v), 16000);

    // THREADS: one by default; more change no byte of the speech.
    ASSERT_EQ(vorex_get(e.v, "THREADS", &x), 0);
    EXPECT_EQ(x, 1);
    // Rendered before THREADS is raised, to serve as the reference for the render with four
    // threads.
    const std::string one = speak_wav(e.v, "Hola, ¿qué tal?");
    ASSERT_EQ(vorex_set(e.v, "THREADS", 4), 0);
    ASSERT_EQ(vorex_get(e.v, "THREADS", &x), 0);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(speak_wav(e.v, "Hola, ¿qué tal?"), one);
}

// The message sink with kinds gets every line the plain one gets, each with its kind; installing
// either sink replaces the other.
TEST(CApi, MessagesCarryTheirKind) {
    const Scratch s;
    Engine e;
    using Lines = std::vector<std::pair<int, std::string>>;
    Lines lines;
    vorex_on_message2(
        e.v, [](void* ctx, int kind, const char* line) { static_cast<Lines*>(ctx)->emplace_back(kind, line); }, &lines);
    const std::string voice = s.write("v.vrx", "nada = 2\n");
    ASSERT_EQ(vorex_load_voice(e.v, voice.c_str()), 0);
    // The third line is the faulty one. A song given as text has no path, so its warnings are
    // placed by "cancion:3: " where the voice file's warning begins with its path.
    const std::string song = "def a\n440hz-50v-square-$1\nnada\nend\n";
    unsigned char* wav = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(vorex_song_wav(e.v, song.data(), song.size(), &wav, &size), 0) << vorex_error(e.v);
    vorex_release(wav);
    EXPECT_EQ(vorex_set(e.v, "NADA", 1), -1);
    // The order of calls fixes the first three lines: the voice warning, the song warning and the
    // song report. More reports may follow, so the refused set is looked up at the back and the
    // total has just a lower bound.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], (Lines::value_type{VOREX_MSG_WARNING, voice + ":1: parametro desconocido 'nada'"}));
    EXPECT_EQ(lines[1].first, VOREX_MSG_WARNING);
    // rfind with position 0 tests for a prefix, which leaves the rest of the wording free to
    // change.
    EXPECT_EQ(lines[1].second.rfind("cancion:3: ", 0), 0u) << lines[1].second;
    EXPECT_EQ(lines[2].first, VOREX_MSG_REPORT);
    EXPECT_EQ(lines[2].second.rfind("tonsel: ", 0), 0u) << lines[2].second;
    EXPECT_EQ(lines.back(), (Lines::value_type{VOREX_MSG_ERROR, "parámetro desconocido 'NADA'"}));

    std::vector<std::string> plain;
    vorex_on_message(
        e.v, [](void* ctx, const char* line) { static_cast<std::vector<std::string>*>(ctx)->push_back(line); }, &plain);
    // The count is taken after the plain sink is installed; the same refused call must then add
    // one line to plain and none to lines.
    const std::size_t before = lines.size();
    EXPECT_EQ(vorex_set(e.v, "NADA", 1), -1);
    EXPECT_EQ(lines.size(), before);
    EXPECT_EQ(plain, std::vector<std::string>{"parámetro desconocido 'NADA'"});
}

// The macros are compiled in from the header and vorex_version comes from the linked library, so a
// mismatch shows that the two belong to different versions.
TEST(CApi, VersionMacrosAreTheLibrarysVersion) {
    const std::string macros = std::to_string(VOREX_VERSION_MAJOR) + "." + std::to_string(VOREX_VERSION_MINOR) + "." +
                               std::to_string(VOREX_VERSION_PATCH);
    EXPECT_EQ(macros, vorex_version());
}

TEST(CApi, LexiconAsTheCommandLineReadsIt) {
    const Scratch s;
    Engine e;
    std::vector<std::string> lines;
    vorex_on_message(
        e.v, [](void* ctx, const char* line) { static_cast<std::vector<std::string>*>(ctx)->push_back(line); }, &lines);
    const std::string path = s.write("mi.lex", "wifi = güifi\nsin igual\n");
    ASSERT_EQ(vorex_load_lexicon(e.v, path.c_str()), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], path + ":2: falta '=' entre la palabra y su lectura");
    // The entry is in lower case and the text has a capital, so the comparison also takes in how
    // both sides match case.
    EXPECT_EQ(speak_wav(e.v, "El Wifi"), cli_wav(s, {"--lexicon", path}, "El Wifi", {}));
    EXPECT_EQ(vorex_load_lexicon(e.v, s.file("no.lex").c_str()), -1);
    EXPECT_EQ(std::string(vorex_error(e.v)), s.file("no.lex") + ": No such file or directory");
    EXPECT_EQ(vorex_load_lexicon(e.v, nullptr), -1);
}

TEST(CApi, DialectAsTheCommandLine) {
    const Scratch s;
    Engine e;
    ASSERT_EQ(vorex_set_dialect(e.v, "es-ES"), 0);
    // The word has a c before e and a z, the letters whose sound separates the Spanish of Spain
    // from that of Latin America.
    EXPECT_EQ(speak_wav(e.v, "la cerveza"), cli_wav(s, {"--dialect", "es-ES"}, "la cerveza"));
    EXPECT_EQ(vorex_set_dialect(e.v, "es-MX"), -1);
    EXPECT_EQ(std::string(vorex_error(e.v)), "dialecto inválido: es-MX (debe ser es-ES o es-419)");
    ASSERT_EQ(vorex_set_dialect(e.v, "es-419"), 0);
    // The command line gets no --dialect here, so this also shows that es-419 is its default, and
    // that the refused es-MX left nothing behind.
    EXPECT_EQ(speak_wav(e.v, "la cerveza"), cli_wav(s, {}, "la cerveza"));
}

TEST(CApi, VoiceFilesEnvironmentAndMessages) {
    const Scratch s;
    Engine e;
    std::vector<std::string> lines;
    vorex_on_message(
        e.v, [](void* ctx, const char* line) { static_cast<std::vector<std::string>*>(ctx)->push_back(line); }, &lines);
    // The pitch key of a voice file arrives as F0, read back below as 150; the second line gives
    // the one expected warning.
    const std::string path = s.write("v.vrx", "pitch = 150\nnada = 2\n");
    ASSERT_EQ(vorex_load_voice(e.v, path.c_str()), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], path + ":2: parametro desconocido 'nada'");
    double x = 0;
    vorex_get(e.v, "F0", &x);
    EXPECT_EQ(x, 150);
    // A set value wins over the voice file, as the environment does.
    ASSERT_EQ(vorex_set(e.v, "F0", 99), 0);
    // The file is loaded again after the set, so its pitch of 150 would replace 99 if the latest
    // call simply won.
    ASSERT_EQ(vorex_load_voice(e.v, path.c_str()), 0);
    vorex_get(e.v, "F0", &x);
    EXPECT_EQ(x, 99);

    EXPECT_EQ(vorex_load_voice(e.v, s.file("no-existe.vrx").c_str()), -1);
    EXPECT_EQ(std::string(vorex_error(e.v)), s.file("no-existe.vrx") + ": No such file or directory");
    // The text of a failure reaches the message sink as well as vorex_error.
    EXPECT_EQ(lines.back(), std::string(vorex_error(e.v)));

    // The variable belongs to the whole process, so it is removed right after the call that reads
    // it and later tests do not see it.
    setenv("VOL", "0.5", 1);
    ASSERT_EQ(vorex_load_environment(e.v), 0);
    unsetenv("VOL");
    vorex_get(e.v, "VOL", &x);
    EXPECT_EQ(x, 0.5);
    vorex_get(e.v, "F0", &x);
    EXPECT_EQ(x, 99);  // names the environment does not hold keep their values

    // A text over 99999 bytes is cut with the warning of -f.
    lines.clear();
    // Six bytes over the limit of 99999, enough to cause the cut and its warning.
    const std::string long_text(100005, 'a');
    unsigned char* wav = nullptr;
    std::size_t size = 0;
    // Fewer samples per second make the render of this very long text smaller.
    vorex_set(e.v, "SRATE", 8000);
    ASSERT_EQ(vorex_speak_wav(e.v, long_text.data(), long_text.size(), &wav, &size), 0);
    vorex_release(wav);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "aviso: el texto pasa de 99999 bytes; se lee solo hasta ese punto y el resto se descarta");
}

// A callback that returns non-zero ends the speech: it is not called again, and vorex_speak
// returns the callback's 1, which differs from the -1 of an error.
TEST(CApi, CallbackStopsTheSpeech) {
    Engine e;
    int calls = 0;
    const auto stop = [](void* ctx, const std::int16_t*, std::size_t) {
        ++*static_cast<int*>(ctx);
        return 1;
    };
    const std::string text(3000, 'a');  // several chunks of samples
    EXPECT_EQ(vorex_speak(e.v, text.data(), text.size(), stop, &calls), 1);
    EXPECT_EQ(calls, 1);
}

// In sentence mode the whole WAV must equal that of --sentences, while the callback must receive
// the same number of samples in chunks of at most 2048.
TEST(CApi, SentenceModeStreamsInSmallChunksAndEqualsTheCommandLine) {
    const Scratch s;
    const std::string text = "Primera frase. ¿Y la segunda? Tercera.";
    Engine e;
    ASSERT_EQ(vorex_set(e.v, "SENTENCES", 1), 0);
    double on = 0;
    ASSERT_EQ(vorex_get(e.v, "SENTENCES", &on), 0);
    EXPECT_EQ(on, 1);
    const std::string wav = speak_wav(e.v, text);
    EXPECT_EQ(wav, cli_wav(s, {"--sentences"}, text));
    std::vector<std::size_t> chunks;
    const auto take = [](void* ctx, const std::int16_t*, std::size_t n) {
        static_cast<std::vector<std::size_t>*>(ctx)->push_back(n);
        return 0;
    };
    ASSERT_EQ(vorex_speak(e.v, text.data(), text.size(), take, &chunks), 0);
    std::size_t total = 0;
    for (const std::size_t n : chunks) {
        EXPECT_LE(n, 2048u);
        total += n;
    }
    // The small chunks together must hold as many samples as the WAV, so none is lost or repeated
    // at a sentence boundary.
    EXPECT_EQ(total, wav_samples(wav).size());
    int calls = 0;
    const auto stop = [](void* ctx, const std::int16_t*, std::size_t) {
        ++*static_cast<int*>(ctx);
        return 1;
    };
    EXPECT_EQ(vorex_speak(e.v, text.data(), text.size(), stop, &calls), 1);
    EXPECT_EQ(calls, 1);
    // No mark in plain text; the callback is accepted and cleared.
    vorex_on_mark(
        e.v, [](void*, const char*, std::uint64_t) { FAIL(); }, nullptr);
    // Runs with the mark callback installed, which fails the test if it is called, and must still
    // give the samples of the WAV.
    EXPECT_EQ(speak_samples(e.v, text), wav_samples(wav));
    vorex_on_mark(e.v, nullptr, nullptr);
}

// SSML: the WAV of `vorex --ssml`, marks between the chunks at the start of the word after them
// (after a break's silence), the same samples without marks, and a refused document's message.
TEST(CApi, SsmlGivesTheCommandLinesWavAndMarksBetweenChunks) {
    const Scratch s;
    // Mark b stands between two words of one sentence, and mark c comes after a one-second break,
    // so the two positions can be bounded separately further down.
    const std::string doc = "<speak>Hola <mark name=\"b\"/>mundo.<break time=\"1s\"/><mark name=\"c\"/>Adiós</speak>";
    Engine e;
    ASSERT_EQ(vorex_set(e.v, "SSML", 1), 0);
    unsigned char* buf = nullptr;
    std::size_t size = 0;
    // The wrong end tag serves two ends: a build without expat answers with the package to
    // install, which skips the test, and a build with it must report the line and column.
    const std::string bad = "<speak>Hola</spek>";
    ASSERT_EQ(vorex_speak_wav(e.v, bad.data(), bad.size(), &buf, &size), -1);
    if (std::string(vorex_error(e.v)).find("libexpat1-dev") != std::string::npos) GTEST_SKIP() << "sin expat";
    EXPECT_EQ(std::string(vorex_error(e.v)).rfind("ssml: línea 1, columna ", 0), 0u) << vorex_error(e.v);
    // A refused document hands over no buffer, so there is nothing to release.
    EXPECT_EQ(buf, nullptr);

    const std::string wav = speak_wav(e.v, doc);
    EXPECT_EQ(wav, cli_wav(s, {"--ssml"}, doc));
    // Shared by both callbacks: the sample callback counts what has been handed over, and the mark
    // callback compares its position with that count.
    struct Take {
        std::size_t samples = 0;
        std::vector<std::pair<std::string, std::uint64_t>> marks;
        bool between = true;  // each mark came when exactly its samples were handed over
    } t;
    vorex_on_mark(
        e.v,
        [](void* ctx, const char* name, std::uint64_t at) {
            auto* got = static_cast<Take*>(ctx);
            got->marks.emplace_back(name, at);
            // A mark announced at 5000 passes if exactly 5000 samples have been received by then.
            // One miss keeps between false for the rest of the run.
            got->between = got->between && at == got->samples;
        },
        &t);
    const auto take = [](void* ctx, const std::int16_t*, std::size_t n) {
        static_cast<Take*>(ctx)->samples += n;
        return 0;
    };
    ASSERT_EQ(vorex_speak(e.v, doc.data(), doc.size(), take, &t), 0) << vorex_error(e.v);
    // The callback is removed because speak_wav runs again below and would otherwise add more
    // marks to t.
    vorex_on_mark(e.v, nullptr, nullptr);
    EXPECT_EQ(t.samples, wav_samples(wav).size());
    ASSERT_EQ(t.marks.size(), 2u);
    EXPECT_TRUE(t.between);
    // The length of the first sentence alone plus 22050 samples, which is the one-second break at
    // the engine's 22050 Hz. Mark b must fall inside the sentence and mark c at or after the end
    // of the silence.
    const std::size_t first = wav_samples(cli_wav(s, {}, "Hola mundo.")).size() + 22050;  // then the break
    EXPECT_EQ(t.marks[0].first, "b");
    EXPECT_GT(t.marks[0].second, 0u);
    EXPECT_LT(t.marks[0].second, first - 22050);
    EXPECT_EQ(t.marks[1].first, "c");
    EXPECT_GE(t.marks[1].second, first);
    EXPECT_LT(t.marks[1].second, t.samples);
    const std::string unmarked = "<speak>Hola mundo.<break time=\"1s\"/>Adiós</speak>";
    // The same document without its marks must give identical bytes, so a mark adds no sound or
    // pause.
    EXPECT_EQ(speak_wav(e.v, unmarked), wav);
}

// SSML's voice names: found in the directory of vorex_load_voices as `VOREX_VOICES=dir vorex --ssml`
// finds them (with the engine's settings as the environment), an unknown name or a path warns and
// keeps the engine's voice, a bad directory is refused and the one before is kept.
TEST(CApi, SsmlVoiceNamesAreFoundInTheVoicesDirectory) {
    const Scratch s;
    const std::string dir = s.file("voces");
    fs::create_directory(dir);
    // The copy gets another name, so the voice has to be found by the file name in this directory.
    fs::copy_file(std::string(VOREX_SOURCE_DIR) + "/examples/aguda.vrx", dir + "/alta.vrx");
    Engine e;
    ASSERT_EQ(vorex_set(e.v, "SSML", 1), 0);
    std::vector<std::string> lines;
    vorex_on_message(
        e.v, [](void* ctx, const char* line) { static_cast<std::vector<std::string>*>(ctx)->push_back(line); }, &lines);
    unsigned char* buf = nullptr;
    std::size_t size = 0;
    // A plain document tried first: if even this fails, the build cannot read SSML and the test is
    // skipped with the engine's message.
    const std::string probe = "<speak>Hola</speak>";
    if (vorex_speak_wav(e.v, probe.data(), probe.size(), &buf, &size) != 0) GTEST_SKIP() << vorex_error(e.v);
    vorex_release(buf);
    ASSERT_EQ(vorex_load_voices(e.v, dir.c_str()), 0) << vorex_error(e.v);

    const std::string doc = "<speak>Hola, <voice name=\"alta\">¿qué tal?</voice> Adiós.</speak>";
    struct Case {
        std::vector<std::string> env;  // the command line's environment, the same values set on the engine
    };
    // The empty case has to come first: both run on the same engine, and the F0 and SPEED set by
    // the second one stay in force.
    const Case cases[] = {{{}}, {{"F0=140", "SPEED=0.9"}}};
    for (const Case& c : cases) {
        for (const std::string& kv : c.env) {
            // "F0=140" splits at position 2 into the name "F0" and the number 140, so one string
            // serves the engine and the child's environment.
            const std::size_t eq = kv.find('=');
            ASSERT_EQ(vorex_set(e.v, kv.substr(0, eq).c_str(), std::stod(kv.substr(eq + 1))), 0);
        }
        std::vector<std::string> env = c.env;
        env.push_back("VOREX_VOICES=" + dir);
        ASSERT_EQ(run_vorex({"--ssml", doc, s.file("cli.wav")}, env), 0);
        const std::string wav = speak_wav(e.v, doc);
        EXPECT_TRUE(wav == read_bytes(s.file("cli.wav"))) << c.env.size();  // WAV bytes: no dump
        // Without this check, both sides could ignore the voice element and still agree.
        EXPECT_TRUE(wav != speak_wav(e.v, "<speak>Hola, ¿qué tal? Adiós.</speak>"));
    }
    // gtest evaluates the streamed part after a failed check, so lines[0] is not touched when
    // lines is empty.
    EXPECT_TRUE(lines.empty()) << lines[0];

    // The whole document in the named voice: the samples of that voice file loaded on the engine.
    Engine other;
    ASSERT_EQ(vorex_set(other.v, "SSML", 1), 0);
    // These repeat what the last case left on e. They are set values, so they win over the voice
    // file loaded after them.
    ASSERT_EQ(vorex_set(other.v, "F0", 140), 0);
    ASSERT_EQ(vorex_set(other.v, "SPEED", 0.9), 0);
    ASSERT_EQ(vorex_load_voice(other.v, (dir + "/alta.vrx").c_str()), 0);
    EXPECT_TRUE(speak_samples(e.v, "<speak><voice name=\"alta\">Buenos días.</voice></speak>") ==
                speak_samples(other.v, "<speak>Buenos días.</speak>"));

    // Names that are no voice of the directory, paths among them: one warning each, the engine's voice.
    const std::string plain = speak_wav(e.v, "<speak>Buenos días.</speak>");
    // The directory holds alta.vrx, so these come close to a match: "alta.vrx" adds the extension,
    // "../voces/alta" leads to the same file as a path, and "Alta" differs in case alone.
    for (const std::string name : {"nadie", "alta.vrx", "../voces/alta", "Alta"}) {
        // Cleared for each name, so the size below counts the warnings of this one render.
        lines.clear();
        EXPECT_TRUE(speak_wav(e.v, "<speak><voice name=\"" + name + "\">Buenos días.</voice></speak>") == plain)
            << name;
        ASSERT_EQ(lines.size(), 1u) << name;
        EXPECT_EQ(lines[0], "aviso: ssml: voz desconocida: " + name + ": se lee con la voz actual");
    }

    // Refused directories keep the one before; a good one replaces it.
    const std::string file = s.write("no-dir", "x");
    // dir is a C string and not a std::string because one row passes a null pointer.
    const struct {
        const char* dir;
        std::string error;
    } bad[] = {
        {nullptr, "vorex_load_voices: falta un argumento (puntero nulo)"},
        {"", ": no existe ese directorio de voces"},
        {"/no/existe", "/no/existe: no existe ese directorio de voces"},
        {file.c_str(), file + ": no es un directorio (vorex_load_voices espera el de las voces)"},
    };
    // Rendered before the refusals, so that the render after them can show that the earlier
    // directory is still in use.
    const std::string voiced = speak_wav(e.v, "<speak><voice name=\"alta\">Buenos días.</voice></speak>");
    for (const auto& b : bad) {
        EXPECT_EQ(vorex_load_voices(e.v, b.dir), -1);
        EXPECT_EQ(vorex_error(e.v), b.error);
    }
    EXPECT_TRUE(speak_wav(e.v, "<speak><voice name=\"alta\">Buenos días.</voice></speak>") == voiced);
    // The scratch root is a good directory, but alta.vrx lies one level below in voces. The name
    // is then unknown and the text comes out in the engine's own voice, so subdirectories are not
    // searched.
    ASSERT_EQ(vorex_load_voices(e.v, s.dir.c_str()), 0);
    EXPECT_TRUE(speak_wav(e.v, "<speak><voice name=\"alta\">Buenos días.</voice></speak>") == plain);
    EXPECT_EQ(vorex_load_voices(nullptr, s.dir.c_str()), -1);
}

// Plays one song with stems through the binary and through vorex_song, and compares the mix, the
// manifest and the first track byte for byte.
TEST(CApi, SongEqualsTheCommandLine) {
    const Scratch s;
    const std::string song = std::string(VOREX_SOURCE_DIR) + "/examples/canales.tonsel";
    ASSERT_EQ(run_vorex({"-s", song, s.file("cli.wav"), "--stems", s.file("cli-stems")}), 0);
    Engine e;
    std::vector<std::string> lines;
    vorex_on_message(
        e.v, [](void* ctx, const char* line) { static_cast<std::vector<std::string>*>(ctx)->push_back(line); }, &lines);
    ASSERT_EQ(vorex_song(e.v, song.c_str(), s.file("api.wav").c_str(), s.file("api-stems").c_str(), 0), 0)
        << vorex_error(e.v);
    EXPECT_EQ(read_bytes(s.file("api.wav")), read_bytes(s.file("cli.wav")));
    EXPECT_EQ(read_bytes(s.file("api-stems/manifest.json")), read_bytes(s.file("cli-stems/manifest.json")));
    EXPECT_EQ(read_bytes(s.file("api-stems/track0.f32")), read_bytes(s.file("cli-stems/track0.f32")));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("tonsel: ", 0), 0u) << lines[0];  // the summary
    // A song run keeps its directives to itself: the engine's speech is unchanged afterwards.
    const std::string after = speak_wav(e.v, "Hola");
    // An engine that has played no song gives the reference for the speech after one.
    Engine fresh;
    EXPECT_EQ(after, speak_wav(fresh.v, "Hola"));

    EXPECT_EQ(vorex_song(e.v, s.file("no-existe.tonsel").c_str(), s.file("x.wav").c_str(), nullptr, 1), -1);
    EXPECT_EQ(std::string(vorex_error(e.v)), s.file("no-existe.tonsel") + ": No such file or directory");
}

// A song given as text gives the WAV bytes of the same song read from a file, and fails like it.
TEST(CApi, SongTextEqualsTheSongFile) {
    const Scratch s;
    Engine e;
    for (const char* name : {"canales.tonsel", "orquil.tonsel"}) {
        const std::string song = std::string(VOREX_SOURCE_DIR) + "/examples/" + name;
        ASSERT_EQ(run_vorex({"-s", song, s.file("cli.wav")}), 0) << name;
        const std::string text = read_bytes(song);
        unsigned char* wav = nullptr;
        std::size_t size = 0;
        ASSERT_EQ(vorex_song_wav(e.v, text.data(), text.size(), &wav, &size), 0) << vorex_error(e.v);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(wav), size), read_bytes(s.file("cli.wav"))) << name;
        vorex_release(wav);
    }
    struct Bad {
        std::string text;
        const char* error;
    };
    // A text with no notes is refused as empty, also when it holds just a comment. In the last row
    // two notes of 25000 s make 50000 s, more than the 43200 s of 12 hours, while one alone would
    // fit.
    const Bad bad[] = {
        {"", "la cancion esta vacia"},
        {"# nada\n", "la cancion esta vacia"},
        {"def a\n$1\n$1\nend\n", "tonsel: un canal pasa de 12 horas de audio"},  // at BASE 25000 s
    };
    // 1000 Hz is the lowest rate that vorex_set accepts.
    ASSERT_EQ(vorex_set(e.v, "SRATE", 1000), 0);
    ASSERT_EQ(vorex_set(e.v, "BASE", 25000), 0);
    for (const Bad& b : bad) {
        // Both outputs start with junk, a non-null pointer and a size of 7, so the checks below
        // prove that a failed call resets them to null and 0.
        unsigned char* wav = reinterpret_cast<unsigned char*>(&e);
        std::size_t size = 7;
        EXPECT_EQ(vorex_song_wav(e.v, b.text.data(), b.text.size(), &wav, &size), -1) << b.text;
        EXPECT_STREQ(vorex_error(e.v), b.error);
        EXPECT_EQ(wav, nullptr);
        EXPECT_EQ(size, 0u);
    }
}

TEST(CApi, NullArgumentsAreErrorsNotCrashes) {
    Engine e;
    double x = 0;
    unsigned char* wav = nullptr;
    std::size_t size = 0;
    // A valid callback, so that in the calls that pass it the null argument under test is the one
    // thing wrong.
    const auto sink = [](void*, const std::int16_t*, std::size_t) { return 0; };
    EXPECT_EQ(vorex_set(e.v, nullptr, 1), -1);
    EXPECT_STREQ(vorex_error(e.v), "vorex_set: falta un argumento (puntero nulo)");
    EXPECT_EQ(vorex_get(e.v, "F0", nullptr), -1);
    EXPECT_EQ(vorex_load_voice(e.v, nullptr), -1);
    EXPECT_EQ(vorex_speak(e.v, nullptr, 3, sink, nullptr), -1);
    EXPECT_EQ(vorex_speak(e.v, "hola", 4, nullptr, nullptr), -1);
    EXPECT_EQ(vorex_speak_wav(e.v, "hola", 4, nullptr, &size), -1);
    EXPECT_EQ(vorex_speak_wav(e.v, "hola", 4, &wav, nullptr), -1);
    // The null under test is the song path; the null stems directory is accepted, as the
    // missing-file call of the song test shows.
    EXPECT_EQ(vorex_song(e.v, nullptr, "x.wav", nullptr, 0), -1);
    EXPECT_STREQ(vorex_error(e.v), "vorex_song: falta un argumento (puntero nulo)");
    EXPECT_EQ(vorex_song_wav(e.v, nullptr, 3, &wav, &size), -1);
    EXPECT_EQ(vorex_song_wav(e.v, "def", 3, nullptr, &size), -1);
    EXPECT_STREQ(vorex_error(e.v), "vorex_song_wav: falta un argumento (puntero nulo)");
    EXPECT_EQ(vorex_song_wav(nullptr, "def", 3, &wav, &size), -1);
    vorex_on_message2(nullptr, nullptr, nullptr);
    // A null engine.
    EXPECT_EQ(vorex_set(nullptr, "F0", 1), -1);
    EXPECT_EQ(vorex_get(nullptr, "F0", &x), -1);
    EXPECT_EQ(vorex_load_voice(nullptr, "v.vrx"), -1);
    EXPECT_EQ(vorex_load_environment(nullptr), -1);
    EXPECT_EQ(vorex_speak(nullptr, "hola", 4, sink, nullptr), -1);
    EXPECT_EQ(vorex_speak_wav(nullptr, "hola", 4, &wav, &size), -1);
    EXPECT_EQ(vorex_sample_rate(nullptr), -1);
    EXPECT_EQ(vorex_song(nullptr, "a", "b", nullptr, 0), -1);
    // Without an engine there is nowhere to keep an error, so the result is an empty string and
    // not a null pointer, and can be printed directly.
    EXPECT_STREQ(vorex_error(nullptr), "");
    // These return nothing, so the test is that each comes back from a null without crashing.
    vorex_on_message(nullptr, nullptr, nullptr);
    vorex_release(nullptr);
    vorex_free(nullptr);
    EXPECT_STRNE(vorex_version(), "");
}

// Engines share nothing: eight threads, each with its own engine, text, voice and settings, give
// exactly what each gives alone.
TEST(CApi, EightThreadsGiveWhatEachGivesAlone) {
    const std::string dir = std::string(VOREX_SOURCE_DIR) + "/examples/";
    struct Job {
        std::string text;
        std::string voice;  // "" for none
        double speed, f0;
        // The WAV bytes of the two renders: alone is filled by the main thread beforehand,
        // together by the job's own thread.
        std::string alone, together;
    };
    const char* voices[] = {"", "grave.vrx", "aguda.vrx", "robot.vrx"};
    std::vector<Job> jobs;
    for (int i = 0; i < 8; ++i) {
        Job j;
        j.text = "Prueba número " + std::to_string(i + 1) + ": el perro de Juan bebe agua fría.";
        // Eight jobs share four voice choices, so each comes twice, with different settings: jobs
        // 1 and 5 both use grave.vrx, with speeds 1.0 and 1.4 and f0 115 and 175.
        j.voice = voices[i % 4][0] ? dir + voices[i % 4] : "";
        j.speed = 0.9 + 0.1 * i;
        j.f0 = 100 + 15 * i;
        jobs.push_back(j);
    }
    // Makes its own engine inside the calling thread and captures nothing, so concurrent calls
    // share no data of the test.
    const auto render = [](const Job& j) {
        Engine e;
        vorex_set(e.v, "SRATE", 11025);
        if (!j.voice.empty()) vorex_load_voice(e.v, j.voice.c_str());
        vorex_set(e.v, "SPEED", j.speed);
        vorex_set(e.v, "F0", j.f0);
        return speak_wav(e.v, j.text);
    };
    // The reference renders are finished one after another before any thread starts.
    for (Job& j : jobs) j.alone = render(j);
    std::vector<std::thread> threads;
    // Capturing j by reference binds to the element of jobs, which outlives the loop step. Each
    // thread writes to its own element, and jobs must not grow while they run.
    for (Job& j : jobs) threads.emplace_back([&j, &render] { j.together = render(j); });
    // The join is needed before together is read below; it also keeps the std::thread destructors
    // from ending the program.
    for (std::thread& t : threads) t.join();
    for (const Job& j : jobs) {
        ASSERT_GT(j.alone.size(), 44u);
        EXPECT_EQ(j.together, j.alone) << j.text;
    }
    // Different jobs must sound different; otherwise the comparisons above would also pass if text
    // and settings were ignored.
    EXPECT_NE(jobs[0].alone, jobs[1].alone);
}

}  // namespace
