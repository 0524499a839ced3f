/*
 * Holds one capture's phase, change counter and session id behind a single mutex. snapshot()
 * copies the three in one lock hold, whereas separate getter calls can straddle a reset() or an
 * update and so must not be combined.
 */
#include "audio/AudioCaptureConfigurationState.h"

namespace talvenor {

AudioCaptureConfigurationState::Snapshot AudioCaptureConfigurationState::snapshot() const
{
    std::lock_guard lock(m_lock);
    return {m_phase, m_generation, m_sessionID};
}

AudioCaptureConfigurationPhase AudioCaptureConfigurationState::phase() const
{
    std::lock_guard lock(m_lock);
    return m_phase;
}

int AudioCaptureConfigurationState::generation() const
{
    std::lock_guard lock(m_lock);
    return m_generation;
}

QUuid AudioCaptureConfigurationState::sessionID() const
{
    std::lock_guard lock(m_lock);
    return m_sessionID;
}

bool AudioCaptureConfigurationState::isRecordingSession(const QUuid &sessionID) const
{
    std::lock_guard lock(m_lock);
    return m_phase == AudioCaptureConfigurationPhase::recording && m_sessionID == sessionID;
}

void AudioCaptureConfigurationState::reset()
{
    std::lock_guard lock(m_lock);
    m_phase = AudioCaptureConfigurationPhase::starting;
    m_generation = 0;
    m_sessionID = QUuid::createUuid();
}

AudioCaptureConfigurationState::Snapshot AudioCaptureConfigurationState::noteConfigurationChange()
{
    std::lock_guard lock(m_lock);
    // Once recording, the counter stays put and the caller learns from the phase in the returned
    // snapshot that this change hit a running capture.
    if (m_phase == AudioCaptureConfigurationPhase::starting)
        ++m_generation;
    return {m_phase, m_generation, m_sessionID};
}

bool AudioCaptureConfigurationState::enterRecording(int stableGeneration)
{
    std::lock_guard lock(m_lock);
    // Test and switch share one lock hold, so no change can slip in between: a caller that waited
    // on generation 2 gets false if a change has already made it 3.
    if (m_phase != AudioCaptureConfigurationPhase::starting || m_generation != stableGeneration)
        return false;
    m_phase = AudioCaptureConfigurationPhase::recording;
    return true;
}

} // namespace talvenor
