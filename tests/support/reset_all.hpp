// Puts every piece of run-long state of every subsystem back to its start-of-run value, so a test
// (or a fuzz iteration) behaves like a fresh process. Link with all subsystem libraries.
#pragma once
#include "config/tuning.hpp"
#include "config/voice.hpp"
#include "prosody/keys.hpp"
#include "prosody/phoneme.hpp"
#include "prosody/planner.hpp"
#include "song/reader.hpp"
#include "synth/noise.hpp"
#include "text/segments.hpp"

namespace vorex::test {

inline void reset_all() {
    config::tuning_reset();
    config::voice_reset();
    prosody::ph_reset();
    prosody::keys_reset();
    prosody::planner_reset();
    text::segments_reset();
    synth::noise_reset();
    song::song_reset();
}

}  // namespace vorex::test
