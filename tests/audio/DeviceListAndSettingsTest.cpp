/*
 * Exercises microphone discovery and the stored choice of microphone. A fake catalog feeds the
 * device list, which drops or renames entries, and the device manager publishes the result later,
 * once the event loop runs. The settings tests work on a PreferenceStore in a temporary directory
 * and follow values from key to getter, snapshot and signal. The two halves meet in the id
 * "system_default", which heads the device list and is also what the settings return when nothing
 * is stored.
 */
#include "audio/AudioDeviceManager.h"
#include "audio/AudioInputDeviceList.h"
#include "audio/AudioInputDeviceSettings.h"
#include "audio/AudioSettingsKeys.h"
#include "platform/PreferenceStore.h"
#include "platform/linux/PulseAudioDeviceCatalog.h"
#include "support/FakeAudioDeviceCatalog.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace talvenor;
using talvenor::testing::FakeAudioDeviceCatalog;
namespace keys = audioSettingsKeys;

namespace {

// Kept at file level because a Qt message handler is a plain function pointer and cannot carry
// captured state.
QStringList g_systemLines;
QtMessageHandler g_previousHandler = nullptr;

// Passes each message on to the handler it displaced, so captured lines still reach the normal
// log.
void captureSystemLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_systemLines.append(message);
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

TEST(InputDeviceList, PseudoDeviceFirstThenUsableDevicesInOrder)
{
    FakeAudioDeviceCatalog catalog;
    // The list reads the catalog at each call, not once at construction: devices added further
    // down appear in the next result. The catalog therefore has to outlive the list.
    AudioInputDeviceList list(catalog);
    EXPECT_EQ(list.currentInputDevices(), QList<AudioInputDevice>{AudioInputDevice::systemDefault()});

    catalog.addDevice("usb-mic", "USB Mic", "Acme", transportType::kBuiltIn);
    catalog.addDevice("speakers", "Speakers", {}, 0, /*channels*/ 0);        // output only: skipped silently
    const quint32 dead = catalog.addDevice("dead", "Dead", {}, 0, 1, false); // not alive: skipped with a line
    catalog.addDevice("", "No UID");                                         // never listed
    catalog.addDevice("nameless", "");                                       // listed under its UID
    catalog.addUndescribedNumber(77);

    g_systemLines.clear();
    g_previousHandler = qInstallMessageHandler(captureSystemLines);
    const auto devices = list.currentInputDevices();
    // Restored before the first ASSERT, which returns from the test on failure and would otherwise
    // leave the capture installed for later tests. A null previous handler gives Qt's default
    // back.
    qInstallMessageHandler(g_previousHandler);

    ASSERT_EQ(devices.size(), 3);
    EXPECT_EQ(devices[0].id, "system_default");
    EXPECT_EQ(devices[1], (AudioInputDevice{"usb-mic", "USB Mic", "", "Acme", "bltn"}));
    EXPECT_EQ(devices[2].name, "nameless");
    // Comparing the whole list also proves the silence of the other cases: the output-only device,
    // the one without a UID and the undescribed number 77 must log nothing.
    EXPECT_EQ(g_systemLines, QStringList{QString("[AudioInputDevice] Excluded unusable input coreAudioId=%1 present=true alive=false").arg(dead)});
    EXPECT_FALSE(list.isUsable(dead));
    EXPECT_FALSE(list.isUsable(77));
    EXPECT_EQ(list.deviceNumber("usb-mic"), catalog.deviceNumbers().first());
    EXPECT_FALSE(list.deviceNumber("dead"));
}

TEST(InputDeviceList, TransportTypeDescriptions)
{
    EXPECT_EQ(AudioInputDeviceList::describeTransportType(0), "0");
    EXPECT_EQ(AudioInputDeviceList::describeTransportType(transportType::kBuiltIn), "bltn");
    EXPECT_EQ(AudioInputDeviceList::describeTransportType(transportType::kVirtual), "virt");
    EXPECT_EQ(AudioInputDeviceList::describeTransportType(transportType::kBluetooth), "blue");
    // Not every code is shown as four letters: this one is expected in decimal, unlike "bltn",
    // "virt" and "blue" above.
    EXPECT_EQ(AudioInputDeviceList::describeTransportType(transportType::kUsb), "1970496032");
    // The top bit is set here, so the decimal text must be unsigned: 4282466883, not a negative
    // number.
    EXPECT_EQ(AudioInputDeviceList::describeTransportType(0xFF414243u), QString::number(0xFF414243u));
}

TEST(InputDeviceList, SoundServerPropertiesMapToTransportCodes)
{
    using Catalog = PulseAudioDeviceCatalog;
    // A recognised first argument decides over the second: "alsa" yields USB beside "usb" but
    // built-in beside "pci". With the first empty, "bluez", "null" or an "internal" third argument
    // settles it.
    EXPECT_EQ(Catalog::transportTypeFor("usb", "alsa", ""), transportType::kUsb);
    EXPECT_EQ(Catalog::transportTypeFor("bluetooth", "", ""), transportType::kBluetooth);
    EXPECT_EQ(Catalog::transportTypeFor("", "bluez", ""), transportType::kBluetooth);
    EXPECT_EQ(Catalog::transportTypeFor("pci", "alsa", ""), transportType::kBuiltIn);
    EXPECT_EQ(Catalog::transportTypeFor("", "alsa", "internal"), transportType::kBuiltIn);
    EXPECT_EQ(Catalog::transportTypeFor("virtual", "", ""), transportType::kVirtual);
    EXPECT_EQ(Catalog::transportTypeFor("", "null", ""), transportType::kVirtual);
    // Unrecognised and absent properties both map to 0, which describeTransportType prints as "0".
    EXPECT_EQ(Catalog::transportTypeFor("firewire", "", ""), 0u);
    EXPECT_EQ(Catalog::transportTypeFor("", "", ""), 0u);
}

TEST(AudioDeviceManager, PublishesOnTheMainThreadInCallOrder)
{
    FakeAudioDeviceCatalog catalog;
    AudioInputDeviceList list(catalog);
    AudioDeviceManager manager(list);
    // Construction already starts a first refresh, but its result arrives only while events are
    // processed, so the list is still empty here. The wait below then sees the pseudo-device
    // alone.
    EXPECT_TRUE(manager.availableDevices().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager.availableDevices().size() == 1; }, 2000));
    catalog.addDevice("a", "A");
    manager.refresh();
    catalog.addDevice("b", "B");
    manager.refresh();
    // Attached after both refresh calls and still expected to see two signals, because neither may
    // publish inside refresh() itself.
    QSignalSpy published(&manager, &AudioDeviceManager::availableDevicesChanged);
    EXPECT_TRUE(published.wait(2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return published.count() == 2; }, 2000));
    // The pseudo-device, "a" and "b". Were the earlier refresh published last, a shorter list
    // could be left standing.
    EXPECT_EQ(manager.availableDevices().size(), 3);
}

