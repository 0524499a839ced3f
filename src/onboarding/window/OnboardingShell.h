#pragma once

#include "onboarding/practice/OnboardingCard.h"
#include "onboarding/practice/OnboardingEntrancePhase.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace talvenor {

class Clock;
class OnboardingAttentionButton;
class OnboardingCoordinator;

// The frame of every onboarding page but the last: heading and the page's controls on the left
// above a bar with Back, Skip and Continue; the page's live preview on the right, over the
// backdrop. The shell moves the coordinator unless the page brings its own actions; a page only
// says whether it may be left. Shown only once the page's entrance has finished.
class OnboardingShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPreviewWidth = 486;
    static constexpr int kActionBarHeight = 76;

    struct Layout {
        int horizontalInset = 32;
        // 48 on the set-up pages, 16 on the practice pages.
        int previewVerticalInset = 48;
        bool showsPageHeading = true;
        bool showsPageSubtitle = false;
    };
    struct Dependencies {
        OnboardingCoordinator &coordinator;
        Clock &clock;
        bool reduceMotion = false;
        Layout layout = {};
        QWidget *actions = nullptr; // the page's controls; the shell takes them
        QWidget *preview = nullptr; // the right-hand column's content; the shell takes it
    };

    explicit OnboardingShell(Dependencies dependencies, QWidget *parent = nullptr);

    void setCanContinue(bool canContinue);
    void setContinuing(bool isContinuing);
    // Replaces the shell's own Continue; moving on is then up to the page.
    void setOnContinue(std::function<void()> onContinue) { m_onContinue = std::move(onContinue); }
    // Runs before the shell's own Back.
    void setOnBack(std::function<void()> onBack) { m_onBack = std::move(onBack); }
    // Brings the control whose "onboardingScrollID" property holds `target` to the top; the same
    // value again does nothing.
    void setScrollTarget(std::optional<int> target);
    void setEntrancePhase(OnboardingEntrancePhase phase);
    void markWindowClosed();
    void retranslate();

    QPushButton &backButton() const { return *m_back; }
    QPushButton &skipButton() const { return *m_skip; }
    QPushButton &continueButton() const;
    OnboardingAttentionButton &attentionButton() const { return *m_attention; }
    QProgressBar &spinner() const { return *m_spinner; }
    QWidget &leftColumn() const { return *m_left; }
    QWidget &previewColumn() const { return *m_previewColumn; }
    QScrollArea &scrollArea() const { return *m_scroll; }

Q_SIGNALS:
    // Onboarding was completed from the last page; the window hands over to the main window.
    void completionConfirmed();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void continuePressed();

    OnboardingCoordinator &m_coordinator;
    Layout m_layout;
    QWidget *m_content;
    QWidget *m_left;
    QWidget *m_previewColumn;
    QScrollArea *m_scroll;
    QLabel *m_title;
    QLabel *m_subtitle;
    QPushButton *m_back;
    QPushButton *m_skip;
    QProgressBar *m_spinner;
    OnboardingAttentionButton *m_attention;
    std::function<void()> m_onContinue;
    std::function<void()> m_onBack;
    std::optional<int> m_scrollTarget;
    bool m_wasShown = false;
    OnboardingEntrancePhase m_phase = OnboardingEntrancePhase::complete;
    bool m_canContinue = false;
    bool m_isContinuing = false;
};

// The card with a title row that frames a page's simulated application.
class OnboardingPreviewCard : public OnboardingCard {
    Q_OBJECT
public:
    OnboardingPreviewCard(const QString &title, const QIcon &symbol, QWidget *content,
                          Qt::Alignment contentAlignment = Qt::AlignCenter, QWidget *parent = nullptr);

protected:
    void paintBody(QPainter &painter, const QRectF &body) override;
};

} // namespace talvenor
