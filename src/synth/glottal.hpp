// The glottal pulse: the flow of air through the glottis over one period, as a function of the
// glottal phase (0 at the opening, 1 at the next). Dimensionless, 0 (closed) to 1 (fully open).
// The Orquil letters take it as their source; the formant renderer takes its derivative, computed
// there in a faster form that the reference rendering holds to this one. No state.
#pragma once
#include "synth/own_math.hpp"

namespace vorex::synth {

// Raised-cosine opening up to phase 0.4, quarter-cosine closing over the next 0.16, then closed.
// A negative phase (a pitch driven below zero) follows the opening's cosine.
inline double glottal_flow(double phase) {
    constexpr double kPi = 3.14159265358979323846;
    if (phase < 0.4) return 0.5 * (1 - own_cos(kPi * phase / 0.4));
    if (phase < 0.56) return own_cos((kPi / 2) * (phase - 0.4) / 0.16);
    return 0;
}

}  // namespace vorex::synth
