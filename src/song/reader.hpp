// Entry of the song engine: reads a .tonsel file in two passes (directives, then channels and
// notes), renders every note, then mixes and writes the WAV, the summary and the optional stems.
// A run works on its own copy of the engine's voice: the song's directives and sample rate stay
// with the run.
#pragma once
#include <optional>
#include <string>

#include "engine/engine.hpp"
#include "song/store.hpp"

namespace vorex::song {

struct SongOptions {
    std::optional<std::string> STEMS;  // --stems directory
    bool voice_only = false;           // --no-int: only the channels with sung notes
    StoreLimits store;                 // memory budget of the tracks and where the rest goes
};

// The length of the song in seconds as written, without rendering it: the longest channel's notes
// and rests added up (lines the rendering skips count nothing). Reports nothing; nullopt when the
// song cannot be read or sets an unusable sample rate (the rendering run then says why).
std::optional<double> song_seconds(engine::Engine& e, const std::string& song_path, const SongOptions& opt);

// 0 on success, 1 on failure (messages already handed to the engine's sink).
int run_song(engine::Engine& e, const std::string& song_path, const std::string& wav_path, const SongOptions& opt);
// run_song on a song text already in memory (standard input, an imported file); name stands for
// its path in messages.
int run_song_text(engine::Engine& e, const std::string& name, const std::string& text, const std::string& wav_path,
                  const SongOptions& opt);

}  // namespace vorex::song
