/*
 * A linear search over a flat list, aged by a lookup counter: cache_find advances the clock and
 * cache_keep stamps the new note with its current value, so a keep belongs right after the lookup
 * that missed.
 */
#include "song/note_cache.hpp"

#include <algorithm>
#include <bit>

namespace vorex::song {
namespace {

bool same(const NoteKey& a, const NoteKey& b) {
    if (a.kind != b.kind || a.args.size() != b.args.size()) return false;
    // Compares bits, not values: 0.0 and -0.0 differ, while a NaN matches an identical NaN.
    for (std::size_t i = 0; i < a.args.size(); ++i)
        if (std::bit_cast<std::uint64_t>(a.args[i]) != std::bit_cast<std::uint64_t>(b.args[i])) return false;
    return true;
}

std::size_t bytes_of(const std::vector<double>& x) { return x.size() * sizeof(double); }

}  // namespace

// The pointer reaches into c.kept, so a later cache_keep may invalidate it.
const std::vector<double>* cache_find(NoteCache& c, const NoteKey& key) {
    ++c.clock;
    for (NoteCache::Kept& k : c.kept) {
        if (!same(k.key, key)) continue;
        k.used = c.clock;
        return &k.samples;
    }
    return nullptr;
}

void cache_keep(NoteCache& c, NoteKey key, std::vector<double> samples) {
    const std::size_t size = bytes_of(samples);
    // At most 4 MiB (524288 samples) passes, so evicting below always makes room.
    if (size > kNoteCacheBytes / 4) return;
    while (!c.kept.empty() && (c.bytes + size > kNoteCacheBytes || c.kept.size() >= kNoteCacheMax)) {
        const auto old = std::min_element(c.kept.begin(), c.kept.end(),
                                          [](const auto& a, const auto& b) { return a.used < b.used; });
        // Subtracted before the erase, which invalidates old.
        c.bytes -= bytes_of(old->samples);
        c.kept.erase(old);
    }
    c.kept.push_back({std::move(key), std::move(samples), c.clock});
    c.bytes += size;
}

}  // namespace vorex::song
