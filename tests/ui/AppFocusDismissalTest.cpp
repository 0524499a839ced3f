/*
 * Checks what ends an active anchor view: a click elsewhere, leaving or closing its window, or
 * clearing text focus. The fixture's registry takes mouse-downs from a recording source and asks a
 * lambda to end text editing, so a test picks both the clicks that arrive and whether the window
 * gives up its focus. Anchors are attached to child widgets, and their blur callbacks add to
 * counters, so an ending that is missed or repeated shows as a wrong number. Window events are
 * sent to the real widgets and handled before the call returns. The last test leaves the fixture
 * aside and uses a default registry with clicks from QTest.
 */
#include "ui/AppFocusAnchorView.h"
#include "ui/AppFocusEventSource.h"
#include "ui/AppFocusRegistry.h"
#include "ui/AppFocusWindowMonitor.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace talvenor {
namespace {

// An event source the test drives: it records installs and removals and lets the test deliver
// mouse-downs to the installed handler.
struct RecordingEventSource {
    // Also supplies the tokens: the first install gets 1, the next 2, so a token is not reused
    // after its removal.
    int installs = 0;
    int removals = 0;
    std::map<int, AppFocusEventSource::Handler> handlers;

    // The two lambdas capture this object by address, so it must outlive whatever holds the
    // returned source.
    AppFocusEventSource source()
    {
        AppFocusEventSource source;
        source.install = [this](AppFocusEventSource::Handler handler) -> std::optional<int> {
            const int token = ++installs;
            handlers[token] = std::move(handler);
            return token;
        };
        source.remove = [this](int token) {
            ++removals;
            handlers.erase(token);
        };
        return source;
    }

    // Calls the handlers directly and does not deliver the event to the receiver, so Qt's own
    // click handling cannot move the focus and any change comes from the code under test.
    void click(QWidget *receiver, QPoint point, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(QEvent::MouseButtonPress, point, receiver->mapToGlobal(point), button, button, modifiers);
        // Loops over a copy of the map because a handler may cause an install or a removal, which
        // would otherwise change the map during the loop.
        for (auto &[token, handler] : std::map<int, AppFocusEventSource::Handler>(handlers))
            handler(receiver, &event);
    }
};

class AppFocusDismissal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The second argument is the registry's way to make a window give up its focus. It returns
        // false for a refusal, before touching the focus, and true otherwise, even if no widget
        // had the focus.
        m_registry = std::make_unique<AppFocusRegistry>(m_events.source(),
                                                        [this](QWidget *window) {
                                                            // Read at the time of the call, so a test can switch
                                                            // between refusing and agreeing after the registry
                                                            // exists.
                                                            if (m_windowRefusesToResign)
                                                                return false;
                                                            if (QWidget *focus = window->focusWidget())
                                                                focus->clearFocus();
                                                            return true;
                                                        });
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 300);
        m_recorder = new QWidget(m_window.get());
        // The recorder and the field leave most of the 400 by 300 window free: the field ends at x
        // 209 and y 129, so the point (300, 250) used below is empty space.
        m_recorder->setGeometry(10, 10, 100, 40);
        m_field = new QLineEdit(m_window.get());
        m_field->setGeometry(10, 100, 200, 30);
        m_window->show();
    }

    AppFocusAnchorView *attach(QWidget *host, bool cancels, int *blurCount)
    {
        auto *anchor = new AppFocusAnchorView(host, *m_registry);
        // The values are: active, whether the view is a cancelling one, and the callback that
        // counts its endings. Calling update again with true makes an ended anchor active again.
        anchor->update({true, cancels, [blurCount] { ++*blurCount; }});
        return anchor;
    }

    RecordingEventSource m_events;
    bool m_windowRefusesToResign = false;
    // Members are destroyed in reverse order: the window with its children goes first, then the
    // registry the anchors refer to, then the event source whose lambdas the registry was given.
    std::unique_ptr<AppFocusRegistry> m_registry;
    std::unique_ptr<QWidget> m_window;
    // The window owns this widget and the field as their parent; the fixture does not delete them
    // itself.
    QWidget *m_recorder = nullptr;
    QLineEdit *m_field = nullptr;
};

