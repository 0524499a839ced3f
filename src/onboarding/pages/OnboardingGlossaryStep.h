#pragma once

#include "onboarding/pages/OnboardingPracticeKindSelection.h"
#include "onboarding/pages/OnboardingPracticeRecordingInstruction.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace talvenor {

class OnboardingPracticeInstructions;
class OnboardingPracticeService;
class OnboardingPracticeStep;
class PromptStore;

// The glossary page's controls: add a made-up name to the user's real glossary, then say a
// sentence with it and see whether it was heard. Continue opens once a take finished with the
// name in the glossary; a missed name only earns a hint.
class OnboardingGlossaryStep : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        OnboardingPracticeService &practice;
        OnboardingPracticeRecordingInstruction::Dependencies instruction;
        // Watched so that the add step follows the glossary wherever it changes.
        PromptStore &prompts;
        std::function<QWidget *(OnboardingPracticeKind kind)> makePreview;
    };

    explicit OnboardingGlossaryStep(Dependencies dependencies, QWidget *parent = nullptr);
    ~OnboardingGlossaryStep() override;

    bool canContinue() const;
    bool isTermAdded() const;
    // The last take's result shows the sample term.
    bool isRecognized() const;
    QWidget *preview() const { return m_preview; }
    OnboardingPracticeStep *addStep() const { return m_addStep; }
    QLabel *termLabel() const { return m_term; }
    QPushButton *addButton() const { return m_add; }
    OnboardingPracticeInstructions *instructions() const { return m_instructions; }

public Q_SLOTS:
    // Re-evaluates everything; also for changes the page does not watch itself (a speech model
    // becoming available).
    void refresh();

Q_SIGNALS:
    void canContinueChanged(bool canContinue);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *makeTermCard();

    OnboardingPracticeService &m_practice;
    const LanguageManager &m_language;
    PromptStore &m_prompts;
    OnboardingPracticeKindSelection m_selection;
    QLabel *m_term = nullptr;
    QPushButton *m_add = nullptr;
    OnboardingPracticeStep *m_addStep = nullptr;
    OnboardingPracticeInstructions *m_instructions = nullptr;
    QWidget *m_preview = nullptr;
    bool m_lastCanContinue = false;
};

} // namespace talvenor
