// Against the real sound server of the headless desktop: virtual microphones come and go
// through pactl / scripts/desktop-mic.
#include "audio/AudioDeviceManager.h"
#include "audio/AudioInputDeviceList.h"
#include "audio/AudioInputDeviceMonitor.h"
#include "audio/AudioInputDeviceRoutingService.h"
#include "audio/AudioInputDeviceSettings.h"
#include "audio/MissingPreferredDeviceDialogView.h"
#include "audio/PreferredDeviceGuard.h"
#include "platform/AudioDeviceCatalog.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "support/AudioTestSupport.h"
#include "support/DesktopMicrophones.h"
#include "support/DesktopUserInput.h"
#include "support/TestEnvironment.h"
#include "support/XClientConnection.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace talvenor;
using talvenor::testing::DebugLogTail;
using talvenor::testing::runCheckedCommand;

namespace {

// Hands back a copy, so a test can keep the device after the list has moved on. An id that is not
// listed gives nullopt, which the waits below read as "not here yet" or as "gone".
std::optional<AudioInputDevice> listed(const AudioInputDeviceList &list, const QString &id)
{
    for (const auto &device : list.currentInputDevices()) {
        if (device.id == id)
            return device;
    }
    return std::nullopt;
}

// Members are destroyed in reverse order, so the list goes before the catalogue it was built on,
// and the microphones go last. Keep that order when adding members.
class PulseDesktop : public ::testing::Test {
protected:
    // Both a skip and a failed ASSERT leave this function early, with `catalog` or `list` still
    // unset. A derived fixture has to check for that before it uses either.
    void SetUp() override
    {
        if (!talvenor::testing::insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        catalog = createAudioDeviceCatalog();
        // The tests wait for changes to be reported, so a catalogue that cannot report them fails
        // here with its reason instead of timing out later.
        ASSERT_TRUE(catalog->canReportChanges()) << catalog->unavailableReason().toStdString();
        list.emplace(*catalog);
    }

    talvenor::testing::DesktopMicrophones microphones;
    std::unique_ptr<AudioDeviceCatalog> catalog;
    std::optional<AudioInputDeviceList> list;
};

// Follows one source through its whole life: loaded with pactl, matched field by field, then
// unloaded. "vmic" has to be there before the test adds anything.
TEST_F(PulseDesktop, PipeSourceAppearsWithItsPropertiesAndDisappearsWhenUnloaded)
{
    const auto vmic = listed(*list, "vmic");
    ASSERT_TRUE(vmic);
    EXPECT_EQ(vmic->name, "VirtualMic");
    EXPECT_FALSE(listed(*list, "nullsink.monitor")); // monitors are not microphones
    EXPECT_EQ(list->currentInputDevices().first().id, "system_default");

    // The spy exists before the module is loaded, so a signal sent early in the wait below is
    // still counted.
    QSignalSpy changed(catalog.get(), &AudioDeviceCatalog::deviceListChanged);
    // The pipe is created under the directory named by WD_ROOT, which must therefore be set where
    // the test runs.
    const QString fifo = qEnvironmentVariable("WD_ROOT") + "/usbmic.fifo";
    // pactl prints the index of the module it loaded. It is kept because unloading by that index
    // removes this source and no other.
    const QString module = runCheckedCommand("pactl", {"load-module", "module-pipe-source", "source_name=usbmic", "file=" + fifo,
                                         "format=s16le", "rate=16000", "channels=1",
                                         "source_properties=\"device.description=UsbMic device.bus=usb device.vendor.name=Acme device.product.name=Mk2\""});
    // The list and the signal are waited for separately, since either may come first. qWaitFor
    // turns the event loop, without which the signal could not be delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(*list, "usbmic").has_value(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return changed.count() > 0; }, 2000));
    // The name comes from device.description, the third field from device.product.name and the
    // fourth from device.vendor.name.
    EXPECT_EQ(*listed(*list, "usbmic"), (AudioInputDevice{"usbmic", "UsbMic", "Mk2", "Acme", "1970496032"}));
    // Taken while the source exists, because the number is needed again after the unload to show
    // that a stale one is no longer usable.
    const auto number = list->deviceNumber("usbmic");
    ASSERT_TRUE(number);
    EXPECT_TRUE(list->isUsable(*number));

    // Without the clear, signals from the loading would satisfy the count below and the removal
    // would go unproved.
    changed.clear();
    runCheckedCommand("pactl", {"unload-module", module});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listed(*list, "usbmic").has_value(); }, 5000));
    EXPECT_FALSE(list->isUsable(*number));
    EXPECT_TRUE(QTest::qWaitFor([&] { return changed.count() > 0; }, 2000));
}

