// Signal primitives shared by every generator: the two-pole resonator and its setting rules, the
// antiresonator of the nasal zero, the 15-bit noise register and round-half-away-from-zero.
// Frequencies and bandwidths in Hz; the setting rules read config::tuning.SR. No state of their own.
#pragma once
#include <cstdint>
#include <optional>

namespace vorex::synth {

struct Res {
    double k0 = 0, k1 = 0, k2 = 0;  // gains on x[n], y[n-1], y[n-2]
    double y1 = 0, y2 = 0;          // last two outputs (antiresonator: last two inputs)
};

void gres_init(Res& r, double f, double bw);    // no clamping, clears y1 and y2
void res_set(Res& r, double f, double bw);      // clamps f to [50, 0.45 SR], keeps the state
void antires_set(Res& r, double f, double bw);  // inverse filter, f not clamped, keeps the state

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

// Nearest int, halves away from zero; x must lie within the range of int.
int rround(double x);
// rround when the result fits an int (and x is finite), else nothing.
std::optional<int> checked_rround(double x);

}  // namespace vorex::synth
