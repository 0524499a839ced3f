#pragma once

namespace talvenor {

// Where the transcribing capsule's progress stands.
enum class TranscriptionProgressStage { waitingForStream, streaming, finished };

// The transcribing capsule's progress: a value from 0 to 1 and its stage. A streamed answer
// moves it on piece by piece; it approaches 0.95 and never reaches 1 before the text is done.
struct TranscriptionProgressModel {
    static constexpr double kStreamingFloor = 0.6;
    static constexpr double kStreamingCeiling = 0.95;
    static constexpr double kStepShare = 0.06;

    double value = 0;
    TranscriptionProgressStage stage = TranscriptionProgressStage::waitingForStream;

    // The first piece arrived: at least kStreamingFloor, streaming.
    void beginStreaming();
    // A piece arrived: a step of kStepShare of the way left to kStreamingCeiling, unless the
    // progress has finished or already stands at the ceiling.
    void advance();
    // The text is done: full and finished.
    void finish();
};

} // namespace talvenor
