#include "platform/MotionPreferences.h"

#include "platform/linux/DesktopMotionPreferences.h"

namespace talvenor {

std::unique_ptr<MotionPreferences> MotionPreferences::create()
{
    return std::make_unique<FixedMotionPreferences>(DesktopMotionPreferences::readReduceMotion());
}

} // namespace talvenor
