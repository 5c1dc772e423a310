// SSML speech into stream sinks: marks at the first sample of the speech after them (breaks'
// silence counted), marks changing no sample, runs and breaks one after the other in sentence mode
// on any number of threads, voices by name, other languages and IPA, and a refused document or speed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/ipa.hpp"
#include "engine/ssml_speech.hpp"
#include "engine/stream.hpp"
#include "text/ssml.hpp"

namespace {

using vorex::engine::Engine;
using vorex::engine::StreamEnd;
using vorex::engine::StreamSinks;
using vorex::engine::WordTime;

constexpr double kSpeed = 1.05;
constexpr double kF0 = 118;
constexpr std::uint64_t kRate = 22050;

struct Take {
    std::vector<std::int16_t> pcm;
    std::vector<std::pair<std::string, std::uint64_t>> marks;
    std::vector<WordTime> words;
    bool marks_between_chunks = true;  // every mark came when exactly its samples were handed over
    StreamEnd end = StreamEnd::failed;
};

StreamSinks sinks_into(Take& t) {
    StreamSinks s;
    s.pcm = [&t](std::span<const std::int16_t> x) {
        t.pcm.insert(t.pcm.end(), x.begin(), x.end());
        return x.size() <= vorex::engine::kStreamChunk;
    };
    s.mark = [&t](const std::string& name, std::uint64_t at) {
        t.marks.emplace_back(name, at);
        t.marks_between_chunks = t.marks_between_chunks && at == t.pcm.size();
    };
    s.word = [&t](const WordTime& w) { t.words.push_back(w); };
    return s;
}

Take ssml(Engine& e, const std::string& doc, double speed = kSpeed) {
    Take t;
    const auto items = vorex::engine::read_ssml(e, doc, e.msgs);
    EXPECT_TRUE(items.has_value()) << doc;
    if (items) t.end = vorex::engine::speak_ssml(e, *items, speed, kF0, sinks_into(t));
    return t;
}

Take text(Engine& e, const std::string& s, double speed = kSpeed) {
    Take t;
    t.end = vorex::engine::speak_stream(e, s, speed, kF0, {}, sinks_into(t));
    return t;
}

void append(std::vector<std::int16_t>& to, const std::vector<std::int16_t>& x) {
    to.insert(to.end(), x.begin(), x.end());
}

class SsmlSpeech : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vorex::text::ssml_available()) GTEST_SKIP() << "compilado sin expat";
    }
};

TEST_F(SsmlSpeech, MarksComeAtTheSpeechAfterThemAndChangeNoSample) {
    const std::string marked =
        "<speak><mark name=\"a\"/><break time=\"250ms\"/>Hola <mark name=\"b\"/>mundo.<mark name=\"c\"/>"
        "<break time=\"500ms\"/><mark name=\"d\"/>Adiós<mark name=\"e\"/></speak>";
    const std::string plain = "<speak><break time=\"250ms\"/>Hola mundo.<break time=\"500ms\"/>Adiós</speak>";
    Engine e;
    const Take t = ssml(e, marked);
    ASSERT_EQ(t.end, StreamEnd::done);
    EXPECT_EQ(t.pcm, ssml(e, plain).pcm);

    // The same samples built from the runs spoken alone.
    const Take hola = text(e, "Hola mundo."), adios = text(e, "Adiós");
    std::vector<std::int16_t> want(5513, 0);  // 0.25 s at 22050 Hz, rounded
    append(want, hola.pcm);
    want.resize(want.size() + kRate / 2, 0);
    const std::uint64_t second = want.size();
    append(want, adios.pcm);
    EXPECT_EQ(t.pcm, want);

    ASSERT_EQ(t.words.size(), 3u);
    EXPECT_EQ(t.words[0].start, 5513 + hola.words.at(0).start);
    EXPECT_EQ(t.words[2].start, second + adios.words.at(0).start);
    const std::vector<std::pair<std::string, std::uint64_t>> marks = {{"a", t.words[0].start},
                                                                      {"b", t.words[1].start},
                                                                      {"c", t.words[2].start},
                                                                      {"d", t.words[2].start},
                                                                      {"e", want.size()}};
    EXPECT_EQ(t.marks, marks);
    EXPECT_TRUE(t.marks_between_chunks);
}

