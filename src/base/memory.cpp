// Page population of a memory range with madvise (MADV_POPULATE_WRITE, Linux 5.14 and later), and
// huge-page arenas (MADV_HUGEPAGE).
#include "base/memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace vorex::base {

void populate(void* p, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::size_t kMin = std::size_t{1} << 20;  // smaller arrays fault on a few pages only
    if (bytes < kMin) return;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    const auto start =
        reinterpret_cast<std::uintptr_t>(p) / static_cast<std::uintptr_t>(page) * static_cast<std::uintptr_t>(page);
    ::madvise(reinterpret_cast<void*>(start), reinterpret_cast<std::uintptr_t>(p) + bytes - start, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

HugeArena::~HugeArena() {
    if (base != nullptr) ::munmap(base, size);
}

std::shared_ptr<HugeArena> huge_arena() {
    // Twice the size mapped, so that an aligned huge page lies inside; the rest is given back.
    void* m = ::mmap(nullptr, 2 * kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(m);
    const std::uintptr_t aligned = (at + kHugePage - 1) / kHugePage * kHugePage;
    char* start = static_cast<char*>(m);
    char* base = start + (aligned - at);
    if (base > start) ::munmap(start, static_cast<std::size_t>(base - start));
    ::munmap(base + kHugePage, static_cast<std::size_t>(start + 2 * kHugePage - (base + kHugePage)));
    auto a = std::make_shared<HugeArena>();
    a->base = base;
    a->size = kHugePage;
#ifdef MADV_HUGEPAGE
    if (::madvise(base, kHugePage, MADV_HUGEPAGE) != 0) populate(base, kHugePage);
#else
    populate(base, kHugePage);
#endif
    return a;
}

void* arena_take(HugeArena& a, std::size_t bytes) {
    constexpr std::size_t kAlign = 64;
    if (bytes > a.size) return nullptr;
    const std::size_t want = (bytes + kAlign - 1) / kAlign * kAlign;
    std::size_t used = a.used.load(std::memory_order_relaxed);
    do {
        if (want > a.size - used) return nullptr;
    } while (!a.used.compare_exchange_weak(used, used + want, std::memory_order_relaxed));
    return a.base + used;
}

}  // namespace vorex::base
