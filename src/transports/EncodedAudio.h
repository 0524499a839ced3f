#pragma once

#include "transports/AudioRequestFormat.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <span>
#include <variant>
#include <vector>

namespace talvenor {

class AacEncoder;

enum class AudioRequestEncodingError {
    invalidPCMFormat,  // the samples cannot be handed to the encoder
    emptyEncodedAudio, // the encoder wrote no bytes
};

// Why an M4A encoding failed: one of ours, or the writer's own message.
struct M4aEncodingFailure {
    std::optional<AudioRequestEncodingError> error;
    QString writerMessage;
};

using M4aEncodingResult = std::variant<QByteArray, M4aEncodingFailure>;
// Encodes capture-format samples (mono float, 16 kHz) as M4A. Called on a worker thread.
using M4aEncoder = std::function<M4aEncodingResult(std::span<const float> samples)>;

// A recording (or one segment) ready to upload.
struct EncodedAudio {
    static constexpr int kSampleRate = 16000;
    static constexpr int kM4aBitRatePerSecond = 32000;
    static constexpr auto kTemporaryFilePrefix = "talvenor-audio-";

    QByteArray data;
    AudioRequestFormat format = AudioRequestFormat::wav;
    int sampleRate = kSampleRate;
    std::chrono::duration<double> duration{0};         // samples / 16000
    std::chrono::duration<double> encodingDuration{0}; // time spent in encode()
    bool fellBackToWAV = false;

    friend bool operator==(const EncodedAudio &, const EncodedAudio &) = default;

    // 16-bit PCM WAV, 44-byte header; samples at or above 1 (and not-a-number) become 32767,
    // those at or below -1 become -32767, the rest are scaled by 32767 and truncated toward zero.
    static QByteArray wavData(std::span<const float> samples);

    // AAC at 32 kbit/s in an M4A container, written through a uniquely named temporary file in
    // `temporaryDirectory` that is removed on every path.
    static M4aEncodingResult m4aData(std::span<const float> samples, const AacEncoder &encoder,
                                     const QString &temporaryDirectory = QDir::tempPath());
    // m4aData bound to an encoder, for encode(). `encoder` must outlive every use.
    static M4aEncoder m4aEncoder(const AacEncoder &encoder);

    // WAV, or M4A when preferred; an M4A failure of any kind falls back to WAV (fellBackToWAV),
    // so this never fails. M4A is encoded on the shared thread pool while the caller awaits;
    // WAV inline. Awaited on the main thread, where the M4A result comes back.
    static QCoro::Task<EncodedAudio> encode(std::vector<float> samples, bool preferM4A, M4aEncoder m4aEncoder);
};

} // namespace talvenor
