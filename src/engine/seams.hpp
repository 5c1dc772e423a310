// The seams of a rendering split over threads: how far ahead of its first sample a part warms up,
// from where the nasal zero's state reaches it, and whether two renderers meeting at a seam agree.
// They read the renderer's state and the key list only. No state of their own.
#pragma once
#include "prosody/keys.hpp"
#include "synth/renderer.hpp"

namespace vorex::engine {

// Samples to render before the start of a split part so that every filter has forgotten its rest
// state (a decay of e^-70); 0 when the rendering should not be split (filters or tilt that decay
// too slowly or not at all, or a warm-up above a quarter of the rendering).
int render_warmup(const synth::Renderer& r, const prosody::KeyList& kl);
// The nasal zero keeps the last two inputs of its last active sample, however long ago: the sample
// just after the last key span before sample `at` in which it may be active (at most at), or -1
// when there is none. A split part warms up from before it.
int render_nasal_end(const synth::Renderer& r, const prosody::KeyList& kl, int at);
// True when two renderers stand at the same sample with the same phase and key, and every filter
// and tilt state differs by at most tol (NaN never matches).
bool render_states_match(const synth::Renderer& a, const synth::Renderer& b, double tol);

}  // namespace vorex::engine
