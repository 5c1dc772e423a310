// Signal primitives shared by every generator: the two-pole resonator and its setting rules, the
// antiresonator of the nasal zero, the 15-bit noise register and round-half-away-from-zero.
// Cosines and exponentials are the portable ones (synth/own_math.hpp).
// Frequencies and bandwidths in Hz, sample rates SR in Hz. No state of their own.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>

#include "synth/own_math.hpp"


namespace vorex::synth {

struct Res {
    double k0 = 0, k1 = 0, k2 = 0;  // gains on x[n], y[n-1], y[n-2]
    double y1 = 0, y2 = 0;          // last two outputs (antiresonator: last two inputs)
};

void gres_init(Res& r, double f, double bw, double SR);    // no clamping, clears y1 and y2
void res_set(Res& r, double f, double bw, double SR);      // clamps f to [50, 0.45 SR], keeps the state
void antires_set(Res& r, double f, double bw, double SR);  // inverse filter, f not clamped, keeps the state

// The exponentials and the cosine of a resonator's last setting. A renderer retunes its filters
// every few samples, mostly to the same frequency or bandwidth as before; with a memo, res_set and
// antires_set recompute only what depends on a changed input and give the same coefficients.
struct ResMemo {
    double SR = 0;    // sample rate of the kept values; 0: nothing kept yet
    double f = 0;     // frequency asked for, Hz (before clamping)
    double bw = 0;    // bandwidth, Hz
    double cosf = 0;  // cos(2 pi f' / SR), f' the (clamped) frequency used
    double e1 = 0;    // exp(-pi bw / SR)
    double e2 = 0;    // e1 squared: exp(-2 pi bw / SR)
};

// Brings the memo up to date for f and bw at the rate SR; clamp: limit f to [50, 0.45 SR] as
// res_set does. A memo serves one resonator, always set by the same rule.
inline void memo_update(ResMemo& m, double f, double bw, double SR, bool clamp) {
    constexpr double kPi = 3.14159265358979323846;
    const bool fresh = m.SR != SR;  // also true for an empty memo (SR 0)
    if (fresh || !(f == m.f)) {     // NaN never matches, so it is recomputed like any new value
        // fmin(0.45 SR, fmax(50, f)) written out as comparisons, which compile inline: a NaN f
        // gives 50 and a NaN bound gives the lower-bounded value, as fmin and fmax do.
        const double lo = f > 50.0 ? f : 50.0;
        const double hi = 0.45 * SR;
        const double fc = clamp ? (lo < hi || hi != hi ? lo : hi) : f;
        m.cosf = own_cos(2 * kPi * fc / SR);
        m.f = f;
    }
    if (fresh || !(bw == m.bw)) {
        m.e1 = own_exp(-kPi * bw / SR);
        m.e2 = m.e1 * m.e1;
        m.bw = bw;
    }
    m.SR = SR;
}

// res_set and antires_set through a memo: the same coefficients, computed from the kept values.
inline void res_set(Res& r, ResMemo& m, double f, double bw, double SR) {
    memo_update(m, f, bw, SR, true);
    r.k2 = -m.e2;
    r.k1 = 2 * m.e1 * m.cosf;
    r.k0 = 1 - r.k1 - r.k2;
}

inline void antires_set(Res& r, ResMemo& m, double f, double bw, double SR) {
    memo_update(m, f, bw, SR, false);
    const double K2 = -m.e2;
    const double K1 = 2 * m.e1 * m.cosf;
    const double K0 = 1 - K1 - K2;
    r.k0 = 1 / K0;  // one division; the other gains multiply by it
    r.k1 = -K1 * r.k0;
    r.k2 = -K2 * r.k0;
}

inline double res_step(Res& r, double x) {
    const double y = r.k0 * x + r.k1 * r.y1 + r.k2 * r.y2;
    r.y2 = r.y1;
    r.y1 = y;
    return y;
}

inline double antires_step(Res& r, double x) {
    const double y = r.k0 * x + r.k1 * r.y1 + r.k2 * r.y2;
    r.y2 = r.y1;
    r.y1 = x;
    return y;
}

// One step of the 15-bit noise register with tap 1 (long mode) or 6 (short mode); returns the new
// lowest bit. Callers turn 1 into -1.0 and 0 into +1.0.
inline unsigned lfsr_step(std::uint32_t& v, unsigned tap) {
    const std::uint32_t fb = (v ^ (v >> tap)) & 1u;
    v = (v >> 1) | (fb << 14);
    return v & 1u;
}

// x rounded to the nearest integer, halves away from zero (NaN and infinities stay as they are).
inline double round_away(double x) { return x < 0 ? -std::floor(0.5 - x) : std::floor(x + 0.5); }
// Nearest int, halves away from zero; x must lie within the range of int.
inline int rround(double x) { return static_cast<int>(round_away(x)); }
// rround when the result fits an int (and x is finite), else nothing.
std::optional<int> checked_rround(double x);

}  // namespace vorex::synth
