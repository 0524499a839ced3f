/*
 * Holds back repeats of the same value, so listeners hear real changes only.
 */
#include "platform/MotionPreferences.h"

#include "platform/linux/DesktopMotionWatch.h"

namespace talvenor {

void MotionPreferences::setReduceMotion(bool reduceMotion)
{
    if (reduceMotion == m_reduceMotion)
        return;
    // Stored before the signal, so slots reading the property see the new value.
    m_reduceMotion = reduceMotion;
    Q_EMIT reduceMotionChanged(reduceMotion);
}

std::unique_ptr<MotionPreferences> MotionPreferences::create()
{
    return std::make_unique<DesktopMotionWatch>();
}

} // namespace talvenor
