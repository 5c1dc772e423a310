// vorex --ssml through the built binary: a plain document speaks the bytes of its text, breaks and
// prosody give the runs as spoken alone with silence between, word times hold the words and marks,
// and a refused document writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/clean_run.hpp"
#include "support/run.hpp"
#include "support/wav_reader.hpp"
#include "text/ssml.hpp"

using vorex::test::Env;
using vorex::test::read_file;
using vorex::test::read_wav;
using vorex::test::run_clean;
using vorex::test::RunResult;
using vorex::test::TempDir;

namespace {

// The fixture turns a build without expat into skipped tests: GTEST_SKIP in SetUp marks the test
// skipped and its body is not run, so no test below needs its own check.
class CliSsml : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vorex::text::ssml_available()) GTEST_SKIP() << "compilado sin expat";
    }
};

// The samples of `vorex ARGS o.wav`.
std::vector<std::int16_t> samples(const TempDir& dir, std::vector<std::string> args) {
    // The output name goes in right after the text, ahead of SPEED, F0 or options, so {"mundo",
    // "2.1", "128"} runs as mundo o.wav 2.1 128. The list must hold at least the text, or begin()
    // + 1 would lie past the end.
    args.insert(args.begin() + 1, "o.wav");
    const RunResult r = run_clean(dir, args);
    // EXPECT, because ASSERT needs a function that returns void. Each call writes o.wav again, and
    // the samples are returned as a vector, so earlier results stay valid.
    EXPECT_EQ(r.status, 0) << r.err;
    return read_wav(dir.file("o.wav")).samples;
}

// Compares whole WAV files with those of a run on the bare text, so header and samples must both
// match.
TEST_F(CliSsml, PlainDocumentSpeaksTheBytesOfItsText) {
    TempDir dir;
    struct Case {
        std::string doc;
        std::string text;
    };
    // The second document shows the white space rule: outer spaces and line breaks go and inner
    // runs shrink to one space, so "  ¿Vienes   mañana?\n" must sound as "¿Vienes mañana?".
    const Case cases[] = {
        {"<speak>Hola, ¿qué tal?</speak>", "Hola, ¿qué tal?"},
        {"<?xml version=\"1.0\"?>\n<speak version=\"1.1\" xml:lang=\"es-ES\">\n  ¿Vienes   mañana?\n</speak>",
         "¿Vienes mañana?"},
        // A mark changes no sample.
        {"<speak>Hola <mark name=\"m\"/>mundo</speak>", "Hola mundo"},
        {"<speak>Ho<mark name=\"m\"/>la</speak>", "Hola"},
    };
    for (const auto& [doc, text] : cases) {
        const RunResult want = run_clean(dir, {text, "want.wav"});
        ASSERT_EQ(want.status, 0) << want.err;
        dir.write("doc.ssml", doc);
        // The same document goes in by three routes: as the argument, as a file with --ssml given
        // last, and through standard input with -f -.
        const std::vector<RunResult> runs = {run_clean(dir, {"--ssml", doc, "a.wav"}),
                                             run_clean(dir, {"-f", "doc.ssml", "b.wav", "--ssml"}),
                                             run_clean(dir, {"--ssml", "-f", "-", "c.wav"}, {}, doc)};
        for (const RunResult& r : runs) {
            EXPECT_EQ(r.status, 0) << r.err;
            // Equal error output also proves that reading as SSML added no warning of its own.
            EXPECT_EQ(r.err, want.err) << doc;
        }
        for (const char* out : {"a.wav", "b.wav", "c.wav"})
            EXPECT_EQ(read_file(dir.file(out)), read_file(dir.file("want.wav"))) << doc << " " << out;
    }
}

