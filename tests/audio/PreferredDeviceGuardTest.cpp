/*
 * Checks when losing the preferred microphone raises the offline dialog and what takes it down
 * again. A catalog edit reaches the device monitor at once, which logs it, invalidates caches and
 * has the guard compare the microphone's presence with what it remembers; a change from present to
 * absent opens the dialog. While it is open, further reports and its own polling keep its model
 * current, and a return shows a success line before it closes. Time comes from a hand-advanced
 * clock, and tests that stop the device monitor have to call the guard themselves or let it poll.
 */
#include "core/LanguageManager.h"
#include "audio/AudioDeviceManager.h"
#include "audio/AudioInputDeviceMonitor.h"
#include "audio/MissingDeviceDialogHost.h"
#include "audio/MissingPreferredDeviceDialogView.h"
#include "audio/PreferredDeviceGuard.h"
#include "support/AudioTestSupport.h"
#include "support/RoutingFixture.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest/QTest>

using namespace talvenor;
using talvenor::testing::DebugLogTail;

namespace {

// Kept outside the host, since the guard owns the host it was handed and may destroy it while the
// counts are still needed.
struct HostRecord {
    int presented = 0;
    int dismissed = 0;
};

class RecordingHost final : public MissingDeviceDialogHost {
public:
    explicit RecordingHost(HostRecord &record)
        : m_record(record)
    {
    }
    void present(MissingPreferredDeviceDialogModel &) override { ++m_record.presented; }
    void dismiss() override { ++m_record.dismissed; }

private:
    HostRecord &m_record;
};

class PreferredDeviceGuardTest : public talvenor::testing::RoutingFixture {
protected:
    void SetUp() override
    {
        builtIn = catalog.addDevice("builtin", "Built-in");
        catalog.setDefaultInputDevice(builtIn);
        micA = catalog.addDevice("mic-a", "Mic A", "Acme");
        micB = catalog.addDevice("mic-b", "Mic B");
        settings.setPreferredAudioInputDeviceId("mic-a");
        settings.setPreferredAudioInputDeviceName("Mic A");
        settings.setPreferredAudioInputDeviceManufacturer("Acme");
        settings.setSelectedAudioInputDeviceId("mic-b");
        monitor.startDeviceMonitors();
        // Lets the guard see mic-a present once; the unplug in a test is then a loss it has
        // witnessed, not an absence from launch.
        guard.checkPreferredDevice("app_launch");
    }
    void unplugA() { catalog.removeDevice(micA); }
    void replugA() { micA = catalog.addDevice("mic-a", "Mic A", "Acme"); }

    // Both are declared before the guard, whose callbacks reach them through the fixture;
    // mayPresent is read at each call, so a test can flip it midway.
    HostRecord host;
    bool mayPresent = true;
    AudioDeviceManager manager{devices};
    PreferredDeviceGuard guard{routing, settings, devices, clock,
                               [this] { return std::make_unique<RecordingHost>(host); },
                               [this] { return mayPresent; }};
    AudioInputDeviceMonitor monitor{catalog, devices, routing, manager, guard};
    quint32 builtIn = 0;
    quint32 micA = 0;
    quint32 micB = 0;
};

TEST_F(PreferredDeviceGuardTest, UnplugShowsOneDialogAndReplugClosesItAfterAutoClose)
{
    DebugLogTail log;
    QSignalSpy topology(&monitor, &AudioInputDeviceMonitor::audioInputTopologyDidChange);
    unplugA();
    ASSERT_TRUE(guard.isShowingMissingDeviceDialog());
    EXPECT_EQ(host.presented, 1);
    EXPECT_EQ(topology.count(), 1);
    auto *model = guard.missingDeviceDialogModel();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->title(), localizedString("input_setup.named_device_offline_title").arg("Mic A"));
    EXPECT_EQ(model->selectedDeviceId(), "mic-b");
    EXPECT_FALSE(model->successMessage());