// Builds the whole chain from settings to monitor, then changes the server's default source and
// checks that the change is logged, signalled and followed by both route modes.
TEST_F(PulseDesktop, SetDefaultSourceMovesTheSystemDefaultRoute)
{
    QTemporaryDir dir;
    PreferenceStore store(dir.filePath("shared.json"));
    AudioInputDeviceSettings settings(store);
    AudioInputDeviceRoutingService routing(settings, *list, SystemClock::instance());
    AudioDeviceManager manager(*list);
    // The last argument is left empty, where the dialog fixture below passes a function that makes
    // the window.
    PreferredDeviceGuard guard(routing, settings, *list, SystemClock::instance(), {});
    // Each of these locals is handed the ones declared above it, and they are destroyed in
    // reverse, so the monitor goes first.
    AudioInputDeviceMonitor monitor(*catalog, *list, routing, manager, guard);
    monitor.startDeviceMonitors();

    auto route = routing.resolveRoute(AudioInputRouteMode::systemDefault, std::nullopt);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->name, "VirtualMic");

    ASSERT_FALSE(microphones.add({"secondmic", "SecondMic", "s16le", "16000", "1"}).isEmpty());
    // The wait further down dereferences the number of "secondmic", so the source has to be listed
    // before the default is switched to it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->deviceNumber("secondmic").has_value(); }, 5000));
    QSignalSpy topology(&monitor, &AudioInputDeviceMonitor::audioInputTopologyDidChange);
    DebugLogTail log;
    microphones.makeDefault("secondmic");
    // The expected line holds both the trigger and the number of the new default, so an event
    // caused merely by the arrival of "secondmic" cannot end the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return log.deviceEvents().contains(QString("input_topology_changed trigger=default_input_changed_coreaudio defaultCoreAudioId=%1")
                                               .arg(*list->deviceNumber("secondmic")));
    }, 5000)) << log.deviceEvents().join('\n').toStdString();
    route = routing.resolveRoute(AudioInputRouteMode::systemDefault, std::nullopt);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->selection.deviceNumber, *list->deviceNumber("secondmic"));
    EXPECT_EQ(route->name, "SecondMic");
    // Nothing was stored in the fresh settings, so the configured mode follows the system default
    // as well. The selection keeps the id "system_default" while its number is that of the actual
    // device, and the source counts as primary.
    const auto configured = routing.resolveRoute(AudioInputRouteMode::configured, std::nullopt);
    ASSERT_TRUE(configured);
    EXPECT_EQ(configured->selection, (AudioInputRouteSelection{"system_default", *list->deviceNumber("secondmic"),
                                                               AudioInputRouteSource::primary}));
    // A lower bound, as one switch of the default may be reported more than once.
    EXPECT_GE(topology.count(), 1);
}

// Finds the dialog by object name among the top-level widgets and ignores a hidden one. That lets
// the same function serve the wait for the dialog to open and the wait for it to go. Callers only
// borrow the pointer.
QWidget *missingDeviceDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "MissingPreferredDeviceDialog" && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// How many events of one type have reached a widget (its own and those its children passed on).
class EventsSeen : public QObject {
public:
    // Qt drops an event filter when the filter object is destroyed, so a local counter may go
    // before the widget it watches.
    EventsSeen(QWidget &widget, QEvent::Type type)
        : m_type(type)
    {
        widget.installEventFilter(this);
    }
    int count() const { return m_count; }

protected:
    // Runs before the widget's own handler and returns false, so the event is counted and still
    // handled as usual. Returning true would swallow the very close or press under test.
    bool eventFilter(QObject *, QEvent *event) override
    {
        m_count += event->type() == m_type ? 1 : 0;
        return false;
    }

private:
    QEvent::Type m_type;
    int m_count = 0;
};

