// The voice: every setting of a voice (tuning layers and resolved values, the patched phoneme
// table, the channel formant scales), the voice file (.vrx) that fills it, and the template printed
// by --dump-vrx. No state of its own: the caller owns the Voice.
#pragma once
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/messages.hpp"
#include "config/phoneme.hpp"
#include "config/tuning.hpp"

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

// Everything a voice sets. Read-only while rendering: speech works on it as it is, a song run on a
// copy of its own (its directives and sample rate stay with the song).
struct Voice {
    Settings settings;                             // environment and cfg layers
    Tuning tuning;                                 // resolved values (load_tun) and SR
    config::PhonemeTable PH = config::PH_DEFAULT;  // phoneme table with the voice file's rows
    TrackScales scales;                            // channel formant scales (TFS)
};

// Resolves the tuning values of the voice from its layers (SR untouched).
inline void resolve(Voice& v) { load_tun(v.settings, v.tuning); }

// Voice only (--no-int): SININT is 1 whatever the other layers say.
void voice_only(Voice& v);

// priority 1: voice file (locks), 0: song directive (only while unlocked).
void set_track_fs(TrackScales& ts, std::string_view name, double value, int priority);
// The entry for a channel name (cut to 63 bytes, ASCII case ignored), or nullptr.
const TrackFs* find_track_fs(const TrackScales& ts, std::string_view name);
// Removes leading spaces and tabs and trailing spaces, tabs, CR and LF.
std::string_view trim(std::string_view s);
// Reads a voice file into the voice's cfg layer, phoneme table and channel scales (the tuning is
// not resolved here); warnings for bad lines. False when it cannot be opened (or is a directory);
// errno then describes why.
bool read_voice_file(Voice& v, const std::string& path, const Messages& msgs);
// A voice ready to speak: the voice file at path (none: no file) read over v, env as its
// environment layer (what the command line read from the process environment, or what an
// embedding program set), its tuning resolved. False when the file cannot be read: errno says
// why, v is unchanged and nothing has been reported.
bool load_voice(Voice& v, const std::optional<std::string>& path, EnvValues env, const Messages& msgs);
// Prints the template with the voice's resolved values.
void print_template(const Voice& v, std::FILE* out);

}  // namespace vorex::config
