#include "overlay/CapsuleOverlayContent.h"

#include <algorithm>

namespace talvenor {

CapsuleOverlayContent capsuleOverlayContent(const CapsuleLook &look)
{
    using Kind = CapsuleLook::Kind;
    CapsuleOverlayContent content{.isVisible = look.kind != Kind::hidden,
                                  .queueCount = std::max(look.queueCount, 0)};
    switch (look.kind) {
    case Kind::hidden:
        break;
    case Kind::recording:
        // The indicator's room is kept only with the indicator, which waits for its route.
        content.reservesMicrophoneIndicatorWidth = look.showsMicrophoneIndicator;
        if (look.showsMicrophoneIndicator)
            content.microphoneIndicator = look.microphoneIndicator;
        break;
    case Kind::transcribing:
    case Kind::liveFinishing:
        content.mode = OverlayMode::transcribing();
        content.isLiveFinishing = look.kind == Kind::liveFinishing;
        // A take typed live has been heard already: no length to show.
        content.audioDuration = look.kind == Kind::transcribing ? look.durationSeconds : 0;
        content.qualityWaitStage = look.waitStage;
        content.aiWaitMessageKey = look.waitMessageKey;
        break;
    case Kind::completed:
        content.mode = OverlayMode::completed();
        content.completedMessage = look.message;
        break;
    case Kind::failed:
        content.mode = OverlayMode::transcriptionFailed(look.message);
        break;
    case Kind::pendingResults:
        // The failed capsule without a message stands for the waiting results.
        content.mode = OverlayMode::transcriptionFailed(std::nullopt);
        content.pendingResultCount = look.pendingCount;
        break;
    case Kind::hint:
        content.mode = OverlayMode::loadingHint(look.message.value_or(QString()));
        break;
    }
    return content;
}

} // namespace talvenor
