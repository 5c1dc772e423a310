// The command line in sentence mode: a file holds the pieces' speech one after the other with its
// sizes set, standard output streams under sizes of 0xFFFFFFFF, VOREX_SENTENCES=1 is --sentences,
// --word-times writes every word's samples; the batch's "sentences" and "word_times" fields and the
// server's sentences=1 give the command line's bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "cli/service.hpp"
#include "support/clean_run.hpp"
#include "support/run.hpp"
#include "support/wav_reader.hpp"

using vorex::test::parse_wav;
using vorex::test::read_file;
using vorex::test::read_wav;
using vorex::test::run_clean;
using vorex::test::TempDir;

namespace {

// Renders each piece alone in normal mode and joins the samples; sentence mode on the whole text
// must give the same ones, with nothing added or lost where pieces meet.
TEST(CliSentences, FileIsThePiecesOneAfterAnother) {
    TempDir dir;
    // The line break holds no word: it stays with the question before it.
    const std::vector<std::string> pieces = {"Buenos días.", " ¿Cómo está usted?\n", "Muy bien, gracias."};
    std::vector<std::int16_t> joined;
    // Each piece gets its own file, p0.wav to p2.wav, and its samples are appended in the order of
    // the text.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string out = dir.file("p" + std::to_string(i) + ".wav");
        ASSERT_EQ(run_clean(dir, {pieces[i], out}).status, 0);
        const auto w = read_wav(out);
        joined.insert(joined.end(), w.samples.begin(), w.samples.end());
    }
    // The pieces carry their own spaces and the line break, so joining them gives the whole text
    // with no separator.
    const std::string text = pieces[0] + pieces[1] + pieces[2];
    const auto flag = run_clean(dir, {"--sentences", text, dir.file("s.wav")});
    ASSERT_EQ(flag.status, 0) << flag.err;
    // The same text without the flag: here only the variable can turn sentence mode on.
    const auto env = run_clean(dir, {text, dir.file("e.wav")}, {{"VOREX_SENTENCES", "1"}});
    ASSERT_EQ(env.status, 0) << env.err;
    const auto s = read_wav(dir.file("s.wav"));
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.samples, joined);
    // A sample takes 2 bytes, and the RIFF size counts the 36 header bytes that follow it as well
    // as the data. Both must be the final values, although the speech is written piece by piece.
    EXPECT_EQ(s.data_size, 2 * joined.size());
    EXPECT_EQ(s.riff_size, 36 + 2 * joined.size());
    EXPECT_EQ(read_file(dir.file("e.wav")), read_file(dir.file("s.wav")));

    const auto piped = run_clean(dir, {"--sentences", text, "-"});
    ASSERT_EQ(piped.status, 0);
    const auto p = parse_wav(piped.out);
    // The header goes out before the total length is known and a pipe cannot be rewound to correct
    // it, so both sizes hold the largest 32-bit value.
    EXPECT_EQ(p.riff_size, 0xFFFFFFFFu);
    EXPECT_EQ(p.data_size, 0xFFFFFFFFu);
    // Compared from byte 44, just after the header, since the sizes in the two headers differ.
    EXPECT_EQ(piped.out.substr(44), read_file(dir.file("s.wav")).substr(44));
    EXPECT_EQ(piped.err, flag.err);
}

TEST(CliSentences, OneSentenceFileIsByteForByteAsBefore) {
    TempDir dir;
    // The second text has full stops that end no sentence, in "Sr." and "12.345"; a split at
    // either would go through sentence mode as several pieces.
    for (const std::string text : {"Hola, ¿qué tal?", "El Sr. Pérez pagó 12.345 pesos."}) {
        const auto a = run_clean(dir, {text, dir.file("a.wav")});
        const auto b = run_clean(dir, {"--sentences", text, dir.file("b.wav")});
        ASSERT_EQ(b.status, 0);
        EXPECT_EQ(a.err, b.err);
        EXPECT_EQ(read_file(dir.file("a.wav")), read_file(dir.file("b.wav"))) << text;
    }
}

