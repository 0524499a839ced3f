#pragma once

#include "audio/AudioCaptureInvalidation.h"
#include "audio/AudioInputRouteRecords.h"

#include <functional>
#include <mutex>
#include <vector>

namespace talvenor {

// The owner's callbacks of one recorder. Readers take a copy and call it with no lock held, so a
// callback may install or clear callbacks without deadlocking.
//
// Thread contract: every member may be called from any thread; the one lock guards every slot.
class AudioCaptureCallbacks {
public:
    using SamplesCallback = std::function<void(const std::vector<float> &block)>;
    using LevelCallback = std::function<void(float level)>;
    using InvalidationCallback = std::function<void(const AudioCaptureInvalidation &invalidation)>;
    using RouteReadyCallback = std::function<void(const AudioInputRoutePreparation &route)>;
    using CaptureStartedCallback = std::function<void(bool cacheHit, double elapsedSeconds)>;
    using FirstInputBufferCallback = std::function<void(double seconds)>;

    void setOnAudioSamples(SamplesCallback callback);
    void setOnAudioLevel(LevelCallback callback);
    void setOnCaptureInvalidated(InvalidationCallback callback);
    void setOnCaptureRouteReady(RouteReadyCallback callback);
    void setOnCaptureStarted(CaptureStartedCallback callback);
    void setOnFirstInputBuffer(FirstInputBufferCallback callback);
    // Drops the level, invalidation and route callbacks (those of the capture's owner).
    void clearOwnerCallbacks();
    void clearAll();

    SamplesCallback onAudioSamples() const;
    LevelCallback onAudioLevel() const;
    InvalidationCallback onCaptureInvalidated() const;
    RouteReadyCallback onCaptureRouteReady() const;
    CaptureStartedCallback onCaptureStarted() const;
    FirstInputBufferCallback onFirstInputBuffer() const;

private:
    mutable std::mutex m_lock;
    SamplesCallback m_onAudioSamples; // guarded by m_lock, as the rest
    LevelCallback m_onAudioLevel;
    InvalidationCallback m_onCaptureInvalidated;
    RouteReadyCallback m_onCaptureRouteReady;
    CaptureStartedCallback m_onCaptureStarted;
    FirstInputBufferCallback m_onFirstInputBuffer;
};

} // namespace talvenor
