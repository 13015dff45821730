#include "platform/posix/heap_memory.h"

#include <malloc.h>

namespace vantrel {

void returnFreedHeapMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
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