    // A second report while it shows only refreshes it.
    catalog.addDevice("mic-c", "Mic C");
    EXPECT_EQ(host.presented, 1);
    // The log below counts 3 entries when the dialog opened; mic-c makes 4, in the same model.
    EXPECT_EQ(model->availableDevices().size(), 4);

    replugA();
    EXPECT_TRUE(guard.didEnterPreferredConnectedState());
    ASSERT_TRUE(model->successMessage());
    EXPECT_EQ(*model->successMessage(), localizedString("input_setup.named_device_connected").arg("Mic A"));
    // The success line stays for 800 ms: at 799 the dialog is still up, one more closes it, and
    // after that neither a closing nor a polling timer may remain.
    clock.advance(std::chrono::milliseconds(799));
    EXPECT_TRUE(guard.isShowingMissingDeviceDialog());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(guard.isShowingMissingDeviceDialog());
    EXPECT_EQ(host.dismissed, 1);
    EXPECT_EQ(clock.activeTimerCount(), 0);

    const QString a = QString::number(micA);
    const QStringList events = log.deviceEvents();
    // Three topology lines for the unplug, mic-c and the replug. The second brings no new
    // presentation, and the auto-close logs the same reason as a confirmed dialog.
    EXPECT_EQ(events, (QStringList{
                          QString("input_topology_changed trigger=device_hotplug_coreaudio defaultCoreAudioId=%1").arg(builtIn),
                          "audio_device_list_changed trigger=device_hotplug_coreaudio",
                          "missing_device_dialog_presented trigger=device_hotplug_coreaudio deviceCount=3",
                          QString("input_topology_changed trigger=device_hotplug_coreaudio defaultCoreAudioId=%1").arg(builtIn),
                          QString("input_topology_changed trigger=device_hotplug_coreaudio defaultCoreAudioId=%1").arg(builtIn),
                          "missing_device_match_succeeded reason=device_hotplug_coreaudio",
                          "missing_device_dialog_closed reason=dialog_closed"}));
}

// Quitting closes every window, the dialog's among them, and another window may still call the
// quit off: the guard hears that its dialog went, so it never takes a closed dialog for one on
// screen, and the next time the microphone goes a dialog shows again.
TEST_F(PreferredDeviceGuardTest, ADialogClosedByTheProgramQuittingIsClosedForTheGuardToo)
{
    PreferredDeviceGuard windowed{routing, settings, devices, clock,
                                  [] { return std::make_unique<MissingPreferredDeviceDialogWindow>(); }};
    // From here the fixture's own guard hears of no device change, so the windowed one alone is
    // tested and gets each change by an explicit check.
    monitor.stopDeviceMonitors();
    windowed.checkPreferredDevice("app_launch");
    unplugA();
    windowed.checkPreferredDevice("device_hotplug_coreaudio");
    ASSERT_TRUE(windowed.isShowingMissingDeviceDialog());
    const auto shownDialog = [] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            // A closed window may linger as a hidden widget, so the name alone is not enough.
            if (widget->objectName() == "MissingPreferredDeviceDialog" && widget->isVisible())
                return widget;
        }
        return static_cast<QWidget *>(nullptr);
    };
    ASSERT_NE(shownDialog(), nullptr);

    DebugLogTail log;
    QApplication::closeAllWindows();
    EXPECT_EQ(shownDialog(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !windowed.isShowingMissingDeviceDialog(); }, 5000));
    EXPECT_EQ(log.deviceEvents(), QStringList{"missing_device_dialog_closed reason=dialog_closed"});
    EXPECT_EQ(clock.activeTimerCount(), 0);

    replugA();
    // The guard has to see the microphone present again, or the next unplug would not be a change
    // from present to absent.
    windowed.checkPreferredDevice("device_hotplug_coreaudio");
    unplugA();
    windowed.checkPreferredDevice("device_hotplug_coreaudio");
    EXPECT_TRUE(windowed.isShowingMissingDeviceDialog());
    EXPECT_NE(shownDialog(), nullptr);
    windowed.preferredSettingChanged(); // closes it, as changing the preferred microphone does
    EXPECT_FALSE(windowed.isShowingMissingDeviceDialog());
}

