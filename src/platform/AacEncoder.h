#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <span>

namespace talvenor {

struct AacEncoderSettings {
    int sampleRate = 16000;
    int channelCount = 1;
    int bitRatePerSecond = 32000; // constant bit rate
};

struct AacEncoderError {
    QString message; // the library's words; no secrets pass through an encoder
};

// Writes floating-point PCM as AAC in an M4A container. Stateless: any thread, and calls may
// run at the same time as long as they write different files.
class AacEncoder {
public:
    virtual ~AacEncoder() = default;

    // Writes `samples` (one channel, non-interleaved, at settings.sampleRate) to a new file at
    // `filePath` and finalises the container before returning. On failure the file may be
    // left half-written; the caller removes it.
    virtual std::optional<AacEncoderError> writeM4aFile(const QString &filePath, std::span<const float> samples,
                                                        const AacEncoderSettings &settings) const = 0;

    // The system's encoder (FFmpeg's AAC encoder on Linux).
    static std::unique_ptr<AacEncoder> create();
};

} // namespace talvenor
