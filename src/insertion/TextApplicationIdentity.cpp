/*
 * Looks the recorded process id up again and accepts the application found only when its launch
 * time and identifier also match, so a reused process id yields none.
 */
#include "insertion/TextApplicationIdentity.h"

namespace talvenor {

std::optional<RunningApplication> TextApplicationIdentity::runningApplication(
    const std::function<std::optional<RunningApplication>(qint64)> &lookUp) const
{
    if (!launchDate)
        return std::nullopt;
    std::optional<RunningApplication> application = lookUp(pid);
    if (!application)
        return std::nullopt;
    if (!application->launchTime || *application->launchTime != *launchDate)
        return std::nullopt;
    if (application->identifier != bundleID)
        return std::nullopt;
    return application;
}

} // namespace talvenor
