// The server's streamed speech without the HTTP: the page's frames (rate first, each piece's words
// before its samples, the first piece sent before later ones are rendered, an end frame), their
// samples equal to the WAV form's, a sink that stops, and the kinds of body by content type.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/service.hpp"
#include "cli/tts_body.hpp"
#include "cli/tts_stream.hpp"

namespace {

using namespace vorex::cli;

const char* no_env(const char*) { return nullptr; }

struct Frame {
    char kind;
    std::string payload;
};

// Splits bytes into frames; a frame cut short fails the test.
std::vector<Frame> frames_of(const std::string& bytes) {
    std::vector<Frame> out;
    for (std::size_t at = 0; at < bytes.size();) {
        EXPECT_LE(at + 5, bytes.size());
        if (at + 5 > bytes.size()) break;
        std::uint32_t n = 0;
        for (int i = 0; i < 4; ++i) n |= std::uint32_t(static_cast<unsigned char>(bytes[at + 1 + i])) << (8 * i);
        EXPECT_LE(at + 5 + n, bytes.size());
        out.push_back({bytes[at], bytes.substr(at + 5, n)});
        at += 5 + n;
    }
    return out;
}

// Every write of a streamed answer, as it came.
std::vector<std::string> stream(vorex::engine::Engine& e, const SpeechJob& job, StreamForm form) {
    auto prepared = prepare_stream(e, job);
    EXPECT_TRUE(std::holds_alternative<StreamJob>(prepared));
    std::vector<std::string> writes;
    const auto end = stream_speech(e, std::get<StreamJob>(prepared), form, [&](std::string_view b) {
        writes.emplace_back(b);
        return true;
    });
    EXPECT_EQ(end, vorex::engine::StreamEnd::done);
    return writes;
}

TEST(TtsStream, FramesSendEachPieceWithItsWordsBeforeLaterPiecesAreRendered) {
    VoiceList vl;
    ASSERT_TRUE(load_voices("", no_env, {}, vl));
    vorex::engine::Engine e;
    const SpeechJob job{&vl[0], "Hola, ¿qué tal? Son las diez y cuarto. Adiós, amigos.", 1.05, 118, false, true};
    std::string all_frames;
    std::vector<Frame> frames;
    std::size_t words_before_audio = 0, words = 0;
    bool audio_seen = false;
    for (const std::string& w : stream(e, job, StreamForm::frames)) {
        all_frames += w;
        for (const Frame& f : frames_of(w)) {
            frames.push_back(f);  // each write holds whole frames
            if (f.kind == kFrameAudio) audio_seen = true;
            if (f.kind == kFrameWord) {
                ++words;
                if (!audio_seen) ++words_before_audio;
            }
        }
    }
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().kind, kFrameRate);
    EXPECT_EQ(frames.front().payload, "{\"sample_rate\": 22050}");
    EXPECT_EQ(frames.back().kind, kFrameEnd);
    EXPECT_EQ(frames.back().payload, "");
    // The first piece ("Hola, ¿qué tal?") goes out with its three words before the next is rendered.
    EXPECT_EQ(words_before_audio, 3u);
    EXPECT_EQ(words, 10u);
    EXPECT_EQ(frames[1].payload.rfind("{\"word\": \"Hola\", \"start\": 0, \"end\": ", 0), 0u) << frames[1].payload;
    // The frames' samples are the WAV form's, which opens with sizes of 0xFFFFFFFF.
    std::string samples;
    for (const Frame& f : frames)
        if (f.kind == kFrameAudio) samples += f.payload;
    std::string wav;
    for (const std::string& w : stream(e, job, StreamForm::wav)) wav += w;
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.substr(4, 4), std::string(4, '\xff'));
    EXPECT_EQ(wav.substr(40, 4), std::string(4, '\xff'));
    EXPECT_TRUE(wav.substr(44) == samples);
    EXPECT_FALSE(e.sentences);
}

TEST(TtsStream, ASinkThatStopsEndsTheRenderAndGetsNothingMore) {
    VoiceList vl;
    ASSERT_TRUE(load_voices("", no_env, {}, vl));
    vorex::engine::Engine e;
    const SpeechJob job{&vl[0], "Uno. Dos. Tres. Cuatro. Cinco.", 1.05, 118, false, true};
    auto prepared = prepare_stream(e, job);
    ASSERT_TRUE(std::holds_alternative<StreamJob>(prepared));
    for (const StreamForm form : {StreamForm::wav, StreamForm::frames}) {
        int calls = 0, after_stop = 0;
        bool stopped = false;
        const auto end = stream_speech(e, std::get<StreamJob>(prepared), form, [&](std::string_view b) {
            ++calls;
            if (stopped) ++after_stop;
            const bool audio = form == StreamForm::wav ? calls > 1 : b[0] == kFrameAudio;
            stopped = stopped || audio;
            return !audio;
        });
        EXPECT_EQ(end, vorex::engine::StreamEnd::stopped);
        EXPECT_EQ(after_stop, 0);
    }
    // A document that cannot be read is refused before anything is sent.
    const SpeechJob doc{&vl[0], "<speak>hola", 1.05, 118, false, true, true};
    if (vorex::text::ssml_available()) {
        const auto refused = prepare_stream(e, doc);
        ASSERT_TRUE(std::holds_alternative<Answer>(refused));
        EXPECT_EQ(std::get<Answer>(refused).status, 400);
    }
}

TEST(TtsBody, KindByContentType) {
    struct Case {
        const char* type;
        BodyKind want;
    };
    // clang-format off
    constexpr Case cases[] = {
        {"", BodyKind::text},
        {"text/plain; charset=utf-8", BodyKind::text},
        {"application/octet-stream", BodyKind::text},
        {"application/json", BodyKind::json},
        {" Application/JSON ; charset=utf-8", BodyKind::json},
        {"application/ssml+xml", BodyKind::ssml},
        {"application/xml", BodyKind::refused},
        {"text/xml; charset=utf-8", BodyKind::refused},
        {"application/soap+xml", BodyKind::refused},
        {"text/json", BodyKind::refused},
        {"application/ld+json", BodyKind::refused},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(body_kind(c.type), c.want) << c.type;
}

}  // namespace