// Builds the expected samples piece by piece from runs on the single words, with zeros for
// silence, so a break that is one sample off fails.
TEST_F(CliSsml, RunsAreSpokenAloneWithTheirProsodyAndSilenceBetween) {
    TempDir dir;
    // The leading break is 0.25 * 22050 = 5512.5 samples and is expected as 5513, rounded up.
    const std::string doc =
        "<speak><break time=\"250ms\"/>Hola<break time=\"1s\"/>"
        "<prosody rate=\"200%\" pitch=\"+10Hz\">mundo</prosody><s>"
        "<prosody volume=\"silent\">nada</prosody></s></speak>";
    const RunResult r = run_clean(dir, {"--ssml", doc, "doc.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto got = read_wav(dir.file("doc.wav"));
    ASSERT_TRUE(got.ok);

    // The defaults: SPEED 1.05, F0 118, PPUNTO 0.4 s, 22050 Hz.
    std::vector<std::int16_t> want(5513, 0);  // 0.25 s
    const auto hola = samples(dir, {"Hola"});
    want.insert(want.end(), hola.begin(), hola.end());
    want.resize(want.size() + 22050, 0);
    // The relative prosody worked out on the defaults: 200% of 1.05 is 2.1, and 118 + 10 Hz is
    // 128.
    const auto mundo = samples(dir, {"mundo", "2.1", "128"});
    want.insert(want.end(), mundo.begin(), mundo.end());
    want.resize(want.size() + 8820, 0);  // the sentence's start ends the text before it
    // Silent volume keeps the time of the word: as many zeros as "nada" has samples when spoken,
    // not an empty run.
    want.resize(want.size() + samples(dir, {"nada"}).size(), 0);
    want.resize(want.size() + 8820, 0);  // the sentence's end
    // The length is compared first because it fails with two readable numbers, while the
    // comparison of samples below only says true or false.
    EXPECT_EQ(got.samples.size(), want.size());
    EXPECT_TRUE(got.samples == want);
}

// <voice name> speaks its text as -v NAME does (a name of the voices directory, never a path), and
// only its text; an unknown name is said once and its text read with the voice in use.
TEST_F(CliSsml, VoiceNamesAVoiceAsMinusVFindsIt) {
    TempDir dir;
    // Only the document's run gets the voices directory; the reference runs below name the voice
    // by its file path and do not need it.
    const Env voices = {{"VOREX_VOICES", VOREX_SOURCE_DIR "/examples"}};
    const RunResult r = run_clean(dir,
                                  {"--ssml",
                                   "<speak>Hola <voice name=\"aguda\">buenos días</voice> "
                                   "<voice name=\"nadie\">adiós</voice> <voice name=\"../examples/robot\">amigo</voice>"
                                   "<voice name=\"nadie\">fin</voice></speak>",
                                   "s.wav"},
                                  voices);
    ASSERT_EQ(r.status, 0) << r.err;
    // Drops the last line of the error output: the search starts before the final line feed, so it
    // finds the one that ends the line before. What is left must be exactly the two warnings, with
    // "nadie" named once although the document uses it twice.
    EXPECT_EQ(r.err.substr(0, r.err.rfind('\n', r.err.size() - 2) + 1),
              "aviso: ssml: voz desconocida: nadie: se lee con la voz actual\n"
              "aviso: ssml: voz desconocida: ../examples/robot: se lee con la voz actual\n");
    // The expected runs follow each other with no silence, so neither a voice change nor the space
    // between two elements may add samples.
    std::vector<std::int16_t> want = samples(dir, {"Hola"});
    const auto aguda = samples(dir, {"buenos días", "-v", VOREX_SOURCE_DIR "/examples/aguda.vrx"});
    // Without this check a program that ignored the voice name could still pass, if both voices
    // gave the same samples.
    EXPECT_NE(aguda, samples(dir, {"buenos días"}));
    want.insert(want.end(), aguda.begin(), aguda.end());
    for (const char* w : {"adiós", "amigo", "fin"}) {
        const auto s = samples(dir, {w});
        want.insert(want.end(), s.begin(), s.end());
    }
    EXPECT_TRUE(read_wav(dir.file("s.wav")).samples == want);
}

// Without espeak-ng another language is read in Spanish after one warning; a phoneme element in
// another alphabet speaks its text after one.
TEST_F(CliSsml, WithoutEspeakOtherLanguagesAreReadInSpanish) {
    TempDir dir;
    // PATH holds only the empty temporary directory, so espeak-ng is not found even on a machine
    // that has it.
    const RunResult r = run_clean(dir,
                                  {"--ssml",
                                   "<speak><lang xml:lang=\"en\">hello</lang> <s xml:lang=\"fr\">bonjour</s>"
                                   "<phoneme alphabet=\"x-sampa\" ph=\"ola\">hola</phoneme></speak>",
                                   "o.wav"},
                                  {{"PATH", dir.path()}});
    ASSERT_EQ(r.status, 0) << r.err;
    // One warning covers both "en" and "fr", and names the first. The one for the phoneme alphabet
    // comes before it, although that element is last in the document.
    EXPECT_EQ(r.err.substr(0, r.err.rfind('\n', r.err.size() - 2) + 1),
              "aviso: ssml: <phoneme alphabet=\"x-sampa\">: solo se lee el alfabeto ipa; se lee su texto\n"
              "aviso: ssml: espeak-ng no disponible para 'en': se lee en español\n");
    // The reference drops lang and phoneme but keeps the s element, because a sentence's start and
    // end add silence of their own.
    const RunResult spanish =
        run_clean(dir, {"--ssml", "<speak>hello <s>bonjour</s>hola</speak>", "es.wav"}, {{"PATH", dir.path()}});
    ASSERT_EQ(spanish.status, 0) << spanish.err;
    EXPECT_TRUE(read_wav(dir.file("o.wav")).samples == read_wav(dir.file("es.wav")).samples);
}

// --word-times gives every word and every mark at the start of the word after it; the WAV is the
// document's without marks, whole or in sentence mode.
TEST_F(CliSsml, WordTimesHoldTheWordsAndMarks) {
    TempDir dir;
    // One mark stands before a word and one after the last word, the two cases that get their
    // sample number in different ways.
    const std::string marked =
        "<speak>Hola <mark name=\"b\"/>mundo.<break time=\"300ms\"/>Adiós<mark name=\"e\"/></speak>";
    const std::string plain = "<speak>Hola mundo.<break time=\"300ms\"/>Adiós</speak>";
    for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"--sentences"}}) {
        std::vector<std::string> args = {"--ssml", marked, "o.wav", "--word-times", "w.json"};
        args.insert(args.end(), mode.begin(), mode.end());
        const RunResult r = run_clean(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> want = {"--ssml", plain, "p.wav"};
        want.insert(want.end(), mode.begin(), mode.end());
        ASSERT_EQ(run_clean(dir, want).status, 0);
        const auto got = read_wav(dir.file("o.wav"));
        // The marked document must give the samples of the one without marks, so the numbers in
        // the JSON fit both.
        EXPECT_EQ(got.samples, read_wav(dir.file("p.wav")).samples);
        const std::string json = read_file(dir.file("w.json"));
        std::smatch m;
        // Takes the start of "mundo" from the JSON itself, so the test depends on no fixed sample
        // number.
        ASSERT_TRUE(std::regex_search(json, m, std::regex("\"mundo\", \"start\": (\\d+)"))) << json;
        const std::string mundo = m[1];
        // Mark "b" must carry the start of "mundo". Mark "e" has no word after it and gets the
        // total number of samples, the end of the audio.
        EXPECT_NE(json.find("], \"marks\": [\n{\"name\": \"b\", \"sample\": " + mundo +
                            "},\n{\"name\": \"e\", "
                            "\"sample\": " +
                            std::to_string(got.samples.size()) + "}\n]}\n"),
                  std::string::npos)
            << json;
    }
}

