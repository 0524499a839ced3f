/*
 * Drives the history popover with fake event sources, a fake screen layout and a settable pointer
 * position, so opening, dismissal and monitor handling can be checked without real input. A test
 * opens the panel through showRows, sets m_mouse, and sends a click through the fake tap or the
 * fake local monitor; the panel then decides from the pointer position whether to close. Two
 * things finish late: dismissed windows stay up while they fade, and released monitors are gone
 * only after the main queue has run. Tests therefore wait or run the queue before checking either.
 */
#include "screens/history/HistoryPopoverContent.h"
#include "screens/history/HistoryPopoverPanel.h"
#include "screens/history/HistoryPopoverPlacement.h"
#include "screens/history/HistoryPopoverRow.h"

#include "hotkey/FakeKeyEventSources.h"
#include "platform/CompositingManager.h"
#include "ui/AppFocusRegistry.h"
#include "PopoverTestScreens.h"

#include <QPushButton>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace talvenor {
namespace {

using testing::screenWithTopBar;

using testing::FakeKeyEventSources;
using testing::runMainQueue;

// An upper limit, not a fixed delay: the wait ends as soon as the window is hidden.
constexpr int kFadeWaitMs = 3000;

// The numbered texts let a test tell which recording landed in which row.
QList<Recording> recordings(int count)
{
    QList<Recording> list;
    for (int i = 0; i < count; ++i) {
        Recording recording;
        recording.id = QUuid::createUuid();
        recording.originalText = QStringLiteral("row %1").arg(i);
        list << recording;
    }
    return list;
}

// The event carries no position. The panel asks its pointer callback instead, so a test sets
// m_mouse before sending the click.
KeyEvent click(KeyEventType type = KeyEventType::LeftMouseDown)
{
    KeyEvent event;
    event.type = type;
    return event;
}

// Members are built in the order written and destroyed in reverse. The panel holds references to
// the registry and sources, and its callbacks read m_screens and m_mouse, so it has to stay the
// last member. Because the callbacks read the members when called, a test can change them after
// construction.
class HistoryPopoverPanelTest : public ::testing::Test {
protected:
    const QRectF m_widgetFrame{700, 300, 56, 56};
    ScreenLayout m_screens = screenWithTopBar();
    // In the same y-up coordinates as the panel's frame and m_widgetFrame.
    QPointF m_mouse;
    FakeKeyEventSources m_sources;
    AppFocusRegistry m_focusRegistry;
    std::unique_ptr<HistoryPopoverPanel> m_panel = std::make_unique<HistoryPopoverPanel>(
        CompositingManager::current(), m_focusRegistry, &m_sources, [this] { return m_screens; },
        [this] { return m_mouse; });

    // Destroys the panel while the fakes still exist, then runs the queue so that pending monitor
    // releases do not spill into the next test.
    void TearDown() override
    {
        m_panel.reset();
        runMainQueue();
    }

    void showRows(int count, HistoryPopoverPanel::RecordingAction copy = {})
    {
        m_panel->show(recordings(count), std::move(copy), {}, [] {}, m_widgetFrame);
    }

