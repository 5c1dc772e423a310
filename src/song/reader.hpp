// Entry of the song engine: reads a .tonsel file in two passes (directives, then channels and
// notes), renders every note, then mixes and writes the WAV, the summary and the optional stems.
// A run works on its own copy of the engine's voice: the song's directives and sample rate stay
// with the run.
#pragma once
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "song/store.hpp"

namespace vorex::song {

struct SongOptions {
    std::optional<std::string> STEMS;  // --stems directory
    bool voice_only = false;           // --no-int: only the channels with sung notes
    StoreLimits store;                 // memory budget of the tracks and where the rest goes
    // After each line of the notes pass: the share of the song's bytes read, 0 to 1 (empty: not told;
    // a source whose size is not known tells nothing).
    std::function<void(double share)> progress;
};

// The lines of a song: an open file, or text in memory (when file is null). Read twice, the
// directives first, so a file must be able to go back to its start.
struct LineSource {
    std::FILE* file = nullptr;  // read from where it stands
    std::string_view text;      // the song's bytes, when file is null
    std::size_t at = 0;         // the next byte of text to read
};

// Where the mixed song goes, as a 16-bit mono WAV: the file at path ("-": standard output; a partly
// written one is removed), or, when bytes is not null, the WAV's bytes appended there.
struct SampleSink {
    std::string path;
    std::vector<unsigned char>* bytes = nullptr;
};

// The length of the song in seconds as written, without rendering it: the longest channel's notes
// and rests added up (lines the rendering skips count nothing). Reports nothing; nullopt when the
// song cannot be read or sets an unusable sample rate (the rendering run then says why). The
// source is left at its start.
std::optional<double> song_seconds(engine::Engine& e, LineSource& src, const std::string& name, const SongOptions& opt);

// Renders the song read from src (named name in messages, "name:line: ...") into sink, with its
// messages to msgs, the sink of this call alone. 0 on success, 1 on failure (after a message).
int run_song(engine::Engine& e, LineSource& src, const std::string& name, const SampleSink& sink,
             const SongOptions& opt, const Messages& msgs);
// The song file at song_path into the WAV file at wav_path, with the engine's sink.
int run_song(engine::Engine& e, const std::string& song_path, const std::string& wav_path, const SongOptions& opt);
// run_song on a song text already in memory (standard input, an imported file); name stands for
// its path in messages.
int run_song_text(engine::Engine& e, const std::string& name, const std::string& text, const std::string& wav_path,
                  const SongOptions& opt);

}  // namespace vorex::song
