// The key list: appends time-stamped frames in non-decreasing time order, growing 4096 -> doubling.
// Times in seconds. Run-long state: prosody::key_list.
#include "prosody/keys.hpp"

namespace vorex::prosody {

namespace {
constexpr std::size_t kFirstCapacity = 4096;  // keys reserved by the first append
}

void key(double t, const Frame& fr) {
    std::vector<Key>& ks = key_list.keys;
    // 1. Grow when full: 4096 keys the first time, then twice the old capacity.
    if (ks.size() == ks.capacity()) ks.reserve(ks.capacity() == 0 ? kFirstCapacity : 2 * ks.capacity());
    // 2. Times never go backwards: an earlier time is raised to the previous key's.
    if (!ks.empty() && ks.back().t > t) t = ks.back().t;
    // 3. Store a copy of the whole frame.
    ks.push_back(Key{t, fr});
}

void keys_reserve(std::size_t n) {
    std::vector<Key>& ks = key_list.keys;
    std::size_t cap = ks.capacity();
    while (cap < n) cap = cap == 0 ? kFirstCapacity : 2 * cap;
    ks.reserve(cap);
}

void keys_clear() { key_list.keys.clear(); }

void keys_reset() {
    std::vector<Key>().swap(key_list.keys);  // gives the storage back, capacity 0
}

}  // namespace vorex::prosody
