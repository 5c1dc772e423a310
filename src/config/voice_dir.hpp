// Voices by name in a voices directory: the voice NAME is the regular file NAME.vrx there, NAME being
// 1 to 64 bytes of a-z, 0-9, '_' and '-', so that a name never reaches outside the directory. The
// command line, its servers and the library all find named voices through these functions. No state.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "base/messages.hpp"
#include "config/tuning.hpp"
#include "config/voice.hpp"

namespace vorex::config {

inline constexpr std::string_view kVoiceExt = ".vrx";  // the file name's ending of a voice file

// True for a voice id of 1 to 64 bytes of a-z, 0-9, '_' and '-' (so never a path).
bool voice_id_ok(std::string_view id);
// True for a voice given by its path (it holds '/' or ends in ".vrx"), false for one given by name.
bool is_voice_path(std::string_view voice);
// The file dir/NAME.vrx of a voice name: "" when dir is empty, name is no voice id or that is no
// regular file.
std::string voice_in_dir(const std::string& dir, std::string_view name);
// The voice of that name in dir, read over the built-in voice with env as its environment layer and
// resolved, as -v NAME loads it; nullopt, after nothing but the file's own warnings, for a name that
// is no voice file there or one that cannot be read. A path is never opened: only names are looked up.
std::optional<Voice> load_named_voice(const std::string& dir, std::string_view name, const EnvValues& env,
                                      const Messages& msgs);

}  // namespace vorex::config
