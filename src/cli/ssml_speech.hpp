// vorex --ssml: an SSML document spoken into one WAV file with engine::speak_ssml, and its word
// times and marks into the --word-times file. Uses the engine of the run (its voice and messages).
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.hpp"

namespace vorex::cli {

// Speaks doc into the WAV file at out_path ("-": standard output) at base speed and pitch f0, and
// says its length on standard error as a text run does; word_times: the file for the words and the
// marks with their samples. In sentence mode each piece is written as it comes, as a text is.
// cut: doc was longer than the input limit. The exit status: 1, with nothing written, for a
// document refused or a failure.
int ssml_speech(engine::Engine& e, std::string_view doc, bool cut, double speed, double f0, const std::string& out_path,
                const std::optional<std::string>& word_times = std::nullopt);

}  // namespace vorex::cli
