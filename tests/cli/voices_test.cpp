// Voices by name: -v, VOREX_VOICE and the batch's "voice" find NAME.vrx in VOREX_VOICES (the
// installed directory is tested with the installation), --list-voices, and what a name that is no
// voice says.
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

const std::string kExamples = std::string(VOREX_SOURCE_DIR) + "/examples";
// Built from kExamples, so it must stay below it: globals of one file are initialised in the order
// they are written.
const Env kVoices = {{"VOREX_VOICES", kExamples}};

}  // namespace

// Takes the voice file read with -c as the reference; each other way to choose that voice must
// give the same bytes.
TEST(VoicesByName, NameEnvironmentAndBatchGiveTheVoiceFilesBytes) {
    TempDir dir;
    ASSERT_EQ(run_clean(dir, {"-c", kExamples + "/grave.vrx", "Hola.", "ref.wav"}).status, 0);
    // Rendered with no voice at all, for the check of the empty variable further down.
    ASSERT_EQ(run_clean(dir, {"Hola.", "plain.wav"}).status, 0);
    const std::string ref = read_file(dir.file("ref.wav"));
    struct Case {
        std::vector<std::string> args;
        Env env;
    };  // each writes o.wav
    // The cases also fix the precedence: a later option replaces an earlier one, so the unknown
    // "nadie" followed by -c is no error, and -v goes over VOREX_VOICE.
    const Case same[] = {
        {{"-v", "grave", "Hola.", "o.wav"}, kVoices},
        {{"Hola.", "o.wav"}, {{"VOREX_VOICES", kExamples}, {"VOREX_VOICE", "grave"}}},
        {{"Hola.", "o.wav"}, {{"VOREX_VOICE", kExamples + "/grave.vrx"}}},  // a path needs no directory
        {{"-v", kExamples + "/grave.vrx", "Hola.", "o.wav"}, {}},
        {{"-v", "aguda", "Hola.", "o.wav", "-v", "grave"}, kVoices},  // the last one counts
        {{"-v", "nadie", "-c", kExamples + "/grave.vrx", "Hola.", "o.wav"}, kVoices},
        {{"-v", "grave", "Hola.", "o.wav"}, {{"VOREX_VOICES", kExamples}, {"VOREX_VOICE", "aguda"}}},
    };
    for (const Case& c : same) {
        // Removes the result of the case before, which has the same bytes; otherwise a run that
        // wrote nothing would still pass.
        std::filesystem::remove(dir.file("o.wav"));
        const RunResult r = run_clean(dir, c.args, c.env);
        ASSERT_EQ(r.status, 0) << c.args[1] << ": " << r.err;
        EXPECT_TRUE(read_file(dir.file("o.wav")) == ref) << c.args[1];
    }
    // An empty VOREX_VOICE is no voice.
    ASSERT_EQ(run_clean(dir, {"Hola.", "h.wav"}, {{"VOREX_VOICE", ""}}).status, 0);
    EXPECT_TRUE(read_file(dir.file("h.wav")) == read_file(dir.file("plain.wav")));

    const std::string list =
        "{\"text\": \"Hola.\", \"voice\": \"grave\"}\n{\"text\": \"Hola.\", \"voice\": \"nadie\"}\n";
    // The second line names an unknown voice. The run ends with status 1, but the first line is
    // still rendered, to a file named after its line number in six digits.
    const RunResult b = run_clean(dir, {"--batch", "-", "out"}, kVoices, list);
    EXPECT_EQ(b.status, 1);
    EXPECT_TRUE(read_file(dir.file("out/000001.wav")) == ref);
    EXPECT_NE(b.out.find("{\"line\": 2, \"error\": \"voz desconocida: nadie (no está en " + kExamples + ")\"}"),
              std::string::npos)
        << b.out;
    // Here the line is plain text and names no voice, so VOREX_VOICE chooses it for the batch.
    const RunResult base =
        run_clean(dir, {"--batch", "-", "base"}, {{"VOREX_VOICES", kExamples}, {"VOREX_VOICE", "grave"}}, "Hola.\n");
    ASSERT_EQ(base.status, 0) << base.err;
    EXPECT_TRUE(read_file(dir.file("base/000001.wav")) == ref);
}

// Checks the exact message, an empty standard output and that no case leaves a file behind.
TEST(VoicesByName, UnknownNamesAndAMissingDirectoryAreErrors) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        Env env;
        std::string err;
    };
    const std::string no_dir =
        "no se encuentra el directorio de voces: define VOREX_VOICES o instala las voces de vorex\n";
    // "Grave" is refused although grave.vrx exists, so names are matched with their case. The last
    // three cases have no voices directory, and the listing and the batch must report that just as
    // -v does.
    const Case cases[] = {
        {{"-v", "nadie", "Hola.", "o.wav"}, kVoices, "voz desconocida: nadie (no está en " + kExamples + ")\n"},
        {{"-v", "Grave", "Hola.", "o.wav"}, kVoices, "voz desconocida: Grave (no está en " + kExamples + ")\n"},
        {{"Hola.", "o.wav"},
         {{"VOREX_VOICES", kExamples}, {"VOREX_VOICE", "nadie"}},
         "voz desconocida: nadie (no está en " + kExamples + ")\n"},
        {{"-v", "grave", "Hola.", "o.wav"}, {}, no_dir},  // a build tree has no installed voices
        {{"--list-voices"}, {}, no_dir},
        {{"--batch", "-", "out"}, {{"VOREX_VOICE", "grave"}}, no_dir},
    };
    for (const Case& c : cases) {
        // The text on standard input is there for the batch case, which reads its lines from "-".
        const RunResult r = run_clean(dir, c.args, c.env, "Hola.\n");
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    // Checked once after all the cases: neither o.wav nor the batch's "out" directory may have
    // been created.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(VoicesByName, ListShowsEachVoiceWithItsValuesAndDescription) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("voces"));
    // The description is the first comment line without its "#" and outer spaces, even after a
    // blank line and indented; the second comment is not used. The decimal comma in 1,25 is read
    // and listed as 1.25.
    dir.write("voces/alta.vrx", "\n  # Alta: una voz de prueba.  \n# segunda linea\npitch = 180\nvelocidad = 1,25\n");
    // A comment after a value is no description, so that column stays empty, and the missing speed
    // is listed as the default 1.05.
    dir.write("voces/sin.vrx", "pitch = 100 # comentario\n");
    // The capital M makes the name invalid: the file is left out of the list with a warning, and
    // the status is still 0.
    dir.write("voces/Mal.vrx", "pitch = 100\n");
    const RunResult r = run_clean(dir, {"--list-voices"}, {{"VOREX_VOICES", dir.file("voces")}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "voz          F0 (Hz)  velocidad  descripción\n"
              "alta             180       1.25  Alta: una voz de prueba.\n"
              "sin              100       1.05  \n");
    EXPECT_EQ(r.err,
              "aviso: " + dir.file("voces") +
                  "/Mal.vrx: el nombre de una voz solo lleva a-z, 0-9, '_' y '-' (hasta 64); se ignora el archivo\n");
}
