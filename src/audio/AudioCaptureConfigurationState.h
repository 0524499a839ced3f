#pragma once

#include "audio/AudioInputSignalHealth.h"

#include <QUuid>

#include <mutex>

namespace talvenor {

// Where one recorder's capture stands towards engine configuration changes: while starting,
// a change is absorbed and bumps the generation the stability waits compare; once recording,
// a change ends the capture. Each reset opens a new session, so observers installed for an
// older one recognise themselves as stale.
//
// Thread contract: any thread; the one lock is held only for the copy or the update.
class AudioCaptureConfigurationState {
public:
    struct Snapshot {
        AudioCaptureConfigurationPhase phase = AudioCaptureConfigurationPhase::starting;
        int generation = 0;
        QUuid sessionID;
    };

    Snapshot snapshot() const;
    AudioCaptureConfigurationPhase phase() const;
    int generation() const;
    QUuid sessionID() const;
    bool isRecordingSession(const QUuid &sessionID) const;

    // Back to starting, generation 0, in a new session.
    void reset();
    // Counts a configuration change (only while starting) and returns the state after it.
    Snapshot noteConfigurationChange();
    // Enters recording if the start is still starting at `stableGeneration`; false otherwise.
    bool enterRecording(int stableGeneration);

private:
    mutable std::mutex m_lock;
    AudioCaptureConfigurationPhase m_phase = AudioCaptureConfigurationPhase::starting; // guarded by m_lock
    int m_generation = 0;                                                                // guarded by m_lock
    QUuid m_sessionID = QUuid::createUuid();                                             // guarded by m_lock
};

} // namespace talvenor
