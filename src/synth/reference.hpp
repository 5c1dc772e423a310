// The formant renderer's rules in their plain form: each sample computed on its own, in order, with
// the C library's cosine, sine and exp (the glottal pulse is glottal_flow itself), every division as
// written, the noise stepped one state at a time and every filter set from scratch at each refresh. The fast renderer
// (synth/renderer.hpp) computes the same samples by other routes; this is the statement a reader learns the rules from,
// and the tests hold the fast one to it. Never called on the way to an output. Samples at the
// tuning's SR, unscaled.
#pragma once
#include <optional>
#include <vector>

#include "config/tuning.hpp"
#include "prosody/keys.hpp"
#include "synth/noise.hpp"
#include "synth/renderer.hpp"

namespace vorex::synth {

// The samples render_keys gives for the same arguments, within rounding, advancing noise by the
// same four draws a sample. Nothing when the sample count does not fit an int.
std::optional<std::vector<double>> render_reference(const prosody::KeyList& kl, const config::Tuning& tun,
                                                    const RenderCall& call, Noise& noise);

}  // namespace vorex::synth
