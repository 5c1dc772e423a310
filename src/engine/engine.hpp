// The engine: every piece of state one run of the synthesizer keeps, in one value the caller owns.
// Engines share nothing, so threads may each use their own at the same time; one engine is used by
// one thread at a time (with threads above 1, speech starts helper threads of its own while it
// renders, and joins them before it returns).
#pragma once
#include <functional>
#include <optional>
#include <string_view>

#include "base/messages.hpp"
#include "config/voice.hpp"
#include "engine/split.hpp"
#include "prosody/planner.hpp"
#include "synth/noise.hpp"
#include "text/front.hpp"
#include "text/lexicon.hpp"
#include "text/segments.hpp"

namespace vorex::engine {

// Voices that a piece of speech may name (SSML's voice element): the voice of that name, loaded and
// ready to speak, or nullopt (after nothing: the caller of the finder warns) for a name it does
// not know. The program that owns the engine decides where voices come from.
using VoiceFinder = std::function<std::optional<config::Voice>(std::string_view name, const Messages& msgs)>;

struct Engine {
    config::Voice voice;       // settings, phoneme table, channel scales; resolved tuning values
    text::FrontBuffers front;  // working buffers of the Spanish front end
    text::Segments segs;       // segment list of the last utterance or sung syllable
    prosody::Planner planner;  // key list and segment times of the last plan
    synth::Noise noise;        // restarted by every speech or song run
    Messages msgs;             // where warnings, errors and traces go
    bool extended = false;     // speech text passes through the extended reading first (LECTURA)
    bool sentences = false;    // sentence mode: each sentence of a text spoken on its own (SENTENCES)
    text::Dialect dialect = text::Dialect::es419;  // z, ce, ci as /s/ and "$" the peso, or /θ/ and the dollar
    text::Lexicon lexicon;                         // the user's words and their readings, applied to speech text first
    int threads = 1;                               // threads a speech rendering may use (1: the calling thread only)
    VoiceFinder find_voice;                        // voices by name for SSML (empty: only the engine's own voice)
};

// The pause lengths of the front end, from the tuning values PCOMA, PPUNTO and TAIL.
inline text::Pauses pauses(const config::Tuning& tu) { return text::Pauses{tu.PCOMA, tu.PPUNTO, tu.TAIL}; }

}  // namespace vorex::engine
