#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

namespace talvenor::testing {

// A fake speech service's ear: which of the phrases a test spoke an uploaded clip holds, told by
// the clip's content rather than by when it arrived (requests made in one order may reach the
// service in another). A clip is matched by its loudness over time, which the capture, the
// resampling and the AAC encoding leave in shape: each phrase's is slid along the clip's, and the
// phrase that lines up best, and well enough, is the one heard; a clip that holds several phrases
// is heard as the one of them that lines up best. Reads WAV and M4A uploads.
class HeardPhrases {
public:
    // The phrases as spoken into the microphone, each without silence at either end, at `rate` Hz.
    HeardPhrases(const std::vector<std::vector<float>> &phrases, int rate);

    struct Hearing {
        // The phrase the clip holds; none when the audio cannot be read or resembles no phrase
        // closely enough (a clip of the tone alone, say).
        std::optional<int> phrase;
        // How closely the clip's loudness lines up with each phrase's at its best offset, from
        // -1 to 1, in the order of the phrases; empty when the audio cannot be read.
        std::vector<double> likenesses;
    };

    Hearing hear(const QByteArray &uploadedAudio) const;

private:
    std::vector<std::vector<double>> m_loudness; // per phrase, in decibels per 10 ms
};

} // namespace talvenor::testing
