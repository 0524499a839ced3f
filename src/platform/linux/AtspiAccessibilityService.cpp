#include "platform/AccessibilityService.h"

#include "platform/PlatformLogging.h"
#include "platform/linux/AtspiAccessibleElement.h"
#include "platform/linux/AtspiErrorCode.h"

#include <atspi/atspi.h>

namespace talvenor {

namespace {

// libatspi's default method-call time-out.
constexpr std::chrono::milliseconds kDefaultTimeout{800};
// Applications connect to the bus lazily; the first call into one may take longer.
constexpr std::chrono::milliseconds kStartupTimeout{2000};

// The application of that process among the desktop's.
AccessibleElementPtr searchApplication(qint64 processId)
{
    AtspiAccessible *desktop = atspi_get_desktop(0);
    if (!desktop)
        return nullptr;
    AccessibleElementPtr desktopElement = AtspiAccessibleElement::adopt(desktop);
    const int count = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible *application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!application)
            continue;
        AccessibleElementPtr element = AtspiAccessibleElement::adopt(application);
        GError *error = nullptr;
        const guint pid = atspi_accessible_get_process_id(application, &error);
        g_clear_error(&error);
        if (qint64(pid) == processId) {
            // States and children change all the time; a cached copy would be stale
            // because nothing here listens to the application's events. Clearing the
            // copies touches no bus. Switching the application's cache off instead makes
            // libatspi's synchronous path re-enter itself while a freshly opened GTK
            // window answers its first cache requests, which blocks for good.
            atspi_accessible_clear_cache(application);
            return element;
        }
    }
    return nullptr;
}

// libatspi talks to the bus synchronously over its own connection, dispatched from the GLib
// main context that Qt's event loop runs; every call here blocks the main thread for at most
// the messaging time-out. The time-out is process-wide in libatspi.
class AtspiAccessibilityService final : public AccessibilityService {
public:
    using AccessibilityService::AccessibilityService;

    bool isAvailable() const override { return true; }

    AccessibleElementPtr applicationElement(qint64 processId) override
    {
        // The application found last is taken again while the bus still names that process as
        // its connection's: the bus answers for a busy application too, and a connection that
        // went away, or a process id taken over by another program, sends the search over the
        // desktop again, which asks the bus once per application.
        if (m_lastApplication && m_lastApplicationPid == processId) {
            auto *application = static_cast<AtspiAccessibleElement *>(m_lastApplication.get());
            GError *error = nullptr;
            const guint pid = atspi_accessible_get_process_id(application->handle(), &error);
            const bool isSame = !error && qint64(pid) == processId;
            g_clear_error(&error);
            if (isSame) {
                atspi_accessible_clear_cache(application->handle());
                return m_lastApplication;
            }
            m_lastApplication.reset();
        }
        AccessibleElementPtr found = searchApplication(processId);
        m_lastApplication = found;
        m_lastApplicationPid = processId;
        return found;
    }

