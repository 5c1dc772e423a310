// The command line's streamed speech (sentence mode): each piece written to the WAV output as it is
// rendered, the word times file, and the progress line on a terminal.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/speech.hpp"
#include "engine/stream.hpp"

namespace vorex::cli {

// What a streamed run was asked for besides the text.
struct StreamRun {
    double speed = 0;                       // speaking speed, > 0
    double f0 = 0;                          // base pitch, Hz
    std::string out_path;                   // WAV output ("-": standard output)
    std::optional<std::string> word_times;  // --word-times FILE
    bool progress = false;                  // show the progress line (standard error is a terminal)
};

// What a streamed rendering into a file gave besides the audio.
struct StreamResult {
    bool want_words = false;                                   // collect words
    std::vector<engine::WordTime> words;                       // every word, when want_words
    std::vector<std::pair<std::string, std::uint64_t>> marks;  // every mark with its sample
    double seconds = 0;                                        // the length the command line reports, s
    int rate = 0;                                              // sample rate, Hz
};

// Speaks text as engine::speak_stream does into the WAV file at path ("-": standard output), each
// piece written and flushed as it comes; progress shows the progress line. False after an error
// message; a regular file then is removed.
bool stream_to_file(engine::Engine& e, std::string_view text, double speed, double f0, const std::string& path,
                    bool progress, StreamResult& res);

// The same with any streamed speech: speak speaks into the sinks it is given.
bool stream_speech_to_file(engine::Engine& e, const std::function<engine::StreamEnd(const engine::StreamSinks&)>& speak,
                           const std::string& path, bool progress, StreamResult& res);

// Speaks text in sentence mode (or the whole text, as the engine says) to run.out_path as it comes:
// to standard output or any other stream with RIFF and data sizes of 0xFFFFFFFF, to a regular file
// with the sizes set when it is complete. Prints the length line and returns the exit status.
int speak_streamed(engine::Engine& e, std::string_view text, const StreamRun& run);

// Writes words (at sample rate rate) as the JSON of --word-times to path, with the marks and their
// samples after them when there are any. False with errno set.
bool write_word_times(const std::string& path, const std::vector<engine::WordTime>& words, int rate,
                      const std::vector<std::pair<std::string, std::uint64_t>>& marks = {});

}  // namespace vorex::cli
