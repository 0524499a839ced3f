#pragma once

namespace talvenor {

class DictationSettings;

// What the processing of a take and the presenters read of the dictation around it, and nothing
// they could change: whether a newer take is being recorded, whether the disconnection hint holds
// the capsule, whether more takes wait or the dictation is idle, and the lab switches. Main thread
// only.
class DictationStatus {
public:
    virtual ~DictationStatus() = default;

    // A recording runs or its start is pending.
    virtual bool isCaptureInProgress() const = 0;
    // The microphone-disconnected hint is on the capsule; nothing may replace it.
    virtual bool isShowingCaptureInterruptionHint() const = 0;
    // Takes wait in the queue behind the one in processing.
    virtual bool hasPendingTakes() const = 0;
    // Nothing is recorded and no take is queued or processed: a text result may be shown.
    virtual bool isIdleForResults() const = 0;
    // The processing of the take in front is what the capsule is to show: nothing is recorded,
    // the disconnection hint is not up, and a take is processed or about to be.
    virtual bool isTranscribingDue() const = 0;
    // The lab switches and voice-command phrases, read from the preferences at each call.
    virtual const DictationSettings &settings() const = 0;
};

} // namespace talvenor
