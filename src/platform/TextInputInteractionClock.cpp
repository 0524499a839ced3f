/*
 * Keeps a mutex-guarded count that only goes up, so two differing readings mean activity in
 * between.
 */
#include "platform/TextInputInteractionClock.h"

namespace talvenor {

void TextInputInteractionClock::recordUserActivity()
{
    QMutexLocker locker(&m_lock);
    ++m_value;
}

std::int64_t TextInputInteractionClock::value() const
{
    QMutexLocker locker(&m_lock);
    return m_value;
}

} // namespace talvenor
