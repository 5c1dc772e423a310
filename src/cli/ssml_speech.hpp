// vorex --ssml: an SSML document spoken into one WAV file. Each run is spoken as vorex speaks that
// text alone, at its prosody's speed, pitch and volume; breaks and sentence and paragraph ends are
// silence between runs. Uses the engine of the run (its voice and messages).
#pragma once
#include <string>
#include <string_view>

#include "engine/engine.hpp"

namespace vorex::cli {

// Speaks doc into the WAV file at out_path ("-": standard output) at base speed and pitch f0, and
// says its length on standard error as a text run does. cut: doc was longer than the input limit.
// The exit status: 1, with nothing written, for a document refused or a failure.
int ssml_speech(engine::Engine& e, std::string_view doc, bool cut, double speed, double f0,
                const std::string& out_path);

}  // namespace vorex::cli