// The real guard with the real dialog window, watching the headless desktop's microphones; the
// headset is the preferred microphone and was seen present at launch.
class MissingDeviceDialogOnTheDesktop : public PulseDesktop {
protected:
    // The headset is plugged in and listed before the settings name it and before the launch check
    // runs. The guard thus starts from a connected microphone, and the later unplugging is a real
    // loss.
    void SetUp() override
    {
        PulseDesktop::SetUp();
        // A skip or fatal failure in the base only ends the base's SetUp. Without this return the
        // lines below would dereference an empty catalogue or list.
        if (IsSkipped() || HasFatalFailure())
            return;
        settings.emplace(store);
        routing.emplace(*settings, *list, SystemClock::instance());
        manager.emplace(*list);
        // The function gives the guard a new window that the guard owns; the tests reach it
        // through Qt's list of top-level widgets.
        guard.emplace(*routing, *settings, *list, SystemClock::instance(),
                      [] { return std::make_unique<MissingPreferredDeviceDialogWindow>(); });
        monitor.emplace(*catalog, *list, *routing, *manager, *guard);
        ASSERT_TRUE(x.isConnected());
        ASSERT_FALSE(microphones.add({"headset", "Headset"}).isEmpty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return listed(*list, "headset").has_value(); }, 5000));
        settings->setPreferredAudioInputDeviceId("headset");
        settings->setPreferredAudioInputDeviceName("Headset");
        monitor->startDeviceMonitors();
        guard->checkPreferredDevice("app_launch");
    }

    // Unplugs the headset and waits until the window manager has framed the dialog it opens.
    QWidget *unplugAndWaitForTheDialog()
    {
        microphones.remove("headset");
        // Two waits in turn, up to 5 seconds for Qt to show the dialog and up to 10 for the window
        // manager to frame it. If either runs out the result is null, which the tests assert on
        // first.
        if (!QTest::qWaitFor([] { return missingDeviceDialog() != nullptr; }, 5000))
            return nullptr;
        QWidget *dialog = missingDeviceDialog();
        const xcb_window_t window = dialog->winId();
        // Qt calls a widget visible as soon as it is shown, before the server has mapped the
        // window or the manager has framed it. Clicks, drags and frame measurements need the later
        // state.
        return QTest::qWaitFor([&] { return x.isViewable(window) && x.frameExtents(window).has_value(); }, 10000) ? dialog
                                                                                                                : nullptr;
    }

    // The headset comes back: the success line shows on the window still on screen, which then
    // goes as the dialog closes itself.
    void expectTheHeadsetsReturnToCloseTheDialog(MissingPreferredDeviceDialogView &view, xcb_window_t window,
                                                 DebugLogTail &log)
    {
        // An ASSERT in this helper ends the helper but not the test, so the tests call it as their
        // last step.
        microphones.add({"headset", "Headset"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return guard->didEnterPreferredConnectedState(); }, 5000));
        EXPECT_TRUE(view.successLabel()->isVisible());
        EXPECT_TRUE(x.isViewable(window));
        // Followed by window id rather than by widget, since the widget may be deleted when the
        // dialog closes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !x.isViewable(window); }, 5000));
        EXPECT_FALSE(guard->isShowingMissingDeviceDialog());
        // Needs a log tail opened before the dialog closes, which is why the caller passes in its
        // own.
        EXPECT_EQ(log.deviceEvents().last(), "missing_device_dialog_closed reason=dialog_closed");
    }

    // The directory comes before the store whose file lies in it. The optionals are filled in
    // SetUp, because the list they depend on exists only after the base's SetUp, and they are
    // destroyed from the monitor backwards.
    QTemporaryDir dir;
    PreferenceStore store{dir.filePath("shared.json")};
    std::optional<AudioInputDeviceSettings> settings;
    std::optional<AudioInputDeviceRoutingService> routing;
    std::optional<AudioDeviceManager> manager;
    std::optional<PreferredDeviceGuard> guard;
    std::optional<AudioInputDeviceMonitor> monitor;
    talvenor::testing::XClientConnection x;
};

