#pragma once

#include "onboarding/pages/OnboardingCompletionStepModel.h"
#include "prompts/OnboardingPracticeKind.h"
#include "providers/ProviderKinds.h"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QScrollArea;

namespace talvenor {

class LanguageManager;

// The last onboarding page, filling the window on its own: the user's speaking speed counting
// up (after the speed-up over typing, when speaking is at least as fast), three feature tiles
// fading in one after another, and then the start button, which finishes onboarding and opens
// the main window, and a link back to the practice pages. A feature whose service is not set up
// says so on its tile, with a link to where it is set up, instead of promising what it does.
// Everything follows one timed presentation (its model); the actions and scrolling wait for its
// end.
class OnboardingCompletionStep : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumnMaximumWidth = 780;
    static constexpr int kActionsMaximumWidth = 320;

    struct Dependencies {
        OnboardingCompletionStepModel::Dependencies model;
        LanguageManager &language;
        // Wraps the start button in the onboarding's attention highlight; the button as it is
        // when not given. The page reports its interactivity through `interactiveChanged`.
        std::function<QWidget *(QPushButton &startButton, OnboardingCompletionStep &page)> decorateStartButton = {};
        // The service a feature still lacks (none: it is set up), asked whenever the page shows
        // and at `refreshSetUp`; every feature counts as set up when not given.
        std::function<std::optional<ModelRole>(OnboardingPracticeKind)> missingService = {};
        // Opens the place where a service of that role is set up.
        std::function<void(ModelRole)> openServiceSetup = {};
    };

    explicit OnboardingCompletionStep(Dependencies dependencies, QWidget *parent = nullptr);
    ~OnboardingCompletionStep() override;

    OnboardingCompletionStepModel &model() const { return *m_model; }
    QPushButton &startButton() const { return *m_start; }
    QPushButton &practiceAgainLink() const { return *m_practiceAgain; }
    QScrollArea &scrollArea() const { return *m_scroll; }
    QWidget &achievementBlock() const { return *m_block; }
    // The note that the practice was skipped; null when there are figures to show.
    QLabel *practiceSkippedNote() const { return m_skippedNote; }
    QWidget &actions() const { return *m_actions; }
    QWidget &tile(int index) const { return *m_tiles.at(std::size_t(index)); }
    // The tile's detail line, and its link to the set-up of what it lacks (hidden when nothing).
    QLabel &tileDetail(int index) const { return *m_tileDetails.at(std::size_t(index)); }
    QPushButton &tileSetUpLink(int index) const { return *m_tileSetUpLinks.at(std::size_t(index)); }
    double tileOpacity(int index) const;
    double actionsOpacity() const;
    // The figures as drawn now: the large one and the small one (empty when there is none).
    QString shownLargeFigure() const;
    QString shownSmallFigure() const;
    // Where the achievement block is drawn now, in the page's coordinates.
    QRectF drawnBlockRect() const;

    // The onboarding window announced that it closes.
    void handleWindowWillClose() { m_model->handleWindowWillClose(); }
    // The services may have changed: each tile asks again what its feature lacks.
    void refreshSetUp();

Q_SIGNALS:
    void interactiveChanged(bool isInteractive);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class BlockPainter;

    QWidget *makeTile(std::size_t index, const QString &key, const QString &symbol);
    QWidget *makeActions(const Dependencies &dependencies);
    void applyTexts();
    void applyPresentation();
    QString largeFigure(bool final) const;
    QString smallFigure(bool final) const;

    LanguageManager &m_language;
    OnboardingCompletionStepModel *m_model;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_block = nullptr;
    QLabel *m_skippedNote = nullptr; // only when there is no achievement to show
    BlockPainter *m_blockPainter = nullptr;
    std::array<QWidget *, 3> m_tiles{};
    std::array<QGraphicsOpacityEffect *, 3> m_tileOpacity{};
    std::array<QLabel *, 3> m_tileTitles{};
    std::array<QLabel *, 3> m_tileDetails{};
    std::array<QPushButton *, 3> m_tileSetUpLinks{};
    std::array<std::optional<ModelRole>, 3> m_missingServices{};
    std::function<std::optional<ModelRole>(OnboardingPracticeKind)> m_missingService;
    std::function<void(ModelRole)> m_openServiceSetup;
    QList<QPair<QLabel *, QString>> m_keyedLabels;
    QWidget *m_actions = nullptr;
    QGraphicsOpacityEffect *m_actionsOpacity = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_practiceAgain = nullptr;
    bool m_wasInteractive = false;
};

} // namespace talvenor
