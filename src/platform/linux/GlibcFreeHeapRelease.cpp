#include "platform/FreeHeapRelease.h"
#include "platform/MemoryRelease.h"

#include <limits.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace talvenor {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif

constexpr char kTunables[] = "GLIBC_TUNABLES";
constexpr char kThreadCacheCount[] = "glibc.malloc.tcache_count=";
constexpr char kNoThreadCaches[] = "glibc.malloc.tcache_count=0";
// Set only across the start again, to the tunables the user started the program with.
constexpr char kUserTunables[] = "TALVENOR_STARTED_WITHOUT_THREAD_CACHES";

void setTunables(const std::string &tunables)
{
    if (tunables.empty())
        unsetenv(kTunables);
    else
        setenv(kTunables, tunables.c_str(), 1);
}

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

void startWithoutThreadCaches(char *argv[])
{
    // The sanitizers' allocator replaces glibc's, so there is no cache to turn off.
    if constexpr (kSanitizerAllocator)
        return;
    if (const char *started = std::getenv(kUserTunables)) {
        setTunables(started);
        unsetenv(kUserTunables);
        return;
    }
    const char *tunables = std::getenv(kTunables);
    const std::string userTunables = tunables ? tunables : "";
    if (userTunables.find(kThreadCacheCount) != std::string::npos)
        return;
    setenv(kUserTunables, userTunables.c_str(), 1);
    setTunables(userTunables.empty() ? std::string(kNoThreadCaches) : userTunables + ':' + kNoThreadCaches);
    // The executable's own path, not the link to it: the process takes its name from the file
    // it runs, and would otherwise be listed (and found by name) as "exe".
    char executable[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length > 0) {
        executable[length] = '\0';
        execv(executable, argv);
    }
    // Not started again (no /proc): the program runs on as it was started.
    setTunables(userTunables);
    unsetenv(kUserTunables);
}

MemoryRelease &MemoryRelease::system()
{
    static GlibcMemoryRelease release;
    return release;
}

} // namespace talvenor
