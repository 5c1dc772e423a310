// Installs this build tree into a temporary prefix with `cmake --install` and checks what a user
// gets: the binary speaks, the manual page renders without warnings and documents every option and
// every tuning value, the bash completion offers the options and the right files, and the examples
// are all there. The Debian package is checked by scripts/check-deb (it needs root).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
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

namespace fs = std::filesystem;

namespace {

// One installation shared by the tests of this file.
class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = new TempDir;
        RunOptions o;
        o.program = VOREX_CMAKE;
        install_ = run({"--install", VOREX_BUILD_DIR, "--prefix", prefix_->path()}, o);
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(install_.status, 0) << install_.out << install_.err; }

    static std::string at(const std::string& rel) { return prefix_->path() + "/" + rel; }

    static TempDir* prefix_;
    static RunResult install_;
};

TempDir* Installed::prefix_ = nullptr;
RunResult Installed::install_;

// The manual page as a reader sees it, on one long line per paragraph where it can, with the
// typographic minus and hyphen turned into ASCII and words broken at a line end joined again.
std::string rendered_man(const std::string& page, std::string* warnings) {
    RunOptions o;
    o.program = "man";
    o.env = {{"MANWIDTH", "250"}, {"LC_ALL", "C.UTF-8"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}};
    const RunResult r = run({"--warnings", "-l", page}, o);
    *warnings = r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    std::string s = std::regex_replace(r.out, std::regex("\xE2\x88\x92|\xE2\x80\x90"), "-");
    return std::regex_replace(s, std::regex("-\n +"), "-");
}

// What bash completion offers for a command line whose last word is being typed.
std::vector<std::string> complete(const std::string& script, const std::vector<std::string>& words,
                                  const std::string& cwd) {
    std::string cmd = "source '" + script + "'; COMP_WORDS=(";
    for (const auto& w : words) cmd += "'" + w + "' ";
    cmd += "); COMP_CWORD=" + std::to_string(words.size() - 1) + "; _vorex; printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
    RunOptions o;
    o.program = "bash";
    o.cwd = cwd;
    const RunResult r = run({"-c", cmd}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out;
    std::size_t p = 0;
    for (std::size_t nl; (nl = r.out.find('\n', p)) != std::string::npos; p = nl + 1)
        if (nl > p) out.push_back(r.out.substr(p, nl - p));
    return out;
}

const std::vector<std::string> kOptions = {"-c",
                                           "-v",
                                           "--list-voices",
                                           "-f",
                                           "-s",
                                           "--stems",
                                           "--no-int",
                                           "--dump-vrx",
                                           "--lectura-extendida",
                                           "--ssml",
                                           "--sentences",
                                           "--word-times",
                                           "--lexicon",
                                           "--dialect",
                                           "--import",
                                           "--batch",
                                           "-j",
                                           "--shard",
                                           "--resume",
                                           "-h",
                                           "--help",
                                           "--version",
                                           "--serve",
                                           "--wyoming",
                                           "--voices",
                                           "--max-song-seconds"};

}  // namespace

TEST_F(Installed, BinarySpeaksWithAnInstalledVoice) {
    ASSERT_TRUE(fs::exists(at("bin/vorex")));
    const auto perms = fs::status(at("bin/vorex")).permissions();
    EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none);

    TempDir work;
    const RunResult r =
        run_clean(work, {"-c", at("share/vorex/examples/grave.vrx"), "Hola", "hola.wav"}, {}, "", at("bin/vorex"));
    ASSERT_EQ(r.status, 0) << r.err;
    const vorex::test::Wav w = vorex::test::read_wav(work.file("hola.wav"));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.rate, 22050u);
    EXPECT_GT(w.samples.size(), 22050u / 4);
    // The installed voices by name, found from the program's own place.
    ASSERT_EQ(run_clean(work, {"-v", "grave", "Hola", "nombre.wav"}, {}, "", at("bin/vorex")).status, 0);
    EXPECT_TRUE(vorex::test::read_file(work.file("nombre.wav")) == vorex::test::read_file(work.file("hola.wav")));
    const RunResult list = run_clean(work, {"--list-voices"}, {}, "", at("bin/vorex"));
    ASSERT_EQ(list.status, 0) << list.err;
    for (const char* name : {"\naguda ", "\ngrave ", "\nnino ", "\nrobot "})
        EXPECT_NE(list.out.find(name), std::string::npos) << name << list.out;
}

