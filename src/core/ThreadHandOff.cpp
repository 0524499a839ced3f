/*
 * Reports a hand-over to ThreadSanitizer as a release on the token's address, then an acquire on
 * it. A null token is ignored.
 */
#include "core/ThreadHandOff.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace talvenor::threadHandOff {

void sent([[maybe_unused]] const void *token)
{
#if defined(__SANITIZE_THREAD__)
    if (token)
        __tsan_release(const_cast<void *>(token));
#endif
}

void received([[maybe_unused]] const void *token)
{
#if defined(__SANITIZE_THREAD__)
    if (token)
        __tsan_acquire(const_cast<void *>(token));
#endif
}

} // namespace talvenor::threadHandOff