TEST_F(MissingDeviceDialogOnTheDesktop, UnpluggingThePreferredMicrophoneOpensTheDialogAndReplugClosesIt)
{
    DebugLogTail log;
    // A QPointer turns null when the widget is deleted, so a later check can tell a deleted dialog
    // from a hidden one.
    QPointer<QWidget> dialog = unplugAndWaitForTheDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->size(), QSize(360, 336));
    // No title bar, so no close, minimise or zoom button: the frame is as wide above as beside it.
    const auto extents = x.frameExtents(dialog->winId());
    ASSERT_TRUE(extents);
    const auto [left, right, top, bottom] = *extents;
    EXPECT_EQ(top, left) << "a title bar above the dialog";
    EXPECT_EQ(bottom, left);
    auto *view = dialog->findChild<MissingPreferredDeviceDialogView *>();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->picker()->isVisible());
    EXPECT_TRUE(view->okButton()->isEnabled());

    // Started after the microphone has been added, so the time measured is slightly shorter than
    // the real one and the lower limit below is, if anything, strict.
    QElapsedTimer sinceReplug;
    microphones.add({"headset", "Headset"});
    sinceReplug.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard->didEnterPreferredConnectedState(); }, 5000));
    // Once the headset is recognised there is nothing left to choose: OK is disabled and the
    // success line appears while the window is still open.
    EXPECT_FALSE(view->okButton()->isEnabled());
    EXPECT_TRUE(view->successLabel()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([] { return missingDeviceDialog() == nullptr; }, 5000));
    // A dialog that closed at once would give a value near zero. The success line has to stay for
    // at least 800 ms.
    EXPECT_GE(sinceReplug.elapsed(), 800);

    const QStringList events = log.deviceEvents();
    EXPECT_TRUE(events.contains("missing_device_dialog_presented trigger=device_hotplug_coreaudio deviceCount=2"))
        << events.join('\n').toStdString();
    // The hot-plug event and the dialog's own polling both look for the headset, and either may
    // find it first.
    EXPECT_TRUE(events.contains("missing_device_match_succeeded reason=device_hotplug_coreaudio")
                || events.contains("missing_device_match_succeeded reason=dialog_poll"));
    EXPECT_EQ(events.last(), "missing_device_dialog_closed reason=dialog_closed");
    EXPECT_FALSE(guard->isShowingMissingDeviceDialog());
}

