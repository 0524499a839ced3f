#pragma once

namespace talvenor {

// Where the transcribing capsule's progress stands.
enum class TranscriptionProgressStage { waitingForStream, streaming, finished };

// The transcribing capsule's progress: a value from 0 to 1 and its stage. It creeps toward
// kWaitingCeiling on the capsule's timer while the answer has not started, jumps to at least
// kStreamingFloor when it starts and then approaches kStreamingCeiling, on the timer and piece by
// piece; only finish() reaches 1.
struct TranscriptionProgressModel {
    static constexpr double kWaitingCeiling = 0.6;
    static constexpr double kWaitingTickShare = 0.015;
    static constexpr double kStreamingFloor = 0.6;
    static constexpr double kStreamingCeiling = 0.95;
    static constexpr double kStreamingTickShare = 0.04;
    static constexpr double kStepShare = 0.06;

    double value = 0;
    TranscriptionProgressStage stage = TranscriptionProgressStage::waitingForStream;

    // One beat of the capsule's timer: a share of the way left to the stage's ceiling
    // (kWaitingTickShare of the way to kWaitingCeiling while waiting, kStreamingTickShare of the
    // way to kStreamingCeiling while streaming); nothing once finished or at the ceiling.
    void tick();
    // The first piece arrived: at least kStreamingFloor, streaming.
    void beginStreaming();
    // A piece arrived: a step of kStepShare of the way left to kStreamingCeiling, unless the
    // progress has finished or already stands at the ceiling.
    void advance();
    // The text is done: full and finished.
    void finish();

    bool operator==(const TranscriptionProgressModel &) const = default;
};

} // namespace talvenor