TEST_F(AppFocusDismissal, ClickOutsideAnActiveViewEndsItAndAClickInsideKeepsIt)
{
    int blurs = 0;
    AppFocusAnchorView *anchor = attach(m_recorder, true, &blurs);
    // The point is in the recorder's own coordinates, so this is (15, 15) in the window.
    m_events.click(m_recorder, QPoint(5, 5));
    EXPECT_TRUE(anchor->isActive());
    EXPECT_EQ(blurs, 0);

    m_events.click(m_window.get(), QPoint(300, 250));
    EXPECT_FALSE(anchor->isActive());
    EXPECT_EQ(blurs, 1);
    // Already inactive: a further click runs nothing.
    m_events.click(m_window.get(), QPoint(300, 250));
    EXPECT_EQ(blurs, 1);
}

TEST_F(AppFocusDismissal, RightClicksControlClicksAndClicksInOtherWindowsChangeNothing)
{
    int blurs = 0;
    AppFocusAnchorView *anchor = attach(m_recorder, true, &blurs);
    // A separate top-level widget, so a click on it belongs to another window than the anchor's.
    QWidget other;
    other.resize(50, 50);
    m_events.click(m_window.get(), QPoint(300, 250), Qt::RightButton);
    m_events.click(m_window.get(), QPoint(300, 250), Qt::LeftButton, Qt::ControlModifier);
    m_events.click(&other, QPoint(5, 5));
    EXPECT_TRUE(anchor->isActive());
    EXPECT_EQ(blurs, 0);
}

TEST_F(AppFocusDismissal, AHiddenOrClippedPartCountsAsOutside)
{
    // The host is partly outside its parent: the clipped part is not the view's visible area.
    auto *clip = new QWidget(m_window.get());
    // The clip spans x 200 to 249 in the window, while the 100-pixel host inside it would reach x
    // 299. Window point (270, 20) is therefore within the host's frame but past the clip's edge.
    clip->setGeometry(200, 10, 50, 50);
    auto *host = new QWidget(clip);
    host->setGeometry(0, 0, 100, 50);
    // The window is already visible, and a child added to a visible parent stays hidden until
    // shown. Showing the clip shows the host in it too.
    clip->show();
    int blurs = 0;
    AppFocusAnchorView *anchor = attach(host, true, &blurs);
    m_events.click(clip, QPoint(10, 10));
    EXPECT_TRUE(anchor->isActive());
    m_events.click(m_window.get(), QPoint(270, 20)); // inside the host's frame, clipped away
    EXPECT_FALSE(anchor->isActive());

    anchor->update({true, true, [&blurs] { ++blurs; }});
    host->hide();
    // The same point kept the anchor active while the host was visible.
    m_events.click(clip, QPoint(10, 10));
    EXPECT_FALSE(anchor->isActive());
    EXPECT_EQ(blurs, 2);
}

TEST_F(AppFocusDismissal, ClickOnEmptySpaceEndsTextEditingUnlessTheWindowRefuses)
{
    int blurs = 0;
    AppFocusAnchorView *anchor = attach(m_recorder, false, &blurs);
    m_field->setFocus();
    // Without a focused field the later checks would prove nothing, so the test stops here.
    ASSERT_EQ(m_window->focusWidget(), m_field);

    // Inside the field: editing goes on, and the non-cancelling view outside it ends.
    m_events.click(m_field, QPoint(5, 5));
    EXPECT_EQ(m_window->focusWidget(), m_field);
    EXPECT_FALSE(anchor->isActive());
    EXPECT_EQ(blurs, 1);

    anchor->update({true, false, [&blurs] { ++blurs; }});
    m_windowRefusesToResign = true;
    // The same click is sent twice, first with a refusing window and then with a willing one, so
    // the refusal alone accounts for the different results.
    m_events.click(m_window.get(), QPoint(300, 250));
    EXPECT_TRUE(anchor->isActive()) << "a refusing window keeps non-cancelling views active";
    EXPECT_EQ(blurs, 1);

    m_windowRefusesToResign = false;
    m_events.click(m_window.get(), QPoint(300, 250));
    EXPECT_EQ(m_window->focusWidget(), nullptr);
    EXPECT_FALSE(anchor->isActive());
    EXPECT_EQ(blurs, 2);
}

TEST_F(AppFocusDismissal, AClickInsideAnActiveNonCancellingViewKeepsTheFocusedField)
{
    int blurs = 0;
    attach(m_recorder, false, &blurs);
    m_field->setFocus();
    m_events.click(m_recorder, QPoint(5, 5));
    EXPECT_EQ(m_window->focusWidget(), m_field);
    EXPECT_EQ(blurs, 0);
}

