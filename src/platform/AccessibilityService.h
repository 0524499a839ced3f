#pragma once

#include "platform/AccessibleElement.h"

#include <QObject>

#include <chrono>
#include <memory>

namespace talvenor {

// The desktop's accessibility tree, as far as text insertion needs it: the accessible of a
// running application, its focused window and its focused element. Main thread only; calls
// are synchronous and bounded by the messaging time-out.
class AccessibilityService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // False when the accessibility bus cannot be reached; every lookup then finds nothing.
    virtual bool isAvailable() const = 0;

    virtual AccessibleElementPtr applicationElement(qint64 processId) = 0;
    virtual AccessibleRead<AccessibleElementPtr> focusedWindow(const AccessibleElementPtr &application) = 0;
    virtual AccessibleRead<AccessibleElementPtr> focusedElement(const AccessibleElementPtr &application) = 0;

    // How long one call may wait for the other application before it fails with
    // accessibleError::kCannotComplete.
    virtual std::chrono::milliseconds messagingTimeout() const = 0;
    virtual void setMessagingTimeout(std::chrono::milliseconds timeout) = 0;

    // Whether an application that joined the bus moments ago may take longer than the
    // messaging time-out: it may still be answering its first requests from the bus.
    virtual bool hasStartupGrace() const { return true; }
    virtual void setStartupGrace(bool isAllowed) { Q_UNUSED(isAllowed); }
};

// Queries about an element already read once need no grace for a starting application.
enum class StartupGrace { allowed, withheld };

// Sets a shorter messaging time-out for a few queries against a possibly unresponsive
// application, and puts the previous one (and grace) back.
class ScopedMessagingTimeout {
public:
    ScopedMessagingTimeout(AccessibilityService &service, std::chrono::milliseconds timeout,
                           StartupGrace grace = StartupGrace::allowed)
        : m_service(service)
        , m_previous(service.messagingTimeout())
        , m_hadStartupGrace(service.hasStartupGrace())
    {
        m_service.setStartupGrace(grace == StartupGrace::allowed);
        m_service.setMessagingTimeout(timeout);
    }
    ~ScopedMessagingTimeout()
    {
        m_service.setStartupGrace(m_hadStartupGrace);
        m_service.setMessagingTimeout(m_previous);
    }
    ScopedMessagingTimeout(const ScopedMessagingTimeout &) = delete;
    ScopedMessagingTimeout &operator=(const ScopedMessagingTimeout &) = delete;

private:
    AccessibilityService &m_service;
    std::chrono::milliseconds m_previous;
    bool m_hadStartupGrace;
};

namespace accessibilityBackends {
// AT-SPI2 when the accessibility bus answers; otherwise a service that finds nothing.
std::unique_ptr<AccessibilityService> create(QObject *parent = nullptr);
} // namespace accessibilityBackends

} // namespace talvenor
