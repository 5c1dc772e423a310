// Key frames: the 18 synthesis parameters (Frame), a time-stamped copy (Key), and the growing key
// list that the planner appends to and the renderer reads. No state of its own.
#pragma once
#include <array>
#include <cstddef>
#include <vector>

namespace vorex::prosody {

struct Frame {
    std::array<double, 5> f{};   // F1-F5, Hz (the renderer multiplies them by FSCALE)
    std::array<double, 5> bw{};  // B1-B5, Hz
    double av = 0;               // voicing amplitude, 0-1
    double ah = 0;               // aspiration amplitude
    double af = 0;               // frication amplitude
    double ff = 0;               // frication resonator centre, Hz
    double bf = 0;               // frication resonator bandwidth, Hz
    double nz = 0;               // nasal mix, 0-1 (active above 0.01)
    double fz = 0;               // nasal anti-resonance, Hz
    double f0k = 0;              // pitch factor
};

struct Key {
    double t = 0;  // seconds from the start of the utterance
    Frame fr;
};

// Keys in non-decreasing time order. The capacity starts at 4096 keys and doubles; it is kept
// across planning runs (the planner only empties the list).
struct KeyList {
    std::vector<Key> keys;
};
// The most keys one plan may hold (about 2.4 GB); beyond it the planner refuses the utterance.
inline constexpr std::size_t kMaxKeys = std::size_t{1} << 24;

// Appends a key; a time earlier than the previous key's is raised to it.
void key(KeyList& kl, double t, const Frame& fr);
// Grows the capacity by the rule of key() (4096, then doubling) until n keys fit, in a single
// allocation: a planner that knows its key count avoids the copies of step-by-step growth, whose
// old and new arrays would otherwise be resident together.
void keys_reserve(KeyList& kl, std::size_t n);

}  // namespace vorex::prosody
