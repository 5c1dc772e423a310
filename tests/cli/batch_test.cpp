// Runs of vorex --batch: each WAV equals the one the command line writes for the same text, speed,
// f0, voice, reading and environment; bad lines are reported while the others are done; results come
// in input order; shards split a list exactly; --resume skips finished files; a killed batch leaves
// only complete WAVs under final names; a list or directory that cannot be used ends the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/clean_run.hpp"
#include "support/run.hpp"
#include "support/wav_reader.hpp"
#include "text/ssml.hpp"

using vorex::test::read_file;
using vorex::test::RunResult;
using vorex::test::TempDir;

namespace {

namespace fs = std::filesystem;
using vorex::test::Env;
using vorex::test::run_clean;


// A trailing newline adds no empty entry, while a blank line in the middle is kept: "a\n\nb\n"
// gives "a", "", "b". The size checks below rely on this to count one entry a result line.
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The line numbers of the result lines, in the order printed.
std::vector<long> numbers_of(const std::string& out) {
    std::vector<long> n;
    // Anchored at the start of the line, so a "line" key further in cannot match. Results, errors
    // and skipped lines share this prefix; a line without it is passed over silently, which is why
    // callers also check the exit status.
    const std::regex re(R"(^\{"line": (\d+), )");
    for (const std::string& l : lines_of(out)) {
        std::smatch m;
        if (std::regex_search(l, m, re)) n.push_back(std::stol(m[1]));
    }
    return n;
}

// The default output name of input line n, padded to six digits: 14 gives "000014.wav". The width
// is a minimum, so a longer number is not cut, and 32 bytes hold even the longest long.
std::string six(long n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%06ld.wav", n);
    return buf;
}

// copy_file throws when the source is absent or the target is already there, so copy each name
// once per directory.
void copy_example(const TempDir& dir, const std::string& name) {
    fs::copy_file(std::string(VOREX_SOURCE_DIR) + "/examples/" + name, dir.file(name));
}

TEST(Batch, WritesTheCommandLinesBytes) {
    TempDir dir;
    copy_example(dir, "aguda.vrx");
    copy_example(dir, "grave.vrx");
    struct Case {
        std::string line;              // the list line
        std::string file;              // its output name
        std::vector<std::string> cli;  // the same through the command line (output path "ref.wav")
    };
    const std::vector<Case> cases = {
        {"Hola, ¿qué tal?", "000001.wav", {"-c", "aguda.vrx", "Hola, ¿qué tal?", "ref.wav"}},
        {R"({"text": "Buenos d\u00edas", "speed": 1.3, "f0": 95.5})",
         "000002.wav",
         {"-c", "aguda.vrx", "Buenos días", "ref.wav", "1.3", "95.5"}},
        {R"({"text": "Voz grave.", "voice": "grave.vrx", "file": "g.wav"})",
         "g.wav",
         {"-c", "grave.vrx", "Voz grave.", "ref.wav"}},
        {R"({"text": "El 15/12/2026 a las 13:30.", "lectura": "extendida", "file": "x.wav", "speed": 1.1})",
         "x.wav",
         {"-c", "aguda.vrx", "--lectura-extendida", "El 15/12/2026 a las 13:30.", "ref.wav", "1.1"}},
        {R"({"text": "Corto\u0000 y lo que sigue no", "speed": 0.8})",
         "000005.wav",
         {"-c", "aguda.vrx", "Corto", "ref.wav", "0.8"}},
    };
    // Given to the batch and to the reference runs alike, so the comparison also covers a setting
    // that comes from the environment.
    const Env env = {{"VOL", "0.6"}};
    std::string list;
    for (const Case& c : cases) list += c.line + "\n";
    dir.write("lista.jsonl", list);
    const RunResult r = run_clean(dir, {"--batch", "lista.jsonl", "out", "-j", "2", "-c", "aguda.vrx"}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> got = lines_of(r.out);
    ASSERT_EQ(got.size(), cases.size()) << r.out;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Each reference overwrites ref.wav, so it has to be compared before the next turn of the
        // loop.
        const RunResult ref = run_clean(dir, c.cli, env);
        ASSERT_EQ(ref.status, 0) << ref.err;
        // EXPECT_TRUE over == rather than EXPECT_EQ, which would print both WAVs in full on a
        // mismatch.
        EXPECT_TRUE(read_file(dir.file("out/" + c.file)) == read_file(dir.file("ref.wav"))) << c.line;
        // seconds: what the command line prints as "%.2f s".
        const std::string secs = ref.err.substr(ref.err.rfind('\n', ref.err.size() - 2) + 1);
        // The search for secs starts at size - 2 to step over the final newline, so it finds the
        // one before the last line. With a single line rfind gives npos, and npos + 1 wraps to 0,
        // the start of the text. Cutting at the first space then turns "1.23 s" into "1.23".
        EXPECT_EQ(got[i], "{\"line\": " + std::to_string(i + 1) + ", \"file\": \"" + c.file +
                              "\", \"seconds\": " + secs.substr(0, secs.find(' ')) + "}");
    }
}

// "ssml": the WAV of vorex --ssml, the marks at the start of the word after them, and a document
// that is not well-formed as that line's error.
TEST(Batch, SsmlLinesGiveTheirMarks) {
    if (!vorex::text::ssml_available()) GTEST_SKIP() << "compilado sin expat";
    TempDir dir;
    const std::string doc = R"(<speak>Hola <mark name="m"/>mundo<break time="200ms"/>adiós</speak>)";
    // The same document as doc, with its quotes escaped for JSON; the two must stay equal or the
    // WAV comparison below fails. The second line leaves <speak> open.
    dir.write("lista.jsonl", R"({"text": "<speak>Hola <mark name=\"m\"/>mundo<break time=\"200ms\"/>adiós</speak>", )"
                             R"("ssml": true, "word_times": true})"
                             "\n"
                             R"({"text": "<speak>Hola", "ssml": true})"
                             "\n");
    const RunResult r = run_clean(dir, {"--batch", "lista.jsonl", "out"});
    const std::vector<std::string> got = lines_of(r.out);
    ASSERT_EQ(got.size(), 2u) << r.out << r.err;
    ASSERT_EQ(run_clean(dir, {"--ssml", doc, "ref.wav"}).status, 0);
    EXPECT_TRUE(read_file(dir.file("out/000001.wav")) == read_file(dir.file("ref.wav")));
    std::smatch m;
    // The start of "mundo" is read from the output instead of being written here, so the test does
    // not depend on how long the voice takes to say "Hola".
    ASSERT_TRUE(std::regex_search(got[0], m, std::regex(R"("mundo", "start": (\d+))"))) << got[0];
    // The closing bracket right after the first mark and the key that follows fix two more things:
    // there is exactly one mark, and "marks" comes just before "word_times".
    EXPECT_NE(got[0].find(", \"marks\": [{\"name\": \"m\", \"sample\": " + m[1].str() + "}], \"word_times\": "),
              std::string::npos)
        << got[0];
    // rfind with position 0 can match only at the start, so this is a prefix test. The column and
    // the parser's own message are left open.
    EXPECT_EQ(got[1].rfind(R"({"line": 2, "error": "ssml: línea 1, columna )", 0), 0u) << got[1];
    EXPECT_FALSE(fs::exists(dir.file("out/000002.wav")));
}

TEST(Batch, ExtendedReadingForEveryLine) {
    TempDir dir;
    // The bytes e2 82 ac are the euro sign in UTF-8. The text needs something that the two
    // readings say differently, here an amount and a date.
    const std::string text = "20\xe2\x82\xac el 1/1/2000";
    ASSERT_EQ(run_clean(dir, {text, "ref.wav"}, {{"VOREX_LECTURA", "extendida"}}).status, 0);
    // Despite its name, plain holds the extended reading; the normal one is in normal.wav.
    const std::string plain = read_file(dir.file("ref.wav"));
    ASSERT_EQ(run_clean(dir, {text, "normal.wav"}).status, 0);
    // If both readings gave the same bytes, the comparisons below would pass whichever one the
    // batch used.
    ASSERT_TRUE(read_file(dir.file("normal.wav")) != plain);
    // The first line has no reading of its own and takes that of the run; the other two ask for
    // the normal one, as "normal" and as "no", and must win over the run.
    const std::string list = text + "\n{\"text\": \"" + text + "\", \"lectura\": \"normal\"}\n" + "{\"text\": \"" +
                             text + "\", \"lectura\": \"no\"}\n";
    // Three ways to ask for the extended reading for a whole run: two values of the variable and,
    // where the environment is empty, the option.
    for (const Env& env : {Env{{"VOREX_LECTURA", "extendida"}}, Env{{"VOREX_LECTURA", "si"}}, Env{}}) {
        std::vector<std::string> args = {"--batch", "-", "out"};
        if (env.empty()) args.push_back("--lectura-extendida");
        const RunResult r = run_clean(dir, args, env, list);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(read_file(dir.file("out/000001.wav")) == plain);
        EXPECT_TRUE(read_file(dir.file("out/000002.wav")) == read_file(dir.file("normal.wav")));
        EXPECT_TRUE(read_file(dir.file("out/000003.wav")) == read_file(dir.file("normal.wav")));
    }
    // The opposite direction: the run stays normal and a single line asks for the extended
    // reading, spelled "1".
    const RunResult one =
        run_clean(dir, {"--batch", "-", "uno"}, {}, "{\"text\": \"" + text + "\", \"lectura\": \"1\"}\n");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_TRUE(read_file(dir.file("uno/000001.wav")) == plain);
}

TEST(Batch, BadLinesAreReportedAndTheOthersDone) {
    TempDir dir;
    TempDir outside;
    fs::create_directories(dir.file("out"));
    fs::create_directory_symlink(outside.path(), dir.file("out/fuera"));
    const std::string speed0 = run_clean(dir, {"x", "r.wav", "0"}).err;
    const std::string novoice = run_clean(dir, {"-c", "nada.vrx", "x", "r.wav"}).err;
    struct Case {
        std::string line, want;
    };  // want: the result line
    const std::vector<Case> cases = {
        {"Uno.", R"({"line": 1, "file": "000001.wav", "seconds": )"},
        {R"({"text": "x",})",
         R"({"line": 2, "error": "JSON inválido (byte 14): se esperaba una clave entre comillas"})"},
        {R"({"text": "x", "voice": "nada.vrx"})",
         "{\"line\": 3, \"error\": \"" + novoice.substr(0, novoice.size() - 1) + "\"}"},
        {R"({"text": "x", "file": "/tmp/abs.wav"})",
         R"({"line": 4, "error": "archivo \"/tmp/abs.wav\": debe ser una ruta relativa dentro de DIR"})"},
        {R"({"text": "x", "file": "../x.wav"})",
         R"({"line": 5, "error": "archivo \"../x.wav\": no puede contener \"..\""})"},
        {R"({"text": "x", "file": "fuera/x.wav"})",
         R"({"line": 6, "error": "archivo \"fuera/x.wav\": sale de DIR por un enlace simbólico"})"},
        {R"({"text": "x", "file": "x.mp3"})",
         R"({"line": 7, "error": "archivo \"x.mp3\": debe terminar en \".wav\""})"},
        {R"({"text": "x", "speed": 0})", "{\"line\": 8, \"error\": \"" + speed0.substr(0, speed0.size() - 1) + "\"}"},
        {R"({"text": "x", "fiel": "y.wav"})",
         R"x({"line": 9, "error": "clave desconocida: \"fiel\" (se admiten text, file, speed, f0, voice, lectura, sentences, word_times, ssml, lexicon, dialect)"})x"},
        {R"({"text": "Diez.", "file": "sub/../diez.wav"})", R"({"line": 10, "error": "archivo )"},
        {R"({"text": "Once.", "file": "once.wav"})", R"({"line": 11, "file": "once.wav", "seconds": )"},
        {R"({"text": "Doce.", "file": "once.wav"})",
         R"({"line": 12, "error": "archivo \"once.wav\": ya lo escribe la línea 11"})"},
        {R"({"text": "x", "file": ".//once.wav"})",
         R"({"line": 13, "error": "archivo \".//once.wav\": ya lo escribe la línea 11"})"},
        {R"({"text": "x", "file": "000001.wav"})",
         R"({"line": 14, "error": "archivo \"000001.wav\": ya lo escribe la línea 1"})"},
    };
    ASSERT_EQ(speed0, "velocidad inválida: 0 (debe ser un número mayor que 0)\n");
    std::string list;
    for (const Case& c : cases) list += c.line + "\n";
    const RunResult r = run_clean(dir, {"--batch", "-", "out", "-j", "2"}, {}, list);
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> got = lines_of(r.out);
    ASSERT_EQ(got.size(), cases.size()) << r.out;
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_TRUE(got[i].starts_with(cases[i].want)) << got[i];
    EXPECT_TRUE(vorex::test::read_wav(dir.file("out/000001.wav")).ok);
    EXPECT_TRUE(vorex::test::read_wav(dir.file("out/once.wav")).ok);
    EXPECT_TRUE(fs::is_empty(outside.path()));
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.file("out"))) names.insert(e.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"000001.wav", "once.wav", "fuera"}));
}

