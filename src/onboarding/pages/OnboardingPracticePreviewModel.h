#pragma once

#include "onboarding/practice/OnboardingPracticePageModels.h"
#include "prompts/OnboardingPracticeKind.h"

#include <QObject>

namespace talvenor {

class LanguageManager;
class OnboardingPracticeService;
class PreferenceStore;

// What a practice preview shows, kept apart from its drawing: the text of the scene's field,
// the mail's subject language and the field's focus requests, following the practice engine.
class OnboardingPracticePreviewModel : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        OnboardingPracticeKind kind;
        OnboardingPracticeService &practice;
        PreferenceStore &shared;
        LanguageManager &language;
    };

    explicit OnboardingPracticePreviewModel(Dependencies dependencies, QObject *parent = nullptr);

    OnboardingPracticeKind kind() const { return m_dependencies.kind; }
    const OnboardingPracticeMailScene &mailScene() const { return m_mailScene; }
    const OnboardingPracticeInputState &inputState() const { return m_inputState; }
    int inputFocusRequest() const { return m_inputFocusRequest; }

Q_SIGNALS:
    void changed();

private:
    Dependencies m_dependencies;
    OnboardingPracticeMailScene m_mailScene;
    OnboardingPracticeInputState m_inputState;
    int m_inputFocusRequest = 0;
};

} // namespace talvenor
