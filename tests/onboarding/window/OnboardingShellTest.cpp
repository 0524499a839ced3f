// The page shell's buttons against a real coordinator and store: which show, which react, and
// what each does, on every step; its columns, its scrolling, and the preview card and the
// permissions page's privacy card as drawn in its preview column.
#include "OnboardingShellFixture.h"

#include "onboarding/practice/OnboardingCoordinator.h"
#include "onboarding/setup/OnboardingPrivacyCard.h"
#include "onboarding/window/OnboardingAttentionButton.h"
#include "onboarding/window/OnboardingShell.h"
#include "platform/PreferenceStore.h"
#include "support/ManualClock.h"

#include <QIcon>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace talvenor {
namespace {

using namespace std::chrono_literals;
using testing::ShellFixture;

TEST(OnboardingShellButtons, VisibilityAndEnablingFollowTheStepAndThePage)
{
    struct Case {
        OnboardingStep step;
        bool canContinue;
        bool isContinuing;
        bool back, backEnabled, skip, spinner, continueEnabled;
    };
    using S = OnboardingStep;
    const Case cases[] = {
        {S::permissions, true, false, false, true, false, false, true},
        {S::permissions, false, false, false, true, false, false, false},
        {S::microphone, true, false, true, true, false, false, true},
        {S::hotkey, true, true, true, false, false, true, false},
        {S::cleanup, false, false, true, true, true, false, false},
        {S::translation, true, true, true, false, true, true, false},
        {S::glossary, false, false, true, true, true, false, false},
        {S::completion, true, false, true, true, false, false, true},
    };
    for (const Case &c : cases) {
        ShellFixture fixture(c.step);
        fixture.shell->setCanContinue(c.canContinue);
        fixture.shell->setContinuing(c.isContinuing);
        const OnboardingShell &shell = *fixture.shell;
        const std::string label = std::to_string(onboardingStep::rawValue(c.step)) + (c.canContinue ? " can" : " cannot")
            + (c.isContinuing ? " continuing" : "");
        EXPECT_EQ(shell.backButton().isVisibleTo(fixture.shell.get()), c.back) << label;
        EXPECT_EQ(shell.backButton().isEnabled(), c.backEnabled) << label;
        EXPECT_EQ(shell.skipButton().isVisibleTo(fixture.shell.get()), c.skip) << label;
        EXPECT_TRUE(shell.skipButton().isEnabled()) << label;
        EXPECT_EQ(shell.spinner().isVisibleTo(fixture.shell.get()), c.spinner) << label;
        EXPECT_EQ(shell.continueButton().isEnabled(), c.continueEnabled) << label;
        EXPECT_EQ(shell.attentionButton().state().isActive, c.continueEnabled) << label << ": band follows Continue";
    }
}

TEST(OnboardingShellButtons, SkipAdvancesWithoutThePageActionWhichReplacesContinue)
{
    ShellFixture fixture(OnboardingStep::cleanup);
    int pageContinues = 0;
    fixture.shell->setOnContinue([&] { ++pageContinues; });
    fixture.shell->setCanContinue(true);
    fixture.shell->continueButton().click();
    EXPECT_EQ(pageContinues, 1);
    EXPECT_EQ(fixture.coordinator->step(), OnboardingStep::cleanup) << "the page decides when to move on";
    fixture.shell->skipButton().click();
    EXPECT_EQ(pageContinues, 1);
    EXPECT_EQ(fixture.coordinator->step(), OnboardingStep::translation);
}

TEST(OnboardingShellButtons, BackRunsThePageHookFirstAndDoneCompletesOnce)
{
    ShellFixture fixture(OnboardingStep::completion);
    QStringList order;
    fixture.shell->setOnBack([&] { order << QStringLiteral("page") << QString::number(onboardingStep::rawValue(fixture.coordinator->step())); });
    int confirmations = 0;
    QObject::connect(fixture.shell.get(), &OnboardingShell::completionConfirmed, [&] { ++confirmations; });
    fixture.shell->setCanContinue(true);
    fixture.shell->continueButton().click();
    EXPECT_EQ(confirmations, 1);
    EXPECT_TRUE(OnboardingCoordinator::isOnboardingCompleted(fixture.store));
    fixture.shell->continueButton().click();
    EXPECT_EQ(confirmations, 1) << "completing twice hands over once";

    ShellFixture second(OnboardingStep::hotkey);
    second.shell->setOnBack([&] { order << QString::number(onboardingStep::rawValue(second.coordinator->step())); });
    second.shell->backButton().click();
    EXPECT_EQ(order.last(), QStringLiteral("3")) << "the hook runs before the step moves";
    EXPECT_EQ(second.coordinator->step(), OnboardingStep::microphone);
}

TEST(OnboardingShellLayout, ShowsColumnsOnlyAtRestAndKeepsThePreviewWidth)
{
    ShellFixture fixture(OnboardingStep::microphone);
    fixture.shell->setEntrancePhase(OnboardingEntrancePhase::headerAppearing);
    EXPECT_FALSE(fixture.shell->leftColumn().isVisible());
    fixture.shell->setEntrancePhase(OnboardingEntrancePhase::complete);
    EXPECT_TRUE(fixture.shell->leftColumn().isVisible());
    EXPECT_EQ(fixture.shell->previewColumn().width(), 486);
    EXPECT_EQ(fixture.shell->leftColumn().width(), 594);
    fixture.shell->resize(900, 703);
    EXPECT_EQ(fixture.shell->leftColumn().width(), 414);
}

TEST(OnboardingShellLayout, ScrollTargetBringsTheMarkedControlUpOnlyWhenItChanges)
{
    auto *actions = new QWidget;
    auto *column = new QVBoxLayout(actions);
    for (int exercise = 1; exercise <= 3; ++exercise) {
        auto *block = new QWidget(actions);
        block->setFixedHeight(600);
        block->setProperty("onboardingScrollID", exercise);
        column->addWidget(block);
    }
    ShellFixture fixture(OnboardingStep::translation, actions);
    QApplication::processEvents();
    EXPECT_EQ(fixture.shell->scrollArea().verticalScrollBar()->value(), 0);
    fixture.shell->setScrollTarget(3);
    const int atThree = fixture.shell->scrollArea().verticalScrollBar()->value();
    EXPECT_GT(atThree, 1000);
    fixture.shell->setScrollTarget(2);
    const int atTwo = fixture.shell->scrollArea().verticalScrollBar()->value();
    EXPECT_LT(atTwo, atThree);
    fixture.shell->scrollArea().verticalScrollBar()->setValue(0);
    fixture.shell->setScrollTarget(2);
    EXPECT_EQ(fixture.shell->scrollArea().verticalScrollBar()->value(), 0) << "the same target again does not scroll";
}

// The translation page hands its current exercise over before the page is on screen: the page
// still opens at its top, heading in view.
TEST(OnboardingShellLayout, ATargetGivenBeforeTheFirstDisplayDoesNotScroll)
{
    auto *actions = new QWidget;
    auto *column = new QVBoxLayout(actions);
    for (int exercise = 1; exercise <= 2; ++exercise) {
        auto *block = new QWidget(actions);
        block->setFixedHeight(600);
        block->setProperty("onboardingScrollID", exercise);
        column->addWidget(block);
    }
    QTemporaryDir folder;
    PreferenceStore store{folder.filePath(QStringLiteral("shared.json"))};
    testing::ManualClock clock;
    OnboardingCoordinator coordinator(OnboardingCoordinator::Dependencies{
        .steps = onboardingStep::allSteps(), .startStep = OnboardingStep::translation, .defaults = store, .clock = clock});
    OnboardingShell shell(OnboardingShell::Dependencies{.coordinator = coordinator, .clock = clock, .actions = actions});
    shell.resize(1080, 703);
    shell.setScrollTarget(1);
    shell.show();
    QApplication::processEvents();
    EXPECT_EQ(shell.scrollArea().verticalScrollBar()->value(), 0);
    shell.setScrollTarget(2);
    EXPECT_GT(shell.scrollArea().verticalScrollBar()->value(), 0) << "a later change still scrolls";
}

// A line beside a card's body and what its darkest pixel may be, in channel steps below the
// white background. `distance` counts pixels out from the body's outline (0), inwards when
// negative; the line runs along the middle half of that edge, clear of the rounded corners.
struct ShadowProbe {
    const char *where;
    Qt::Edge edge;
    int distance;
    int leastDarkening;
    int mostDarkening;
};

// The onboarding cards' shadow, black at 26 % blurred 24 points and dropped 14, darkens the
// background next to the body, below almost by the whole 26 % (66 steps of white), and has faded
// to nothing where its reach ends: 38 points below the body and 24 beside it.
constexpr ShadowProbe kCardShadowProbes[] = {
    {"inside the body above its bottom", Qt::BottomEdge, -1, 0, 0},
    {"just below the body", Qt::BottomEdge, 1, 55, 66},
    {"half the reach below", Qt::BottomEdge, 19, 4, 40},
    {"past the reach below", Qt::BottomEdge, 39, 0, 0},
    {"inside the body right of its left side", Qt::LeftEdge, -1, 0, 0},
    {"just left of the body", Qt::LeftEdge, 1, 15, 45},
    {"past the reach on the left", Qt::LeftEdge, 25, 0, 0},
    {"inside the body left of its right side", Qt::RightEdge, -1, 0, 0},
    {"just right of the body", Qt::RightEdge, 1, 15, 45},
    {"past the reach on the right", Qt::RightEdge, 25, 0, 0},
};

QList<QPoint> probeLine(const QRect &body, Qt::Edge edge, int distance)
{
    QList<QPoint> line;
    if (edge == Qt::BottomEdge) {
        for (int x = body.left() + body.width() / 4; x <= body.right() - body.width() / 4; ++x)
            line.append({x, body.bottom() + distance});
    } else {
        const int x = edge == Qt::LeftEdge ? body.left() - distance : body.right() + distance;
        for (int y = body.top() + body.height() / 4; y <= body.bottom() - body.height() / 4; ++y)
            line.append({x, y});
    }
    return line;
}

// The shell as drawn over a plain background, which shows wherever the preview column draws nothing.
QImage renderOver(OnboardingShell &shell, QColor background)
{
    QImage image(shell.size(), QImage::Format_RGB32);
    image.fill(background);
    shell.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

QRect previewColumnFrame(const OnboardingShell &shell)
{
    const QWidget &column = shell.previewColumn();
    return QRect(column.mapTo(&shell, QPoint(0, 0)), column.size());
}

// `image` drawn over white: the shadow around `body` against the cards' probes.
void expectCardShadowAround(const QImage &image, const QRect &body)
{
    for (const ShadowProbe &probe : kCardShadowProbes) {
        int darkening = 0;
        QColor darkest = Qt::white;
        for (const QPoint point : probeLine(body, probe.edge, probe.distance)) {
            const QColor pixel = image.pixelColor(point);
            const int steps = 255 - std::min({pixel.red(), pixel.green(), pixel.blue()});
            if (steps > darkening) {
                darkening = steps;
                darkest = pixel;
            }
        }
        const std::string drawn = std::string(probe.where) + ": darkest " + darkest.name().toStdString();
        EXPECT_GE(darkening, probe.leastDarkening) << drawn;
        EXPECT_LE(darkening, probe.mostDarkening) << drawn;
        const auto [lowest, highest] = std::minmax({darkest.red(), darkest.green(), darkest.blue()});
        EXPECT_LE(highest - lowest, 1) << drawn << ": a black shadow leaves white grey";
    }
}

// The microphone page's card in its column over a white background, taller than the column so
// that its body meets the insets (32 beside, 48 above and below) on every side, its shadow in the
// room around it.
TEST(OnboardingShellLayout, PreviewCardKeepsTheInsetsAndItsShadowEndsWithItsReach)
{
    auto *tall = new QWidget;
    auto *content = new QVBoxLayout(tall);
    content->addSpacerItem(new QSpacerItem(0, 2000, QSizePolicy::Minimum, QSizePolicy::Preferred));
    auto *card = new OnboardingPreviewCard(QStringLiteral("Microphone"), QIcon(), tall);
    ShellFixture fixture(OnboardingStep::microphone, nullptr, card, {.horizontalInset = 32, .previewVerticalInset = 48});
    QApplication::processEvents();
    const QImage image = renderOver(*fixture.shell, Qt::white);
    const QRect body = previewColumnFrame(*fixture.shell).marginsRemoved(QMargins(32, 48, 32, 48));
    expectCardShadowAround(image, body);
}

// The permissions page's privacy card, shorter than its column: its white body, found where it
// is drawn over black (on which the shadow does not show), keeps the column's horizontal insets
// of 32 and stays within the vertical ones of 48, and its shadow lies whole in the room around it.
TEST(OnboardingShellLayout, PrivacyCardKeepsTheInsetsAndItsShadowEndsWithItsReach)
{
    ShellFixture fixture(OnboardingStep::permissions, nullptr, new OnboardingPrivacyCard,
                         {.horizontalInset = 32, .previewVerticalInset = 48});
    QApplication::processEvents();
    const QRect column = previewColumnFrame(*fixture.shell);
    const QImage overBlack = renderOver(*fixture.shell, Qt::black);
    QRect body;
    for (int y = column.top(); y <= column.bottom(); ++y) {
        for (int x = column.left(); x <= column.right(); ++x) {
            if (overBlack.pixelColor(x, y).lightness() >= 128)
                body |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(body.isEmpty()) << "no card drawn";
    EXPECT_EQ(body.left() - column.left(), 32);
    EXPECT_EQ(column.right() - body.right(), 32);
    EXPECT_GE(body.top() - column.top(), 48);
    EXPECT_GE(column.bottom() - body.bottom(), 48);
    expectCardShadowAround(renderOver(*fixture.shell, Qt::white), body);
}

} // namespace
} // namespace talvenor
