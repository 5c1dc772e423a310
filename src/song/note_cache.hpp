// Recently rendered instrument notes of a song run. A drum hit, an oscillator note or a chord is a
// function of its arguments alone (each starts its phase, noise registers and resonators afresh),
// and songs repeat the same hits and chords over and over: a note whose arguments match a kept one
// takes its samples instead of being rendered again. Arguments match bit for bit, so a match gives
// exactly the samples the renderer would. The kept samples stay within kNoteCacheBytes, the least
// recently used leaving first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorex::song {

inline constexpr std::size_t kNoteCacheBytes = std::size_t{16} << 20;
inline constexpr std::size_t kNoteCacheMax = 64;  // notes kept at most

// What a note is rendered from: its kind (an instrument's own number) and its numeric arguments.
struct NoteKey {
    int kind = 0;
    std::vector<double> args;
};

struct NoteCache {
    struct Kept {
        NoteKey key;
        std::vector<double> samples;
        std::uint64_t used = 0;  // the clock at its last use
    };
    std::vector<Kept> kept;
    std::size_t bytes = 0;    // of the kept samples
    std::uint64_t clock = 0;  // one tick per lookup
};

// The samples kept for key, or null.
const std::vector<double>* cache_find(NoteCache& c, const NoteKey& key);
// Keeps the samples rendered for key (not found before), making room by dropping the least
// recently used notes. A note larger than a quarter of the room is not kept.
void cache_keep(NoteCache& c, NoteKey key, std::vector<double> samples);

}  // namespace vorex::song
