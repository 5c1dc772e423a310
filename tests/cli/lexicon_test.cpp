// Runs of the vorex binary with a user lexicon: --lexicon and VOREX_LEXICON (the flag's lines win),
// applied before the extended reading, bad lines reported with file and line, a missing file as
// an error; and the batch field "lexicon", which replaces the run's lexicon for its line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/clean_run.hpp"
#include "support/run.hpp"
#include "support/wav_reader.hpp"

using vorex::test::Env;
using vorex::test::read_file;
using vorex::test::run_clean;
using vorex::test::RunResult;
using vorex::test::TempDir;

namespace {

// The text after "[texto] " on standard error, up to its newline.
std::string shown(const RunResult& r) {
    const std::string mark = "[texto] ";
    const std::size_t at = r.err.find(mark);
    if (at == std::string::npos) return "(none)";
    const std::size_t from = at + mark.size();
    return r.err.substr(from, r.err.find('\n', from) - from);
}

}  // namespace

TEST(CliLexicon, FlagAndEnvironmentBeforeTheReadings) {
    TempDir dir;
    const std::string env_lex = dir.write("env.lex", "wifi = uaifai\nPDF = pedeefe\n");
    const std::string flag_lex = dir.write("flag.lex", "# la de la opcion gana\nWIFI = güifi\n");
    const Env show = {{"VOREX_SHOW", "1"}};
    const Env both = {{"VOREX_SHOW", "1"}, {"VOREX_LEXICON", env_lex}};
    struct Row {
        std::vector<std::string> args;
        Env env;
        const char* said;
    };
    const Row rows[] = {
        {{"--lexicon", env_lex, "El Wifi y el PDF", "a.wav"}, show, "El uaifai y el pedeefe"},
        {{"El Wifi y el PDF", "b.wav"}, both, "El uaifai y el pedeefe"},
        {{"El Wifi y el PDF", "c.wav", "--lexicon", flag_lex}, both, "El güifi y el pedeefe"},
        {{"--lectura-extendida", "--lexicon", env_lex, "El PDF y el DNI", "d.wav"}, show, "El pedeefe y el de ene i"},
    };
    for (const Row& r : rows) {
        const RunResult run = run_clean(dir, r.args, r.env);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(shown(run), r.said);
    }
    // Without a lexicon, and with one that names no word of the text, the bytes are the same.
    ASSERT_EQ(run_clean(dir, {"Hola, mundo.", "plain.wav"}).status, 0);
    ASSERT_EQ(run_clean(dir, {"--lexicon", env_lex, "Hola, mundo.", "lex.wav"}).status, 0);
    EXPECT_EQ(read_file(dir.file("lex.wav")), read_file(dir.file("plain.wav")));
}

TEST(CliLexicon, BadLinesAreWarningsAndAMissingFileAnError) {
    TempDir dir;
    dir.write("mal.lex", "hola = ola\nsin igual\n");
    RunResult r = run_clean(dir, {"--lexicon", "mal.lex", "hola", "a.wav"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "mal.lex:2: falta '=' entre la palabra y su lectura\n");
    for (const Env& env : {Env{}, Env{{"VOREX_LEXICON", "no.lex"}}}) {
        r = run_clean(dir,
                      env.empty() ? std::vector<std::string>{"--lexicon", "no.lex", "hola", "b.wav"}
                                  : std::vector<std::string>{"hola", "b.wav"},
                      env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "no.lex: No such file or directory\n");
        EXPECT_FALSE(std::filesystem::exists(dir.file("b.wav")));
    }
}

TEST(CliLexicon, BatchFieldReplacesTheRunsLexicon) {
    TempDir dir;
    const std::string run_lex = dir.write("run.lex", "hola = adiós\n");
    dir.write("line.lex", "hola = buenas\n");
    for (const char* t : {"adiós", "buenas", "hola"}) ASSERT_EQ(run_clean(dir, {t, std::string(t) + ".wav"}).status, 0);
    const std::string list =
        "hola\n"
        "{\"text\": \"hola\", \"lexicon\": \"line.lex\"}\n"
        "{\"text\": \"hola\", \"lexicon\": \"no.lex\"}\n";
    const RunResult r = run_clean(dir, {"--batch", "-", "out"}, {{"VOREX_LEXICON", run_lex}}, list);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir.file("out/000001.wav")), read_file(dir.file("adiós.wav")));
    EXPECT_EQ(read_file(dir.file("out/000002.wav")), read_file(dir.file("buenas.wav")));
    EXPECT_NE(r.out.find("{\"line\": 3, \"error\": \"no.lex: No such file or directory\"}"), std::string::npos)
        << r.out;
}
