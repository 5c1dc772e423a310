// The command line's streamed speech: a WAV header first (sizes 0xFFFFFFFF where the output cannot
// be gone back to), then each piece's samples as they come, flushed after every piece; a regular
// file gets its real sizes when complete. Also the word times file and the progress line.
#include "cli/stream_out.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "audio/output.hpp"
#include "audio/wav.hpp"
#include "base/json.hpp"
#include "cli/json.hpp"
#include "cli/progress.hpp"
#include "engine/stream.hpp"

namespace vorex::cli {
namespace {


// The output sample rate of speech with the engine's settings (0 when none is usable: speaking
// then fails with its own message before any sample).
int speech_rate(const engine::Engine& e) {
    config::Tuning tu = e.voice.tuning;
    return config::set_rate(tu, config::kSpeechRate, Messages{}) ? static_cast<int>(tu.SR) : 0;
}

// The WAV output of a streamed run: the header goes out with the first samples (or at the end).
struct WavStream {
    audio::Output out;
    int rate = 0;
    bool started = false;
    std::uint64_t samples = 0;

    bool start() {
        if (started) return true;
        started = true;
        const auto h = out.regular() ? audio::wav_header(0, rate) : audio::wav_open_header(rate);
        return out.check(std::fwrite(h.data(), 1, h.size(), out.file()) == h.size());
    }
    // A stream (a pipe, a player) gets every chunk at once; a file gets them through its buffer.
    bool pcm(std::span<const std::int16_t> s) {
        samples += s.size();
        return start() && out.check(audio::write_pcm(out.file(), s)) &&
               (out.regular() || out.check(std::fflush(out.file()) == 0));
    }
    // The real sizes of a regular file, then the file closed. False with errno set.
    bool finish() {
        if (!start()) return out.finish();
        if (out.regular()) {
            const off_t end = ::ftello(out.file());
            const bool ok = end >= 0 && ::fseeko(out.file(), 0, SEEK_SET) == 0 &&
                            audio::write_wav_header(out.file(), static_cast<std::uint32_t>(samples), rate) &&
                            ::fseeko(out.file(), end, SEEK_SET) == 0;
            out.check(ok);
        }
        return out.finish();
    }
};

}  // namespace

bool write_word_times(const std::string& path, const std::vector<engine::WordTime>& words, int rate,
                      const std::vector<std::pair<std::string, std::uint64_t>>& marks) {
    audio::Output out;
    if (!out.open(path, "wb")) return false;
    std::string json = "{\"sample_rate\": " + std::to_string(rate) + ", \"words\": [";
    for (std::size_t i = 0; i < words.size(); ++i) {
        const engine::WordTime& w = words[i];
        json += i == 0 ? "\n" : ",\n";
        json += "{\"word\": " + json_quote(w.word) + ", \"start\": " + std::to_string(w.start) +
                ", \"end\": " + std::to_string(w.end) + "}";
    }
    json += words.empty() ? "]" : "\n]";
    if (!marks.empty()) {
        json += ", \"marks\": [";
        for (std::size_t i = 0; i < marks.size(); ++i)
            json += (i == 0 ? "\n{\"name\": " : ",\n{\"name\": ") + json_quote(marks[i].first) +
                    ", \"sample\": " + std::to_string(marks[i].second) + "}";
        json += "\n]";
    }
    json += "}\n";
    out.check(std::fwrite(json.data(), 1, json.size(), out.file()) == json.size());
    return out.finish();
}

bool stream_to_file(engine::Engine& e, std::string_view text, double speed, double f0, const std::string& path,
                    bool progress, StreamResult& res) {
    const auto speak = [&](const engine::StreamSinks& sinks) {
        return engine::speak_stream(e, text, speed, f0, {}, sinks);
    };
    return stream_speech_to_file(e, speak, path, progress, res);
}

bool stream_speech_to_file(engine::Engine& e, const std::function<engine::StreamEnd(const engine::StreamSinks&)>& speak,
                           const std::string& path, bool progress, StreamResult& res) {
    WavStream wav;
    wav.rate = res.rate = speech_rate(e);
    if (!wav.out.open(path, "wb")) {
        say_errno(e.msgs, "wav", errno);
        return false;
    }
    ProgressLine line{progress};
    engine::StreamSinks sinks;
    sinks.pcm = [&](std::span<const std::int16_t> s) { return wav.pcm(s); };
    if (res.want_words) sinks.word = [&](const engine::WordTime& w) { res.words.push_back(w); };
    sinks.mark = [&](const std::string& name, std::uint64_t at) { res.marks.emplace_back(name, at); };
    sinks.progress = [&](const engine::StreamProgress& p) {
        res.seconds = p.seconds;
        wav.out.check(std::fflush(wav.out.file()) == 0);  // each piece reaches a pipe as it is done
        if (p.total > 0 && static_cast<double>(p.samples) / wav.rate > kProgressAfter)
            line.update(static_cast<double>(p.done) / static_cast<double>(p.total));
    };
    const engine::StreamEnd end = speak(sinks);
    line.clear();
    if (end == engine::StreamEnd::failed) return false;        // after its message; wav's file is removed
    if (end == engine::StreamEnd::stopped || !wav.finish()) {  // stopped: a write failed
        if (end == engine::StreamEnd::stopped) wav.out.finish();
        say_errno(e.msgs, "wav", errno);
        return false;
    }
    return true;
}

int speak_streamed(engine::Engine& e, std::string_view text, const StreamRun& run) {
    StreamResult res;
    res.want_words = run.word_times.has_value();
    if (!stream_to_file(e, text, run.speed, run.f0, run.out_path, run.progress, res)) return 1;
    if (run.word_times && !write_word_times(*run.word_times, res.words, res.rate)) {
        say_errno(e.msgs, *run.word_times, errno);
        return 1;
    }
    std::fprintf(stderr, "%.2f s\n", res.seconds);
    return 0;
}

}  // namespace vorex::cli
