#pragma once

#include <QMetaType>
#include <QString>

#include <cstdint>
#include <vector>

namespace talvenor {

// One cut of a recording, in 16 kHz samples from the recording's start.
struct SpeechSegment {
    int index = 0;              // 0, 1, 2 … in publication order
    std::int64_t start = 0;     // inclusive
    std::int64_t end = 0;       // exclusive
    std::vector<float> samples; // a copy of [start, end)
    QString reason;             // "pause", "long_pause", "forced" or "release"
    bool isTail = false;        // the remainder published at release
    bool hasConfirmedSpeech = false;
    bool hasSpeechEvidence = false;
    bool vadAnalysisComplete = false; // detection covered the audio without failure
};

} // namespace talvenor

Q_DECLARE_METATYPE(talvenor::SpeechSegment)
