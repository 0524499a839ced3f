#pragma once

#include "segmentation/AccelerationConfiguration.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace talvenor {

// Decides where a recording is cut, from one speech probability per analysis window.
//
// A run of speech windows at least `speechConfirmation` long confirms speech; after confirmed
// speech, a run of silent windows `silence` long confirms a pause, and the cut falls at a fixed
// point inside it (`cutPosition` of `silence` after the pause began), so neither neighbour loses
// the edge of a word. A pause cut needs a segment of at least `minimumSegment`, unless the
// long-pause override is on and the pause has lasted a second. With `forceSegmentation` a segment
// is cut at `maximumSegment` without a pause. Windows between the two thresholds are doubtful:
// they end a pause in progress and an unconfirmed run of speech, but not a confirmed one.
//
// Positions are 16 kHz samples from the start of the recording. A value owned by one worker.
class AccelerationSegmenter {
public:
    struct Cut {
        std::int64_t start;
        std::int64_t end;
        QString reason; // "pause", "long_pause" or "forced"

        friend bool operator==(const Cut &, const Cut &) = default;
    };
    // Receives "pause_candidate" and "pause_confirmed".
    using Report = std::function<void(const QString &event)>;

    explicit AccelerationSegmenter(AccelerationConfiguration configuration);

    // The window [end - windowLength, end) had `probability`.
    std::optional<Cut> process(std::int64_t end, std::int64_t windowLength, bool longPauseOverride,
                               const Report &report, float probability);

    // Starts the tail at `end`: records the state of the segment being formed as that of the
    // last emission and clears the speech evidence.
    void closeTail(std::int64_t end);

    std::int64_t start() const { return m_start; }
    bool confirmedSpeech() const { return m_confirmedSpeech; }
    bool hasSpeechEvidence() const { return m_hasSpeechEvidence; }
    bool lastEmissionHadConfirmedSpeech() const { return m_lastEmissionHadConfirmedSpeech; }
    bool lastEmissionHadSpeechEvidence() const { return m_lastEmissionHadSpeechEvidence; }
    std::optional<std::int64_t> speechStart() const { return m_speechStart; }
    std::optional<std::int64_t> silenceStart() const { return m_silenceStart; }

private:
    Cut cutAt(std::int64_t cut, bool evidence, std::int64_t end, const char *reason);

    AccelerationConfiguration m_configuration;
    std::int64_t m_start = 0;
    bool m_confirmedSpeech = false;
    std::optional<std::int64_t> m_speechStart;
    std::optional<std::int64_t> m_silenceStart;
    bool m_didReportConfirmedPause = false;
    bool m_lastEmissionHadConfirmedSpeech = false;
    bool m_lastEmissionHadSpeechEvidence = false;
    bool m_hasSpeechEvidence = false;
};

} // namespace talvenor
