#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QVariantAnimation;

namespace talvenor {

class LanguageManager;

// The heading of a practice step: an empty circle that becomes a check mark once the step is
// done, and the title, struck through when done. Read by screen readers as one header whose
// value says "completed" and "current step" where they apply.
class OnboardingPracticeStepHeading : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSymbolSize = 28;

    OnboardingPracticeStepHeading(const LanguageManager &language, QWidget *parent = nullptr);

    void setState(const QString &title, bool isCompleted, bool isCurrent);

    // The spoken state: "completed" and then "current step" (each only when it applies),
    // joined with ", "; empty when neither applies.
    static QString spokenState(bool isCompleted, bool isCurrent, const std::function<QString(const QString &)> &localized);

    QLabel *symbol() const { return m_symbol; }
    QLabel *titleLabel() const { return m_title; }
    bool isCompleted() const { return m_isCompleted; }

private:
    void refresh();

    const LanguageManager &m_language;
    QString m_titleText;
    bool m_isCompleted = false;
    bool m_isCurrent = false;
    QLabel *m_symbol;
    QLabel *m_title;
};

// One step of a practice page: its heading and the page's content, then an optional feedback
// line (a hint, or an error in orange) and an optional retry link. A done step that no longer
// matters is dimmed; the feedback and the retry link never are. Knows nothing of practice
// takes: the pages decide every flag.
class OnboardingPracticeStep : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kDimmedOpacity = 0.6;
    static constexpr int kDimmingMs = 200;

    struct State {
        QString title;
        bool isCompleted = false;
        bool isCurrent = false;
        bool isDimmed = false;
        std::optional<QString> feedback = std::nullopt;
        bool isError = false;
        std::optional<QString> retryTitle = std::nullopt;
        bool operator==(const State &) const = default;
    };

    // The step takes `content`. Without `onRetry` no retry link is ever shown.
    OnboardingPracticeStep(const LanguageManager &language, bool reduceMotion, QWidget *content,
                           std::function<void()> onRetry = {}, QWidget *parent = nullptr);

    void setState(State state);
    const State &state() const { return m_state; }

    OnboardingPracticeStepHeading *heading() const { return m_heading; }
    QWidget *content() const { return m_content; }
    // The heading and the content, faded as one.
    QWidget *body() const { return m_body; }
    qreal bodyOpacity() const;
    QVariantAnimation *dimming() const { return m_dimming; }
    QWidget *feedbackLine() const { return m_feedbackLine; }
    QLabel *feedbackSymbol() const { return m_feedbackSymbol; }
    QLabel *feedbackLabel() const { return m_feedbackLabel; }
    // The feedback's symbol name: "exclamationmark.triangle.fill" or "info.circle".
    QString feedbackSymbolName() const;
    QColor feedbackColour() const;
    QPushButton *retryButton() const { return m_retry; }

private:
    void applyDimming(bool isDimmed);

    bool m_reduceMotion;
    std::function<void()> m_onRetry;
    State m_state;
    bool m_hasState = false;
    QWidget *m_body;
    QGraphicsOpacityEffect *m_bodyOpacity;
    QVariantAnimation *m_dimming;
    OnboardingPracticeStepHeading *m_heading;
    QWidget *m_content;
    QWidget *m_feedbackLine;
    QLabel *m_feedbackSymbol;
    QLabel *m_feedbackLabel;
    QPushButton *m_retry;
};

} // namespace talvenor
