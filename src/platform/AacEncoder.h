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

// Writes floating-point PCM as AAC in an M4A container. Any thread, and calls may run at the
// same time as long as they write different files; the encoder's libraries may be loaded on
// demand and kept between calls until releaseUnused().
class AacEncoder {
public:
    virtual ~AacEncoder() = default;

    // Starts loading what the next file needs, in the background, so that a caller about to
    // encode does not wait for it; returns at once.
    virtual void prepare() const = 0;

    // Lets go of what was loaded for earlier files; the next file, or prepare(), loads it again.
    virtual void releaseUnused() const = 0;

    // Writes `samples` (one channel, non-interleaved, at settings.sampleRate) to a new file at
    // `filePath` and finalises the container before returning. On failure the file may be
    // left half-written; the caller removes it.
    virtual std::optional<AacEncoderError> writeM4aFile(const QString &filePath, std::span<const float> samples,
                                                        const AacEncoderSettings &settings) const = 0;

    // The system's encoder (FFmpeg's AAC encoder on Linux, its libraries loaded while needed).
    static std::unique_ptr<AacEncoder> create();
};

} // namespace talvenor
