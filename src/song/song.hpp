// The state of one song run, handed to every step of the song engine: the engine whose working
// buffers, planner and noise it uses, the run's own voice, its options, its tables and the sink its
// messages go to.
#pragma once
#include "config/voice.hpp"
#include "engine/engine.hpp"
#include "song/lyrics.hpp"
#include "song/note_cache.hpp"
#include "song/reader.hpp"
#include "song/tracks.hpp"

namespace vorex::song {

struct Song {
    engine::Engine& e;    // front buffers, segments, planner, noise (carried across notes)
    config::Voice voice;  // the engine's voice with this song's directives and sample rate
    SongOptions opt;
    SongState st;       // tracks, captions, counters
    LyricState lyrics;  // language list, once-only warnings, lyrics sung so far
    NoteCache notes;    // drum hits, oscillator notes and chords rendered lately
    Messages msgs;      // the sink of this run's messages, given by its caller (no sink: none)
};

}  // namespace vorex::song
