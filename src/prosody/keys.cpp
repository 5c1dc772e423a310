// The key list: appends time-stamped frames in non-decreasing time order, growing 4096 -> doubling.
// Times in seconds.
#include "prosody/keys.hpp"

#include "base/memory.hpp"

namespace vorex::prosody {

namespace {

constexpr std::size_t kFirstCapacity = 4096;  // keys reserved by the first append

}  // namespace

void key(KeyList& kl, double t, const Frame& fr) {
    std::vector<Key>& ks = kl.keys;
    // 1. Grow when full: 4096 keys the first time, then twice the old capacity.
    if (ks.size() == ks.capacity()) ks.reserve(ks.capacity() == 0 ? kFirstCapacity : 2 * ks.capacity());
    // 2. Times never go backwards: an earlier time is raised to the previous key's.
    if (!ks.empty() && ks.back().t > t) t = ks.back().t;
    // 3. Store a copy of the whole frame.
    ks.push_back(Key{t, fr});
}

void keys_reserve(KeyList& kl, std::size_t n) {
    std::vector<Key>& ks = kl.keys;
    std::size_t cap = ks.capacity();
    while (cap < n) cap = cap == 0 ? kFirstCapacity : 2 * cap;
    ks.reserve(cap);
    base::populate(ks.data() + ks.size(), (n > ks.size() ? n - ks.size() : 0) * sizeof(Key));
}

}  // namespace vorex::prosody
