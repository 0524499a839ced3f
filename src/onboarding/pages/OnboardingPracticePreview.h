#pragma once

#include "prompts/OnboardingPracticeKind.h"

#include <QWidget>

namespace talvenor {

class LanguageManager;
class OnboardingPracticeCapsulePresentation;
class OnboardingPracticePreviewModel;
class OnboardingPracticeService;
class OnboardingPracticeTextInput;
class PreferenceStore;

// The right-hand column of a practice page: a miniature application window (a chat for
// cleanup, a mail composer for translation, a notes page for glossary) whose one text field
// shows the practice take as if it had been dictated into another program, with the practice
// capsule floating over the window's bottom edge. It only observes the practice engine; the
// field's content and the mail's subject language live in its model.
class OnboardingPracticePreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWindowWidth = 422;

    struct Dependencies {
        OnboardingPracticeKind kind;
        // Read: phase, result, live transcript, focus request and translation progress; asked
        // to select `kind` again when the interface language changes.
        OnboardingPracticeService &practice;
        // The miniature capsule's presentation; its theme's capsule height keeps the field
        // clear of the capsule.
        OnboardingPracticeCapsulePresentation &capsule;
        // The shared store: the translation target "Talvenor.labsTranslationTargetLanguage".
        PreferenceStore &shared;
        LanguageManager &language;
        bool reduceMotion = false;
    };

    explicit OnboardingPracticePreview(Dependencies dependencies, QWidget *parent = nullptr);
    ~OnboardingPracticePreview() override;

    OnboardingPracticeKind kind() const { return m_kind; }
    OnboardingPracticePreviewModel &model() const { return *m_model; }
    OnboardingPracticeTextInput &textInput() const { return *m_input; }

private:
    OnboardingPracticeKind m_kind;
    OnboardingPracticePreviewModel *m_model = nullptr;
    OnboardingPracticeTextInput *m_input = nullptr;
};

} // namespace talvenor
