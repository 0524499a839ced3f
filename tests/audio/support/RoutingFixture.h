#pragma once

#include "audio/AudioInputDeviceList.h"
#include "audio/AudioInputDeviceRoutingService.h"
#include "audio/AudioInputDeviceSettings.h"
#include "platform/PreferenceStore.h"
#include "support/FakeAudioDeviceCatalog.h"
#include "support/ManualClock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvenor::testing {

// Settings over a private store, a hand-edited catalog, a manual clock whose sleeps advance it,
// and the routing service over them; records the prepared-cache invalidations.
class RoutingFixture : public ::testing::Test {
protected:
    RoutingFixture()
    {
        routing.setSleeper([this](std::chrono::milliseconds interval, std::stop_token) {
            ++sleeps;
            if (onSleep)
                onSleep(sleeps);
            clock.advance(interval);
        });
        routing.setPreparedCacheInvalidator([this](const QString &reason) { cacheInvalidations.append(reason); });
    }

    QTemporaryDir dir;
    PreferenceStore store{dir.filePath("shared.json")};
    AudioInputDeviceSettings settings{store};
    FakeAudioDeviceCatalog catalog;
    AudioInputDeviceList devices{catalog};
    ManualClock clock;
    AudioInputDeviceRoutingService routing{settings, devices, clock};
    QStringList cacheInvalidations;
    int sleeps = 0;
    std::function<void(int)> onSleep;
};

} // namespace talvenor::testing
