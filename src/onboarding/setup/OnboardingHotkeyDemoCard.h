#pragma once

#include "hotkey/HotkeyConfig.h"
#include "hotkey/RecordingHotkeyTypes.h"
#include "hotkey/views/HotkeyKeycapGroup.h"
#include "theme/ThemeRecord.h"

#include <QWidget>

class QLabel;

namespace talvenor {

class AudioLevelProvider;
class OnboardingHotkeyDemoController;
class OnboardingHotkeyPromptRow;

// The card in which the user tries the hotkey: a demo capsule drawn in the chosen theme (the
// clip's waveform while held, the elapsed seconds with the theme's progress fill while
// "transcribing"), then a success mark;
// the hotkey's keys with the instruction for the current phase underneath (a restart once the
// take succeeded), or the demo's error in place of the capsule.
class OnboardingHotkeyDemoCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStageHeight = 174;

    struct Dependencies {
        OnboardingHotkeyDemoController &controller;
        AudioLevelProvider &levels;
        RecordingHotkeyInteractionMode mode;
        // Whether the focus is on the onboarding window, asked when the card appears.
        std::function<bool()> isWindowFocused;
        // The theme the demo capsule wears, asked when the card appears.
        std::function<ThemeRecord()> theme;
        // The hotkey whose keys the prompt row shows.
        HotkeyConfig hotkey;
        HotkeyKeycapGroup::Dependencies keycaps;
    };

    // The demo capsule is never wider than this, whatever the theme asks.
    static constexpr double kLargestCapsuleWidth = 132;

    // The selected theme as the demo wears it: no wider than kLargestCapsuleWidth and always
    // showing its progress fill.
    static ThemeRecord demoThemeRecord(ThemeRecord selected);

    explicit OnboardingHotkeyDemoCard(Dependencies dependencies, QWidget *parent = nullptr);
    ~OnboardingHotkeyDemoCard() override;

    bool showsSuccess() const;
    // The hotkey's interaction mode changed: the instruction follows it.
    void setMode(RecordingHotkeyInteractionMode mode);
    void setHotkey(const HotkeyConfig &hotkey);
    const ThemeRecord &theme() const { return m_theme; }
    // The stage's text for assistive technologies: its value, and its name (the hotkey's keys
    // and how the mode uses them).
    QString statusText() const;
    QString stageAccessibleName() const;
    OnboardingHotkeyPromptRow *promptRow() const { return m_prompt; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void applyState();

    Dependencies m_dependencies;
    ThemeRecord m_theme;
    QWidget *m_stage = nullptr;
    OnboardingHotkeyPromptRow *m_prompt = nullptr;
};

} // namespace talvenor
