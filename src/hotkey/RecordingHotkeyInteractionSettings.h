#pragma once

#include "hotkey/RecordingHotkeyTypes.h"

#include <QObject>

namespace talvenor {

class PreferenceStore;

// The user's choice between hold and toggle, stored in the shared preferences. Read at each
// hotkey event, so a change applies from the next press. Main thread only.
class RecordingHotkeyInteractionSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(talvenor::RecordingHotkeyInteractionMode mode READ mode NOTIFY modeChanged)
public:
    // "hold" reads as hold; any other value, or none, as toggle.
    explicit RecordingHotkeyInteractionSettings(PreferenceStore &defaults, QObject *parent = nullptr);

    RecordingHotkeyInteractionMode mode() const { return m_mode; }
    // Publishes and stores a different mode; an equal one changes and writes nothing.
    void setMode(RecordingHotkeyInteractionMode mode);

    PreferenceStore &defaults() const { return m_defaults; }

Q_SIGNALS:
    void modeChanged(talvenor::RecordingHotkeyInteractionMode mode);

private:
    PreferenceStore &m_defaults;
    RecordingHotkeyInteractionMode m_mode;
};

} // namespace talvenor
