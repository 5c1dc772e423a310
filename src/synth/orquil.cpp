// The alternate singing voice, one letter at a time, into a buffer the caller owns.
// Formants, pitch and bandwidths in Hz, release base in seconds; samples in (-1, 1) after tanh.
// Phase, jitter, noise register and resonators start afresh at every call, so the same arguments
// give the same samples. Output at SR Hz; no run-long state.
#include "synth/orquil.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "synth/glottal.hpp"
#include "synth/own_math.hpp"
#include "synth/resonator.hpp"

namespace vorex::synth {
namespace {

constexpr double kVibW = 34.55751918948772;  // 2 pi 5.5: a fixed 5.5 Hz vibrato
constexpr double kVibDepth = 0.011;          // 1.1 %
constexpr double kMinPitch = 40;             // Hz, the floor of the sung pitch
constexpr double kShort = 0.005;             // s, attack and release of an inner letter
constexpr double kSat = 0.45;                // drive into the tanh

// tanh saturation; a NaN (from a NaN argument) is written as silence.
inline double saturate(double v) {
    const double s = own_tanh(v);
    return std::isnan(s) ? 0.0 : s;
}

}  // namespace

void g_voiced(double F1, double F2, double F3, double pitch, double gain, int count, int first, int last,
              double release_base, double SR, double* out) {
    if (count <= 0) return;
    Res R1, R2, R3;
    gres_init(R1, F1, 70, SR);
    gres_init(R2, F2, 110, SR);
    gres_init(R3, F3, 180, SR);
    const double A = first ? 0.02 : kShort;
    const double Rt = last ? std::fmin(0.12 * release_base, 0.05) : kShort;
    const double Tt = count / SR;
    const double V = std::fmax(0.2 * SR, 1.0);  // vibrato ramp, samples
    double phase = 0;
    double J = 1;  // jitter factor, changed once per glottal period
    std::uint32_t reg = 1;
    for (int i = 0; i < count; ++i) {
        const double t = i / SR;
        const double F = std::fmax(kMinPitch, (1 + own_sin(kVibW * t) * std::fmin(i / V, 1.0) * kVibDepth) * pitch * J);
        phase += F / SR;
        if (phase >= 1) {
            phase -= 1;
            J = lfsr_step(reg, 1) ? 0.994 : 1.006;
        }
        const double y = res_step(R3, res_step(R2, res_step(R1, glottal_flow(phase))));
        double v = y;
        if (t < A) v = (t / A) * y;
        else if (t > Tt - Rt) v = std::fmax((Tt - t) / Rt, 0.0) * y;
        out[i] = saturate(v * gain * kSat);
    }
}

void g_fric(double freq, double bw, double gain, int count, double SR, double* out) {
    if (count <= 0) return;
    Res R;
    gres_init(R, freq, bw, SR);
    // Linear attack over 8 % and release over 25 % of the letter, at least one sample each.
    const int Na = std::max(static_cast<int>(0.08 * count), 1);
    const int Nr = std::max(static_cast<int>(0.25 * count), 1);
    std::uint32_t reg = 1;
    for (int i = 0; i < count; ++i) {
        const double x = lfsr_step(reg, 1) ? -1.0 : 1.0;
        const double y = res_step(R, x);
        double v = y;
        if (i < Na) v = (static_cast<double>(i) / Na) * y;
        else if (i > count - Nr) v = std::fmax(static_cast<double>(count - i) / Nr, 0.0) * y;
        out[i] = saturate(v * gain * 0.8 * kSat);
    }
}

}  // namespace vorex::synth
