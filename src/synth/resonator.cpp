// Resonator and antiresonator setting rules, and the rounding rule for sample counts.
#include "synth/resonator.hpp"

#include <climits>
#include <cmath>


namespace vorex::synth {
namespace {
constexpr double kPi = 3.14159265358979323846;
}

void gres_init(Res& r, double f, double bw, double SR) {
    const double rr = own_exp(-kPi * bw / SR);  // 1. pole radius
    r.k2 = -rr * rr;                            // 2.
    r.k1 = 2 * rr * own_cos(2 * kPi * f / SR);  // 3.
    r.k0 = 1 - r.k1 - r.k2;                     // 4. unity gain at 0 Hz
    r.y1 = 0;
    r.y2 = 0;
}

void res_set(Res& r, double f, double bw, double SR) {
    // With SR 100 the upper bound is 45, below 50, so f = 10 ends at 45: the upper bound wins. A
    // NaN f becomes 50.
    const double fc = std::fmin(0.45 * SR, std::fmax(50.0, f));  // lower bound first
    const double e1 = own_exp(-kPi * bw / SR);
    r.k2 = -(e1 * e1);
    r.k1 = 2 * e1 * own_cos(2 * kPi * fc / SR);
    r.k0 = 1 - r.k1 - r.k2;
}

// Solves the resonator's equation y = K0 x + K1 y1 + K2 y2 for x, which is why antires_step must
// store past inputs in y1 and y2.
void antires_set(Res& r, double f, double bw, double SR) {
    const double e1 = own_exp(-kPi * bw / SR);
    const double K2 = -(e1 * e1);
    const double K1 = 2 * e1 * own_cos(2 * kPi * f / SR);
    const double K0 = 1 - K1 - K2;
    r.k0 = 1 / K0;
    r.k1 = -K1 * r.k0;
    r.k2 = -K2 * r.k0;
}

std::optional<int> checked_rround(double x) {
    // NaN would pass both range comparisons below and reach the cast, which is undefined for it.
    if (!std::isfinite(x)) return std::nullopt;
    const double r = round_away(x);
    // Tests the rounded value: 2147483647.4 still fits, 2147483647.5 does not.
    if (r < static_cast<double>(INT_MIN) || r > static_cast<double>(INT_MAX)) return std::nullopt;
    return static_cast<int>(r);
}

}  // namespace vorex::synth
