#pragma once

namespace talvenor {

class DictationSettings;

// What the processing of a take reads of the dictation around it, and nothing it could change:
// whether a newer take is being recorded, whether the disconnection hint holds the capsule,
// whether more takes wait, and the lab switches. Main thread only.
class DictationStatus {
public:
    virtual ~DictationStatus() = default;

    // A recording runs or its start is pending.
    virtual bool isCaptureInProgress() const = 0;
    // The microphone-disconnected hint is on the capsule; nothing may replace it.
    virtual bool isShowingCaptureInterruptionHint() const = 0;
    // Takes wait in the queue behind the one in processing.
    virtual bool hasPendingTakes() const = 0;
    // The lab switches and voice-command phrases, read from the preferences at each call.
    virtual const DictationSettings &settings() const = 0;
};

} // namespace talvenor
