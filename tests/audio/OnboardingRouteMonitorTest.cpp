/*
 * Checks when the onboarding route monitor reports, and with what value. Starting it takes a
 * snapshot silently; a change signal afterwards schedules a refresh on the event loop, which
 * resolves a new snapshot, compares it with the kept one and, if they differ, reports whether
 * there is a route. One fixture drives this through real settings, routing and device monitoring
 * with an edited catalog; the other fires signals by hand and counts the resolves, to reach
 * refreshes that outlive a stop, a restart or the monitor itself. A test that expects a refresh
 * has to drain the event loop between the change and the check.
 */
#include "audio/AudioDeviceManager.h"
#include "audio/AudioInputDeviceMonitor.h"
#include "audio/MissingDeviceDialogHost.h"
#include "audio/OnboardingInputRouteMonitor.h"
#include "audio/PreferredDeviceGuard.h"
#include "support/RoutingFixture.h"

#include <QCoreApplication>

using namespace talvenor;

namespace {

// Without this, a check for an empty report list would pass merely because the queued refresh had
// not run yet.
void drainEvents()
{
    // Two rounds: a change signal schedules the refresh, which runs on the next round.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents();
}

class NullDialogHost final : public MissingDeviceDialogHost {
public:
    void present(MissingPreferredDeviceDialogModel &) override {}
    void dismiss() override {}
};

// The practice capture's monitor over the real settings, route chooser, device list and
// topology monitor, with a hand-edited catalog.
class PreferredRouteMonitor : public talvenor::testing::RoutingFixture {
protected:
    void SetUp() override
    {
        builtIn = catalog.addDevice("builtin", "Built-in");
        catalog.setDefaultInputDevice(builtIn);
        micA = catalog.addDevice("mic-a", "Mic A", "Acme");
        micB = catalog.addDevice("mic-b", "Mic B");
        prefer("mic-a", "Mic A", "Acme");
        deviceMonitor.startDeviceMonitors();
    }
    // The route chooser matches a missing identifier by name, so the name goes with it.
    void prefer(const QString &id, const QString &name, const QString &manufacturer = {})
    {
        settings.setPreferredAudioInputDeviceName(name);
        settings.setPreferredAudioInputDeviceManufacturer(manufacturer);
        // Written last: this setter sends the change signal, and the name and manufacturer then
        // already belong to the new device.
        settings.setPreferredAudioInputDeviceId(id);
    }

