// Voices by name (see voices.hpp): where the voices directory is, the file of a name, and the list
// printed by --list-voices with the values each voice resolves to under the environment.
#include "cli/voices.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "cli/service.hpp"

namespace vorex::cli {
namespace {

// Finds the file behind a voice name and prints the table of a directory's voices. An empty string
// means "no directory" or "no file" from one function to the next, so callers test for it before
// using a path. Only voice_file explains an empty result, through err; list_voices prints its own
// errors and returns an exit status.
constexpr const char* kListHeader = "voz          F0 (Hz)  velocidad  descripción\n";
// Widths match the header above. A name longer than 12 bytes is not cut and pushes its row to the
// right.
constexpr const char* kListLine = "%-12s %7g  %9g  %s\n";

bool is_dir(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes every leading # with the blanks: "## Voz clara" gives "Voz clara". The result is a view
// into s, so the caller copies it.
std::string_view strip(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '#')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string installed_dir(const std::string& prog_dir, const char* rel) {
    if (prog_dir.empty() || rel == nullptr || *rel == '\0') return "";
    // Joined with no separator added: one of the two parts must bring the slash.
    const std::string path = prog_dir + rel;
    return is_dir(path) ? path : "";
}

std::string voices_dir(EnvLookup env, const std::string& installed) {
    const char* v = env(kVoicesEnv);
    // A variable set but empty counts as unset. Its value is not checked here to be a directory.
    return v != nullptr && *v != '\0' ? std::string(v) : installed;
}

std::string voice_file(const std::string& voice, const std::string& dir, std::string& err) {
    // A path is returned as given, without a look at the disk, and works with no voices directory.
    if (is_voice_path(voice)) return voice;
    if (dir.empty()) {
        err = kMsgVoicesDirMissing;
        return "";
    }
    std::string path = config::voice_in_dir(dir, voice);
    if (path.empty()) err = format(kMsgUnknownVoice, voice.c_str(), dir.c_str());
    return path;
}

std::string voice_description(const std::string& path) {
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        const std::string_view t = config::trim(line);
        if (t.empty()) continue;
        // The first line that is not blank decides: a comment further down is never used. A file
        // that cannot be opened yields no line and so an empty description.
        return t.front() == '#' ? std::string(strip(t)) : "";
    }
    return "";
}

int list_voices(const std::string& dir, EnvLookup env, const Messages& msgs) {
    if (dir.empty()) {
        std::fputs(kMsgVoicesDirMissing, stderr);
        return 1;
    }
    VoiceList vl;
    if (!load_voices(dir, env, msgs, vl)) {
        std::fprintf(stderr, "%s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }
    std::fputs(kListHeader, stdout);
    for (std::size_t i = 1; i < vl.size(); ++i) {  // the first is the built-in voice
        const VoiceEntry& v = vl[i];
        const std::string desc = voice_description(dir + "/" + v.id + std::string(config::kVoiceExt));
        std::printf(kListLine, v.id.c_str(), v.voice.tuning.G_F0, v.voice.tuning.G_SPEED, desc.c_str());
    }
    return 0;
}

}  // namespace vorex::cli
