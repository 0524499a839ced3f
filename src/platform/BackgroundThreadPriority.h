#pragma once

#include <functional>

namespace talvenor {

// Lets the calling thread give way to the program's other threads (and the desktop's) when the
// processor is busy, for work nobody waits on to the millisecond. Lasts for the thread's life:
// an unprivileged program cannot raise it again, so it is for threads of their own.
void lowerCurrentThreadPriority();

// Runs `work` on a thread of its own at that lowered priority and returns once it is done: for a
// one-off burst (loading a model) on a thread whose own priority must stay as it is.
void runAtLowerPriority(const std::function<void()> &work);

} // namespace talvenor
