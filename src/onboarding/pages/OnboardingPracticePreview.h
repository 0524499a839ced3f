#pragma once

#include "onboarding/pages/OnboardingPracticeScene.h"
#include "prompts/OnboardingPracticeKind.h"

#include <QImage>
#include <QWidget>

class QLabel;

namespace talvenor {

class LanguageManager;
class OnboardingPracticeCapsule;
class OnboardingPracticeCapsulePresentation;
class OnboardingPracticePreviewModel;
class OnboardingPracticeService;
class OnboardingPracticeTextInput;
class PreferenceStore;

// The right-hand column of a practice page: a miniature application window (a chat for
// cleanup, a mail composer for translation, a notes page for glossary) whose one text field
// shows the practice take as if it had been dictated into another program, with the practice
// capsule floating over the window's bottom edge. The field never runs under the capsule. It
// only observes the practice engine; the field's content and the mail's subject language live
// in its model. Follows the palette's light or dark look and the interface language.
class OnboardingPracticePreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWindowWidth = OnboardingPracticeSceneMetrics::kWindowWidth;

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
    // The miniature window and the box that holds the field (for its outline and placement).
    QWidget &sceneWindow() const { return *m_window; }
    QWidget &fieldBox() const { return *m_fieldBox; }
    OnboardingPracticeCapsule &capsule() const { return *m_capsule; }
    // The mail's subject line as shown (translation only; empty otherwise).
    QString subjectText() const;
    bool isDarkAppearance() const { return m_isDark; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Window;

    QWidget *makeTitleBar();
    QWidget *makeDivider(QWidget *parent);
    QWidget *makeChatBody();
    QWidget *makeMailBody();
    QWidget *makeNotesBody();
    QWidget *makeFieldBox(int height);
    QLabel *makeLabel(int pixelSize, QFont::Weight weight, QWidget *parent);
    QLabel *makeBubble(bool isUser, QWidget *parent);

    void applyTexts();
    void applyColors();
    void applyModel();
    void placeWindow();
    void placeFieldAndCapsule();
    double capsuleHeight() const;

    Dependencies m_dependencies;
    OnboardingPracticeKind m_kind;
    OnboardingPracticeSceneMetrics m_metrics;
    OnboardingPracticeSceneColors m_colors;
    bool m_isDark = false;
    OnboardingPracticePreviewModel *m_model = nullptr;
    QWidget *m_window = nullptr;
    QWidget *m_fieldBox = nullptr;
    OnboardingPracticeTextInput *m_input = nullptr;
    OnboardingPracticeCapsule *m_capsule = nullptr;
    // Labels by the key of their text, re-read when the language changes.
    QList<QPair<QLabel *, QString>> m_keyedLabels;
    QList<QLabel *> m_captions;
    QList<QLabel *> m_sceneTexts;
    QList<QLabel *> m_userBubbles;
    QList<QLabel *> m_contactBubbles;
    QList<QWidget *> m_avatars;
    QList<QWidget *> m_dividers;
    QList<QWidget *> m_messageRows;
    QWidget *m_titleBar = nullptr;
    QWidget *m_notesPaper = nullptr;
    QLabel *m_subject = nullptr;
    QImage m_shadow;
};

} // namespace talvenor