TEST(Batch, ResultsInInputOrderWithEmptyLinesCounted) {
    TempDir dir;
    std::string list;
    std::vector<long> want;
    // Long and short texts mixed, so that with two workers later lines often finish first.
    for (int n = 1; n <= 14; ++n) {
        if (n % 5 == 0) {
            list += "\n";
            continue;
        }
        list += n % 2 ? "Una frase bastante larga, con varias pausas, para que tarde un poco mas.\n" : "Si.\n";
        want.push_back(n);
    }
    const RunResult r = run_clean(dir, {"--batch", dir.write("l.txt", list), "out", "-j", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared without sorting, since the order printed is what is being tested.
    EXPECT_EQ(numbers_of(r.out), want);
    EXPECT_TRUE(fs::exists(dir.file("out/000014.wav")));
    EXPECT_FALSE(fs::exists(dir.file("out/000005.wav")));
}

TEST(Batch, ShardsCoverEveryLineOnce) {
    TempDir dir;
    std::string list;
    for (int n = 1; n <= 10; ++n) list += n == 4 ? "\n" : "Frase " + std::to_string(n) + ".\n";
    dir.write("l.txt", list);
    std::vector<long> all;
    for (int k = 0; k < 3; ++k) {
        const std::string out = "s" + std::to_string(k);
        const RunResult r = run_clean(dir, {"--batch", "l.txt", out, "--shard", std::to_string(k) + "/3", "-j", "1"});
        ASSERT_EQ(r.status, 0) << r.err;
        for (long n : numbers_of(r.out)) {
            EXPECT_EQ((n - 1) % 3, k) << n;
            EXPECT_TRUE(fs::exists(dir.file(out + "/" + six(n)))) << n;
            all.push_back(n);
        }
    }
    // The numbers arrive shard by shard (1, 7, 10, 2, 5, ...). Sorting keeps duplicates, so a line
    // done by two shards fails the comparison as surely as a missing one.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<long>{1, 2, 3, 5, 6, 7, 8, 9, 10}));
}

TEST(Batch, ResumeSkipsFinishedFiles) {
    TempDir dir;
    dir.write("l.txt", "Uno.\nDos.\n{\"text\": \"Tres.\", \"file\": \"tres.wav\"}\n");
    ASSERT_EQ(run_clean(dir, {"--batch", "l.txt", "out"}).status, 0);
    const std::string two = read_file(dir.file("out/000002.wav"));
    fs::remove(dir.file("out/000002.wav"));
    // Not a WAV on purpose: --resume goes by the file being there, not by its contents, and any
    // rewriting would destroy the mark.
    dir.write("out/tres.wav", "marca");
    const RunResult r = run_clean(dir, {"--batch", "l.txt", "out", "--resume"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> got = lines_of(r.out);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], R"({"line": 1, "file": "000001.wav", "skipped": true})");
    EXPECT_TRUE(got[1].starts_with(R"({"line": 2, "file": "000002.wav", "seconds": )"));
    EXPECT_EQ(got[2], R"({"line": 3, "file": "tres.wav", "skipped": true})");
    EXPECT_TRUE(read_file(dir.file("out/000002.wav")) == two);
    EXPECT_EQ(read_file(dir.file("out/tres.wav")), "marca");
}

TEST(Batch, UnusableListDirOrOptionsEndTheRun) {
    TempDir dir;
    dir.write("l.txt", "Hola.\n");
    dir.write("archivo", "");
    fs::create_directory(dir.file("carpeta"));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // An empty err stands for the usage text, which is checked by its start only. K counts from 0,
    // so 3/3 is just out of range.
    const std::vector<Case> cases = {
        {{"--batch", "nada.txt", "out"}, "no se puede leer la lista nada.txt: No such file or directory\n"},
        {{"--batch", "carpeta", "out"}, "no se puede leer la lista carpeta: Is a directory\n"},
        {{"--batch", "l.txt", "archivo/out"}, "no se puede crear el directorio archivo/out: Not a directory\n"},
        {{"--batch", "l.txt", "archivo"}, "no se puede crear el directorio archivo: Not a directory\n"},
        {{"--batch", "l.txt", "out", "-j", "0"}, "valor de -j inválido: 0 (debe ser un entero entre 1 y 256)\n"},
        {{"--batch", "l.txt", "out", "-j", "dos"}, "valor de -j inválido: dos (debe ser un entero entre 1 y 256)\n"},
        {{"--batch", "l.txt", "out", "--shard", "3/3"},
         "valor de --shard inválido: 3/3 (debe ser K/N con 0 <= K < N)\n"},
        {{"--batch", "l.txt", "out", "--shard", "1"}, "valor de --shard inválido: 1 (debe ser K/N con 0 <= K < N)\n"},
        {{"--batch", "l.txt", "out", "--shard", "-1/2"},
         "valor de --shard inválido: -1/2 (debe ser K/N con 0 <= K < N)\n"},
        {{"--batch", "l.txt", "out", "-c", "nada.vrx"}, "nada.vrx: No such file or directory\n"},
        {{"--batch", "l.txt"}, ""},
        {{"--batch", "l.txt", "out", "--otra"}, ""},
    };
    for (const Case& c : cases) {
        const RunResult r = run_clean(dir, c.args);
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_EQ(r.out, "");
        if (!c.err.empty()) EXPECT_EQ(r.err, c.err);
        else EXPECT_TRUE(r.err.starts_with("uso: vorex --batch")) << r.err;
    }
    // Several cases have a readable list and a usable directory, so their bad option must be found
    // before the first line is spoken.
    EXPECT_FALSE(fs::exists(dir.file("out/000001.wav")));
}

// Starts vorex in dir with its standard output on a pipe, waits for the first result line, kills it
// with SIGKILL and reaps it.
void kill_after_first_line(const TempDir& dir, const std::vector<std::string>& args) {
    // ASSERT_EQ returns from this helper only, not from the test that calls it, and it needs a
    // function that returns void.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const vorex::test::RunOptions o = vorex::test::clean_options(dir.path());
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        for (const std::string& name : o.unset) unsetenv(name.c_str());
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        // argv points into these strings, so a must be complete before the pointers are taken and
        // must live until execv.
        std::vector<std::string> a = {VOREX_BIN};
        a.insert(a.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : a) argv.push_back(s.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // _exit, not exit: the child must not run the parent's exit handlers or flush its copied
        // stdio buffers.
        _exit(127);
    }
    // While the parent holds a write end, read would never report the end of the pipe, and a child
    // that died early would hang the test.
    close(out[1]);
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') {}
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    // Closed only after the child is reaped; closing sooner could end it by SIGPIPE, which the
    // next check would also accept as death by a signal.
    close(out[0]);
    // False if the batch ended by itself before the kill, so the list passed in must be long
    // enough to be still running after its first result.
    EXPECT_TRUE(WIFSIGNALED(st));
}

TEST(Batch, KilledMidWayLeavesOnlyCompleteWavs) {
    TempDir dir;
    std::string list;
    for (int n = 0; n < 40; ++n)
        list += "Una frase de prueba que se repite para llenar la lista, numero " + std::to_string(n) + ".\n";
    dir.write("l.txt", list);
    kill_after_first_line(dir, {"--batch", "l.txt", "out", "-j", "2"});
    int complete = 0;
    // Throws if the directory does not exist, which fails the test.
    for (const auto& e : fs::directory_iterator(dir.file("out"))) {
        const std::string name = e.path().filename();
        if (name.starts_with(".")) continue;  // a temporary file of a line in flight
        const vorex::test::Wav w = vorex::test::read_wav(e.path());
        ASSERT_TRUE(w.ok) << name;
        // A 44-byte header plus the data size it declares must equal the real size, so a file cut
        // short is caught here; the next check does the same for the samples, two bytes each.
        EXPECT_EQ(w.file_size, 44u + w.data_size) << name;
        EXPECT_EQ(w.samples.size() * 2, w.data_size) << name;
        ++complete;
    }
    EXPECT_GE(complete, 1);  // the first result line was printed after its file was renamed
}

}  // namespace
