#pragma once

#include "hotkey/HotkeyConfig.h"
#include "hotkey/HotkeyConfigurationPolicy.h"
#include "platform/KeyEvent.h"

#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace talvenor {

class AppFocusAnchorView;
class AppFocusRegistry;
class HotkeyKeycapFeedback;
class HotkeyKeycapSequence;
class HotkeyRecorderMonitors;
class KeyboardLayout;
class LanguageManager;
class LocalKeyEventInterceptor;

// The control with which the user picks the recording hotkey. At rest it shows the hotkey in
// force as keys; while capturing it takes the program's keys until a usable hotkey is pressed
// (a key with modifiers, Fn alone, or one Option key pressed and released alone), Escape or a
// click elsewhere cancels, and a rejected candidate leaves a message and capturing goes on.
// It stores nothing: the host gets the accepted hotkey and decides.
class HotkeyRecorderView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(QString currentDisplay READ currentDisplay WRITE setCurrentDisplay NOTIFY currentDisplayChanged)
public:
    struct Dependencies {
        const LanguageManager &language;
        const KeyboardLayout &keyboardLayout;
        HotkeyKeycapFeedback &keycapFeedback;
        LocalKeyEventInterceptor &interceptor;
        // Takes the anchor through which a click elsewhere cancels the capture.
        AppFocusRegistry &focusRegistry;
        bool reduceMotion = false;
    };

    struct Host {
        // Once per successful capture, after currentDisplay took the new text and before the
        // capture stops.
        std::function<void(const HotkeyConfig &config)> onHotkeyRecorded;
        std::function<void()> onResetToDefault;
        int actionButtonWidth = 120;
        bool actionAlignedRight = false;
        bool showResetButtonInline = true;
        QString defaultDisplayString;
    };

    HotkeyRecorderView(HotkeyConfig config, Host host, Dependencies dependencies, QWidget *parent = nullptr);
    ~HotkeyRecorderView() override;

    const HotkeyConfig &config() const { return m_config; }
    void setConfig(const HotkeyConfig &config);
    QString currentDisplay() const { return m_currentDisplay; }
    void setCurrentDisplay(const QString &display);
    bool isRecording() const { return m_isRecording; }

    void startRecording();
    void stopRecording();
    void resetToDefault();

    // The two monitor handlers: the event to let it through, nothing to swallow it.
    std::optional<KeyEvent> handleKeyDown(const KeyEvent &event);
    std::optional<KeyEvent> handleFlagsChanged(const KeyEvent &event);
    // Validates a candidate (setting or clearing the issue shown) and normalises it.
    std::optional<HotkeyConfig> acceptedCandidate(const HotkeyConfig &candidate);

    std::optional<HotkeyConfigurationPolicy::Issue> captureIssue() const { return m_captureIssue; }
    std::optional<std::uint16_t> pendingModifierKeyCode() const { return m_pendingModifierKeyCode; }
    const QSet<std::uint16_t> &activeModifierKeyCodes() const { return m_activeModifierKeyCodes; }
    const HotkeyRecorderMonitors &eventMonitors() const { return *m_eventMonitors; }

    // The texts and parts on screen, for tests and screenshots.
    QString messageText() const;
    HotkeyKeycapSequence *keycapSequence() const { return m_keys; }
    QLabel *promptLabel() const { return m_prompt; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *recordButton() const { return m_inlineRecord; }
    QPushButton *resetButton() const { return m_inlineReset; }

Q_SIGNALS:
    void isRecordingChanged(bool isRecording);
    void currentDisplayChanged(const QString &display);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    // When the view shows the stopped state: at once, or on the next turn of the event loop
    // (when stopping happens while the window is being hidden or torn down, a moment in which
    // the widget tree must not change).
    enum class Refresh { now, later };

    void stop(Refresh refresh);
    void record(const HotkeyConfig &config);
    void holdRecordedKeys(const HotkeyConfig &config);
    void setRecording(bool isRecording);
    void refresh();
    void retranslate();

    HotkeyConfig m_config;
    Host m_host;
    Dependencies m_dependencies;
    QString m_currentDisplay;
    bool m_isRecording = false;
    std::optional<HotkeyConfigurationPolicy::Issue> m_captureIssue;
    std::optional<std::uint16_t> m_pendingModifierKeyCode;
    QSet<std::uint16_t> m_activeModifierKeyCodes;
    HotkeyRecorderMonitors *m_eventMonitors;

    class Field;
    Field *m_field = nullptr;
    HotkeyKeycapSequence *m_keys = nullptr;
    QLabel *m_prompt = nullptr;
    QVariantAnimation *m_pulse = nullptr;
    QWidget *m_inlineButtons = nullptr;
    QPushButton *m_inlineRecord = nullptr;
    QPushButton *m_inlineReset = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_actionRow = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_borderedRecord = nullptr;
    AppFocusAnchorView *m_focusAnchor = nullptr;
};

} // namespace talvenor
