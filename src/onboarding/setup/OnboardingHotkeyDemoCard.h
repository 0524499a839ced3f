#pragma once

#include "hotkey/RecordingHotkeyTypes.h"
#include "theme/ThemeRecord.h"

#include <QWidget>

class QLabel;

namespace talvenor {

class AudioLevelProvider;
class OnboardingHotkeyDemoController;

// The card in which the user tries the hotkey: a demo capsule drawn in the chosen theme (the
// clip's waveform while held, the elapsed seconds with the theme's progress fill while
// "transcribing"), then a success mark;
// the instruction for the current phase underneath, or the demo's error in place of it all.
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
    };

    explicit OnboardingHotkeyDemoCard(Dependencies dependencies, QWidget *parent = nullptr);
    ~OnboardingHotkeyDemoCard() override;

    bool showsSuccess() const;
    // The hotkey's interaction mode changed: the instruction follows it.
    void setMode(RecordingHotkeyInteractionMode mode);
    const ThemeRecord &theme() const { return m_theme; }
    // The stage's text for assistive technologies.
    QString statusText() const;
    QLabel *instructionLabel() const { return m_instruction; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void applyState();

    Dependencies m_dependencies;
    ThemeRecord m_theme;
    QWidget *m_stage = nullptr;
    QLabel *m_instruction = nullptr;
};

} // namespace talvenor
