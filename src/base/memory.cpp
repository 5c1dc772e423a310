// Page population of a memory range with madvise (MADV_POPULATE_WRITE, Linux 5.14 and later).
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

}  // namespace vorex::base