// A pager's close and the window manager's own close (its close key sends WM_DELETE_WINDOW) reach
// the dialog and are refused: it stays on screen and at work until the microphone's return
// closes it.
TEST_F(MissingDeviceDialogOnTheDesktop, TheWindowSystemCannotCloseTheDialog)
{
    DebugLogTail log;
    QPointer<QWidget> dialog = unplugAndWaitForTheDialog();
    ASSERT_TRUE(dialog);
    const xcb_window_t window = dialog->winId();
    auto *view = dialog->findChild<MissingPreferredDeviceDialogView *>();
    ASSERT_TRUE(view);
    // Proves that each request arrived. Without the count, a dialog still on screen could just as
    // well mean that the request was lost.
    EventsSeen closes(*dialog, QEvent::Close);

    // std::function lets two lambdas of different types share one array. Both routes end in a
    // close event at the dialog, so one counter serves both.
    const std::pair<const char *, std::function<bool()>> requests[] = {
        {"a pager's _NET_CLOSE_WINDOW", [&] { return x.askWindowManagerToClose(window); }},
        {"the window manager's WM_DELETE_WINDOW", [&] { return x.askClientToClose(window); }},
    };
    for (const auto &[name, request] : requests) {
        SCOPED_TRACE(name);
        // The counter is not reset between rounds. If the first request leaves it at 1, the second
        // has to bring it to 2 to count as delivered.
        const int before = closes.count();
        ASSERT_TRUE(request());
        ASSERT_TRUE(QTest::qWaitFor([&] { return closes.count() > before; }, 10000)) << "the close never reached the dialog";
        // What the close made the program ask of the server, and the manager's answer to it, are
        // carried out before the judgement.
        QCoreApplication::processEvents();
        ASSERT_TRUE(x.waitForWindowManager());
        EXPECT_TRUE(x.isViewable(window)) << "the dialog left the screen";
        // Comes before the uses of `dialog` and `view` below, because the view is a child of the
        // dialog and would be deleted with it.
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(guard->isShowingMissingDeviceDialog());
        EXPECT_TRUE(view->picker()->isVisible());
        EXPECT_TRUE(view->okButton()->isEnabled());
    }
    // Searches the joined log for the event name alone, so a close for any reason is caught.
    EXPECT_FALSE(log.deviceEvents().join('\n').contains("missing_device_dialog_closed")) << log.deviceEvents().join('\n').toStdString();

    expectTheHeadsetsReturnToCloseTheDialog(*view, window, log);
}

// The window manager offers no minimise and no maximise (nor full screen) for the dialog, in its
// window menu or its keys; a minimise asked of it all the same, as a client asks for one, leaves
// the dialog on screen and at work until the microphone's return closes it.
TEST_F(MissingDeviceDialogOnTheDesktop, TheWindowManagerCannotMinimiseTheDialog)
{
    using ::testing::Contains;
    using ::testing::Not;
    DebugLogTail log;
    QPointer<QWidget> dialog = unplugAndWaitForTheDialog();
    ASSERT_TRUE(dialog);
    const xcb_window_t window = dialog->winId();
    auto *view = dialog->findChild<MissingPreferredDeviceDialogView *>();
    ASSERT_TRUE(view);

    // The manager publishes the allowed actions itself, so it has to catch up before they are
    // read.
    ASSERT_TRUE(x.waitForWindowManager());
    const auto offered = x.atomNames(window, "_NET_WM_ALLOWED_ACTIONS");
    ASSERT_TRUE(offered) << "the window manager published no actions for the dialog";
    // Shows that the list is really filled in. An empty one would pass the negative checks below
    // without proving anything.
    EXPECT_THAT(*offered, Contains("_NET_WM_ACTION_MOVE"));
    // Maximising is two separate actions, one for each direction, so both have to be absent.
    for (const char *action : {"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                               "_NET_WM_ACTION_FULLSCREEN"})
        EXPECT_THAT(*offered, Not(Contains(action)));

    ASSERT_TRUE(x.askWindowManagerToMinimise(window));
    // What the manager did, the program's answer to it, and the manager's to that.
    QCoreApplication::processEvents();
    ASSERT_TRUE(x.waitForWindowManager());
    // A wait rather than a single look, so a window that is hidden for a moment and then brought
    // back still passes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return x.isViewable(window); }, 10000)) << "the dialog left the screen";
    // A window without the state property counts as not hidden, hence the empty list in its place.
    EXPECT_THAT(x.atomNames(window, "_NET_WM_STATE").value_or(std::vector<std::string>{}),
                Not(Contains("_NET_WM_STATE_HIDDEN")));
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isMinimized());
    EXPECT_TRUE(guard->isShowingMissingDeviceDialog());
    EXPECT_TRUE(view->picker()->isVisible());

    expectTheHeadsetsReturnToCloseTheDialog(*view, window, log);
}

// Offered to the window manager as a toolbar, the dialog is still a window the user works in: a
// click on the reminder ticks it and gives the dialog the keyboard, a key reaches it, and OK
// stores the choice and closes the dialog.
TEST_F(MissingDeviceDialogOnTheDesktop, TheUserWorksTheDialogWithTheMouseAndTheKeyboard)
{
    using talvenor::testing::runXdotool;
    DebugLogTail log;
    QPointer<QWidget> dialog = unplugAndWaitForTheDialog();
    ASSERT_TRUE(dialog);
    auto *view = dialog->findChild<MissingPreferredDeviceDialogView *>();
    ASSERT_TRUE(view);
    // Clicks the centre of a widget in screen coordinates with a real pointer, then lets the
    // window manager catch up. False means that one of the steps failed.
    const auto click = [&](QWidget &widget) {
        const QPoint point = widget.mapToGlobal(widget.rect().center());
        return runXdotool({"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "1"})
            && x.waitForWindowManager();
    };

    QCheckBox &reminder = *view->suppressCheckBox();
    ASSERT_TRUE(click(reminder));
    EXPECT_TRUE(QTest::qWaitFor([&] { return reminder.isChecked(); }, 10000)) << "the click did not tick the reminder";
    // `dialog` is tested first in the condition because the widget could be deleted while the
    // event loop turns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog && dialog->isActiveWindow(); }, 10000))
        << "the click did not give the dialog the keyboard";
    // The click left the focus on the reminder, and Space toggles a focused check box. The tick
    // thus goes on with the click, off with the key and on again with the next click.
    ASSERT_TRUE(runXdotool({"key", "space"}) && x.waitForWindowManager());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !reminder.isChecked(); }, 10000)) << "the key did not reach the dialog";
    ASSERT_TRUE(click(reminder));
    // The tick has to be back before OK is clicked, because the value stored at the end is
    // expected to be true.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reminder.isChecked(); }, 10000));

    ASSERT_TRUE(click(*view->okButton()));
    // From here on the dialog may be gone, so the results are read from the guard, the settings
    // and the log.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !guard->isShowingMissingDeviceDialog(); }, 10000));
    EXPECT_TRUE(settings->suppressPreferredDeviceOfflineReminder());
    EXPECT_EQ(log.deviceEvents().last(), "missing_device_dialog_closed reason=dialog_closed");
}

