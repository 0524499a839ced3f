#pragma once

#include "hotkey/HotkeyKeycapPressState.h"
#include "hotkey/RecordingHotkeyTypes.h"

#include <QObject>

#include <memory>

namespace talvenor {

struct KeyEvent;

// The shared pressed look of the hotkey's keycaps: while the user holds the hotkey, every
// keycap row showing it draws it pressed. Main thread only.
class HotkeyKeycapFeedback : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const HotkeyKeycapPressState &state() const { return m_state; }

    // A down of a usable hotkey shows it pressed; up and usedAsModifier clear it.
    void update(RecordingHotkeyPhysicalEvent event, const HotkeyConfig &config);

    // The monitor that follows the release of a just-recorded hotkey (installed by the
    // recorder; destroying the object removes it). Owned here from then on.
    void setCaptureReleaseMonitor(std::unique_ptr<QObject> monitor);
    bool hasCaptureReleaseMonitor() const { return m_captureReleaseMonitor != nullptr; }
    void removeCaptureReleaseMonitor();
    // The monitor's handler: lets the pressed look go once the held hotkey is released.
    void handleCaptureRelease(const KeyEvent &event);
    // A keycap view stopped showing the hotkey (changed, hidden, window or app inactive).
    void clear();

Q_SIGNALS:
    void stateChanged();

private:
    void setState(const HotkeyKeycapPressState &state);

    HotkeyKeycapPressState m_state;
    std::unique_ptr<QObject> m_captureReleaseMonitor;
};

} // namespace talvenor
