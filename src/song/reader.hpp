// Entry of the song engine: reads a .tonsel file in two passes (directives, then channels and
// notes), renders every note, then mixes and writes the WAV, the summary and the optional stems.
// Run-long state: song::options (set by the driver), plus the tables of the song modules.
#pragma once
#include <optional>
#include <string>

namespace vorex::song {

struct Options {
    std::optional<std::string> STEMS;  // --stems directory
    int g_noint = 0;                   // 1 when --no-int was given
};
inline Options options;

// 0 on success, 1 on failure (messages already printed).
int run_song(const std::string& song_path, const std::string& wav_path);
// Resets every table of the song engine (tracks, captions, language cache, warnings, options).
void song_reset();

}  // namespace vorex::song