TEST_F(SsmlSpeech, SentenceModeSpeaksEachRunSentenceBySentence) {
    const std::string doc =
        "<speak>Hola mundo. <mark name=\"q\"/>¿Qué tal?<break time=\"100ms\"/>"
        "<prosody rate=\"150%\">Bien. Adiós.</prosody></speak>";
    std::vector<std::int16_t> want;
    {
        Engine e;
        e.sentences = true;
        append(want, text(e, "Hola mundo. ¿Qué tal?").pcm);
        want.resize(want.size() + kRate / 10, 0);
        append(want, text(e, "Bien. Adiós.", kSpeed * 1.5).pcm);
    }
    Engine whole;
    EXPECT_NE(ssml(whole, doc).pcm, want);  // one utterance per run: not the same speech
    for (int threads : {1, 3}) {
        Engine e;
        e.sentences = true;
        e.threads = threads;
        const Take t = ssml(e, doc);
        EXPECT_EQ(t.end, StreamEnd::done);
        EXPECT_EQ(t.pcm, want) << threads << " threads";
        ASSERT_GE(t.words.size(), 3u);
        EXPECT_EQ(t.marks, (std::vector<std::pair<std::string, std::uint64_t>>{{"q", t.words[2].start}}));
        EXPECT_TRUE(t.marks_between_chunks);
    }
}

void keep(void* ctx, vorex::MsgKind, std::string_view line) { *static_cast<std::string*>(ctx) += line; }

// The samples of segments spoken alone.
std::vector<std::int16_t> spoken(Engine& e, vorex::text::Segments seg, double speed = kSpeed, double f0 = kF0) {
    vorex::engine::Speech sp;
    EXPECT_TRUE(vorex::engine::speak_segments(e, std::move(seg), speed, f0, sp, e.msgs));
    EXPECT_TRUE(vorex::engine::speech_rewind(sp, e.msgs));
    std::vector<std::int16_t> pcm;
    vorex::engine::speech_pcm(sp, e.msgs, [&](std::span<const std::int16_t> x) {
        pcm.insert(pcm.end(), x.begin(), x.end());
        return true;
    });
    return pcm;
}

// A voice element speaks its text in the voice the engine's finder gives, at that voice's own speed
// and pitch, and nothing else changes; an unknown name is said once and read in the engine's voice.
TEST_F(SsmlSpeech, VoiceChangesOnlyTheSpeechItEncloses) {
    vorex::config::Voice alta;  // a voice other than the engine's: higher, faster, other formants
    alta.tuning.G_F0 = 210;
    alta.tuning.G_SPEED = 1.3;
    alta.tuning.FSCALE = 1.15;
    std::vector<std::string> asked;
    std::string said;
    Engine e;
    e.msgs = vorex::Messages{keep, &said};
    e.voice.tuning.G_SPEED = kSpeed;
    e.voice.tuning.G_F0 = kF0;
    e.find_voice = [&](std::string_view name, const vorex::Messages&) -> std::optional<vorex::config::Voice> {
        asked.emplace_back(name);
        if (name == "alta") return alta;
        return std::nullopt;
    };
    const Take t = ssml(e,
                        "<speak>Hola <voice name=\"alta\">buenos días</voice> <voice name=\"nadie\">adiós</voice>"
                        " <voice name=\"nadie\">amigo</voice></speak>");
    ASSERT_EQ(t.end, StreamEnd::done);
    EXPECT_EQ(said, "aviso: ssml: voz desconocida: nadie: se lee con la voz actual\n");
    EXPECT_EQ(asked, (std::vector<std::string>{"alta", "nadie"}));  // runs of one voice are one run
    EXPECT_EQ(e.voice.tuning.G_F0, kF0);                            // the engine's voice is back

    std::vector<std::int16_t> want = text(e, "Hola").pcm;
    {
        Engine other;
        other.voice = alta;
        Take dias;
        dias.end = vorex::engine::speak_stream(other, "buenos días", 1.3, 210, {}, sinks_into(dias));
        ASSERT_FALSE(dias.pcm.empty());
        EXPECT_NE(dias.pcm, text(e, "buenos días").pcm);
        EXPECT_EQ(std::vector<std::int16_t>(t.pcm.begin() + static_cast<std::ptrdiff_t>(want.size()),
                                            t.pcm.begin() + static_cast<std::ptrdiff_t>(want.size() + dias.pcm.size())),
                  std::vector<std::int16_t>(dias.pcm.begin(), dias.pcm.end()));
        // At 210 Hz as alta says, not at the engine's 118.
        Take at_118;
        at_118.end = vorex::engine::speak_stream(other, "buenos días", 1.3, kF0, {}, sinks_into(at_118));
        EXPECT_NE(at_118.pcm, dias.pcm);
        append(want, dias.pcm);
    }
    append(want, text(e, "adiós amigo").pcm);
    EXPECT_EQ(t.pcm, want);
}

