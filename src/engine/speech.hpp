// Speech: text -> segments -> key frames -> samples, held in a spill store until their peak is
// known, then handed over as 16-bit samples scaled by VOL. Uses the engine's voice, working
// buffers, planner and noise (restarted for every utterance); reports through its messages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "engine/spill.hpp"
#include "engine/split.hpp"

namespace vorex::engine {

// Bytes of a text that are spoken; the rest is dropped with kMsgTextCut.
inline constexpr std::size_t kMaxTextBytes = 99999;
inline constexpr const char* kMsgTextCut =
    "aviso: el texto pasa de 99999 bytes; se lee solo hasta ese punto y el resto se descarta\n";
inline constexpr const char* kMsgBadSpeed = "velocidad inválida: %g (debe ser un número mayor que 0)\n";
inline constexpr const char* kMsgBadPitch = "tono inválido: %g (debe ser un número mayor que 0)\n";

// A word of an utterance, for subtitles and lip sync.
struct WordTime {
    std::string word;         // its bytes in the read text (numbers and abbreviations as words)
    std::uint64_t start = 0;  // its first sample
    std::uint64_t end = 0;    // the sample after its last (the start of what follows it)
};

// One rendered utterance.
struct Speech {
    std::vector<Spill> parts;  // the unscaled samples and their peaks, in consecutive parts
    std::size_t reading = 0;   // part that reading back stands in
    double seconds = 0;        // time of the last key frame, s (the length the command line reports)
    int rate = 0;              // sample rate, Hz
    double vol = 0;            // output volume, VOL
    int question = 0;          // 1: rendered with the rising end of a question
    int threads = 1;           // threads that may convert and write the parts at the same time
    // The WAV file the samples go to, when it is open before rendering (-1: not): the stores keep
    // the upper halves of the samples past memory in it, after the header (see Spill).
    int out_fd = -1;
    bool out_touched = false;     // speak changed out_fd (its header cleared, samples stored)
    bool want_words = false;      // speak fills words
    std::vector<WordTime> words;  // every word that gave sound, in order (when want_words)
    // While rendering, on the calling thread: the seconds of audio rendered so far and in all (set
    // by the caller; empty: not told).
    std::function<void(double done, double total)> progress;
};

// Renders text at speed (> 0, finite) and base pitch f0 (> 0, finite) with the engine's voice into out.
// False after an error message (bad speed, pitch or sample rate, a plan or length out of range, a
// temporary file that fails), which go to msgs: the sink of this call, kept nowhere after it (a
// pooled engine serves requests that each collect their own messages).
bool speak(Engine& e, std::string_view text, double speed, double f0, Speech& out, const Messages& msgs);
// The same, with the rendering cut over threads as policy says instead of by the engine's thread
// count (tests choose when a rendering splits and when a thread takes over).
bool speak(Engine& e, std::string_view text, double speed, double f0, Speech& out, const Messages& msgs,
           const SplitPolicy& policy);
// The same, with the engine's own sink.
inline bool speak(Engine& e, std::string_view text, double speed, double f0, Speech& out) {
    return speak(e, text, speed, f0, out, e.msgs);
}
// speak with the extended reading on or off whatever the engine's switch, and without the user
// lexicon (a text read already, or one the lexicon has been applied to).
bool speak_read(Engine& e, std::string_view text, bool extended, double speed, double f0, Speech& out,
                const Messages& msgs);
// The same, cut over threads as policy says.
bool speak_read(Engine& e, std::string_view text, bool extended, double speed, double f0, Speech& out,
                const Messages& msgs, const SplitPolicy& policy);
inline bool speak_read(Engine& e, std::string_view text, bool extended, double speed, double f0, Speech& out) {
    return speak_read(e, text, extended, speed, f0, out, e.msgs);
}
// Renders a segment list made elsewhere (IPA of another language) as speak renders a text's: the
// same checks, plan and peak normalisation; out gets no words.
bool speak_segments(Engine& e, text::Segments segs, double speed, double f0, Speech& out, const Messages& msgs);

// Samples of the utterance.
std::size_t speech_samples(const Speech& s);

// Receives the 16-bit samples in order; returns false to stop.
using PcmSink = std::function<bool(std::span<const std::int16_t>)>;

// Prepares reading the stored samples back from the first. False after an error message.
bool speech_rewind(Speech& s, const Messages& msgs);

enum class PcmEnd { done, stopped, failed };
// Hands the utterance's samples from where reading stands, scaled to 16 bits, to sink in chunks.
// failed: the temporary file could not be read back (after an error message).
PcmEnd speech_pcm(Speech& s, const Messages& msgs, const PcmSink& sink);

// Writes the utterance as a WAV file at path ("-": standard output). On failure (after an error
// message: the system error for "wav", or for the temporary file) a partly written file is removed.
bool write_speech_file(const std::string& path, Speech& s, const Messages& msgs);
// Speaks text into the WAV file at path, as speak then write_speech_file do, with the same bytes and
// messages; but a regular file (or a new one) is opened before rendering, so that a long rendering
// keeps half of every stored sample in the pages of its own output instead of the temporary file.
// When speaking fails, a file made for it is removed and an existing one keeps its bytes unless
// rendering had begun (then it is removed like any partly written file); a run stopped while it
// renders leaves a file whose header is zeros, which passes for no WAV. The
// samples are not kept in out (its parts are empty after a file opened early).
bool speak_to_file(Engine& e, std::string_view text, double speed, double f0, const std::string& path, Speech& out);
// Bytes of the utterance as a WAV file: the header and 2 a sample.
std::size_t speech_wav_size(const Speech& s);
// The utterance as the bytes of a WAV file into out, which holds speech_wav_size(s) bytes (the
// C API hands the caller a buffer of its own allocator). False after an error message.
bool speech_wav_into(Speech& s, const Messages& msgs, std::span<unsigned char> out);
// The same bytes in a vector.
bool speech_wav_bytes(Speech& s, const Messages& msgs, std::vector<unsigned char>& wav);

// Cuts text to kMaxTextBytes with the warning; the text also ends at its first NUL byte.
std::string_view speech_text(std::string_view text, const Messages& msgs);

}  // namespace vorex::engine
