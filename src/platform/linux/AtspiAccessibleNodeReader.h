#pragma once

#include "platform/AccessibilityService.h"
#include "platform/AccessibleNodeReader.h"

#include <chrono>

namespace talvenor {

// Reads AT-SPI2 elements with the service's messaging time-out lowered to `callTimeout` for
// the duration of each read.
class AtspiAccessibleNodeReader final : public AccessibleNodeReader {
public:
    AtspiAccessibleNodeReader(AccessibilityService &service, std::chrono::milliseconds callTimeout);

    std::optional<qint64> processIdentifier(const AccessibleElementPtr &element) override;
    std::optional<AccessibleNodeSnapshot> snapshot(const AccessibleElementPtr &element) override;

private:
    AccessibilityService &m_service;
    std::chrono::milliseconds m_callTimeout;
};

} // namespace talvenor
