#pragma once

#include "hotkey/HotkeyConfig.h"
#include "hotkey/RecordingHotkeyTypes.h"

#include <QObject>

#include <functional>

namespace talvenor {

class OnboardingHotkeyDemoController;
class RecordingHotkeyInteractionSettings;

// The onboarding hotkey page's rules: every change of hold or toggle, of the hotkey, or any
// attempt to record one clears the demo's completion, so Continue waits for a demo take with
// the setting as it now stands; a hotkey with a configuration issue is never saved.
class OnboardingHotkeyPageModel : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        OnboardingHotkeyDemoController &demo;
        RecordingHotkeyInteractionSettings &interaction;
        std::function<HotkeyConfig()> currentHotkey;
        // Stores and applies a hotkey.
        std::function<void(const HotkeyConfig &)> saveHotkey;
        std::function<void()> clearKeycapFeedback;
    };

    explicit OnboardingHotkeyPageModel(Dependencies dependencies, QObject *parent = nullptr);

    bool canContinue() const;
    bool isRecordingHotkey() const { return m_isRecordingHotkey; }

    void setInteractionMode(RecordingHotkeyInteractionMode mode);
    void setRecordingHotkey(bool recording);
    void hotkeyRecorded(const HotkeyConfig &config);
    void resetToDefault();
    // The current hotkey changed elsewhere.
    void currentHotkeyChanged();

Q_SIGNALS:
    void changed();

private:
    Dependencies m_dependencies;
    bool m_isRecordingHotkey = false;
};

} // namespace talvenor