TEST_F(PreferredDeviceGuardTest, PollingFindsTheReturnAndAVanishingDeviceRearmsPolling)
{
    unplugA();
    ASSERT_TRUE(guard.isShowingMissingDeviceDialog());
    monitor.stopDeviceMonitors(); // only the dialog's own polling sees the changes now
    replugA();
    // Already back, but the guard does not know until its next poll, at 1000 ms.
    EXPECT_FALSE(guard.didEnterPreferredConnectedState());
    DebugLogTail log;
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_TRUE(guard.didEnterPreferredConnectedState());
    EXPECT_EQ(log.deviceEvents(), QStringList{"missing_device_match_succeeded reason=dialog_poll"});

    // Gone again before the auto-close: the topology report takes the success line back.
    monitor.startDeviceMonitors();
    // 500 of the 800 ms have passed, so the unplug comes before the auto-close; the 3000 ms
    // further on show that the close was called off and did not just run late.
    clock.advance(std::chrono::milliseconds(500));
    unplugA();
    EXPECT_FALSE(guard.didEnterPreferredConnectedState());
    EXPECT_FALSE(guard.missingDeviceDialogModel()->successMessage());
    clock.advance(std::chrono::milliseconds(3000));
    EXPECT_TRUE(guard.isShowingMissingDeviceDialog());
    replugA();
    EXPECT_TRUE(guard.didEnterPreferredConnectedState());
}

TEST_F(PreferredDeviceGuardTest, AbsentAtLaunchNeverRaisesTheDialogUntilSeenPresent)
{
    PreferredDeviceGuard fresh{routing, settings, devices, clock, [this] { return std::make_unique<RecordingHost>(host); }};
    monitor.stopDeviceMonitors();
    unplugA();
    fresh.checkPreferredDevice("app_launch");
    fresh.checkPreferredDevice("device_hotplug_coreaudio");
    EXPECT_FALSE(fresh.isShowingMissingDeviceDialog());
    // Absent twice raised nothing; being seen present once arms the reminder, and the next absence
    // opens the dialog.
    replugA();
    fresh.checkPreferredDevice("device_hotplug_coreaudio");
    unplugA();
    fresh.checkPreferredDevice("device_hotplug_coreaudio");
    EXPECT_TRUE(fresh.isShowingMissingDeviceDialog());
}

TEST_F(PreferredDeviceGuardTest, SuppressedSystemDefaultOrOnboardingShowNoDialog)
{
    settings.setSuppressPreferredDeviceOfflineReminder(true);
    unplugA();
    EXPECT_FALSE(guard.isShowingMissingDeviceDialog());
    // The loss is still recorded for routing; the setting holds back the dialog alone.
    EXPECT_EQ(routing.preferredConnectionWasOnline(), false);

    settings.setSuppressPreferredDeviceOfflineReminder(false);
    // Brought back while presenting is still allowed, so the next unplug is a fresh loss and
    // mayPresent is what holds the dialog back.
    replugA();
    mayPresent = false;
    unplugA();
    EXPECT_FALSE(guard.isShowingMissingDeviceDialog());

    mayPresent = true;
    // With the system default as the preference there is no particular microphone to miss, so even
    // a vanished default raises nothing.
    settings.setPreferredAudioInputDeviceId("system_default");
    catalog.setDefaultInputDevice(std::nullopt);
    EXPECT_FALSE(guard.isShowingMissingDeviceDialog());
    EXPECT_EQ(host.presented, 0);
}

TEST_F(PreferredDeviceGuardTest, RecordingStartAndWarmupChecksOnlyFollowTheConnection)
{
    monitor.stopDeviceMonitors();
    unplugA();
    guard.checkPreferredDevice("recording_start");
    guard.checkPreferredDevice("warmup");
    EXPECT_FALSE(guard.isShowingMissingDeviceDialog());
    // These two triggers update routing's view, now offline, but leave the reminder's memory at
    // online.
    EXPECT_EQ(guard.offlineReminderWasPreferredOnline(), true);
    EXPECT_EQ(routing.preferredConnectionWasOnline(), false);
}

