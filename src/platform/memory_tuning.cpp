#include "memory_tuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace MemoryTuning {

void keepFreedMemory()
{
#if defined(__GLIBC__)
    constexpr int kKeep = 256 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kKeep);
    mallopt(M_TRIM_THRESHOLD, kKeep);
#endif
}

} // namespace MemoryTuning
