// The voice file (.vrx): tuning overrides into the registry, phoneme formant overrides into
// prosody::PH, channel formant scales into TFS; and the template printed by --dump-vrx.
// Run-long state: config::track_scales (TFS).
#pragma once
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

namespace vorex::config {

struct TrackFs {
    std::string name;  // channel name, at most 63 bytes, compared ignoring ASCII case
    double fs = 1.0;   // formant scale of that channel's voice
    int locked = 0;    // 1 when set by the voice file (song directives cannot change it)
};
inline constexpr int kTfsCap = 32;
struct TrackScales {
    std::array<TrackFs, kTfsCap> TFS{};
    int ntfs = 0;
};
inline TrackScales track_scales;

// priority 1: voice file (locks), 0: song directive (only while unlocked).
void set_track_fs(std::string_view name, double value, int priority);
// The entry for a channel name (cut to 63 bytes, ASCII case ignored), or nullptr.
const TrackFs* find_track_fs(std::string_view name);
// Removes leading spaces and tabs and trailing spaces, tabs, CR and LF.
std::string_view trim(std::string_view s);
// Reads a voice file; messages for bad lines on standard error. False when it cannot be opened
// (or is a directory); errno then describes why.
bool read_voice_file(const std::string& path);
// Prints the template with the values in force.
void print_template(std::FILE* out);
void voice_reset();

}  // namespace vorex::config
