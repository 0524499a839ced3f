#include "platform/BackgroundThreadPriority.h"

#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace talvenor {

void lowerCurrentThreadPriority()
{
    // On Linux a nice value belongs to each thread, named by its own id. A failure leaves the
    // thread as it was, which only costs the others some time.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
}

void runAtLowerPriority(const std::function<void()> &work)
{
    std::thread([&work] {
        lowerCurrentThreadPriority();
        work();
    }).join();
}

} // namespace talvenor
