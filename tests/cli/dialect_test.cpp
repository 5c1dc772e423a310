// Runs of the vorex binary with --dialect: es-419 is the default reading byte for byte, es-ES
// changes only texts with z, ce, ci or "$", a bad name is refused; the batch field "dialect".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/clean_run.hpp"
#include "support/run.hpp"
#include "support/wav_reader.hpp"

using vorex::test::read_file;
using vorex::test::run_clean;
using vorex::test::RunResult;
using vorex::test::TempDir;

// Renders short Spanish texts with the binary in a fresh temporary directory and compares the
// resulting WAV files byte for byte, so equality holds only while rendering is deterministic.
// Reference files are written first, then the files for the dialect under test are read back
// against them. Texts shown on standard error and batch results on standard output cover what the
// audio comparison cannot tell.
TEST(CliDialect, SpainChangesOnlyZCeCiAndTheDollar) {
    TempDir dir;
    const std::string zeta = "Cinco zapatos en la plaza.";
    const std::string plain = "Hola, buenos días, tengo tres gatos.";
    for (const std::string* t : {&zeta, &plain}) {
        // The address tells which text is in use, and the prefix keeps the two sets of WAV files
        // apart.
        const std::string n = t == &zeta ? "z" : "p";
        ASSERT_EQ(run_clean(dir, {*t, n + "-default.wav"}).status, 0);
        ASSERT_EQ(run_clean(dir, {"--dialect", "es-419", *t, n + "-419.wav"}).status, 0);
        ASSERT_EQ(run_clean(dir, {*t, n + "-es.wav", "--dialect", "es-ES"}).status, 0);
        EXPECT_EQ(read_file(dir.file(n + "-419.wav")), read_file(dir.file(n + "-default.wav")));
    }
    EXPECT_NE(read_file(dir.file("z-es.wav")), read_file(dir.file("z-default.wav")));
    EXPECT_EQ(read_file(dir.file("p-es.wav")), read_file(dir.file("p-default.wav")));
    const RunResult r = run_clean(dir, {"--dialect", "es-ES", "Son 20 $.", "d.wav"}, {{"VOREX_SHOW", "1"}});
    EXPECT_NE(r.err.find("[texto] Son veinte   dólares ."), std::string::npos) << r.err;
}

TEST(CliDialect, ABadNameIsRefused) {
    TempDir dir;
    const RunResult r = run_clean(dir, {"--dialect", "es-MX", "hola", "x.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "valor de --dialect inválido: es-MX (debe ser es-ES o es-419)\n");
}

TEST(CliDialect, BatchField) {
    TempDir dir;
    ASSERT_EQ(run_clean(dir, {"--dialect", "es-ES", "la cerveza", "es.wav"}).status, 0);
    ASSERT_EQ(run_clean(dir, {"la cerveza", "419.wav"}).status, 0);
    const std::string list =
        "{\"text\": \"la cerveza\", \"dialect\": \"es-ES\"}\n"
        "la cerveza\n"
        "{\"text\": \"la cerveza\", \"dialect\": \"es\"}\n";
    const RunResult r = run_clean(dir, {"--batch", "-", "out", "-j", "1"}, {}, list);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir.file("out/000001.wav")), read_file(dir.file("es.wav")));
    EXPECT_EQ(read_file(dir.file("out/000002.wav")), read_file(dir.file("419.wav")));
    EXPECT_NE(r.out.find(R"({"line": 3, "error": "\"dialect\" debe ser \"es-ES\" o \"es-419\""})"), std::string::npos)
        << r.out;
}
