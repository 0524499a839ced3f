#include "platform/TextInputInteractionClock.h"

namespace talvenor {

TextInputInteractionClock &TextInputInteractionClock::shared()
{
    static TextInputInteractionClock clock;
    return clock;
}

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