TEST_F(CliSsml, RefusedDocumentWritesNothing) {
    TempDir dir;
    // The text alone is already kMaxSsmlBytes long; the two tags add 7 + 8 = 15 bytes and take the
    // document over the limit.
    dir.write("long.ssml", "<speak>" + std::string(vorex::text::kMaxSsmlBytes, 'a') + "</speak>");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Columns count from 1. In the first case <break>mundo takes 12 and "</" two more, so 15 is
    // where the closing name begins; in the second, 17 is the bracket that opens the internal DTD.
    const Case cases[] = {
        {{"--ssml", "<speak>Hola\n<break>mundo</speak>"},
         "ssml: línea 2, columna 15: la etiqueta de cierre no corresponde a la abierta\n"},
        {{"--ssml", "<!DOCTYPE speak [<!ENTITY e \"x\">]><speak>&e;</speak>"},
         "ssml: línea 1, columna 17: el documento no puede declarar un DTD interno ni entidades\n"},
        {{"--ssml", "-f", "long.ssml"}, "ssml: el documento pasa de 99999 bytes\n"},
    };
    for (const auto& [args, err] : cases) {
        // The old content is written anew for each case, so an output that was opened and emptied
        // before the refusal would show below.
        dir.write("o.wav", "antes");
        std::vector<std::string> a = args;
        a.push_back("o.wav");
        const RunResult r = run_clean(dir, a);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(read_file(dir.file("o.wav")), "antes");
    }
}

}  // namespace
