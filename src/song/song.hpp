// The state of one song run, handed to every step of the song engine: the engine whose working
// buffers, planner, noise and messages it uses, the run's own voice, its options and its tables.
#pragma once
#include "config/voice.hpp"
#include "engine/engine.hpp"
#include "song/lyrics.hpp"
#include "song/note_cache.hpp"
#include "song/reader.hpp"
#include "song/tracks.hpp"

namespace vorex::song {

struct Song {
    engine::Engine& e;    // front buffers, segments, planner, noise (carried across notes), messages
    config::Voice voice;  // the engine's voice with this song's directives and sample rate
    SongOptions opt;
    SongState st;         // tracks, captions, counters
    LyricState lyrics;    // language list, once-only warnings, lyrics sung so far
    NoteCache notes;      // drum hits, oscillator notes and chords rendered lately
};

}  // namespace vorex::song