    // Returns false if the fade has not hidden the window within the limit. It looks at the
    // window, since the panel's own isVisible() is already false during the fade.
    bool waitUntilOrderedOut()
    {
        return QTest::qWaitFor([&] { return !m_panel->window()->isVisible(); }, kFadeWaitMs);
    }
};

TEST_F(HistoryPopoverPanelTest, ShowsAtMostFiveRowsBesideTheWidgetWithBothMonitors)
{
    showRows(7);
    EXPECT_TRUE(m_panel->isVisible());
    ASSERT_TRUE(m_panel->content());
    EXPECT_EQ(m_panel->content()->rows().size(), 5);
    EXPECT_EQ(m_panel->content()->rows().constFirst()->shownText(), QStringLiteral("row 0"));
    EXPECT_EQ(m_panel->widgetFrame(), m_widgetFrame);
    // Centred on the widget: 700 + 28 - 160 = 568. It starts 8 above the widget's upper edge: 300
    // + 56 + 8 = 364. One row needs 125 and each further row 68, so five take 397; sizing for all
    // seven recordings would have given the cap of 400.
    EXPECT_EQ(m_panel->frame(), QRectF(568, 364, 320, 397));
    // The window sits where the y-up frame lands in Qt's y-down space.
    QWidget *window = m_panel->window();
    EXPECT_EQ(window->size(), QSize(320, 397));
    EXPECT_EQ(QRectF(window->geometry()), m_screens.space.toQt(m_panel->frame()));

    EXPECT_TRUE(m_panel->hasGlobalMonitor());
    EXPECT_TRUE(m_panel->hasLocalMonitor());
    EXPECT_TRUE(m_sources.tap && m_sources.tap->isEnabled());
    EXPECT_TRUE(m_sources.localMonitor);
    // Mouse presses alone are watched, so releases, movement and keys do not reach the panel.
    EXPECT_EQ(m_sources.lastMask,
              keyEventMaskBit(KeyEventType::LeftMouseDown) | keyEventMaskBit(KeyEventType::RightMouseDown));
}

TEST_F(HistoryPopoverPanelTest, NeverTakesTheKeyboardFocus)
{
    showRows(1);
    QWidget *window = m_panel->window();
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    // A single button that accepts focus could still draw the keyboard into the popover, so the
    // nested ones are checked too.
    for (const QPushButton *button : window->findChildren<QPushButton *>())
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << button->objectName().toStdString();
}

TEST_F(HistoryPopoverPanelTest, EmptyHistoryOpensWithTheEmptyState)
{
    showRows(0);
    EXPECT_TRUE(m_panel->isVisible());
    EXPECT_TRUE(m_panel->content()->isShowingEmptyState());
    EXPECT_EQ(m_panel->window()->height(), 80);
}

TEST_F(HistoryPopoverPanelTest, WithoutAMainScreenNothingIsShownAndNoMonitorInstalled)
{
    // The layout is read at show time, so replacing it after construction takes effect. Without a
    // main screen there is no frame to place, and show() must stop before it creates a tap.
    m_screens = ScreenLayout{};
    showRows(2);
    EXPECT_FALSE(m_panel->isVisible());
    EXPECT_FALSE(m_panel->window()->isVisible());
    EXPECT_FALSE(m_panel->hasGlobalMonitor());
    EXPECT_FALSE(m_panel->hasLocalMonitor());
    EXPECT_EQ(m_sources.tapsCreated, 0);
}

// One way for a click to arrive: by the session-wide tap or the application's own monitor, with
// either button. The name becomes part of the test name, so it must be unique and free of spaces.
struct ClickCase {
    const char *name;
    bool throughGlobalMonitor;
    KeyEventType button;
};

class HistoryPopoverClicks : public HistoryPopoverPanelTest, public ::testing::WithParamInterface<ClickCase> {
protected:
    // Needs an open panel, since the monitor pointers it follows are set when the panel is shown.
    void sendClick()
    {
        const ClickCase &c = GetParam();
        if (c.throughGlobalMonitor)
            m_sources.tap->send(click(c.button));
        else
            m_sources.localMonitor->send(click(c.button));
    }
};

TEST_P(HistoryPopoverClicks, InsideThePopoverOrTheWidgetKeepsItOpen)
{
    showRows(2);
    // The widget's corner lies exactly on its edge and must still count as inside.
    for (const QPointF inside : {m_panel->frame().center(), m_widgetFrame.center(), m_widgetFrame.topLeft()}) {
        m_mouse = inside;
        sendClick();
        EXPECT_TRUE(m_panel->isVisible()) << "click at " << inside.x() << "," << inside.y();
    }
    EXPECT_TRUE(m_panel->hasGlobalMonitor());
    EXPECT_TRUE(m_panel->hasLocalMonitor());
}

TEST_P(HistoryPopoverClicks, ElsewhereDismissesAndRemovesTheMonitors)
{
    showRows(2);
    // Outside both rectangles: the widget starts at x 700 and the popover at x 568.
    m_mouse = QPointF(50, 50);
    sendClick();
    EXPECT_FALSE(m_panel->isVisible());
    EXPECT_TRUE(m_panel->isFadingOut());
    EXPECT_FALSE(m_panel->hasGlobalMonitor());
    EXPECT_FALSE(m_panel->hasLocalMonitor());
    // The panel lets go of its monitors at once, but the objects themselves disappear when the
    // queue runs, so the pointers can be checked only after this.
    runMainQueue();
    EXPECT_FALSE(m_sources.tap) << "the tap is released";
    EXPECT_FALSE(m_sources.localMonitor) << "the local monitor is released";
    EXPECT_TRUE(waitUntilOrderedOut());
}

INSTANTIATE_TEST_SUITE_P(Cases, HistoryPopoverClicks,
                         ::testing::Values(ClickCase{"GlobalLeft", true, KeyEventType::LeftMouseDown},
                                           ClickCase{"GlobalRight", true, KeyEventType::RightMouseDown},
                                           ClickCase{"LocalLeft", false, KeyEventType::LeftMouseDown},
                                           ClickCase{"LocalRight", false, KeyEventType::RightMouseDown}),
                         [](const ::testing::TestParamInfo<ClickCase> &info) { return std::string(info.param.name); });

TEST_F(HistoryPopoverPanelTest, DismissFadesOutThenOrdersOutAndAShowReusesThePanel)
{
    showRows(1);
    QWidget *window = m_panel->window();
    m_panel->dismiss();
    EXPECT_FALSE(m_panel->isVisible()) << "a click on the widget during the fade opens it again";
    EXPECT_FALSE(m_panel->hasGlobalMonitor());
    EXPECT_TRUE(waitUntilOrderedOut());
    EXPECT_FALSE(m_panel->isFadingOut());

    showRows(3);
    EXPECT_EQ(m_panel->window(), window);
    EXPECT_TRUE(m_panel->isVisible());
    EXPECT_EQ(m_panel->content()->rows().size(), 3);
    EXPECT_EQ(window->findChildren<HistoryPopoverContent *>().size(), 1) << "the old content is gone";
    // One tap for each show: the first was given up on dismissal and is not reused.
    EXPECT_EQ(m_sources.tapsCreated, 2);
    EXPECT_TRUE(m_panel->hasGlobalMonitor());
    // Still visible once the fade-in has run: no fade-out left over from the dismissal.
    QTest::qWait(int(HistoryPopoverPanel::kFadeInDuration.count()) * 2);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(HistoryPopoverPanelTest, ShowingAgainReplacesTheMonitorsInsteadOfAddingMore)
{
    showRows(1);
    // The sources will point to the new monitors after the second show, so the first pair is
    // remembered here. A QPointer turns null when its object is destroyed, which proves the old
    // ones are gone and not just replaced.
    QPointer<testing::FakeKeyEventTap> firstTap = m_sources.tap;
    QPointer<testing::FakeKeyEventMonitor> firstLocal = m_sources.localMonitor;
    showRows(1);
    runMainQueue();
    EXPECT_FALSE(firstTap);
    EXPECT_FALSE(firstLocal);
    EXPECT_TRUE(m_sources.tap);
    EXPECT_TRUE(m_sources.localMonitor);
}

TEST_F(HistoryPopoverPanelTest, DismissWhenClosedIsHarmless)
{
    m_panel->dismiss();
    EXPECT_FALSE(m_panel->isVisible());
    showRows(1);
    m_panel->dismiss();
    // Comes while the first fade is still running and must neither fail nor keep the window from
    // being hidden.
    m_panel->dismiss();
    EXPECT_TRUE(waitUntilOrderedOut());
    EXPECT_FALSE(m_panel->isVisible());
}

TEST_F(HistoryPopoverPanelTest, DestructionRemovesTheMonitors)
{
    showRows(1);
    ASSERT_TRUE(m_sources.tap);
    // Destroyed while still open, without a dismissal to take the monitors down first.
    m_panel.reset();
    runMainQueue();
    EXPECT_FALSE(m_sources.tap);
    EXPECT_FALSE(m_sources.localMonitor);
}

TEST_F(HistoryPopoverPanelTest, AMissingMonitorLeavesTheOtherWorking)
{
    // Must be set before the show, which is when the panel requests its tap.
    m_sources.tapAvailable = false;
    showRows(1);
    EXPECT_FALSE(m_panel->hasGlobalMonitor());
    ASSERT_TRUE(m_panel->hasLocalMonitor());
    m_mouse = QPointF(50, 50);
    m_sources.localMonitor->send(click());
    EXPECT_FALSE(m_panel->isVisible());
}

TEST_F(HistoryPopoverPanelTest, ClickingARowButtonReachesTheCallerAndKeepsThePopoverOpen)
{
    QList<QString> copied;
    showRows(2, [&](const Recording &recording) { copied << recording.preferredText(); });
    QPushButton *copy = m_panel->content()->rows()[1]->copyButton();
    // The local monitor sees the press first; the pointer is over the popover.
    m_mouse = m_panel->frame().center();
    m_sources.localMonitor->send(click());
    // This goes straight to the button and bypasses the fake monitor, which is why the press was
    // sent to the monitor separately.
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(copied, QList<QString>{QStringLiteral("row 1")});
    EXPECT_TRUE(m_panel->isVisible()) << "closing is the caller's choice";
}

} // namespace
} // namespace talvenor
