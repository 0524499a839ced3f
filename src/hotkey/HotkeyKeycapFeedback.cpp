/*
 * Keeps the one pressed state that keycap rows draw from and announces its changes. update() sets
 * or clears it from hotkey events, and handleCaptureRelease() follows a just-recorded hotkey until
 * it is let go. Every change passes through setState().
 */
#include "hotkey/HotkeyKeycapFeedback.h"

#include "hotkey/HotkeyConfigurationPolicy.h"
#include "platform/KeyEvent.h"

namespace talvenor {

void HotkeyKeycapFeedback::update(RecordingHotkeyPhysicalEvent event, const HotkeyConfig &config)
{
    if (event == RecordingHotkeyPhysicalEvent::down) {
        HotkeyKeycapPressState next;
        // An unusable hotkey leaves next empty, which also clears an earlier pressed look.
        if (!HotkeyConfigurationPolicy::issue(config))
            next.heldConfig = config;
        setState(next);
        return;
    }
    setState({});
    removeCaptureReleaseMonitor();
}

void HotkeyKeycapFeedback::setCaptureReleaseMonitor(std::unique_ptr<QObject> monitor)
{
    m_captureReleaseMonitor = std::move(monitor);
}

void HotkeyKeycapFeedback::removeCaptureReleaseMonitor()
{
    // Deferred: the monitor may be the caller, inside its own event handler.
    if (m_captureReleaseMonitor)
        m_captureReleaseMonitor.release()->deleteLater();
}

void HotkeyKeycapFeedback::handleCaptureRelease(const KeyEvent &event)
{
    // Works on a copy so that setState() can compare old and new.
    HotkeyKeycapPressState next = m_state;
    next.applyKeyEvent(event.keyCode, event.type == KeyEventType::KeyUp, event.flags);
    setState(next);
    if (!m_state.heldConfig)
        removeCaptureReleaseMonitor();
}

void HotkeyKeycapFeedback::clear()
{
    setState({});
    removeCaptureReleaseMonitor();
}

void HotkeyKeycapFeedback::setState(const HotkeyKeycapPressState &state)
{
    // Repeated events with the same result cause no signal and so no redraw.
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

} // namespace talvenor
