// The key list: appends time-stamped frames in non-decreasing time order, growing 4096 -> doubling.
// Times in seconds.
#include "prosody/keys.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace vorex::prosody {

namespace {

constexpr std::size_t kFirstCapacity = 4096;  // keys reserved by the first append

// Makes the pages of [p, p + bytes) present in one system call, where touching them one by one
// would fault on each (a long text's keys fill tens of megabytes); a kernel without it faults as
// before.
void populate(void* p, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::size_t kMin = std::size_t{1} << 20;  // smaller arrays fault on a few pages only
    if (bytes < kMin) return;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    const auto start = reinterpret_cast<std::uintptr_t>(p) / static_cast<std::uintptr_t>(page) * static_cast<std::uintptr_t>(page);
    ::madvise(reinterpret_cast<void*>(start), reinterpret_cast<std::uintptr_t>(p) + bytes - start, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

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
    populate(ks.data() + ks.size(), (n > ks.size() ? n - ks.size() : 0) * sizeof(Key));
}

}  // namespace vorex::prosody
