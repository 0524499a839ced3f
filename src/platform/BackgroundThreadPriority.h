#pragma once

namespace talvenor {

// Lets the calling thread give way to the program's other threads (and the desktop's) when the
// processor is busy, for work nobody waits on to the millisecond. Lasts for the thread's life:
// an unprivileged program cannot raise it again, so it is for threads of their own.
void lowerCurrentThreadPriority();

} // namespace talvenor