TEST(CliSentences, AFailedOutputIsAnErrorAndLeavesNoFile) {
    TempDir dir;
    // Two ways to fail: /dev/full opens but refuses each write for lack of space, and the other
    // path cannot be opened because its directory does not exist.
    for (const std::string& out : {std::string("/dev/full"), dir.path() + "/no/x.wav"}) {
        const auto r = run_clean(dir, {"--sentences", "Hola. Adiós.", out});
        EXPECT_EQ(r.status, 1) << out;
        // rfind with position 0 looks only at the start of the string, so this asks whether the
        // message begins with "wav: ".
        EXPECT_EQ(r.err.rfind("wav: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find(" s\n"), std::string::npos) << r.err;  // no length line after a failure
    }
    // A rendering that fails removes the file opened for it.
    const auto bad = run_clean(dir, {"--sentences", "Hola. Adiós.", dir.file("x.wav"), "0"});
    EXPECT_EQ(bad.status, 1);
    // A stream that cannot open the file is not good(), which is how the test sees that x.wav is
    // gone.
    EXPECT_FALSE(std::ifstream(dir.file("x.wav")).good());
}

TEST(CliWordTimes, EveryWordWithItsSamplesInBothModes) {
    TempDir dir;
    // The empty string stands for normal mode and adds no argument, since an empty argument would
    // count as one.
    for (const std::string mode : {"", "--sentences"}) {
        std::vector<std::string> args = {"Hola mundo. Adiós.", dir.file("o.wav"), "--word-times", dir.file("w.json")};
        if (!mode.empty()) args.insert(args.begin(), mode);
        const auto r = run_clean(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string json = read_file(dir.file("w.json"));
        // The opening is matched from the first byte, so the sample rate and the first word must
        // be the first things in the file.
        EXPECT_EQ(json.rfind("{\"sample_rate\": 22050, \"words\": [\n{\"word\": \"Hola\", \"start\": ", 0), 0u) << json;
        EXPECT_NE(json.find("{\"word\": \"Adiós\", \"start\": "), std::string::npos) << json;
        // The file ends right after the list of words: plain text has no "marks" list, unlike an
        // SSML document with marks.
        EXPECT_EQ(json.substr(json.size() - 4), "\n]}\n");
    }
    // The directory of the JSON file does not exist, so the run must fail with the system's own
    // message even though the WAV could be written.
    const auto bad = run_clean(dir, {"Hola.", dir.file("o.wav"), "--word-times", dir.path() + "/no/w.json"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("No such file"), std::string::npos) << bad.err;
}

TEST(BatchSentences, LineFieldsGiveTheCommandLinesBytesAndWordTimes) {
    TempDir dir;
    const std::string text = "Hola mundo. Adiós.";
    // Four lines: sentence mode asked for, sentence mode refused, no field at all, and a field of
    // the wrong type. The first three say the same text, so only the mode can make their files
    // differ.
    dir.write("l.jsonl", "{\"text\": \"" + text +
                             "\", \"sentences\": true, \"word_times\": true, \"file\": \"a.wav\"}\n"
                             "{\"text\": \"" +
                             text +
                             "\", \"sentences\": false, \"file\": \"b.wav\"}\n"
                             "{\"text\": \"" +
                             text +
                             "\", \"file\": \"c.wav\"}\n"
                             "{\"text\": \"x\", \"sentences\": 1}\n");
    // The variable sets the mode for the whole run and a line's own field goes over it, which is
    // why b.wav must match the normal rendering.
    const auto r = run_clean(dir, {"--batch", "l.jsonl", "out", "-j", "2"}, {{"VOREX_SENTENCES", "1"}});
    EXPECT_EQ(r.status, 1);  // the last line is refused
    ASSERT_EQ(run_clean(dir, {"--sentences", text, "s.wav", "--word-times", "w.json"}).status, 0);
    ASSERT_EQ(run_clean(dir, {text, "p.wav"}).status, 0);
    EXPECT_EQ(read_file(dir.file("out/a.wav")), read_file(dir.file("s.wav")));
    EXPECT_EQ(read_file(dir.file("out/b.wav")), read_file(dir.file("p.wav")));
    EXPECT_EQ(read_file(dir.file("out/c.wav")), read_file(dir.file("s.wav")));  // the run's switch
    // The result line's words are the --word-times file's.
    const std::string json = read_file(dir.file("w.json"));
    const std::size_t first = r.out.find("\"word_times\": [{\"word\": \"Hola\", \"start\": 0, \"end\": ");
    ASSERT_NE(first, std::string::npos) << r.out;
    const std::size_t end_at = r.out.find('}', first);
    // The searched text "word_times": [ is 15 characters long, so first + 15 is the opening brace
    // of the first word and the length runs up to and including its closing brace. That object
    // must appear letter for letter in the JSON file.
    EXPECT_NE(json.find(r.out.substr(first + 15, end_at - first - 14)), std::string::npos) << json;
    // The number 1 is not accepted for true, and the error carries the number of the input line,
    // 4.
    EXPECT_NE(r.out.find("{\"line\": 4, \"error\": \"\\\"sentences\\\" debe ser true o false\"}"), std::string::npos)
        << r.out;
}

TEST(ServerSentences, SentencesParameterGivesTheCommandLinesBytes) {
    TempDir dir;
    vorex::cli::VoiceList vl;
    // The directory is given directly and the lambda answers nullptr for every variable, so the
    // environment of the test run has no say.
    ASSERT_TRUE(vorex::cli::load_voices(
        std::string(VOREX_SOURCE_DIR) + "/examples", [](const char*) -> const char* { return nullptr; }, {}, vl));
    const std::string text = "Primera. ¿Segunda?";
    const auto job = vorex::cli::tts_request(vl, {{"voice", "grave"}, {"sentences", "1"}}, text);
    // ASSERT, because std::get on the wrong alternative would throw instead of giving a clear
    // failure.
    ASSERT_TRUE(std::holds_alternative<vorex::cli::SpeechJob>(job));
    ASSERT_TRUE(std::get<vorex::cli::SpeechJob>(job).sentences);
    vorex::engine::Engine e;
    // The job is rendered in this process without any HTTP, so the body compared below is exactly
    // what the service function returns.
    const vorex::cli::Answer a = vorex::cli::render_speech(e, std::get<vorex::cli::SpeechJob>(job));
    ASSERT_EQ(a.status, 200) << a.body;
    ASSERT_EQ(
        run_clean(dir, {"-c", std::string(VOREX_SOURCE_DIR) + "/examples/grave.vrx", "--sentences", text, "s.wav"})
            .status,
        0);
    // The file written by the command line has its final sizes in the header, so equal bytes mean
    // the server's answer has them too.
    EXPECT_EQ(a.body, read_file(dir.file("s.wav")));
}

}  // namespace
