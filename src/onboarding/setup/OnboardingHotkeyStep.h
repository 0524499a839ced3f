#pragma once

#include "hotkey/views/HotkeyRecorderView.h"
#include "onboarding/setup/OnboardingHotkeyDemoCard.h"
#include "onboarding/setup/OnboardingHotkeyPageModel.h"

#include <QPointer>
#include <QWidget>

class QComboBox;

namespace talvenor {

// The onboarding hotkey page's controls: hold or toggle, and the hotkey recorder with its
// reset to the default. Its demo card (the page's preview column) is made with it and follows
// the chosen mode; Continue waits for a completed demo take with the setting as it stands.
class OnboardingHotkeyStep : public QWidget {
    Q_OBJECT
public:
    static constexpr int kControlWidth = 200;
    static constexpr int kRecorderButtonWidth = 140;

    struct Dependencies {
        OnboardingHotkeyPageModel::Dependencies model;
        HotkeyRecorderView::Dependencies recorder;
        AudioLevelProvider &demoLevels;
        std::function<bool()> isWindowFocused;
        std::function<ThemeRecord()> demoTheme;
    };

    explicit OnboardingHotkeyStep(Dependencies dependencies, QWidget *parent = nullptr);
    ~OnboardingHotkeyStep() override;

    OnboardingHotkeyPageModel &model() { return m_model; }
    bool canContinue() const { return m_model.canContinue(); }

    QComboBox *modePicker() const { return m_modePicker; }
    HotkeyRecorderView *recorder() const { return m_recorder; }
    // The preview column's content; whoever lays the page out takes it.
    OnboardingHotkeyDemoCard *demoCard() const { return m_demoCard; }

Q_SIGNALS:
    void canContinueChanged(bool canContinue);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void hotkeyApplied();
    void refresh();

    OnboardingHotkeyPageModel m_model;
    std::function<HotkeyConfig()> m_currentHotkey;
    RecordingHotkeyInteractionSettings &m_interaction;
    QComboBox *m_modePicker = nullptr;
    HotkeyRecorderView *m_recorder = nullptr;
    QPointer<OnboardingHotkeyDemoCard> m_demoCard;
    bool m_lastCanContinue = false;
};

} // namespace talvenor
