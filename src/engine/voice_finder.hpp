// The engine's finder of voices by name (SSML's voice element) over a voices directory: each name
// is looked up and loaded as -v NAME loads it, over the built-in voice with the given environment
// layer. The finder keeps its own copy of the directory and the environment; no other state.
#pragma once
#include <string>

#include "config/tuning.hpp"
#include "engine/engine.hpp"

namespace vorex::engine {

// Voices by name in dir, loaded with env (an empty dir: no voice is found).
VoiceFinder voice_finder(const std::string& dir, const config::EnvValues& env);

}  // namespace vorex::engine