TEST_F(AppFocusDismissal, LeavingTheWindowOrTheApplicationEndsOnlyCancellingViews)
{
    int cancellingBlurs = 0;
    int otherBlurs = 0;
    AppFocusAnchorView *cancelling = attach(m_recorder, true, &cancellingBlurs);
    AppFocusAnchorView *other = attach(m_field, false, &otherBlurs);

    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(m_window.get(), &deactivate);
    EXPECT_FALSE(cancelling->isActive());
    EXPECT_TRUE(other->isActive());
    EXPECT_EQ(cancellingBlurs, 1);

    cancelling->update({true, true, [&cancellingBlurs] { ++cancellingBlurs; }});
    // The application's side of the rule is run by calling the monitor directly, with no event
    // sent.
    m_registry->monitor(m_window.get())->deactivateAnchors();
    EXPECT_EQ(cancellingBlurs, 2);
    EXPECT_EQ(otherBlurs, 0);
}

TEST_F(AppFocusDismissal, AnchorsOfOneWindowShareOneMonitorThatClosingRemovesAndActivationReinstalls)
{
    int blurs = 0;
    AppFocusAnchorView *first = attach(m_recorder, true, &blurs);
    AppFocusAnchorView *second = attach(m_field, true, &blurs);
    EXPECT_EQ(m_events.installs, 1);
    AppFocusWindowMonitor *monitor = m_registry->monitor(m_window.get());
    ASSERT_NE(monitor, nullptr);

    // The event is sent on its own instead of calling close(), so the handler's removal can be
    // checked while the window and both anchors still exist.
    QCloseEvent close;
    QApplication::sendEvent(m_window.get(), &close);
    EXPECT_FALSE(monitor->hasEventMonitor());
    EXPECT_EQ(m_events.removals, 1);
    EXPECT_EQ(blurs, 2);

    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(m_window.get(), &activate);
    EXPECT_TRUE(monitor->hasEventMonitor());
    // The same monitor object installs a second time; closing took away its handler but not the
    // monitor.
    EXPECT_EQ(m_events.installs, 2);

    // The monitor stays while one anchor of the window is left, and goes with the last one. The
    // second removal counted below is that last one; the first came from the close event.
    delete first;
    EXPECT_EQ(m_registry->monitor(m_window.get()), monitor);
    EXPECT_TRUE(monitor->hasEventMonitor());
    delete second;
    EXPECT_EQ(m_registry->monitor(m_window.get()), nullptr);
    EXPECT_EQ(m_events.removals, 2);
}

TEST_F(AppFocusDismissal, MovingTheHostToAnotherWindowReRegistersTheAnchor)
{
    int blurs = 0;
    AppFocusAnchorView *anchor = attach(m_recorder, true, &blurs);
    QWidget otherWindow;
    otherWindow.resize(200, 200);
    m_recorder->setParent(&otherWindow);
    // setParent hides a widget, so it has to be shown again in its new window.
    m_recorder->show();
    otherWindow.show();
    EXPECT_EQ(anchor->registeredWindow(), &otherWindow);
    EXPECT_EQ(m_registry->monitor(m_window.get()), nullptr);
    ASSERT_NE(m_registry->monitor(&otherWindow), nullptr);
    // The fixture's window no longer owns the recorder, so the test detaches it from the local
    // window and deletes it by hand.
    m_recorder->setParent(nullptr);
    delete m_recorder;
}

// The default event source sees real clicks delivered by the application, once per click.
TEST(AppFocusDismissalApplicationEvents, ARealClickElsewhereEndsTheActiveView)
{
    AppFocusRegistry registry;
    QWidget window;
    window.resize(300, 200);
    auto *layout = new QVBoxLayout(&window);
    auto *host = new QWidget(&window);
    host->setMinimumHeight(60);
    auto *elsewhere = new QLineEdit(&window);
    layout->addWidget(host);
    layout->addWidget(elsewhere);
    // Showing the window lets the layout place both widgets before they are clicked.
    window.show();
    int blurs = 0;
    auto *anchor = new AppFocusAnchorView(host, registry);
    anchor->update({true, true, [&blurs] { ++blurs; }});

    QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(anchor->isActive());
    QTest::mouseClick(elsewhere, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(anchor->isActive());
    EXPECT_EQ(blurs, 1);
}

} // namespace
} // namespace talvenor
