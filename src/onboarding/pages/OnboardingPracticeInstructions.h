#pragma once

#include "onboarding/pages/OnboardingPracticeRecordingInstruction.h"
#include "onboarding/pages/OnboardingPracticeStep.h"

#include <QWidget>

#include <optional>

namespace talvenor {

class OnboardingPracticeSample;
class OnboardingPracticeService;

// The read-aloud step of the cleanup and glossary pages: a step card whose check mark, fading
// and feedback follow the practice engine, holding the sample card. The engine's error takes
// the place of the page's own hint while there is one.
class OnboardingPracticeInstructions : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        OnboardingPracticeService &practice;
        OnboardingPracticeRecordingInstruction::Dependencies instruction;
    };

    // The step card for the engine's state and the page's texts (already localised).
    static OnboardingPracticeStep::State stepState(const OnboardingPracticeService &practice, const LanguageManager &language,
                                                   const QString &speakingTitle,
                                                   const std::optional<QString> &resultFeedback);

    explicit OnboardingPracticeInstructions(Dependencies dependencies, QWidget *parent = nullptr);

    // Texts localised by the page; set again when the language changes.
    void setTexts(const QString &speakingTitle, const QString &sample);
    void setResultFeedback(const std::optional<QString> &resultFeedback);

    OnboardingPracticeStep *step() const { return m_step; }
    OnboardingPracticeSample *sample() const { return m_sample; }
    OnboardingPracticeRecordingInstruction *instruction() const { return m_instruction; }

private:
    void refresh();

    OnboardingPracticeService &m_practice;
    const LanguageManager &m_language;
    QString m_speakingTitle;
    std::optional<QString> m_resultFeedback;
    OnboardingPracticeRecordingInstruction *m_instruction;
    OnboardingPracticeSample *m_sample;
    OnboardingPracticeStep *m_step;
};

} // namespace talvenor
