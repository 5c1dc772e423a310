// The speech noise generator: a linear congruential state advanced four times per draw, summed to a
// bell-shaped value in [-2, 2). The caller owns the state: one per run, carried across the
// renderings of a run in order.
#pragma once
#include <array>
#include <cstdint>

namespace vorex::synth {

struct Noise {
    std::uint32_t s = 12345;
};

// k steps of s -> 1664525 s + 1013904223 (mod 2^32) in one: s -> a s + c. Taking every state of a
// draw straight from the starting one keeps the steps independent, instead of one long chain of
// multiplications, with the same states.
struct NoiseJump {
    std::uint32_t a = 1, c = 0;
};

constexpr NoiseJump noise_jump(int k) {
    NoiseJump j;
    for (int i = 0; i < k; ++i) {
        j.a = 1664525u * j.a;
        j.c = 1664525u * j.c + 1013904223u;
    }
    return j;
}

// kNoiseJump[k] advances the state by k steps, for k = 0 to 16 (four draws of four steps).
inline constexpr std::array<NoiseJump, 17> kNoiseJump = [] {
    std::array<NoiseJump, 17> t{};
    for (int k = 0; k < 17; ++k) t[k] = noise_jump(k);
    return t;
}();

inline std::uint32_t noise_advance(std::uint32_t s, int k) { return kNoiseJump[k].a * s + kNoiseJump[k].c; }

// The draw whose four states follow s by first + 1 to first + 4 steps. The top 24 bits of each state
// are a fraction of 2^24; their sum, below 2^26, is exact as an integer and as a double, so scaling
// it once equals adding the four fractions one by one.
inline double gnoise_at(std::uint32_t s, int first) {
    const std::uint32_t sum = (noise_advance(s, first + 1) >> 8) + (noise_advance(s, first + 2) >> 8) +
                              (noise_advance(s, first + 3) >> 8) + (noise_advance(s, first + 4) >> 8);
    return static_cast<double>(sum) * (1.0 / 16777216.0) - 2.0;
}

// Sum of four uniform fractions minus 2; advances the state by four steps.
inline double gnoise(Noise& noise) {
    const double v = gnoise_at(noise.s, 0);
    noise.s = noise_advance(noise.s, 4);
    return v;
}

// The next four gnoise values in order, as four calls would give them, drawn from a copy of the
// state that the caller holds (and stores back); advances it by 16 steps.
inline std::array<double, 4> gnoise4(std::uint32_t& state) {
    const std::uint32_t s = state;
    state = noise_advance(s, 16);
    return {gnoise_at(s, 0), gnoise_at(s, 4), gnoise_at(s, 8), gnoise_at(s, 12)};
}

}  // namespace vorex::synth
