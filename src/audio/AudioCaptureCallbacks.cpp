/*
 * Stores a recorder's callbacks and hands out copies of them. Each setter replaces one slot under
 * the lock, and each getter copies one slot under the same lock, so a reader sees either the old
 * callback or the new one, never a mix. An unset or cleared slot yields an empty function, which
 * callers must test before calling.
 */
#include "audio/AudioCaptureCallbacks.h"

namespace talvenor {

void AudioCaptureCallbacks::setOnAudioSamples(SamplesCallback callback)
{
    std::lock_guard lock(m_lock);
    m_onAudioSamples = std::move(callback);
}

void AudioCaptureCallbacks::setOnAudioLevel(LevelCallback callback)
{
    std::lock_guard lock(m_lock);
    m_onAudioLevel = std::move(callback);
}

void AudioCaptureCallbacks::setOnCaptureInvalidated(InvalidationCallback callback)
{
    std::lock_guard lock(m_lock);
    m_onCaptureInvalidated = std::move(callback);
}

void AudioCaptureCallbacks::setOnCaptureRouteReady(RouteReadyCallback callback)
{
    std::lock_guard lock(m_lock);
    m_onCaptureRouteReady = std::move(callback);
}

void AudioCaptureCallbacks::setOnCaptureStarted(CaptureStartedCallback callback)
{
    std::lock_guard lock(m_lock);
    m_onCaptureStarted = std::move(callback);
}

void AudioCaptureCallbacks::setOnFirstInputBuffer(FirstInputBufferCallback callback)
{
    std::lock_guard lock(m_lock);
    m_onFirstInputBuffer = std::move(callback);
}

// The samples, capture-started and first-buffer callbacks stay in place.
void AudioCaptureCallbacks::clearOwnerCallbacks()
{
    std::lock_guard lock(m_lock);
    m_onAudioLevel = {};
    m_onCaptureInvalidated = {};
    m_onCaptureRouteReady = {};
}

// All slots are emptied under one lock, but a copy taken earlier can still be called after this
// returns, so whatever a callback uses must outlive such calls.
void AudioCaptureCallbacks::clearAll()
{
    std::lock_guard lock(m_lock);
    m_onAudioSamples = {};
    m_onAudioLevel = {};
    m_onCaptureInvalidated = {};
    m_onCaptureRouteReady = {};
    m_onCaptureStarted = {};
    m_onFirstInputBuffer = {};
}

AudioCaptureCallbacks::SamplesCallback AudioCaptureCallbacks::onAudioSamples() const
{
    std::lock_guard lock(m_lock);
    // The copy is made before the lock is released, so a later setter cannot change the function
    // the caller is running.
    return m_onAudioSamples;
}

AudioCaptureCallbacks::LevelCallback AudioCaptureCallbacks::onAudioLevel() const
{
    std::lock_guard lock(m_lock);
    return m_onAudioLevel;
}

AudioCaptureCallbacks::InvalidationCallback AudioCaptureCallbacks::onCaptureInvalidated() const
{
    std::lock_guard lock(m_lock);
    return m_onCaptureInvalidated;
}

AudioCaptureCallbacks::RouteReadyCallback AudioCaptureCallbacks::onCaptureRouteReady() const
{
    std::lock_guard lock(m_lock);
    return m_onCaptureRouteReady;
}

AudioCaptureCallbacks::CaptureStartedCallback AudioCaptureCallbacks::onCaptureStarted() const
{
    std::lock_guard lock(m_lock);
    return m_onCaptureStarted;
}

AudioCaptureCallbacks::FirstInputBufferCallback AudioCaptureCallbacks::onFirstInputBuffer() const
{
    std::lock_guard lock(m_lock);
    return m_onFirstInputBuffer;
}

} // namespace talvenor
