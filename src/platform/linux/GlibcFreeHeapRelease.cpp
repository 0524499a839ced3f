#include "platform/FreeHeapRelease.h"

#include <malloc.h>

namespace talvenor {

void releaseFreeHeap()
{
    // Every heap, not only the main one: the free pages inside each are given back as well as
    // the free space at its end.
    malloc_trim(0);
}

} // namespace talvenor
