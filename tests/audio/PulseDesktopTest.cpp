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
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace talvenor;
using talvenor::testing::DebugLogTail;
using talvenor::testing::runCheckedCommand;

namespace {

std::optional<AudioInputDevice> listed(const AudioInputDeviceList &list, const QString &id)
{
    for (const auto &device : list.currentInputDevices()) {
        if (device.id == id)
            return device;
    }
    return std::nullopt;
}

class PulseDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!talvenor::testing::insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        catalog = createAudioDeviceCatalog();
        ASSERT_TRUE(catalog->canReportChanges()) << catalog->unavailableReason().toStdString();
        list.emplace(*catalog);
    }

    talvenor::testing::DesktopMicrophones microphones;
    std::unique_ptr<AudioDeviceCatalog> catalog;
    std::optional<AudioInputDeviceList> list;
};

TEST_F(PulseDesktop, PipeSourceAppearsWithItsPropertiesAndDisappearsWhenUnloaded)
{
    const auto vmic = listed(*list, "vmic");
    ASSERT_TRUE(vmic);
    EXPECT_EQ(vmic->name, "VirtualMic");
    EXPECT_FALSE(listed(*list, "nullsink.monitor")); // monitors are not microphones
    EXPECT_EQ(list->currentInputDevices().first().id, "system_default");

    QSignalSpy changed(catalog.get(), &AudioDeviceCatalog::deviceListChanged);
    const QString fifo = qEnvironmentVariable("WD_ROOT") + "/usbmic.fifo";
    const QString module = runCheckedCommand("pactl", {"load-module", "module-pipe-source", "source_name=usbmic", "file=" + fifo,
                                         "format=s16le", "rate=16000", "channels=1",
                                         "source_properties=\"device.description=UsbMic device.bus=usb device.vendor.name=Acme device.product.name=Mk2\""});
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(*list, "usbmic").has_value(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return changed.count() > 0; }, 2000));
    EXPECT_EQ(*listed(*list, "usbmic"), (AudioInputDevice{"usbmic", "UsbMic", "Mk2", "Acme", "1970496032"}));
    const auto number = list->deviceNumber("usbmic");
    ASSERT_TRUE(number);
    EXPECT_TRUE(list->isUsable(*number));

    changed.clear();
    runCheckedCommand("pactl", {"unload-module", module});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listed(*list, "usbmic").has_value(); }, 5000));
    EXPECT_FALSE(list->isUsable(*number));
    EXPECT_TRUE(QTest::qWaitFor([&] { return changed.count() > 0; }, 2000));
}

TEST_F(PulseDesktop, SetDefaultSourceMovesTheSystemDefaultRoute)
{
    QTemporaryDir dir;
    PreferenceStore store(dir.filePath("shared.json"));
    AudioInputDeviceSettings settings(store);
    AudioInputDeviceRoutingService routing(settings, *list, SystemClock::instance());
    AudioDeviceManager manager(*list);
    PreferredDeviceGuard guard(routing, settings, *list, SystemClock::instance(), {});
    AudioInputDeviceMonitor monitor(*catalog, *list, routing, manager, guard);
    monitor.startDeviceMonitors();

    auto route = routing.resolveRoute(AudioInputRouteMode::systemDefault, std::nullopt);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->name, "VirtualMic");

    ASSERT_FALSE(microphones.add({"secondmic", "SecondMic", "s16le", "16000", "1"}).isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->deviceNumber("secondmic").has_value(); }, 5000));
    QSignalSpy topology(&monitor, &AudioInputDeviceMonitor::audioInputTopologyDidChange);
    DebugLogTail log;
    microphones.makeDefault("secondmic");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return log.deviceEvents().contains(QString("input_topology_changed trigger=default_input_changed_coreaudio defaultCoreAudioId=%1")
                                               .arg(*list->deviceNumber("secondmic")));
    }, 5000)) << log.deviceEvents().join('\n').toStdString();
    route = routing.resolveRoute(AudioInputRouteMode::systemDefault, std::nullopt);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->selection.deviceNumber, *list->deviceNumber("secondmic"));
    EXPECT_EQ(route->name, "SecondMic");
    const auto configured = routing.resolveRoute(AudioInputRouteMode::configured, std::nullopt);
    ASSERT_TRUE(configured);
    EXPECT_EQ(configured->selection, (AudioInputRouteSelection{"system_default", *list->deviceNumber("secondmic"),
                                                               AudioInputRouteSource::primary}));
    EXPECT_GE(topology.count(), 1);
}

QWidget *missingDeviceDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "MissingPreferredDeviceDialog" && widget->isVisible())
            return widget;
    }
    return nullptr;
}

TEST_F(PulseDesktop, UnpluggingThePreferredMicrophoneOpensTheDialogAndReplugClosesIt)
{
    QTemporaryDir dir;
    PreferenceStore store(dir.filePath("shared.json"));
    AudioInputDeviceSettings settings(store);
    AudioInputDeviceRoutingService routing(settings, *list, SystemClock::instance());
    AudioDeviceManager manager(*list);
    PreferredDeviceGuard guard(routing, settings, *list, SystemClock::instance(),
                               [] { return std::make_unique<MissingPreferredDeviceDialogWindow>(); });
    AudioInputDeviceMonitor monitor(*catalog, *list, routing, manager, guard);

    ASSERT_FALSE(microphones.add({"headset", "Headset"}).isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(*list, "headset").has_value(); }, 5000));
    settings.setPreferredAudioInputDeviceId("headset");
    settings.setPreferredAudioInputDeviceName("Headset");
    monitor.startDeviceMonitors();
    guard.checkPreferredDevice("app_launch");

    DebugLogTail log;
    microphones.remove("headset");
    ASSERT_TRUE(QTest::qWaitFor([] { return missingDeviceDialog() != nullptr; }, 5000));
    QWidget *dialog = missingDeviceDialog();
    EXPECT_EQ(dialog->size(), QSize(360, 336));
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    auto *view = qobject_cast<MissingPreferredDeviceDialogView *>(dialog);
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->picker()->isVisible());
    EXPECT_TRUE(view->okButton()->isEnabled());

    QElapsedTimer sinceReplug;
    microphones.add({"headset", "Headset"});
    sinceReplug.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.didEnterPreferredConnectedState(); }, 5000));
    EXPECT_FALSE(view->okButton()->isEnabled());
    EXPECT_TRUE(view->successLabel()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([] { return missingDeviceDialog() == nullptr; }, 5000));
    EXPECT_GE(sinceReplug.elapsed(), 800);

    const QStringList events = log.deviceEvents();
    EXPECT_TRUE(events.contains("missing_device_dialog_presented trigger=device_hotplug_coreaudio deviceCount=2"))
        << events.join('\n').toStdString();
    EXPECT_TRUE(events.contains("missing_device_match_succeeded reason=device_hotplug_coreaudio")
                || events.contains("missing_device_match_succeeded reason=dialog_poll"));
    EXPECT_EQ(events.last(), "missing_device_dialog_closed reason=dialog_closed");
    EXPECT_FALSE(guard.isShowingMissingDeviceDialog());
}

} // namespace