class MicrophoneSettingsTest : public ::testing::Test {
protected:
    // Must stay above store, whose initializer takes its path from it. Each test gets a new
    // fixture, hence an empty store.
    QTemporaryDir dir;
    PreferenceStore store{dir.filePath("shared.json")};
};

TEST_F(MicrophoneSettingsTest, FreshInstallationDefaults)
{
    AudioInputDeviceSettings settings(store);
    EXPECT_EQ(settings.selectedAudioInputDeviceId(), "system_default");
    EXPECT_EQ(settings.preferredAudioInputDeviceId(), "system_default");
    EXPECT_EQ(settings.preferredAudioInputDeviceName(), "System Default");
    EXPECT_EQ(settings.preferredAudioInputDeviceManufacturer(), "");
    EXPECT_EQ(settings.preferredAudioInputDeviceModelID(), "");
    EXPECT_FALSE(settings.suppressPreferredDeviceOfflineReminder());
    EXPECT_TRUE(settings.showMicrophoneIndicator());
    // Defaults are supplied on reading and never written back, so a fresh store stays empty.
    EXPECT_TRUE(store.keys().isEmpty());
}

TEST_F(MicrophoneSettingsTest, LegacyInvertedKeyIsMigrated)
{
    for (bool legacy : {true, false}) {
        // The previous pass stored the new key, which would win over the legacy one and prevent a
        // second migration.
        store.remove(keys::kSuppressPreferredDeviceOfflineReminder);
        store.setValue(keys::kLegacyCheckPreferredDeviceOnStartup, legacy);
        AudioInputDeviceSettings settings(store);
        EXPECT_EQ(settings.suppressPreferredDeviceOfflineReminder(), !legacy);
        EXPECT_EQ(store.value(keys::kSuppressPreferredDeviceOfflineReminder), QVariant(!legacy));
        EXPECT_FALSE(store.contains(keys::kLegacyCheckPreferredDeviceOnStartup));
    }
    // The new key wins over a leftover legacy key, which is then left alone.
    store.setValue(keys::kSuppressPreferredDeviceOfflineReminder, true);
    // Migrating this true would give false, so the true expected next can only come from the new
    // key.
    store.setValue(keys::kLegacyCheckPreferredDeviceOnStartup, true);
    EXPECT_TRUE(AudioInputDeviceSettings(store).suppressPreferredDeviceOfflineReminder());
    EXPECT_TRUE(store.contains(keys::kLegacyCheckPreferredDeviceOnStartup));
}

