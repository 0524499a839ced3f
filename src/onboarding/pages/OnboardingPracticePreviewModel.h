#pragma once

#include "onboarding/practice/OnboardingPracticePageModels.h"
#include "prompts/OnboardingPracticeKind.h"

#include <QObject>

namespace talvenor {

class LanguageManager;
class OnboardingPracticeService;
class PreferenceStore;

// What a practice preview shows, kept apart from its drawing: the text of the scene's field,
// the mail's subject language and the field's focus requests. It follows changes of the
// practice engine, the interface language and the stored translation target, never their
// values at creation: the field empties when a take starts, shows each non-empty live
// transcript while the take runs and the result once it is ready; a failed take leaves the
// last text. The mail is re-titled by a changed target only while no result shows and no take
// runs. Main thread.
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

    // The preview came into view: an empty field asking for the focus, the mail in the stored
    // target's language.
    void appear();
    // The user typed into the field.
    void setTypedText(const QString &text);

Q_SIGNALS:
    void changed();

private:
    struct EngineState {
        OnboardingPracticePhase phase;
        QString result;
        QString rawTranscript;
        int focusRequest;
    };

    EngineState readEngine() const;
    void handleEngineChange();
    void handleLanguageChange();
    void handleStoredValueChange(const QString &key);
    void showStoredTarget();

    Dependencies m_dependencies;
    EngineState m_seen;
    OnboardingPracticeMailScene m_mailScene;
    OnboardingPracticeInputState m_inputState;
    int m_inputFocusRequest = 0;
};

} // namespace talvenor