    // The order matters, as members are built from the top down: the manager and the guard go into
    // the device monitor, which goes into the route monitor.
    AudioDeviceManager manager{devices};
    PreferredDeviceGuard guard{routing, settings, devices, clock, [] { return std::make_unique<NullDialogHost>(); }};
    AudioInputDeviceMonitor deviceMonitor{catalog, devices, routing, manager, guard};
    QList<bool> reports;
    std::unique_ptr<OnboardingInputRouteMonitor> monitor = OnboardingInputRouteMonitor::createForPreferredRoute(
        settings, routing, deviceMonitor, [this](bool hasRoute) { reports.append(hasRoute); });
    quint32 builtIn = 0;
    quint32 micA = 0;
    quint32 micB = 0;
};

TEST_F(PreferredRouteMonitor, StartTakesTheSnapshotWithoutReportingEvenWithoutARoute)
{
    monitor->start();
    ASSERT_TRUE(monitor->snapshot());
    EXPECT_EQ(*monitor->snapshot(), (OnboardingInputRouteSnapshot{
                                        "mic-a", AudioInputRouteSelection{"mic-a", micA, AudioInputRouteSource::primary}}));

    // The running monitor has a refresh pending from this change when it is started again; the
    // second start takes the routeless snapshot itself, so the drained refresh reports nothing.
    prefer("absent-mic", "Absent Mic");
    monitor->start();
    drainEvents();
    ASSERT_TRUE(monitor->snapshot());
    EXPECT_EQ(*monitor->snapshot(), (OnboardingInputRouteSnapshot{"absent-mic", std::nullopt}));
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(PreferredRouteMonitor, OnlyTopologyChangesThatMoveThePreferredRouteAreReported)
{
    monitor->start();

    catalog.addDevice("usb-mic", "USB Mic"); // unrelated
    catalog.setDefaultInputDevice(micB);     // the preferred-only route never follows the default
    drainEvents();
    EXPECT_TRUE(reports.isEmpty());

    catalog.removeDevice(micA);
    drainEvents();
    EXPECT_EQ(reports, QList<bool>{false});
    EXPECT_FALSE(monitor->snapshot()->hasRoute());

    // The returned number is stored again, as the selection must carry the number the microphone
    // has after the replug.
    micA = catalog.addDevice("mic-a", "Mic A", "Acme");
    drainEvents();
    EXPECT_EQ(reports, (QList<bool>{false, true}));
    EXPECT_EQ(monitor->snapshot()->selection->deviceNumber, micA);
}

TEST_F(PreferredRouteMonitor, PreferredIdentifierChangesAreReportedWithWhetherTheNewOneHasARoute)
{
    monitor->start();
    prefer("mic-b", "Mic B");
    drainEvents();
    prefer("absent-mic", "Absent Mic");
    drainEvents();
    EXPECT_EQ(reports, (QList<bool>{true, false}));

    // An identifier change undone before the refresh runs is not a change.
    prefer("mic-a", "Mic A", "Acme");
    prefer("absent-mic", "Absent Mic");
    drainEvents();
    EXPECT_EQ(reports, (QList<bool>{true, false}));
}

TEST_F(PreferredRouteMonitor, StoppedMonitorNeitherReportsNorKeepsASnapshot)
{
    monitor->start();
    monitor->stop();
    EXPECT_FALSE(monitor->snapshot());
    catalog.removeDevice(micA);
    prefer("mic-b", "Mic B");
    drainEvents();
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_FALSE(monitor->isStarted());
}

TEST_F(PreferredRouteMonitor, ChangeSignalsSkipTheCurrentValueAndRepeatedValues)
{
    // Makes mic-b the current value before subscribing, so the zero below shows that connecting
    // does not itself call the receiver.
    settings.setPreferredAudioInputDeviceId("mic-b");
    QObject context;
    int signals = 0;
    const auto connections = OnboardingInputRouteMonitor::preferredRouteChanges(settings, deviceMonitor)(
        &context, [&signals] { ++signals; });
    EXPECT_EQ(signals, 0);

    settings.setPreferredAudioInputDeviceId("mic-b");
    EXPECT_EQ(signals, 0);
    settings.setPreferredAudioInputDeviceId("mic-a");
    settings.setPreferredAudioInputDeviceId("mic-a");
    EXPECT_EQ(signals, 1);
    // Topology signals are passed on without a comparison of values, so this one counts: 1 becomes
    // 2.
    Q_EMIT deviceMonitor.audioInputTopologyDidChange();
    EXPECT_EQ(signals, 2);

    for (const auto &connection : connections)
        QObject::disconnect(connection);
    settings.setPreferredAudioInputDeviceId("mic-b");
    Q_EMIT deviceMonitor.audioInputTopologyDidChange();
    EXPECT_EQ(signals, 2);
}

// A monitor over a hand-driven signal source and a snapshot the test sets.
class ScheduledRefresh : public ::testing::Test {
protected:
    struct Source {
        void fire() { for (const auto &receiver : receivers) receiver(); }
        QList<std::function<void()>> receivers;
    };

    // Returns no connections, so the monitor has nothing to disconnect and the source keeps its
    // receiver after a stop. That is how a late signal gets delivered here.
    OnboardingInputRouteMonitor::Changes changes()
    {
        return [this](QObject *, std::function<void()> receiver) {
            source.receivers.append(std::move(receiver));
            return QList<QMetaObject::Connection>{};
        };
    }
    OnboardingInputRouteSnapshot withRoute(const QString &id, quint32 number)
    {
        return {id, AudioInputRouteSelection{id, number, AudioInputRouteSource::primary}};
    }

    Source source;
    OnboardingInputRouteSnapshot current = withRoute("mic-a", 41);
    // Start resolves once and each refresh that really runs adds one, so a dropped refresh shows
    // as an unchanged count.
    int resolves = 0;
    QList<bool> reports;
    std::unique_ptr<OnboardingInputRouteMonitor> monitor = std::make_unique<OnboardingInputRouteMonitor>(
        [this] { ++resolves; return current; }, changes(), [this](bool hasRoute) { reports.append(hasRoute); });
};

TEST_F(ScheduledRefresh, SignalScheduledBeforeStopDoesNothing)
{
    monitor->start();
    source.fire();
    monitor->stop();
    // Differs from the snapshot taken at start, so a refresh that did run would report false.
    current = OnboardingInputRouteSnapshot{"mic-a", std::nullopt};
    drainEvents();
    EXPECT_EQ(resolves, 1);
    EXPECT_TRUE(reports.isEmpty());

    // A signal of the stopped subscription that is delivered late is dropped as well.
    source.fire();
    drainEvents();
    EXPECT_EQ(resolves, 1);
}

TEST_F(ScheduledRefresh, SignalScheduledBeforeARestartDoesNothing)
{
    monitor->start();
    source.fire();
    monitor->start();
    current = withRoute("mic-a", 42);
    drainEvents();
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_EQ(monitor->snapshot(), withRoute("mic-a", 41));

    // The new subscription still refreshes.
    source.fire();
    // The source still holds the receiver from before the restart, so the signal reached both; one
    // report comes out.
    drainEvents();
    EXPECT_EQ(reports, QList<bool>{true});
    EXPECT_EQ(monitor->snapshot(), withRoute("mic-a", 42));
}

TEST_F(ScheduledRefresh, SnapshotsDifferingOnlyInOneSelectionFieldAreAChange)
{
    monitor->start();
    auto moved = current;
    // Both snapshots have a route, so the report's true means that a route exists after the
    // change, not that one was gained.
    moved.selection->source = AudioInputRouteSource::fallback;
    current = moved;
    source.fire();
    drainEvents();
    EXPECT_EQ(reports, QList<bool>{true});

    // Equal again: nothing.
    source.fire();
    drainEvents();
    EXPECT_EQ(reports, QList<bool>{true});
    // One at start and one for each of the two signals; the last found an equal snapshot and
    // stayed silent.
    EXPECT_EQ(resolves, 3);
}

TEST_F(ScheduledRefresh, RefreshScheduledForADestroyedMonitorIsDropped)
{
    monitor->start();
    source.fire();
    monitor.reset();
    current = OnboardingInputRouteSnapshot{"mic-a", std::nullopt};
    drainEvents();
    EXPECT_EQ(resolves, 1);
    EXPECT_TRUE(reports.isEmpty());
}

} // namespace
