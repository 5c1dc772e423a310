// Voices by name (see voice_dir.hpp): the name check, the file of a name and its loading.
#include "config/voice_dir.hpp"

#include <sys/stat.h>

#include <algorithm>

namespace vorex::config {
namespace {

// Leads from a bare name to a loaded Voice: the name is checked, turned into a path that must
// exist, and read into a new Voice, with an empty string or nullopt passing failure up.
constexpr std::size_t kMaxIdBytes = 64;  // longest voice id

}  // namespace

bool voice_id_ok(std::string_view id) {
    if (id.empty() || id.size() > kMaxIdBytes) return false;
    return std::all_of(id.begin(), id.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; });
}

bool is_voice_path(std::string_view voice) {
    return voice.find('/') != std::string_view::npos || voice.ends_with(kVoiceExt);
}

std::string voice_in_dir(const std::string& dir, std::string_view name) {
    if (dir.empty() || !voice_id_ok(name)) return "";
    std::string path = dir + "/";
    path.append(name).append(kVoiceExt);
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts as a voice.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? path : "";
}

std::optional<Voice> load_named_voice(const std::string& dir, std::string_view name, const EnvValues& env,
                                      const Messages& msgs) {
    const std::string file = voice_in_dir(dir, name);
    Voice v;
    // The empty path is tested first, so load_voice is not asked to open "".
    if (file.empty() || !load_voice(v, file, env, msgs)) return std::nullopt;
    return v;
}

}  // namespace vorex::config
