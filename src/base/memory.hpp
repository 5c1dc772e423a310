// The operating system's memory calls, in one place: an allocator whose large arrays are anonymous
// mappings with their pages present at once, an arena in one huge page that such allocators can
// share, and a request to make a range's pages present. All only save page faults; the values
// stored are those of plain heap memory. No state of its own.
#pragma once
#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace vorex::base {

// Bytes of one transparent huge page on x86-64 and arm64 (4 KB base pages).
inline constexpr std::size_t kHugePage = std::size_t{1} << 21;

// One huge page (where the system gives transparent huge pages for the asking; else plain pages
// made present at once), handed out from the start to the allocators that share it and unmapped
// when the last of them goes. A rendering whose first sample is awaited takes its stores from one:
// every 4 KB page touched for the first time costs a fault (on a virtual machine, microseconds),
// a huge page one fault for all of them.
struct HugeArena {
    char* base = nullptr;
    std::size_t size = 0;
    std::atomic<std::size_t> used{0};  // bytes handed out
    HugeArena() = default;
    HugeArena(const HugeArena&) = delete;
    HugeArena& operator=(const HugeArena&) = delete;
    ~HugeArena();
};

// A new arena of kHugePage bytes; null when no mapping can be made.
std::shared_ptr<HugeArena> huge_arena();
// bytes of the arena (aligned to a cache line), or null when they do not fit in what is left.
void* arena_take(HugeArena& a, std::size_t bytes);
inline bool arena_owns(const HugeArena& a, const void* p) {
    const auto* c = static_cast<const char*>(p);
    return c >= a.base && c < a.base + a.size;
}

// Allocates large arrays as anonymous mappings whose pages are made present at once (one system
// call instead of a page fault for every 4 KB touched: the samples kept in memory fill every page
// they reserve); small ones come from the heap. An allocator made with an arena takes what fits
// from it first; the arena goes with the array when the array is moved.
template <class T>
struct PopulatedAllocator {
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;
    std::shared_ptr<HugeArena> arena;  // taken from first when set
    PopulatedAllocator() = default;
    explicit PopulatedAllocator(std::shared_ptr<HugeArena> a) : arena(std::move(a)) {}
    template <class U>
    PopulatedAllocator(const PopulatedAllocator<U>& o) : arena(o.arena) {}
    // A copy of an array takes its memory from the heap: the arena stays with the original.
    PopulatedAllocator select_on_container_copy_construction() const { return {}; }
    // Elements made without a value are left as the memory holds them: a store that grows
    // writes every one of them at once, so zeros first would be a pass for nothing.
    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (arena)
            if (void* p = arena_take(*arena, bytes)) return static_cast<T*>(p);
        if (bytes < kPopulatedMin) return static_cast<T*>(::operator new(bytes));
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) {
        if (arena && arena_owns(*arena, p)) return;  // the arena's pages go with the arena
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kPopulatedMin) {
            ::operator delete(p);
        } else {
            ::munmap(p, bytes);
        }
    }
    friend bool operator==(const PopulatedAllocator& a, const PopulatedAllocator& b) { return a.arena == b.arena; }
    static constexpr std::size_t kPopulatedMin = std::size_t{1} << 16;  // bytes
};

// Makes the pages of [p, p + bytes) present in one system call, where touching them one by one
// would fault on each; ranges under 1 MB, and a kernel without the call, fault as before.
void populate(void* p, std::size_t bytes);

}  // namespace vorex::base