TEST_F(MicrophoneSettingsTest, StoredValuesAreReadAndANonBooleanIndicatorReadsTrue)
{
    store.setValue(keys::kSelectedAudioInputDeviceId, "fallback-mic");
    store.setValue(keys::kPreferredAudioInputDeviceId, "usb-mic");
    store.setValue(keys::kPreferredAudioInputDeviceName, "USB Mic");
    store.setValue(keys::kPreferredAudioInputDeviceManufacturer, "Acme");
    store.setValue(keys::kPreferredAudioInputDeviceModelID, "M1");
    store.setValue(keys::kShowMicrophoneIndicator, "no");
    AudioInputDeviceSettings settings(store);
    const auto snapshot = settings.snapshot();
    EXPECT_EQ(snapshot->selectedAudioInputDeviceId, "fallback-mic");
    EXPECT_EQ(snapshot->preferredAudioInputDeviceId, "usb-mic");
    EXPECT_EQ(snapshot->preferredAudioInputDeviceName, "USB Mic");
    EXPECT_EQ(snapshot->preferredAudioInputDeviceManufacturer, "Acme");
    EXPECT_EQ(snapshot->preferredAudioInputDeviceModelID, "M1");
    EXPECT_TRUE(snapshot->showMicrophoneIndicator);
    // A real boolean false is honoured, whereas the string "no" above reads as true.
    store.setValue(keys::kShowMicrophoneIndicator, false);
    EXPECT_FALSE(AudioInputDeviceSettings(store).showMicrophoneIndicator());
}

TEST_F(MicrophoneSettingsTest, SettersWriteAlwaysAndAnnounceOnlyRealChanges)
{
    AudioInputDeviceSettings settings(store);
    QSignalSpy fallbackChanged(&settings, &AudioInputDeviceSettings::fallbackDeviceSettingChanged);
    QSignalSpy preferredChanged(&settings, &AudioInputDeviceSettings::preferredDeviceSettingChanged);
    QSignalSpy writes(&store, &PreferenceStore::valueChanged);
    const auto before = settings.snapshot();

    settings.setSelectedAudioInputDeviceId("system_default");
    settings.setPreferredAudioInputDeviceId("system_default");
    // Both calls repeat the default, yet each is stored; only the change signals are held back.
    EXPECT_EQ(writes.count(), 2);
    EXPECT_EQ(fallbackChanged.count(), 0);
    EXPECT_EQ(preferredChanged.count(), 0);

    settings.setSelectedAudioInputDeviceId("mic-b");
    settings.setPreferredAudioInputDeviceId("mic-a");
    // Raises neither device signal: both counts below stay at 1, from the two id changes.
    settings.setSuppressPreferredDeviceOfflineReminder(true);
    EXPECT_EQ(fallbackChanged.count(), 1);
    EXPECT_EQ(preferredChanged.count(), 1);
    EXPECT_EQ(store.value(keys::kSelectedAudioInputDeviceId), QVariant("mic-b"));
    EXPECT_EQ(store.value(keys::kPreferredAudioInputDeviceId), QVariant("mic-a"));
    EXPECT_EQ(store.value(keys::kSuppressPreferredDeviceOfflineReminder), QVariant(true));
    // An earlier snapshot never changes under its reader.
    EXPECT_EQ(before->preferredAudioInputDeviceId, "system_default");
    EXPECT_EQ(settings.snapshot()->preferredAudioInputDeviceId, "mic-a");
}

} // namespace
