// Capture tasks read the microphone preferences while the main thread changes them. Run under
// ThreadSanitizer (the "tsan" preset) this shows the reads go through published snapshots.
#include "audio/AudioInputDeviceList.h"
#include "audio/AudioInputDeviceRoutingService.h"
#include "audio/AudioInputDeviceSettings.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "support/FakeAudioDeviceCatalog.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace talvenor;

namespace {

TEST(SettingsSnapshotRace, CaptureThreadsReadWhileTheMainThreadWrites)
{
    QTemporaryDir dir;
    PreferenceStore store(dir.filePath("shared.json"));
    AudioInputDeviceSettings settings(store);
    talvenor::testing::FakeAudioDeviceCatalog catalog;
    const quint32 micA = catalog.addDevice("mic-a", "Mic A");
    const quint32 micB = catalog.addDevice("mic-b", "Mic B");
    catalog.setDefaultInputDevice(micA);
    AudioInputDeviceList devices(catalog);
    AudioInputDeviceRoutingService routing(settings, devices, SystemClock::instance());

    std::atomic<bool> stop{false};
    std::atomic<int> routesSeen{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            // Failures are recorded only now and then: each one queues a debug-log line to the
            // main thread, and an unthrottled loop would flood it.
            for (int n = 0; !stop.load(); ++n) {
                const auto snapshot = settings.snapshot();
                const auto session = AudioInputStartupRouteSession{snapshot->preferredAudioInputDeviceId,
                                                                   snapshot->selectedAudioInputDeviceId, {}, false};
                if (routing.resolveRoute(AudioInputRouteMode::configured, session))
                    ++routesSeen;
                if (n % 500 == 0)
                    routing.recordPreferredSignalFailure({"mic-a", "Mic A", micA, AudioInputRouteSource::primary},
                                                         SystemClock::instance().monotonicNow());
                routing.predictMicrophone();
            }
        });
    }
    for (int i = 0; i < 300; ++i) {
        const QString id = i % 2 ? "mic-a" : "mic-b";
        settings.setPreferredAudioInputDeviceId(id);
        settings.setSelectedAudioInputDeviceId(id);
        settings.setPreferredAudioInputDeviceName(id == "mic-a" ? "Mic A" : "Mic B");
        routing.invalidateRoutePrediction("fallback_setting_changed");
        QCoreApplication::processEvents();
    }
    stop = true;
    for (auto &reader : readers)
        reader.join();
    QCoreApplication::processEvents();
    EXPECT_GT(routesSeen.load(), 0);
    EXPECT_NE(micA, micB);
}

} // namespace
