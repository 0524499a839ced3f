#pragma once

// The two presenters a dictation shows itself through, the capsule's looks applied by a scripted
// capsule and, when given, the writes behind the result panel.
#include "dictation/presentation/CapsulePresenter.h"
#include "dictation/presentation/ResultPresenter.h"
#include "session/RecordingCaptureSource.h"
#include "session/SessionFakes.h"

namespace talvenor::testing {

struct TestPresenters {
    struct Views {
        FakeCapsule &capsule;
        Clock &clock;
        // The clock of the waiting messages.
        RecordingCaptureSource &capture;
        std::optional<TextResultWriteBack::Dependencies> resultPanel = std::nullopt;
        std::function<quint64()> drawWaitSeed = [] { return quint64(0); };
        // The panel's texts; by default their keys.
        std::function<QString(const QString &key)> localized = [](const QString &key) { return key; };
    };

    explicit TestPresenters(Views views)
        : capsule({.clock = views.clock,
                   .uptimeSeconds = [&capture = views.capture] { return capture.uptimeSeconds(); },
                   .drawWaitSeed = std::move(views.drawWaitSeed)})
        , results({.resultPanel = std::move(views.resultPanel), .localized = std::move(views.localized)})
    {
        capsule.followResults(results);
        views.capsule.follow(capsule);
    }

    CapsulePresenter capsule;
    ResultPresenter results;
};

} // namespace talvenor::testing
