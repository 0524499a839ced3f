#pragma once

#include "onboarding/pages/OnboardingPracticeKindSelection.h"
#include "onboarding/pages/OnboardingPracticeRecordingInstruction.h"

#include <QWidget>

#include <functional>

namespace talvenor {

class OnboardingPracticeInstructions;
class OnboardingPracticeService;

// The cleanup page's controls: read a rambling sentence aloud and see it cleaned up in the
// preview beside them. Continue opens while a finished take's result is on show.
class OnboardingCleanupStep : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        OnboardingPracticeService &practice;
        OnboardingPracticeRecordingInstruction::Dependencies instruction;
        // The simulated application the take writes into; the page hands it to its frame.
        std::function<QWidget *(OnboardingPracticeKind kind)> makePreview;
    };

    explicit OnboardingCleanupStep(Dependencies dependencies, QWidget *parent = nullptr);
    ~OnboardingCleanupStep() override;

    bool canContinue() const;
    // The preview column's content, for the page's frame to take; null without a factory.
    QWidget *preview() const { return m_preview; }
    OnboardingPracticeInstructions *instructions() const { return m_instructions; }

Q_SIGNALS:
    void canContinueChanged(bool canContinue);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void retranslate();
    void refresh();

    OnboardingPracticeService &m_practice;
    const LanguageManager &m_language;
    OnboardingPracticeKindSelection m_selection;
    OnboardingPracticeInstructions *m_instructions;
    QWidget *m_preview = nullptr;
    bool m_lastCanContinue = false;
};

} // namespace talvenor
