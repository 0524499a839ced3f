#include "platform/FreeHeapRelease.h"
#include "platform/MemoryRelease.h"

#include <malloc.h>

namespace talvenor {

namespace {

class GlibcMemoryRelease final : public MemoryRelease {
public:
    void releaseFreeHeap() override { talvenor::releaseFreeHeap(); }
};

} // namespace

void releaseFreeHeap()
{
    // Every heap, not only the main one: the free pages inside each are given back as well as
    // the free space at its end.
    malloc_trim(0);
}

void limitHeapSpread()
{
    // A fixed threshold also turns off glibc's raising of it after each freed mapped block.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_ARENA_MAX, 4);
}

MemoryRelease &MemoryRelease::system()
{
    static GlibcMemoryRelease release;
    return release;
}

} // namespace talvenor
