#include "platform/ProcessHeap.h"

#include <malloc.h>

bool UseOwnPagesForLargeBlocks()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer's own allocator serves the process and takes no such setting.
    return true;
#else
    // A threshold set once is also never raised again by the allocator.
    return mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeHeapBlockBytes)) == 1;
#endif
}
