// Voices by name: NAME is the file NAME.vrx in the voices directory, which is VOREX_VOICES when it
// is set, else the directory installed with the program (share/vorex/voices, found relative to the
// program's own directory). A value that holds '/' or ends in ".vrx" is a path. No state.
#pragma once
#include <string>
#include <string_view>

#include "base/messages.hpp"
#include "config/tuning.hpp"
#include "config/voice_dir.hpp"
#include "engine/engine.hpp"
#include "engine/voice_finder.hpp"

namespace vorex::cli {

using EnvLookup = const char* (*)(const char* name);  // as in cli/service.hpp

inline constexpr const char* kVoicesEnv = "VOREX_VOICES";
inline constexpr const char* kMsgUnknownVoice = "voz desconocida: %s (no está en %s)\n";
inline constexpr const char* kMsgVoicesDirMissing =
    "no se encuentra el directorio de voces: define VOREX_VOICES o instala las voces de vorex\n";

// The directory rel, relative to the program's directory prog_dir (with its final '/'), when it
// exists; else "".
std::string installed_dir(const std::string& prog_dir, const char* rel);
// VOREX_VOICES when set and not empty, else installed.
std::string voices_dir(EnvLookup env, const std::string& installed);
using config::is_voice_path;  // a voice given by its path, not by name
// The file of a voice given by name or path; "" after err is set (a name that is no file of dir).
std::string voice_file(const std::string& voice, const std::string& dir, std::string& err);
// The first comment of a voice file, without the '#' and the blanks around ("" when none).
std::string voice_description(const std::string& path);
// vorex --list-voices: one line per voice of dir (name, F0 in Hz, speed, description) on
// standard output; the voices' own warnings go to msgs, errors to standard error. The exit status.
int list_voices(const std::string& dir, EnvLookup env, const Messages& msgs);

// Voices by name for SSML's voice element, found as -v finds a name in dir and loaded over the
// built-in voice with env; a path is never opened: a document only names voices.
using engine::voice_finder;

}  // namespace vorex::cli