    AccessibleRead<AccessibleElementPtr> focusedWindow(const AccessibleElementPtr &application) override
    {
        auto *app = dynamic_cast<AtspiAccessibleElement *>(application.get());
        if (!app)
            return AccessibleRead<AccessibleElementPtr>::failed(accessibleError::kInvalidElement);
        // A call that got no answer reads as nothing rather than as an error (a count of -1, no
        // child, a DEFUNCT state): a busy application is told apart from one without a window
        // so that its caller asks again.
        GError *error = nullptr;
        const int count = atspi_accessible_get_child_count(app->handle(), &error);
        if (error || count < 0) {
            g_clear_error(&error);
            return AccessibleRead<AccessibleElementPtr>::failed(accessibleError::kCannotComplete);
        }
        bool isUnanswered = false;
        AccessibleElementPtr withFocus;
        for (int i = 0; i < count; ++i) {
            AtspiAccessible *window = atspi_accessible_get_child_at_index(app->handle(), i, nullptr);
            if (!window) {
                isUnanswered = true;
                continue;
            }
            AccessibleElementPtr element = AtspiAccessibleElement::adopt(window);
            AtspiStateSet *states = atspiStatesNow(window);
            const bool isActive = states && atspi_state_set_contains(states, ATSPI_STATE_ACTIVE);
            isUnanswered = isUnanswered || atspiStatesUnread(states);
            if (states)
                g_object_unref(states);
            if (isActive)
                return {element, accessibleError::kNone};
            if (withFocus)
                continue;
            const AccessibleRead<AccessibleElementPtr> focused
                = static_cast<AtspiAccessibleElement &>(*element).readFocusedDescendant();
            if (focused.value)
                withFocus = element;
            isUnanswered = isUnanswered || focused.error == accessibleError::kCannotComplete;
        }
        if (withFocus)
            return {withFocus, accessibleError::kNone};
        return AccessibleRead<AccessibleElementPtr>::failed(isUnanswered ? accessibleError::kCannotComplete
                                                                         : accessibleError::kNoValue);
    }

    AccessibleRead<AccessibleElementPtr> focusedElement(const AccessibleElementPtr &application) override
    {
        const AccessibleRead<AccessibleElementPtr> window = focusedWindow(application);
        if (!window.value)
            return window;
        if (AccessibleElementPtr focused = (*window.value)->focusedDescendant())
            return {focused, accessibleError::kNone};
        return AccessibleRead<AccessibleElementPtr>::failed(accessibleError::kNoValue);
    }

    std::chrono::milliseconds messagingTimeout() const override { return m_timeout; }

    void setMessagingTimeout(std::chrono::milliseconds timeout) override
    {
        m_timeout = timeout;
        apply();
    }

    bool hasStartupGrace() const override { return m_hasStartupGrace; }

    void setStartupGrace(bool isAllowed) override
    {
        m_hasStartupGrace = isAllowed;
        apply();
    }

private:
    // libatspi waits up to its start-up time for an application it learnt of less than that
    // long ago, whatever the time-out.
    void apply()
    {
        const std::chrono::milliseconds startup = m_hasStartupGrace ? std::max(m_timeout, kStartupTimeout) : m_timeout;
        atspi_set_timeout(int(m_timeout.count()), int(startup.count()));
    }

    std::chrono::milliseconds m_timeout = kDefaultTimeout;
    bool m_hasStartupGrace = true;
    AccessibleElementPtr m_lastApplication;
    qint64 m_lastApplicationPid = 0;
};

class NullAccessibilityService final : public AccessibilityService {
public:
    using AccessibilityService::AccessibilityService;
    bool isAvailable() const override { return false; }
    AccessibleElementPtr applicationElement(qint64) override { return nullptr; }
    AccessibleRead<AccessibleElementPtr> focusedWindow(const AccessibleElementPtr &) override
    {
        return AccessibleRead<AccessibleElementPtr>::failed(accessibleError::kCannotComplete);
    }
    AccessibleRead<AccessibleElementPtr> focusedElement(const AccessibleElementPtr &) override
    {
        return AccessibleRead<AccessibleElementPtr>::failed(accessibleError::kCannotComplete);
    }
    std::chrono::milliseconds messagingTimeout() const override { return kDefaultTimeout; }
    void setMessagingTimeout(std::chrono::milliseconds) override {}
};

} // namespace

namespace accessibilityBackends {

std::unique_ptr<AccessibilityService> create(QObject *parent)
{
    // atspi_init answers 0 when it connected, 1 when an earlier call already did.
    const int status = atspi_init();
    if (status == 0 || status == 1)
        return std::make_unique<AtspiAccessibilityService>(parent);
    qCWarning(lcPlatform) << "Accessibility: the AT-SPI bus cannot be reached";
    return std::make_unique<NullAccessibilityService>(parent);
}

} // namespace accessibilityBackends

} // namespace talvenor
