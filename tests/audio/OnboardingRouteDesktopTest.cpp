// The practice capture's route monitor against the real sound server of the headless desktop:
// virtual microphones are plugged and unplugged through scripts/desktop-mic.
#include "audio/AudioDeviceManager.h"
#include "audio/AudioInputDeviceList.h"
#include "audio/AudioInputDeviceMonitor.h"
#include "audio/AudioInputDeviceRoutingService.h"
#include "audio/AudioInputDeviceSettings.h"
#include "audio/MissingDeviceDialogHost.h"
#include "audio/OnboardingInputRouteMonitor.h"
#include "audio/PreferredDeviceGuard.h"
#include "platform/AudioDeviceCatalog.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "support/DesktopMicrophones.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// Discards the guard's dialog requests, so losing the headset needs no window here.
class NullDialogHost final : public MissingDeviceDialogHost {
public:
    void present(MissingPreferredDeviceDialogModel &) override {}
    void dismiss() override {}
};

TEST(OnboardingRouteDesktop, UnplugAndReplugOfThePreferredMicrophoneAreReportedAndAnUnrelatedOneIsNot)
{
    if (!talvenor::testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    talvenor::testing::DesktopMicrophones microphones;
    const auto catalog = createAudioDeviceCatalog();
    ASSERT_TRUE(catalog->canReportChanges()) << catalog->unavailableReason().toStdString();
    AudioInputDeviceList list(*catalog);
    QTemporaryDir dir;
    PreferenceStore store(dir.filePath("shared.json"));
    AudioInputDeviceSettings settings(store);
    AudioInputDeviceRoutingService routing(settings, list, SystemClock::instance());
    AudioDeviceManager manager(list);
    PreferredDeviceGuard guard(routing, settings, list, SystemClock::instance(),
                               [] { return std::make_unique<NullDialogHost>(); });
    AudioInputDeviceMonitor deviceMonitor(*catalog, list, routing, manager, guard);
    // Declared before the monitor, whose callback holds a reference to it; locals are destroyed in
    // reverse order, so the list outlives the callback.
    QList<bool> reports;
    const auto monitor = OnboardingInputRouteMonitor::createForPreferredRoute(
        settings, routing, deviceMonitor, [&reports](bool hasRoute) { reports.append(hasRoute); });

    microphones.add({"headset", "Headset"});
    // The start below takes its snapshot at once, so the headset has to be listed by then;
    // otherwise the snapshot would have no route and the later unplug would change nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.deviceNumber("headset").has_value(); }, 5000));
    settings.setPreferredAudioInputDeviceName("Headset");
    settings.setPreferredAudioInputDeviceId("headset");
    deviceMonitor.startDeviceMonitors();
    monitor->start();
    ASSERT_TRUE(monitor->snapshot() && monitor->snapshot()->hasRoute());
    EXPECT_EQ(monitor->snapshot()->selection->deviceNumber, *list.deviceNumber("headset"));

    QSignalSpy topology(&deviceMonitor, &AudioInputDeviceMonitor::audioInputTopologyDidChange);
    microphones.add({"othermic", "OtherMic"});
    // Both conditions are needed: the list may know the microphone before the monitor announces
    // it, and an empty report list would prove nothing if the announcement had not come yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.deviceNumber("othermic").has_value() && topology.count() > 0; }, 5000));
    QTest::qWait(300); // let every refresh the plug scheduled run
    EXPECT_TRUE(reports.isEmpty());

    microphones.remove("headset");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.isEmpty(); }, 5000));
    // The whole list is compared, so a second report already made for the same unplug would fail
    // as well.
    EXPECT_EQ(reports, QList<bool>{false});
    EXPECT_FALSE(monitor->snapshot()->hasRoute());

    microphones.add({"headset", "Headset"});
    // The first report is already there, so the wait is for a second; the number is then read from
    // the list again, because the replugged microphone need not get its old one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() > 1; }, 5000));
    EXPECT_EQ(reports, (QList<bool>{false, true}));
    EXPECT_EQ(monitor->snapshot()->selection->deviceNumber, *list.deviceNumber("headset"));

    // A repeated report could still be queued when the wait above ends, so the count is taken
    // again after a pause.
    QTest::qWait(300);
    EXPECT_EQ(reports.size(), 2);
    monitor->stop();
}

} // namespace
