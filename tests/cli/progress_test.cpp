// The progress line of long renderings: its text, when a run may show it, and runs of the built
// binary on a pseudo-terminal (through script(1)) for whole-text speech, sentence mode and songs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "cli/progress.hpp"
#include "support/clean_run.hpp"
#include "support/run.hpp"

using vorex::test::Env;
using vorex::test::run_clean;
using vorex::test::RunResult;
using vorex::test::TempDir;

namespace {

TEST(Progress, TextAndWhenItIsShown) {
    struct Case {
        double share, elapsed;
        const char* want;
    };
    const Case cases[] = {
        {0.25, 3, "\r 25 % (quedan 9 s)   "},
        {0.999, 10, "\r 99 % (quedan 0 s)   "},
        {1, 7, "\r100 % (quedan 0 s)   "},
        {1.5, 7, "\r100 % (quedan 0 s)   "},  // a share past the end is the end
        {0, 1, ""},                           // no speed yet: nothing to say
        {-1, 1, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(vorex::cli::progress_text(c.share, c.elapsed), c.want) << c.share;

    EXPECT_TRUE(vorex::cli::progress_wanted(true, false, false));
    EXPECT_FALSE(vorex::cli::progress_wanted(false, false, false));  // not a terminal
    EXPECT_FALSE(vorex::cli::progress_wanted(true, true, false));    // VOREX_SHOW traces there
    EXPECT_FALSE(vorex::cli::progress_wanted(true, false, true));    // VOREX_DEBUG too
}

// script(1) runs the command on a pseudo-terminal and copies what it writes there.
constexpr const char* kScript = "/usr/bin/script";

RunResult on_terminal(const TempDir& dir, const std::string& args, const Env& env = {}) {
    return run_clean(dir, {"-qec", std::string(VOREX_BIN) + " " + args, "/dev/null"}, env, "", kScript);
}

TEST(Progress, LongRenderingsOnATerminalShowTheLine) {
    if (::access(kScript, X_OK) != 0) GTEST_SKIP() << "sin script(1)";
    TempDir dir;
    std::string text;
    for (int k = 0; k < 6; ++k) text += "Esta es una frase bastante larga para que el audio pase de diez segundos. ";
    dir.write("largo.txt", text);
    const std::string song = VOREX_SOURCE_DIR "/examples/demo.tonsel";
    struct Case {
        std::string args;
        Env env;
        bool shown;
    };
    const Case cases[] = {
        {"-f largo.txt o.wav", {}, true},
        {"-f largo.txt o.wav --sentences", {}, true},
        {"-s " + song + " s.wav", {}, true},
        {"'Hola, ¿qué tal?' o.wav", {}, false},  // under 10 s of audio
        {"-f largo.txt o.wav", {{"VOREX_SHOW", "1"}}, false},
    };
    for (const Case& c : cases) {
        const RunResult r = on_terminal(dir, c.args, c.env);
        ASSERT_EQ(r.status, 0) << c.args << "\n" << r.out;
        const bool shown = r.out.find(" % (quedan ") != std::string::npos;
        EXPECT_EQ(shown, c.shown) << c.args << "\n" << r.out;
        if (shown) {
            EXPECT_NE(r.out.find("\r100 % (quedan 0 s)"), std::string::npos) << c.args;
            EXPECT_NE(r.out.find("\r                           \r"), std::string::npos) << c.args << ": cleared";
        }
    }
    // Not on a terminal: never.
    const RunResult plain = run_clean(dir, {"-f", "largo.txt", "o.wav"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.find('%'), std::string::npos) << plain.err;
}

}  // namespace
