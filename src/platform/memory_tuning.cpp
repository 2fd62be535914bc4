#include "memory_tuning.h"

// __GLIBC__ comes from the C library's own headers: one of them must come before the test.
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#elif defined(_WIN32)
#include <malloc.h>
#endif

namespace MemoryTuning {

void keepFreedMemory()
{
#if defined(__GLIBC__)
    constexpr int kKeep = 256 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kKeep);
    mallopt(M_TRIM_THRESHOLD, kKeep);
    // One heap for every thread, grown in large steps and backed by huge pages where the
    // system gives them on request: a fresh 4 KiB page costs a fault each, and 40,000 nodes
    // touch tens of thousands of them.
    mallopt(M_ARENA_MAX, 1);
    constexpr int kGrowBy = 64 * 1024 * 1024;
    mallopt(M_TOP_PAD, kGrowBy);
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // Below the threshold, so from the heap, which grows by kGrowBy. Volatile: a compiler may
    // drop an allocation freed unused.
    void *volatile block = std::malloc(1024 * 1024);
    std::free(block);
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const auto start = (before + pageSize - 1) & ~(pageSize - 1);
    if (after > start)
        madvise(reinterpret_cast<void *>(start), after - start, MADV_HUGEPAGE);
#endif
}

void shareOneHeap()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#elif defined(_WIN32)
    _heapmin();
#endif
}

} // namespace MemoryTuning
