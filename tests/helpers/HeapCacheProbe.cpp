// Starts as the program does, then reports on one line the name the process runs under, whether
// a block freed by a new thread stays in that thread's cache, what the allocator's settings in
// the environment are now, and the arguments it runs with.
#include "platform/FreeHeapRelease.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

void *volatile block = nullptr;

// A new thread's cache is empty: a small block it frees goes there when caches are on, and to
// the heap's list of free small blocks when they are off.
bool freedBlockStaysWithTheThread()
{
    bool cached = false;
    std::thread([&] {
        block = std::malloc(40);
        const std::size_t before = mallinfo2().fsmblks;
        std::free(block);
        cached = mallinfo2().fsmblks == before;
    }).join();
    return cached;
}

} // namespace

int main(int argc, char *argv[])
{
    talvenor::startWithoutThreadCaches(argv);
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    char name[64] = {};
    if (std::FILE *comm = std::fopen("/proc/self/comm", "r")) {
        if (std::fgets(name, sizeof name, comm))
            name[std::strcspn(name, "\n")] = '\0';
        std::fclose(comm);
    }
    std::printf("name=%s caches=%s tunables=%s marked=%s", name, freedBlockStaysWithTheThread() ? "on" : "off",
                tunables ? tunables : "(unset)", std::getenv("TALVENOR_STARTED_WITHOUT_THREAD_CACHES") ? "yes" : "no");
    for (int i = 1; i < argc; ++i)
        std::printf(" [%s]", argv[i]);
    std::printf("\n");
    return 0;
}