// The installed Python module finds the installed library by itself (no VOREX_LIBRARY) and speaks
// the bytes the installed binary writes.
TEST_F(Installed, PythonModuleSpeaksWithTheInstalledLibrary) {
    if (std::string(VOREX_PYTHON_SKIP) != "") GTEST_SKIP() << VOREX_PYTHON_SKIP;
    TempDir work;
    RunOptions o = vorex::test::clean_options(work.path());
    o.unset.push_back("VOREX_LIBRARY");
    o.program = at("bin/vorex");
    const RunResult cli = run({"Hola, buenos días", "cli.wav"}, o);
    ASSERT_EQ(cli.status, 0) << cli.err;

    o.program = VOREX_PYTHON3;
    o.env = {{"PYTHONPATH", at("lib/python3/dist-packages")}, {"PYTHONDONTWRITEBYTECODE", "1"}};
    if (std::string(VOREX_PYTHON_PRELOAD) != "")
        o.env.insert(o.env.end(), {{"LD_PRELOAD", VOREX_PYTHON_PRELOAD}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    const RunResult r = run({"-c",
                             "import vorex\n"
                             "with vorex.Engine() as e:\n"
                             "    open('py.wav', 'wb').write(e.speak('Hola, buenos días'))\n"
                             "print(vorex.__file__)\n"
                             "print(vorex._lib._name)\n"},
                            o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(at("lib/python3/dist-packages/vorex/"), 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n" + prefix_->path() + "/"), std::string::npos) << "not the installed library: " << r.out;
    EXPECT_EQ(vorex::test::read_file(work.file("py.wav")), vorex::test::read_file(work.file("cli.wav")));
}

TEST_F(Installed, EveryExampleIsInstalled) {
    std::set<std::string> shipped, installed;
    for (const auto& e : fs::directory_iterator(std::string(VOREX_SOURCE_DIR) + "/examples")) {
        const std::string ext = e.path().extension().string();
        if (ext == ".vrx" || ext == ".tonsel" || ext == ".txt" || ext == ".sh")
            shipped.insert(e.path().filename().string());
    }
    for (const auto& e : fs::directory_iterator(at("share/vorex/examples")))
        if (e.is_regular_file()) installed.insert(e.path().filename().string());
    EXPECT_EQ(installed, shipped);
    // The C example, with the CMake project that builds it.
    for (const char* f : {"c/hola.c", "c/CMakeLists.txt"})
        EXPECT_TRUE(fs::exists(at("share/vorex/examples/") + f)) << f;
    // The ones the manual page and the README name.
    for (const char* f : {"demo.tonsel", "grave.vrx", "aguda.vrx", "robot.vrx", "nino.vrx", "texto.txt"})
        EXPECT_TRUE(shipped.count(f)) << f;
}

// The licence as a Debian copyright file, and a changelog of this version.
TEST_F(Installed, CopyrightAndChangelog) {
    const std::string copyright = vorex::test::read_file(at("share/doc/vorex/copyright"));
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
    EXPECT_NE(copyright.find("\nLicense: Apache-2.0\n"), std::string::npos) << copyright;
    RunOptions o;
    o.program = "gzip";
    const RunResult log = run({"-dc", at("share/doc/vorex/changelog.gz")}, o);
    ASSERT_EQ(log.status, 0) << log.err;
    EXPECT_EQ(log.out.rfind(std::string("vorex (") + VOREX_VERSION + ") ", 0), 0u) << log.out;
}

TEST_F(Installed, ManualPageRendersWithoutWarningsAndDocumentsEverything) {
    const std::string page = at("share/man/man1/vorex.1.gz");  // compressed, as Debian wants it
    ASSERT_TRUE(fs::exists(page));
    std::string warnings;
    const std::string text = rendered_man(page, &warnings);
    EXPECT_EQ(warnings, "");
    EXPECT_NE(text.find(std::string("vorex ") + VOREX_VERSION), std::string::npos) << "the page names another version";
    for (const char* section : {"NOMBRE", "SINOPSIS", "DESCRIPCIÓN", "OPCIONES", "ENTORNO", "ARCHIVO DE VOZ",
                                "ARCHIVO DE CANCIÓN", "EJEMPLOS", "ESTADO DE SALIDA"})
        EXPECT_TRUE(std::regex_search(text, std::regex(std::string("\n") + section + "\n"))) << section;
    for (const std::string& opt : kOptions) EXPECT_NE(text.find(opt), std::string::npos) << opt;
    // Every tuning value, by its environment name and by its voice-file key.
    for (const auto& p : vorex::config::PARAMS) {
        EXPECT_TRUE(std::regex_search(text, std::regex(std::string("\\b") + p.tname + "\\b"))) << p.tname;
        EXPECT_NE(text.find(p.vname), std::string::npos) << p.vname;
    }
    for (const char* env : {"VOREX_SHOW", "VOREX_DEBUG", "VOREX_LECTURA", "VOREX_VOICE", "VOREX_VOICES"})
        EXPECT_NE(text.find(env), std::string::npos) << env;
}

TEST_F(Installed, CompletionOffersTheOptionsAndTheRightFiles) {
    const std::string script = at("share/bash-completion/completions/vorex");
    ASSERT_TRUE(fs::exists(script));
    TempDir cwd;
    cwd.write("grave.vrx", "pitch = 80\n");
    cwd.write("cancion.tonsel", "");
    cwd.write("texto.txt", "Hola");
    cwd.write("hola.wav", "");
    fs::create_directory(cwd.file("pistas"));

    std::vector<std::string> opts = complete(script, {"vorex", "-"}, cwd.path());
    for (const std::string& opt : kOptions) EXPECT_NE(std::find(opts.begin(), opts.end(), opt), opts.end()) << opt;
    EXPECT_EQ(complete(script, {"vorex", "--st"}, cwd.path()), std::vector<std::string>{"--stems"});

    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> offered;
    };
    const std::vector<Case> cases = {
        {{"vorex", "-c", ""}, {"grave.vrx", "pistas"}},
        {{"vorex", "-s", ""}, {"cancion.tonsel", "pistas"}},
        {{"vorex", "-f", ""}, {"-", "cancion.tonsel", "grave.vrx", "hola.wav", "pistas", "texto.txt"}},
        {{"vorex", "-s", "cancion.tonsel", "salida.wav", "--stems", ""}, {"pistas"}},
        {{"vorex", "Hola", ""}, {"hola.wav", "pistas"}},
        {{"vorex", "--batch", ""}, {"-", "cancion.tonsel", "grave.vrx", "hola.wav", "pistas", "texto.txt"}},
        {{"vorex", "--batch", "texto.txt", ""}, {"pistas"}},
    };
    for (const Case& c : cases) EXPECT_EQ(complete(script, c.words, cwd.path()), c.offered) << c.words[1];
}

#ifdef VOREX_HAVE_SERVER
// The service unit is installed (never enabled by the install) with the hardening it promises.
TEST_F(Installed, ServiceUnitServesOnTheLoopbackPort) {
    const std::string unit = vorex::test::read_file(at("lib/systemd/system/vorex.service"));
    for (const char* line :
         {"ExecStart=/usr/bin/vorex --serve 127.0.0.1:59125\n", "DynamicUser=yes\n", "NoNewPrivileges=yes\n",
          "ProtectSystem=strict\n", "PrivateTmp=yes\n", "WantedBy=multi-user.target\n"})
        EXPECT_NE(unit.find(line), std::string::npos) << line;
}

#endif

// The Wyoming unit is installed whatever the build, on the loopback address and the usual port.
TEST_F(Installed, WyomingUnitListensOnTheUsualPort) {
    const std::string unit = vorex::test::read_file(at("lib/systemd/system/vorex-wyoming.service"));
    for (const char* line : {"ExecStart=/usr/bin/vorex --wyoming tcp://127.0.0.1:10200\n", "DynamicUser=yes\n",
                             "WantedBy=multi-user.target\n"})
        EXPECT_NE(unit.find(line), std::string::npos) << line;
}

#ifdef VOREX_HAVE_SERVER
// The installed vorex hands --serve over to the installed server program (here it stops at the
// missing voices directory, past every argument check), and loads no HTTP library itself.
TEST_F(Installed, ServeIsHandedToTheServerProgram) {
    const std::string helper = at("libexec/vorex/vorex-serve");
    ASSERT_TRUE(fs::exists(helper));
    RunOptions opt;
    opt.program = at("bin/vorex");
    const RunResult r = run({"--serve", "127.0.0.1:0", "--voices", "/no/hay/voces"}, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("--voices: /no/hay/voces: ", 0), 0u) << r.err;
    RunOptions dump;
    dump.program = "objdump";
    const RunResult needed = run({"-p", at("bin/vorex")}, dump);
    ASSERT_EQ(needed.status, 0) << needed.err;
    EXPECT_EQ(needed.out.find("httplib"), std::string::npos);
    EXPECT_NE(run({"-p", helper}, dump).out.find("httplib"), std::string::npos);
}
#endif

// A C program built against the installed library, through pkg-config and through the CMake package,
// speaks exactly the bytes of the installed binary; so does one linked with the static library.
TEST_F(Installed, CProgramsBuildAgainstTheLibraryAndSpeakLikeTheBinary) {
    const std::string libdir = at(VOREX_INSTALL_LIBDIR);
    const std::string example = std::string(VOREX_SOURCE_DIR) + "/examples/c";
    ASSERT_TRUE(fs::exists(libdir + "/libvorex.so.1"));
    ASSERT_TRUE(fs::exists(libdir + "/libvorex.a"));
    ASSERT_TRUE(fs::exists(at("include/vorex.h")));
    TempDir work;
    RunOptions env = vorex::test::clean_options(work.path());
    env.env = {{"PKG_CONFIG_PATH", libdir + "/pkgconfig"}, {"LD_LIBRARY_PATH", libdir}};
    const auto sh = [&](const std::string& cmd) {
        RunOptions o = env;
        o.program = "sh";
        const RunResult r = run({"-c", cmd}, o);
        EXPECT_EQ(r.status, 0) << cmd << "\n" << r.out << r.err;
        return r.status == 0;
    };
    const std::string text = "Hola, ¿qué tal? Son las 3.";
    ASSERT_TRUE(sh("'" + at("bin/vorex") + "' '" + text + "' binario.wav"));
    const std::string want = vorex::test::read_file(work.file("binario.wav"));
    ASSERT_GT(want.size(), 44u);

    const std::string cc = std::string("cc ") + VOREX_SANITIZE_FLAGS + " ";
    ASSERT_TRUE(sh(cc + example + "/hola.c $(pkg-config --cflags --libs vorex) -o hola-pc"));
    ASSERT_TRUE(sh(cc + example + "/hola.c -I" + at("include") + " " + libdir +
                   "/libvorex.a $(pkg-config --static --libs-only-l vorex | sed 's/-lvorex//') -o hola-static"));
    ASSERT_TRUE(sh("'" + std::string(VOREX_CMAKE) + "' -S " + example +
                   " -B cm -DCMAKE_PREFIX_PATH=" + prefix_->path() + " -DCMAKE_C_FLAGS='" + VOREX_SANITIZE_FLAGS +
                   "' >/dev/null && '" + VOREX_CMAKE + "' --build cm >/dev/null"));
    for (const char* prog : {"./hola-pc", "./hola-static", "cm/hola"}) {
        ASSERT_TRUE(sh(std::string(prog) + " '" + text + "' " + "c.wav")) << prog;
        EXPECT_EQ(vorex::test::read_file(work.file("c.wav")), want) << prog;
    }
    // Only the C API leaves the shared library.
    RunOptions o;
    o.program = "sh";
    const RunResult syms = run({"-c", "nm -D --defined-only '" + libdir + "/libvorex.so.1' | awk '{print $3}'"}, o);
    ASSERT_EQ(syms.status, 0);
    std::size_t p = 0, n = 0;
    for (std::size_t nl; (nl = syms.out.find('\n', p)) != std::string::npos; p = nl + 1, ++n) {
        const std::string name = syms.out.substr(p, nl - p);
        EXPECT_TRUE(name.rfind("vorex_", 0) == 0 || name == "VOREX_1") << name;
    }
    EXPECT_GE(n, 15u);
}

namespace {

// The README names every package of the test dependency list, for people who install by hand.
TEST(TestDependencies, TheReadmeNamesEveryPackage) {
    const std::string readme = vorex::test::read_file(std::string(VOREX_SOURCE_DIR) + "/README.md");
    const std::string list = vorex::test::read_file(std::string(VOREX_SOURCE_DIR) + "/scripts/test-deps");
    std::size_t p = 0, packages = 0;
    for (std::size_t nl; (nl = list.find('\n', p)) != std::string::npos; p = nl + 1) {
        const std::string line = list.substr(p, nl - p);
        if (line.empty() || line[0] == '#') continue;
        const std::string pkg = line.substr(0, line.find(' '));
        EXPECT_NE(readme.find("`" + pkg + "`"), std::string::npos) << pkg;
        ++packages;
    }
    EXPECT_GE(packages, 3u);
}

}  // namespace

// The speech-dispatcher module where speech-dispatcher looks under the prefix, with its
// configuration, and finding the installed voices by itself.
TEST_F(Installed, SpeechDispatcherModuleListsTheInstalledVoices) {
    const std::string module = at("lib/speech-dispatcher-modules/sd_vorex");
    ASSERT_TRUE(fs::exists(module));
    EXPECT_NE(vorex::test::read_file(at("etc/speech-dispatcher/modules/vorex.conf")).find("VorexVoices"),
              std::string::npos);
    TempDir work;
    const RunResult r =
        run_clean(work, {at("etc/speech-dispatcher/modules/vorex.conf")}, {}, "LIST VOICES\nQUIT\n", module);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "200-default\tes\tnone\n200-aguda\tes\tnone\n200-grave\tes\tnone\n200-nino\tes\tnone\n"
              "200-robot\tes\tnone\n200 OK VOICE LIST SENT\n210 OK QUIT\n");
    EXPECT_EQ(r.err, "");
}
