// Speech handed over as it is made: the whole text as one utterance, or in sentence mode piece by
// piece (each piece read from the text only when it is needed, spoken exactly as it would be alone,
// and handed over as soon as it is rendered; the first splits its rendering over the run's threads),
// in chunks of at most kStreamChunk 16-bit samples, with the marks of the text at the sample where
// the speech after them starts and, when asked, the start and end sample of every word. With
// threads above 1, sentence mode renders later pieces on helper threads (each with its own copy of
// the engine) while the caller's thread hands the earlier ones over, in order; at most a few
// pieces wait at a time, so memory does not grow with the text. Uses the engine as speak does.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "engine/speech.hpp"

namespace vorex::engine {

// Samples handed to the sink at most at a time: a sink that stops does so within this many.
inline constexpr std::size_t kStreamChunk = 2048;

// A named place in the text to speak: reported at the first sample of the speech that follows it
// (the first word at or after the byte, else the end of the output). A mark never changes the audio.
struct TextMark {
    std::string name;    // as given (UTF-8)
    std::size_t at = 0;  // byte position in the text to speak, 0 to its length
};

// How far a streamed utterance is.
struct StreamProgress {
    std::size_t done = 0;       // bytes of the text read when the last piece handed over was cut
                                // (reading runs a little ahead of the pieces; all of it after the last)
    std::size_t total = 0;      // bytes of that text in all (with the user lexicon applied)
    std::uint64_t samples = 0;  // samples handed over
    double seconds = 0;         // sum of the pieces' lengths as speak reports them, s
};

// Where a streamed utterance goes. Only pcm is required.
struct StreamSinks {
    PcmSink pcm;  // the samples in order, at most kStreamChunk at a time; false stops
    // Each mark, in order of position, between the chunks: every sample before its position has been
    // handed over, none after it.
    std::function<void(const std::string& name, std::uint64_t sample)> mark;
    // Each word with its samples counted from the start of the output, in order, once its piece is
    // rendered (before its samples are handed over).
    std::function<void(const WordTime&)> word;
    // After each piece is handed over.
    std::function<void(const StreamProgress&)> progress;
};

enum class StreamEnd { done, stopped, failed };

// Speaks text (cut to kMaxTextBytes by the caller) at speed and base pitch f0 into the sinks, in
// sentence mode when e.sentences is set. marks are sorted by position (stable) here. failed comes
// after an error message; nothing of a piece that fails is handed over. Messages go to msgs, the
// sink of this call (a helper thread's are replayed there in order when its piece is handed over).
StreamEnd speak_stream(Engine& e, std::string_view text, double speed, double f0, std::vector<TextMark> marks,
                       const StreamSinks& out, const Messages& msgs);
// The same, with the engine's own sink.
inline StreamEnd speak_stream(Engine& e, std::string_view text, double speed, double f0, std::vector<TextMark> marks,
                              const StreamSinks& out) {
    return speak_stream(e, text, speed, f0, std::move(marks), out, e.msgs);
}

}  // namespace vorex::engine
