// The operating system's memory calls, in one place: an allocator whose large arrays are anonymous
// mappings with their pages present at once, and a request to make a range's pages present. Both
// only save page faults; the values stored are those of plain heap memory. No state of its own.
#pragma once
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace vorex::base {

// Allocates large arrays as anonymous mappings whose pages are made present at once (one system
// call instead of a page fault for every 4 KB touched: the samples kept in memory fill every page
// they reserve); small ones come from the heap.
template <class T>
struct PopulatedAllocator {
    using value_type = T;
    PopulatedAllocator() = default;
    template <class U>
    PopulatedAllocator(const PopulatedAllocator<U>&) {}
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
        if (bytes < kPopulatedMin) return static_cast<T*>(::operator new(bytes));
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kPopulatedMin) {
            ::operator delete(p);
        } else {
            ::munmap(p, bytes);
        }
    }
    friend bool operator==(const PopulatedAllocator&, const PopulatedAllocator&) { return true; }
    static constexpr std::size_t kPopulatedMin = std::size_t{1} << 16;  // bytes
};

// Makes the pages of [p, p + bytes) present in one system call, where touching them one by one
// would fault on each; ranges under 1 MB, and a kernel without the call, fault as before.
void populate(void* p, std::size_t bytes);

}  // namespace vorex::base
