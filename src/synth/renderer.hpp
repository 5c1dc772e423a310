// The cascade formant renderer: interpolates prosody::key_list sample by sample and runs a glottal
// source with aspiration and breath noise through the nasal antiresonator and five resonators, plus
// a parallel frication branch. Owns the pitch contour (speech: declination, question rise, final
// fall; sung: note pitch with delayed vibrato; both: jitter). Reads config::tuning, text::segments
// (question flags, speech mode) and draws from synth::noise. Output at config::tuning.SR, unscaled.
#pragma once
#include <optional>
#include <vector>

namespace vorex::synth {

// Renders the current key list. f0: base pitch (speech); sung: nonzero for a sung note at fnote Hz;
// maxlen > 0 limits the length in seconds; vib: vibrato on (sung mode).
// Nothing when the sample count does not fit an int or the buffer cannot be allocated.
std::optional<std::vector<double>> render_keys(double f0, int sung, double fnote, double maxlen, int vib);

}  // namespace vorex::synth
