#pragma once

#include "onboarding/pages/OnboardingPracticeKindSelection.h"
#include "onboarding/pages/OnboardingPracticeRecordingInstruction.h"
#include "onboarding/pages/OnboardingPracticeStep.h"
#include "onboarding/practice/OnboardingTranslationPracticeState.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace talvenor {

class DictationSettings;
class OnboardingPracticeSample;
class OnboardingPracticeService;
class PreferenceStore;
class TranslationTargetSettingsRows;

// The translation page's controls: the translate command twice, into the stored default
// target and then into a language named aloud, one step card per stage. The stage due now is
// the current card, carries the engine's error and is what the frame scrolls to; Continue
// opens once both stages are practised and no take runs.
class OnboardingTranslationStep : public QWidget {
    Q_OBJECT
public:
    using Stage = OnboardingTranslationPracticeState::Stage;
    static constexpr auto kScrollIdProperty = "onboardingScrollID";

    struct Dependencies {
        OnboardingPracticeService &practice;
        OnboardingPracticeRecordingInstruction::Dependencies instruction;
        // Where the translation target is stored, read and seeded.
        PreferenceStore &sharedPreferences;
        DictationSettings &dictationSettings;
        std::function<QWidget *(OnboardingPracticeKind kind)> makePreview;
    };

    explicit OnboardingTranslationStep(Dependencies dependencies, QWidget *parent = nullptr);
    ~OnboardingTranslationStep() override;

    bool canContinue() const;
    int scrollTarget() const;
    QWidget *preview() const { return m_preview; }
    OnboardingPracticeStep *stageCard(Stage stage) const;
    // Null once the default stage is done.
    TranslationTargetSettingsRows *targetPicker() const;

Q_SIGNALS:
    void canContinueChanged(bool canContinue);
    void scrollTargetChanged(int scrollTarget);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct StageWidgets {
        OnboardingPracticeStep *card = nullptr;
        OnboardingPracticeSample *sample = nullptr;
        QWidget *pickerRow = nullptr;
        TranslationTargetSettingsRows *picker = nullptr;
        QLabel *note = nullptr;
    };

    StageWidgets makeStage(Stage stage, const Dependencies &dependencies);
    void retranslate();
    void refresh();

    OnboardingPracticeService &m_practice;
    const LanguageManager &m_language;
    OnboardingPracticeKindSelection m_selection;
    StageWidgets m_default;
    StageWidgets m_explicit;
    QWidget *m_preview = nullptr;
    bool m_lastCanContinue = false;
    int m_lastScrollTarget = 0;
};

} // namespace talvenor
