#include "platform/posix/heap_memory.h"

#include <malloc.h>

namespace vantrel {

void returnFreedHeapMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void holdFreedHeapUntilReturned()
{
#ifdef __GLIBC__
    // Setting either also stops the library from moving the thresholds by itself.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

void limitHeapArenas(int count)
{
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, count);
#else
    (void)count;
#endif
}

} // namespace vantrel
