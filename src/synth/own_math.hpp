// Sine, cosine, exp, expm1 and tanh written out in plain double arithmetic (range reduction plus
// Taylor polynomials), so the samples that use them are the same bytes on every machine and C
// library. Within a few units in the last place of the true values over the ranges the generators
// use; deterministic everywhere else (NaN in, NaN out). No state.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>

namespace vorex::synth {

namespace own_math_detail {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoOverPi = 0.63661977236758134308;
// pi/2 in three parts: the first two have their low bits zero, so n times them is exact for the
// quadrant counts that occur (|n| < 2^20).
constexpr double kPio2a = 1.57079632673412561417e+00;
constexpr double kPio2b = 6.07710050630396597660e-11;
constexpr double kPio2c = 2.02226624879595063154e-21;
// ln 2 in two parts, the first exact when multiplied by any exponent of a finite double.
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kInvLn2 = 1.44269504088896338700e+00;

// sin(r) for |r| <= pi/4: Taylor series to r^15 (the next term is below 5e-17 r).
inline double sin_kernel(double r) {
    const double z = r * r;
    // clang-format off
    const double p = -1.0 / 6 + z * (1.0 / 120 + z * (-1.0 / 5040 + z * (1.0 / 362880 + z * (-1.0 / 39916800 +
                     z * (1.0 / 6227020800.0 + z * (-1.0 / 1307674368000.0))))));
    // clang-format on
    return r + r * z * p;
}

// cos(r) for |r| <= pi/4: Taylor series to r^16.
inline double cos_kernel(double r) {
    const double z = r * r;
    // clang-format off
    const double p = 1.0 / 24 + z * (-1.0 / 720 + z * (1.0 / 40320 + z * (-1.0 / 3628800 + z * (1.0 / 479001600 +
                     z * (-1.0 / 87178291200.0 + z * (1.0 / 20922789888000.0))))));
    // clang-format on
    return 1 - 0.5 * z + z * z * p;
}

// x = n pi/2 + r with |r| <= pi/4 (a little more for huge x); returns r, quadrant n mod 4 in q.
// Arguments beyond 1e9 are first reduced by fmod, which is exact, so they stay deterministic.
inline double reduce(double x, unsigned& q) {
    if (!(std::fabs(x) < 1e9)) x = std::fmod(x, 2 * kPi);
    const double n = std::floor(x * kTwoOverPi + 0.5);
    q = static_cast<unsigned>(static_cast<long long>(n)) & 3u;
    return ((x - n * kPio2a) - n * kPio2b) - n * kPio2c;
}

// e^r - 1 for |r| <= ln2 / 2: Taylor series to r^14.
inline double expm1_kernel(double r) {
    // clang-format off
    const double p = 1.0 / 2 + r * (1.0 / 6 + r * (1.0 / 24 + r * (1.0 / 120 + r * (1.0 / 720 + r * (1.0 / 5040 +
                     r * (1.0 / 40320 + r * (1.0 / 362880 + r * (1.0 / 3628800 + r * (1.0 / 39916800 +
                     r * (1.0 / 479001600 + r * (1.0 / 6227020800.0 + r * (1.0 / 87178291200.0))))))))))));
    // clang-format on
    return r + r * r * p;
}

}  // namespace own_math_detail

inline double own_sin(double x) {
    using namespace own_math_detail;
    if (!std::isfinite(x)) return x - x;
    unsigned q = 0;
    const double r = reduce(x, q);
    switch (q) {
    case 0: return sin_kernel(r);
    case 1: return cos_kernel(r);
    case 2: return -sin_kernel(r);
    default: return -cos_kernel(r);
    }
}

inline double own_cos(double x) {
    using namespace own_math_detail;
    if (!std::isfinite(x)) return x - x;
    unsigned q = 0;
    const double r = reduce(x, q);
    switch (q) {
    case 0: return cos_kernel(r);
    case 1: return -sin_kernel(r);
    case 2: return -cos_kernel(r);
    default: return sin_kernel(r);
    }
}

// sin(y) for |y| <= pi/2 without range reduction: Taylor series to y^21 (next term below 2e-18).
// The glottal pulses of the per-sample path take it directly.
inline double sin_half_turn(double y) {
    const double z = y * y;
    const double p =
        -1.0 / 6 +
        z * (1.0 / 120 +
             z * (-1.0 / 5040 + z * (1.0 / 362880 + z * (-1.0 / 39916800 +
                                                         z * (1.0 / 6227020800.0 +
                                                              z * (-1.0 / 1307674368000.0 +
                                                                   z * (1.0 / 355687428096000.0 +
                                                                        z * (-1.0 / 121645100408832000.0 +
                                                                             z * (1.0 / 51090942171709440000.0)))))))));
    return y + y * z * p;
}

inline double own_exp(double x) {
    using namespace own_math_detail;
    if (std::isnan(x)) return x;
    if (x > 709.782712893384) return HUGE_VAL;
    if (x < -745.1332191019412) return 0;
    const double n = std::floor(x * kInvLn2 + 0.5);
    const double r = (x - n * kLn2Hi) - n * kLn2Lo;
    const double p = 1 + expm1_kernel(r);
    const int k = static_cast<int>(n);
    if (k >= -1022 && k <= 1023) return p * std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
    return std::ldexp(p, k);  // exact scaling, rounded once into the subnormal range
}

inline double own_expm1(double x) {
    if (std::fabs(x) <= 0.34657359027997264) return own_math_detail::expm1_kernel(x);  // ln2 / 2
    return own_exp(x) - 1;
}

inline double own_tanh(double x) {
    if (std::isnan(x)) return x;
    const double a = std::fabs(x);
    if (a > 22) return std::copysign(1.0, x);  // 1 - tanh(22) is below half an ulp of 1
    const double e = own_expm1(2 * a);
    return std::copysign(e / (e + 2), x);
}

}  // namespace vorex::synth
