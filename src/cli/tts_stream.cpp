// Streamed speech answers (see tts_stream.hpp): the WAV header or the rate frame first, then each
// chunk of samples as the engine hands it over, with words and marks between them in the frames.
#include "cli/tts_stream.hpp"

#include <cstdint>
#include <string>

#include "audio/wav.hpp"
#include "base/json.hpp"
#include "config/tuning.hpp"
#include "engine/ssml_speech.hpp"

namespace vorex::cli {
namespace {

// Sets an engine up for one job, then turns what it renders into bytes for a sink. prepare_stream
// must come first on the same engine, because stream_speech takes the voice and modes from it.
// Engine messages gather in a local string through this callback, whose ctx must point to a
// std::string, and end up in the 400 answer or the error frame. While streaming, the sinks share
// one flag that stops all output after the first refused write.
void collect(void* ctx, MsgKind, std::string_view line) { static_cast<std::string*>(ctx)->append(line); }

// Starts a frame of kind whose payload has n bytes; the payload is appended after it.
void frame_head(std::string& out, char kind, std::size_t n) {
    out += kind;
    const auto len = static_cast<std::uint32_t>(n);
    // Low byte first whatever the host's byte order: a length of 300 (0x12C) goes out as 2C 01 00
    // 00.
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((len >> shift) & 0xFFu);
}

std::string frame(char kind, std::string_view payload) {
    std::string out;
    frame_head(out, kind, payload.size());
    out += payload;
    return out;
}

std::string word_json(const engine::WordTime& w) {
    return "{\"word\": " + json_quote(w.word) + ", \"start\": " + std::to_string(w.start) +
           ", \"end\": " + std::to_string(w.end) + "}";
}

}  // namespace

std::variant<StreamJob, Answer> prepare_stream(engine::Engine& e, const SpeechJob& job) {
    std::string log;
    const Messages msgs{collect, &log, false, false};
    e.voice = job.voice->voice;
    e.extended = job.extended;
    e.sentences = job.sentences;
    StreamJob sj{job, std::nullopt, 0};
    config::Tuning tu = e.voice.tuning;
    if (config::set_rate(tu, config::kSpeechRate, msgs)) sj.rate = static_cast<int>(tu.SR);
    // Skipped when no rate could be set, so the log then holds only that failure. Items stay empty
    // for a plain text job, and stream_speech picks the engine call by them.
    if (sj.rate > 0 && job.ssml) sj.items = engine::read_ssml(e, job.text, msgs);
    if (sj.rate <= 0 || (job.ssml && !sj.items)) return text_answer(400, kMsgRenderFailed + log);
    return sj;
}

engine::StreamEnd stream_speech(engine::Engine& e, const StreamJob& sj, StreamForm form, const ByteSink& out) {
    std::string log;
    const Messages msgs{collect, &log, false, false};
    const bool frames = form == StreamForm::frames;
    std::string bytes;
    if (frames) {
        bytes = frame(kFrameRate, "{\"sample_rate\": " + std::to_string(sj.rate) + "}");
    } else {
        const auto h = audio::wav_open_header(sj.rate);
        bytes.assign(h.begin(), h.end());
    }
    bool gone = !out(bytes);  // a word or mark frame that could not be sent stops the next chunk
    engine::StreamSinks sinks;
    sinks.pcm = [&](std::span<const std::int16_t> s) {
        bytes.clear();
        // The length counts bytes, not samples: 3 samples announce a payload of 6.
        if (frames) frame_head(bytes, kFrameAudio, 2 * s.size());
        for (const std::int16_t v : s) {
            // Unsigned, so the shift brings in no sign bits: -2 becomes 0xFFFE and is sent as FE
            // FF.
            const auto u = static_cast<std::uint16_t>(v);
            bytes += static_cast<char>(u & 0xFFu);
            bytes += static_cast<char>(u >> 8);
        }
        gone = gone || !out(bytes);
        return !gone;
    };
    // A WAV stream has no place for words or marks, so their sinks stay unset there.
    if (frames) {
        sinks.word = [&](const engine::WordTime& w) { gone = gone || !out(frame(kFrameWord, word_json(w))); };
        sinks.mark = [&](const std::string& name, std::uint64_t at) {
            gone = gone || !out(frame(kFrameMark,
                                      "{\"name\": " + json_quote(name) + ", \"sample\": " + std::to_string(at) + "}"));
        };
    }
    const SpeechJob& job = sj.job;
    // Holds when the header itself was refused: nothing is rendered then.
    engine::StreamEnd end = engine::StreamEnd::stopped;
    if (!gone)
        end = sj.items ? engine::speak_ssml(e, *sj.items, job.speed, job.f0, sinks, msgs)
                       : engine::speak_stream(e, job.text, job.speed, job.f0, {}, sinks, msgs);
    // Sentence mode was set for this job only; it is switched off before the outcome is looked at,
    // so each return below leaves it off.
    e.sentences = false;
    // Tested before end, since a word or mark frame may be refused after the last chunk and the
    // engine would still report done.
    if (gone) return engine::StreamEnd::stopped;
    if (frames && end == engine::StreamEnd::done) out(frame(kFrameEnd, ""));
    if (frames && end == engine::StreamEnd::failed) out(frame(kFrameError, kMsgRenderFailed + log));
    return end;
}

}  // namespace vorex::cli
