// vorex --ssml: a document that is one plain run is spoken exactly as that text is; any other is
// spoken with engine::speak_ssml, built in memory and written as one WAV file, or in sentence mode
// written piece by piece as it comes.
#include "cli/ssml_speech.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "audio/output.hpp"
#include "audio/wav.hpp"
#include "cli/stream_out.hpp"
#include "config/tuning.hpp"
#include "engine/speech.hpp"
#include "engine/ssml_speech.hpp"
#include "text/ssml.hpp"

namespace vorex::cli {
namespace {

// Takes an SSML document to audio along one of three paths: a plain run with no word times wanted
// goes to speak_to_file, sentence mode streams its pieces, and the rest is rendered to memory
// first. The document is read before a path is chosen, so a refused one opens no output. Both
// sink-based paths fill one StreamResult, which supplies the word times file and the length line.
constexpr const char* kMsgTooLong = "ssml: el audio no cabe en un archivo WAV\n";
// A sample takes two bytes: 4294967295 / 2 gives 2147483647 samples, or 4294967294 bytes of audio
// data.
constexpr std::size_t kMaxWavSamples = std::numeric_limits<std::uint32_t>::max() / 2;

bool write_wav_file(const std::string& path, std::span<const std::int16_t> pcm, int rate, const Messages& msgs) {
    audio::Output out;
    if (!out.open(path, "wb")) {
        say_errno(msgs, "wav", errno);
        return false;
    }
    out.check(audio::write_wav(out.file(), pcm, rate));
    if (out.finish()) return true;
    say_errno(msgs, "wav", errno);
    return false;
}

using Marks = std::vector<std::pair<std::string, std::uint64_t>>;

// The whole document in memory, then one WAV file. False after an error message.
bool ssml_to_memory(engine::Engine& e, const std::vector<text::SsmlItem>& items, double speed, double f0,
                    const std::string& out_path, StreamResult& res) {
    // The rate is set on a copy, so the engine's voice keeps its own tuning.
    config::Tuning rated = e.voice.tuning;
    if (!config::set_rate(rated, config::kSpeechRate, e.msgs)) return false;
    res.rate = static_cast<int>(rated.SR);
    std::vector<std::int16_t> pcm;
    engine::StreamSinks sinks;
    sinks.pcm = [&](std::span<const std::int16_t> s) {
        // Tested before the insert, so pcm never passes the limit. This is the sink's only false,
        // which is why stopped is reported below as too long.
        if (pcm.size() + s.size() > kMaxWavSamples) return false;
        pcm.insert(pcm.end(), s.begin(), s.end());
        return true;
    };
    sinks.mark = [&](const std::string& name, std::uint64_t at) { res.marks.emplace_back(name, at); };
    if (res.want_words) sinks.word = [&](const engine::WordTime& w) { res.words.push_back(w); };
    switch (engine::speak_ssml(e, items, speed, f0, sinks)) {
    case engine::StreamEnd::done: break;
    case engine::StreamEnd::stopped: say(e.msgs, MsgKind::error, "%s", kMsgTooLong); return false;
    case engine::StreamEnd::failed: return false;
    }
    // The output is opened only after a complete render, so a failed one leaves the path
    // untouched.
    if (!write_wav_file(out_path, pcm, res.rate, e.msgs)) return false;
    res.seconds = static_cast<double>(pcm.size()) / rated.SR;
    return true;
}

}  // namespace

int ssml_speech(engine::Engine& e, std::string_view doc, bool cut, double speed, double f0, const std::string& out_path,
                const std::optional<std::string>& word_times) {
    if (cut) {
        say(e.msgs, MsgKind::error, "%s", text::kMsgSsmlTooLong);
        return 1;
    }
    const auto items = engine::read_ssml(e, doc, e.msgs);
    if (!items) return 1;
    // Word times need the word and mark sinks, which speak_to_file is not given, so asking for
    // them rules out this shortcut even for plain text.
    if (!e.sentences && !word_times) {
        if (const std::optional<std::string> text = engine::ssml_plain_text(*items)) {
            engine::Speech sp;
            if (!engine::speak_to_file(e, *text, speed, f0, out_path, sp)) return 1;
            std::fprintf(stderr, "%.2f s\n", sp.seconds);
            return 0;
        }
    }
    StreamResult res;
    res.want_words = word_times.has_value();
    if (e.sentences) {
        std::uint64_t samples = 0;
        const auto speak = [&](const engine::StreamSinks& sinks) {
            // The copy keeps the word, mark and progress sinks and replaces only pcm. The count
            // grows first, so a chunk that crosses the limit is refused before it reaches the
            // file.
            engine::StreamSinks counted = sinks;
            counted.pcm = [&](std::span<const std::int16_t> s) {
                samples += s.size();
                return samples <= kMaxWavSamples && sinks.pcm(s);
            };
            return engine::speak_ssml(e, *items, speed, f0, counted);
        };
        if (!stream_speech_to_file(e, speak, out_path, false, res)) return 1;
        // Replaces the length left by progress reports with the one counted: 36000 samples at
        // 24000 Hz give 1.50 s. The test avoids a division by zero.
        res.seconds = res.rate > 0 ? static_cast<double>(samples) / res.rate : 0;
    } else if (!ssml_to_memory(e, *items, speed, f0, out_path, res)) {
        return 1;
    }
    if (word_times && !write_word_times(*word_times, res.words, res.rate, res.marks)) {
        say_errno(e.msgs, *word_times, errno);
        return 1;
    }
    std::fprintf(stderr, "%.2f s\n", res.seconds);
    return 0;
}

}  // namespace vorex::cli
