// Oscillator notes and drum hits of the song engine, as sample buffers at SR Hz.
// Frequencies and pitches in Hz, lengths in seconds, gains linear. Every call starts its phase,
// noise registers and resonators afresh, so the same arguments give the same samples.
// No run-long state.
#include "synth/instruments.hpp"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>

#include "synth/own_math.hpp"
#include "synth/resonator.hpp"
#include "synth/sum.hpp"

namespace vorex::synth {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCosPi6 = 0.8660254037844387;  // cos(pi/6): inradius of the unit hexagon
constexpr double kPi6 = 0.5235987755982988;     // pi/6

// Envelope corners of an oscillator note, in seconds.
constexpr double kAttack = 0.005;
constexpr double kDecay = 0.03;
constexpr double kRelease = 0.03;
constexpr double kSustain = 0.8;

constexpr double kCrashRatios[] = {1.0, 1.44, 1.86, 2.29, 2.66, 3.32};
constexpr double kRideRatios[] = {1.4, 2.6, 3.3, 4.8};
constexpr double kClapBursts[] = {0, 0.012, 0.024, 0.038};  // burst starts, seconds

// A register step as a sample: bit 1 gives -1, bit 0 gives +1.
inline double noise_value(std::uint32_t& reg, unsigned tap) { return lfsr_step(reg, tap) ? -1.0 : 1.0; }

// Waveform value of codes 0 to 6 (and above: square) at phase p in [0, 1).
double wave(unsigned code, double p, std::uint32_t& reg) {
    switch (code) {
    case 1: {
        const double m = p < 0.5 ? p : 1 - p;
        return 4 * m - 1;
    }
    case 2: return 2 * p - 1;
    case 3: return own_sin(2 * kPi * p);
    case 4: {
        const double a = 2 * kPi * p;
        const double h = std::fmod(a, kPi / 3);
        return kCosPi6 / own_cos(h - kPi6) * own_cos(a);
    }
    case 5: return noise_value(reg, 1);
    case 6: return noise_value(reg, 6);
    default: return p < 0.5 ? 1.0 : -1.0;
    }
}

// Attack 5 ms, decay to 0.8 until 35 ms, sustain, then a 30 ms release that reaches 0 at the
// note's end. The first rule that applies wins, so a short note drops abruptly at 35 ms.
double osc_env(double t, double length) {
    if (t < kAttack) return t / kAttack;
    if (t < kAttack + kDecay) return 1 - ((t - kAttack) / kDecay) * (1 - kSustain);
    if (t < length - kRelease) return kSustain;
    const double r = t - (length - kRelease);
    return r < kRelease ? kSustain * (1 - r / kRelease) : 0.0;
}

// A tone: the phase is advanced first, so the first sample already uses the advanced phase.
struct Tone {
    double phase = 0;
    double step(double f, double SR) {
        phase += f / SR;
        if (phase >= 1) phase -= 1;
        return own_sin(2 * kPi * phase);
    }
};

// Clipping to [-1, 1]; a NaN (from an infinite or NaN pitch or gain) becomes silence rather
// than passing the comparisons untouched.
inline double clip(double v) {
    if (std::isnan(v)) return 0;
    if (v < -1) return -1;
    return std::fmin(v, 1.0);
}

// Each recipe fills out (already sized, all zero) for a hit of the given length.
using Recipe = void (*)(std::vector<double>& out, double pitch, double gain, double length, double SR);

void kick(std::vector<double>& out, double pitch, double gain, double length, double SR) {
    const double p = pitch <= 0 ? 60 : pitch;
    const double Td = std::fmax(length / 3, 0.12);
    Tone tone;
    std::uint32_t reg = 1;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / SR;
        const double f = 0.55 * p + (3 * p - 0.55 * p) * own_exp(-t / 0.045);
        const double v =
            (tone.step(f, SR) * own_exp(-t / Td) + 0.35 * noise_value(reg, 1) * own_exp(-t / 0.004)) * gain;
        out[i] = clip(v);
    }
}

void snare(std::vector<double>& out, double pitch, double gain, double length, double SR) {
    const double p = pitch <= 0 ? 190 : pitch;
    const double Td = std::fmax(length / 2.5, 0.09);
    Tone tone;
    std::uint32_t reg = 1;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / SR;
        const double n = noise_value(reg, 1);
        const double v = (0.85 * n * own_exp(-t / Td) + 0.4 * tone.step(p, SR) * own_exp(-t / 0.07)) * gain;
        out[i] = clip(v);
    }
}

void hihat(std::vector<double>& out, double, double gain, double length, double SR) {
    const double Td = std::fmin(0.35 * length, 0.15);
    if (!(Td > 0)) return;  // a hit of length 0 has no decay: its one sample stays 0
    std::uint32_t lo = 1, sh = 1;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / SR;
        const double x = (noise_value(lo, 1) + noise_value(sh, 6)) * 0.5;
        out[i] = clip(own_exp(-t / Td) * x * gain);
    }
}