TEST_F(PreferredDeviceGuardTest, ConfirmChangesOnlyTheFallbackAndTheSuppression)
{
    unplugA();
    auto *model = guard.missingDeviceDialogModel();
    ASSERT_TRUE(model);
    // Recorded so that the check below can show confirming keeps it; changing the preferred
    // microphone, in the next test, clears it.
    routing.recordPreferredSignalFailure({"mic-a", "Mic A", 99, AudioInputRouteSource::primary}, clock.monotonicNow());
    model->setSelectedDeviceId("system_default");
    model->setSuppressPreferredDeviceOfflineReminder(true);
    DebugLogTail log;
    model->confirm();
    EXPECT_FALSE(guard.isShowingMissingDeviceDialog());
    EXPECT_EQ(settings.selectedAudioInputDeviceId(), "system_default");
    EXPECT_TRUE(settings.suppressPreferredDeviceOfflineReminder());
    EXPECT_EQ(settings.preferredAudioInputDeviceId(), "mic-a");
    EXPECT_EQ(routing.signalHealthState().failedDeviceID, "mic-a");
    EXPECT_TRUE(log.deviceEvents().contains("missing_device_dialog_closed reason=dialog_closed"));
}

TEST_F(PreferredDeviceGuardTest, ChangingThePreferredMicrophoneClosesTheDialogAndForgetsFailures)
{
    unplugA();
    routing.recordPreferredSignalFailure({"mic-a", "Mic A", 99, AudioInputRouteSource::primary}, clock.monotonicNow());
    DebugLogTail log;
    settings.setPreferredAudioInputDeviceId("mic-b");
    EXPECT_FALSE(guard.isShowingMissingDeviceDialog());
    EXPECT_FALSE(routing.signalHealthState().failureStage);
    // mic-b is connected, so the reminder starts over with online for the new preference.
    EXPECT_EQ(guard.offlineReminderWasPreferredOnline(), true);
    EXPECT_TRUE(log.deviceEvents().contains("missing_device_dialog_closed reason=preferred_setting_changed"));
    EXPECT_TRUE(cacheInvalidations.contains("preferred_setting_changed"));
}

TEST_F(PreferredDeviceGuardTest, KeepsAStillListedSelectionWhenTheListChanges)
{
    unplugA();
    auto *model = guard.missingDeviceDialogModel();
    ASSERT_TRUE(model);
    model->setSelectedDeviceId("builtin");
    catalog.addDevice("mic-c", "Mic C");
    EXPECT_EQ(model->selectedDeviceId(), "builtin");
    // Removing the chosen entry moves the choice to mic-b, the fallback saved in settings.
    catalog.removeDevice(builtIn);
    EXPECT_EQ(model->selectedDeviceId(), "mic-b");
}

TEST_F(PreferredDeviceGuardTest, TopologyChangeInvalidatesAndAnnounces)
{
    // Drops what the set-up recorded, so the list below holds one change alone.
    cacheInvalidations.clear();
    QSignalSpy topology(&monitor, &AudioInputDeviceMonitor::audioInputTopologyDidChange);
    catalog.setDefaultInputDevice(std::nullopt);
    EXPECT_EQ(topology.count(), 1);
    EXPECT_EQ(cacheInvalidations, QStringList{"device_list_changed"});
    // The manager's list may be filled in later than the signal, hence the wait; it counts one
    // entry more than the three microphones set up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager.availableDevices().size() == 4; }, 2000));

    DebugLogTail log;
    catalog.setCanReportChanges(false);
    monitor.startDeviceMonitors();
    // The monitor was running before; a start on a catalog that cannot report changes leaves it
    // off, with one failure line for devices and one for the default input.
    EXPECT_FALSE(monitor.isMonitoring());
    EXPECT_EQ(log.deviceEvents(), (QStringList{"audio_device_monitor_start_failed status=-1",
                                               "default_input_monitor_start_failed status=-1"}));
}

} // namespace
