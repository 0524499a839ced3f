#pragma once

#include <QObject>

namespace talvenor {

class PreferenceStore;

// The persisted whisper-mode switch. Main thread only.
class WhisperModeSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)
public:
    explicit WhisperModeSettings(PreferenceStore &store, QObject *parent = nullptr);

    bool isEnabled() const { return m_isEnabled; }
    // Stores and announces a different value; the same value does nothing.
    void setEnabled(bool enabled);

Q_SIGNALS:
    void isEnabledChanged(bool enabled);

private:
    PreferenceStore &m_store;
    bool m_isEnabled = false;
};

} // namespace talvenor
