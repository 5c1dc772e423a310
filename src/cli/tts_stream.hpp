// Streamed speech answers of the server: a checked speech job spoken in sentence mode on an engine
// lent by the render pool, its bytes handed to a byte sink as each piece is rendered, either as a
// WAV with open sizes (/api/tts with sentences=1) or as the page's frames, which carry the word
// times beside the samples (/api/tts/frames). The engine is the only state touched.
#pragma once
#include <functional>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/service.hpp"
#include "engine/stream.hpp"
#include "text/ssml.hpp"

namespace vorex::cli {

// Where the bytes of a streamed answer go, in order; false: the client is gone, stop rendering.
using ByteSink = std::function<bool(std::string_view bytes)>;

enum class StreamForm {
    wav,     // a WAV header with RIFF and data sizes 0xFFFFFFFF (as vorex --sentences writes to -), then the samples
    frames,  // the page's frames, below
};

// The frames of StreamForm::frames: each is its kind (one byte), the length of its payload (4
// bytes, little-endian) and the payload.
inline constexpr const char* kFramesType = "application/vnd.vorex.frames";
inline constexpr char kFrameRate = 'r';  // {"sample_rate": N}: the first frame
inline constexpr char kFrameWord =
    'w';  // {"word": W, "start": S, "end": E}, in samples from the start, before its samples
inline constexpr char kFrameMark = 'm';   // {"name": N, "sample": S}, between the samples
inline constexpr char kFrameAudio = 'a';  // samples: 16-bit little-endian, mono
inline constexpr char kFrameError = 'e';  // a Spanish message: the last frame of a render that failed
inline constexpr char kFrameEnd = 'f';    // empty: the last frame of a complete render

// A speech job set up on its engine, ready to stream.
struct StreamJob {
    SpeechJob job;
    std::optional<std::vector<text::SsmlItem>> items;  // the read document of an SSML job
    int rate = 0;                                      // sample rate of the output, Hz
};

// Sets engine e up for job (voice, reading, sentence mode as the job says) and reads its SSML
// document, before anything is sent: the job ready to stream, or the 400 answer with the engine's
// messages.
std::variant<StreamJob, Answer> prepare_stream(engine::Engine& e, const SpeechJob& job);

// Speaks a prepared job with engine e into out as form. stopped when out returned false (the render
// stops within one chunk); failed when the render failed part way (frames: after an error frame).
engine::StreamEnd stream_speech(engine::Engine& e, const StreamJob& sj, StreamForm form, const ByteSink& out);

}  // namespace vorex::cli