// Without a title bar, the dialog is moved by dragging its background.
TEST_F(MissingDeviceDialogOnTheDesktop, DraggingTheBackgroundMovesTheDialog)
{
    QPointer<QWidget> dialog = unplugAndWaitForTheDialog();
    ASSERT_TRUE(dialog);
    const QPoint before = dialog->pos();
    // 12 pixels in from the left edge and halfway down; at a height of 336 that is the point (12,
    // 168).
    const QPoint grab = dialog->mapToGlobal(QPoint(12, dialog->height() / 2)); // beside the controls
    const QPoint drag(80, 50);
    EventsSeen presses(*dialog, QEvent::MouseButtonPress);

    using talvenor::testing::runXdotool;
    ASSERT_TRUE(runXdotool({"mousemove", QString::number(grab.x()), QString::number(grab.y()), "mousedown", "1"}));
    // The button press has to reach the dialog before the pointer moves, or there would be no drag
    // to follow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return presses.count() == 1; }, 10000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(x.waitForWindowManager()); // the move the press started is under way
    for (int step = 1; step <= 4; ++step) {
        // Multiplying before dividing keeps the steps even: (20, 13), (40, 25), (60, 38) and (80,
        // 50), with halves rounded up. The last one lands exactly on the full distance.
        const QPoint to = grab + drag * step / 4;
        ASSERT_TRUE(runXdotool({"mousemove", QString::number(to.x()), QString::number(to.y())}));
        ASSERT_TRUE(x.waitForWindowManager());
    }
    ASSERT_TRUE(runXdotool({"mouseup", "1"}));
    ASSERT_TRUE(x.waitForWindowManager());
    // The dialog must end up moved by exactly (80, 50), so a drag that lost its first or last step
    // fails.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog && dialog->pos() == before + drag; }, 10000))
        << "at " << (dialog ? dialog->pos().x() : -1) << "," << (dialog ? dialog->pos().y() : -1) << ", from " << before.x()
        << "," << before.y();
    EXPECT_TRUE(guard->isShowingMissingDeviceDialog());
}

} // namespace
