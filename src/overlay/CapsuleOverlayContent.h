#pragma once

#include "audio/AudioInputRouteRecords.h"
#include "overlay/OverlayMode.h"
#include "session/CapsuleLook.h"
#include "session/QualityWaitStage.h"

#include <QString>

#include <optional>

namespace talvenor {

// What one look of the capsule puts in a capsule's state (`OverlayStateProvider`), for every
// capsule on screen: the panel, the theme previews and the practice capsule. The theme, the
// progress bar's value and the hover are not the look's: the theme is the capsule's, the progress
// moves with the panel's timer or a preview's own clock, and the pointer sets the hover.
struct CapsuleOverlayContent {
    bool isVisible = false;
    OverlayMode mode = OverlayMode::recording();
    bool isLiveFinishing = false;
    std::optional<QualityWaitStage> qualityWaitStage = {};
    std::optional<QString> aiWaitMessageKey = {};
    double audioDuration = 0;
    int queueCount = 0;
    std::optional<QString> completedMessage = {};
    std::optional<int> pendingResultCount = {};
    std::optional<RecordingMicrophoneIndicatorState> microphoneIndicator = {};
    bool reservesMicrophoneIndicatorWidth = false;

    bool operator==(const CapsuleOverlayContent &) const = default;
};

// The state `look` shows, once its start is over: the hidden look is the state the capsule
// rests in after its fade. Pure.
CapsuleOverlayContent capsuleOverlayContent(const CapsuleLook &look);

} // namespace talvenor
