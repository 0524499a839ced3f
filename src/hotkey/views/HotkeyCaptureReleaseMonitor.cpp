/*
 * Registers a handler that forwards key ups and flag changes to the keycap feedback, and ties that
 * registration to the object's lifetime. Both the feedback and the interceptor are held weakly, so
 * either may be destroyed before the monitor.
 */
#include "hotkey/views/HotkeyCaptureReleaseMonitor.h"

#include "hotkey/HotkeyKeycapFeedback.h"

namespace talvenor {

std::unique_ptr<HotkeyCaptureReleaseMonitor> HotkeyCaptureReleaseMonitor::install(LocalKeyEventInterceptor &interceptor,
                                                                                  HotkeyKeycapFeedback &feedback)
{
    QPointer<HotkeyKeycapFeedback> weakFeedback(&feedback);
    const auto token = interceptor.install(
        keyEventMaskBit(KeyEventType::KeyUp) | keyEventMaskBit(KeyEventType::FlagsChanged),
        [weakFeedback](const KeyEvent &event) -> std::optional<KeyEvent> {
            if (weakFeedback)
                weakFeedback->handleCaptureRelease(event);
            return event;
        });
    if (!token)
        return nullptr;
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<HotkeyCaptureReleaseMonitor>(new HotkeyCaptureReleaseMonitor(interceptor, *token));
}

HotkeyCaptureReleaseMonitor::HotkeyCaptureReleaseMonitor(LocalKeyEventInterceptor &interceptor,
                                                         LocalKeyEventInterceptor::Token token)
    : m_interceptor(&interceptor)
    , m_token(token)
{
}

HotkeyCaptureReleaseMonitor::~HotkeyCaptureReleaseMonitor()
{
    // Null once the interceptor is gone, when there is nothing left to remove the token from.
    if (m_interceptor)
        m_interceptor->remove(m_token);
}

} // namespace talvenor
