#pragma once

// The two presenters a dictation shows itself through, over a scripted capsule and, when given,
// a result panel and a recovery preview.
#include "dictation/CapsulePresenter.h"
#include "dictation/ResultPresenter.h"
#include "session/RecordingCaptureSource.h"

namespace talvenor::testing {

struct TestPresenters {
    struct Views {
        RecordingCapsule &capsule;
        Clock &clock;
        // The clock of the waiting messages.
        RecordingCaptureSource &capture;
        RecoveryPreviewPanel *recoveryPreview = nullptr;
        std::optional<TextResultWriteBack::Dependencies> resultPanel = std::nullopt;
        std::function<quint64()> drawWaitSeed = [] { return quint64(0); };
    };

    explicit TestPresenters(Views views)
        : capsule({.view = views.capsule,
                   .clock = views.clock,
                   .uptimeSeconds = [&capture = views.capture] { return capture.uptimeSeconds(); },
                   .drawWaitSeed = std::move(views.drawWaitSeed)})
        , results({.capsule = capsule, .resultPanel = std::move(views.resultPanel), .recoveryView = views.recoveryPreview})
    {
    }

    CapsulePresenter capsule;
    ResultPresenter results;
};

} // namespace talvenor::testing