// Text in another language is read through espeak-ng's IPA and the IPA map of sung lyrics; a phoneme
// element through its own IPA. Each is one word of the word times.
TEST_F(SsmlSpeech, OtherLanguagesAndPhonemesAreSpokenFromTheirIpa) {
    std::string ipa;
    if (!vorex::engine::ipa_fetch("en", "good morning", ipa)) GTEST_SKIP() << "sin espeak-ng";
    std::string said;
    Engine e;
    e.msgs = vorex::Messages{keep, &said};
    const auto& tu = e.voice.tuning;
    const Take t = ssml(e,
                        "<speak>Hola <lang xml:lang=\"en-GB\">good morning</lang> y "
                        "<phoneme alphabet=\"ipa\" ph=\"ˈtomato\">tomate</phoneme></speak>");
    ASSERT_EQ(t.end, StreamEnd::done);
    EXPECT_EQ(said, "");

    std::string gb;
    ASSERT_TRUE(vorex::engine::ipa_fetch("en-GB", "good morning", gb));
    std::vector<std::int16_t> want = text(e, "Hola").pcm;
    const std::uint64_t english = want.size();
    append(want, spoken(e, vorex::engine::ipa_speech(gb, "en-GB", e.voice, tu.PCOMA, tu.TAIL, false)));
    const std::uint64_t y = want.size();
    append(want, text(e, "y").pcm);
    const std::uint64_t tomato = want.size();
    append(want, spoken(e, vorex::engine::ipa_speech("ˈtomato", "", e.voice, tu.PCOMA, tu.TAIL, false)));
    EXPECT_EQ(t.pcm, want);
    EXPECT_NE(t.pcm, ssml(e, "<speak>Hola good morning y tomate</speak>").pcm);

    // A long run is read whole, whatever espeak-ng takes at a time.
    std::string many, few;
    for (int k = 0; k < 300; ++k) many += "hello ";
    for (int k = 0; k < 100; ++k) few += "hello ";
    const Take t_many = ssml(e, "<speak xml:lang=\"en\">" + many + "</speak>");
    const Take t_few = ssml(e, "<speak xml:lang=\"en\">" + few + "</speak>");
    EXPECT_GT(t_many.pcm.size(), t_few.pcm.size() * 5 / 2);

    ASSERT_EQ(t.words.size(), 4u);
    EXPECT_EQ(t.words[1].word, "good morning");
    EXPECT_EQ(t.words[1].start, english);
    EXPECT_EQ(t.words[1].end, y);
    EXPECT_EQ(t.words[3].word, "tomate");
    EXPECT_EQ(t.words[3].start, tomato);
    EXPECT_EQ(t.words[3].end, want.size());
}

TEST_F(SsmlSpeech, RefusedDocumentsAndSpeedsSayWhy) {
    std::string said;
    Engine e;
    e.msgs = vorex::Messages{keep, &said};
    const std::string long_doc = "<speak>" + std::string(vorex::text::kMaxSsmlBytes, 'a') + "</speak>";
    EXPECT_FALSE(vorex::engine::read_ssml(e, long_doc, e.msgs).has_value());
    EXPECT_EQ(said, "ssml: el documento pasa de 99999 bytes\n");
    said.clear();
    const auto items = vorex::engine::read_ssml(e, "<speak><break time=\"1s\"/></speak>", e.msgs);
    ASSERT_TRUE(items.has_value());
    Take t;
    EXPECT_EQ(vorex::engine::speak_ssml(e, *items, 0, kF0, sinks_into(t)), StreamEnd::failed);
    EXPECT_EQ(said, "velocidad inválida: 0 (debe ser un número mayor que 0)\n");
    EXPECT_TRUE(t.pcm.empty());
}

}  // namespace