void tom(std::vector<double>& out, double pitch, double gain, double length, double SR) {
    const double p = pitch <= 0 ? 130 : pitch;
    const double Td = std::fmax(length / 2.5, 0.18);
    Tone tone;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / SR;
        const double f = 0.85 * p + (1.8 * p - 0.85 * p) * own_exp(-t / 0.06);
        out[i] = clip(tone.step(f, SR) * own_exp(-t / Td) * gain);
    }
}

void crash(std::vector<double>& out, double pitch, double gain, double length, double SR) {
    const double p = pitch <= 0 ? 300 : pitch;
    const double Td = std::fmin(0.6 * length, 1.8);
    if (!(Td > 0)) return;  // length 0: silent single sample
    Res r[6];
    for (int k = 0; k < 6; ++k) gres_init(r[k], p * kCrashRatios[k], 400, SR);
    std::uint32_t lo = 1, sh = 1;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / SR;
        const double x = (noise_value(lo, 1) + noise_value(sh, 6)) * 0.5;
        PreciseSum S;
        for (Res& rk : r) S.add(res_step(rk, x));
        const double v = (1.6 * S.total() / 6 + 0.45 * x) * own_exp(-t / Td) * gain;
        out[i] = clip(v);
    }
}

void ride(std::vector<double>& out, double pitch, double gain, double length, double SR) {
    const double p = pitch <= 0 ? 400 : pitch;
    const double D1 = std::fmin(0.5 * length, 1.0);  // wash
    const double D2 = 1.3 * D1;                      // bell
    if (!(D1 > 0)) return;                           // length 0: silent single sample
    Res bell;
    gres_init(bell, 2 * p, 40, SR);
    Res r[4];
    for (int k = 0; k < 4; ++k) gres_init(r[k], p * kRideRatios[k], 300, SR);
    std::uint32_t reg = 1;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / SR;
        const double x = noise_value(reg, 1);
        const double b = res_step(bell, x);
        PreciseSum S;
        for (Res& rk : r) S.add(res_step(rk, x));
        const double v =
            (0.9 * b * own_exp(-t / D2) + S.total() * 0.25 * 0.55 * own_exp(-t / D1) + 0.12 * x * own_exp(-t / D1)) *
            gain;
        out[i] = clip(v);
    }
}

// Four 8 ms bursts, then a tail from 0.6 at 45 ms decaying with 150 ms.
double clap_env(double t) {
    double e = 0;
    for (double b : kClapBursts)
        if (t >= b) e = std::fmax(e, own_exp(-(t - b) / 0.008));
    if (t >= 0.045) e = std::fmax(e, 0.6 * own_exp(-(t - 0.045) / 0.15));
    return e;
}

void clap(std::vector<double>& out, double, double gain, double, double SR) {
    Res r;
    gres_init(r, 1200, 800, SR);
    std::uint32_t reg = 1;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / SR;
        const double y = res_step(r, noise_value(reg, 1));
        out[i] = clip(clap_env(t) * y * gain * 0.8);
    }
}

// Recipes in the order of kDrumNames.
constexpr Recipe kRecipes[] = {kick, snare, hihat, tom, crash, ride, clap};
static_assert(std::size(kRecipes) == std::size(kDrumNames));

}  // namespace

std::vector<double> render_osc(unsigned code, double freq, double length, double gain, double SR) {
    // A length that is negative, not finite or beyond an int count of samples gives no samples.
    const std::optional<int> n = checked_rround(SR * length);
    if (!n || *n <= 0) return {};
    std::vector<double> out(static_cast<std::size_t>(*n));
    double phase = 0;
    std::uint32_t reg = 1;  // used by the noise codes only
    for (int i = 0; i < *n; ++i) {
        const double t = static_cast<double>(i) / SR;
        const double w = wave(code, phase, reg);
        const double s = osc_env(t, length) * w * gain;
        // An infinite gain or frequency must not leak an infinity or NaN into the mix.
        out[static_cast<std::size_t>(i)] = std::isfinite(s) ? s : 0.0;
        phase += freq / SR;
        if (phase >= 1) phase -= 1;
    }
    return out;
}

std::vector<double> drum(std::string_view name, double pitch, double gain, double length, double SR) {
    // A length that gives no valid count (negative, not finite, beyond an int) plays as a hit of
    // length 0: one sample.
    const std::optional<int> n = checked_rround(SR * length);
    if (!n || length < 0) length = 0;
    const int count = n && *n > 1 ? *n : 1;
    std::vector<double> out(static_cast<std::size_t>(count));
    for (std::size_t k = 0; k < std::size(kDrumNames); ++k)
        if (name == kDrumNames[k]) kRecipes[k](out, pitch, gain, length, SR);
    return out;
}

}  // namespace vorex::synth
