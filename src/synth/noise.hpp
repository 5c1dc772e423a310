// The speech noise generator: a linear congruential state advanced four times per draw, summed to a
// bell-shaped value in [-2, 2). Run-long state: synth::noise, never reset during a run.
#pragma once
#include <cstdint>

namespace vorex::synth {

struct Noise {
    std::uint32_t s = 12345;
};
inline Noise noise;

// Sum of four uniform fractions minus 2; advances noise.s by four steps.
inline double gnoise() {
    double sum = 0;
    for (int k = 0; k < 4; ++k) {
        noise.s = 1664525u * noise.s + 1013904223u;
        sum += static_cast<double>(noise.s >> 8) * (1.0 / 16777216.0);
    }
    return sum - 2.0;
}

inline void noise_reset() { noise = Noise{}; }

}  // namespace vorex::synth
