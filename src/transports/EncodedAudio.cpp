#include "transports/EncodedAudio.h"

#include "core/MainThreadQueue.h"
#include "platform/AacEncoder.h"

#include <QFile>
#include <QScopeGuard>
#include <QThreadPool>
#include <QUuid>
#include <QtEndian>

#include <cmath>
#include <coroutine>
#include <cstring>
#include <limits>
#include <optional>

namespace talvenor {

namespace {

using SteadyClock = std::chrono::steady_clock;

void appendLittleEndian32(char *&cursor, quint32 value)
{
    qToLittleEndian(value, cursor);
    cursor += 4;
}

void appendLittleEndian16(char *&cursor, quint16 value)
{
    qToLittleEndian(value, cursor);
    cursor += 2;
}

void appendBytes(char *&cursor, const char (&text)[5])
{
    std::memcpy(cursor, text, 4);
    cursor += 4;
}

qint16 pcm16(float sample)
{
    // Written as "below 1" so that not-a-number takes the upper branch.
    if (sample < 1.0f)
        return qint16(std::max(sample, -1.0f) * 32767.0f);
    return 32767;
}

std::chrono::duration<double> durationOf(std::size_t sampleCount)
{
    return std::chrono::duration<double>(double(sampleCount) / double(EncodedAudio::kSampleRate));
}

// Awaited on the main thread: runs the encoding on the shared thread pool, ahead of background
// work, and resumes the awaiting coroutine on the main thread through MainThreadQueue. A future
// watched by a QFutureWatcher would hand the result over as events in Qt's own queue, whose locks
// ThreadSanitizer cannot see.
class EncodingOnPool {
public:
    explicit EncodingOnPool(std::function<M4aEncodingResult()> work)
        : m_work(std::move(work))
    {
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        // This awaiter lives in the suspended coroutine's frame, which stays until the coroutine
        // has been resumed and has finished, even when its caller abandons the task.
        QThreadPool::globalInstance()->start(
            [this, awaiting] {
                try {
                    m_result = m_work();
                } catch (...) {
                    // A pool thread must not end in an exception; a failure of any kind is
                    // sent as WAV.
                    m_result = M4aEncodingResult(M4aEncodingFailure{});
                }
                MainThreadQueue::shared().post([awaiting] { awaiting.resume(); });
            },
            1);
    }
    M4aEncodingResult await_resume() { return std::move(*m_result); }

private:
    std::function<M4aEncodingResult()> m_work;
    std::optional<M4aEncodingResult> m_result; // written on the pool, read once resumed
};

} // namespace

QByteArray EncodedAudio::wavData(std::span<const float> samples)
{
    const auto dataSize = quint32(samples.size() * 2);
    QByteArray wav(qsizetype(44 + samples.size() * 2), Qt::Uninitialized);
    char *cursor = wav.data();
    appendBytes(cursor, "RIFF");
    appendLittleEndian32(cursor, 36 + dataSize);
    appendBytes(cursor, "WAVE");
    appendBytes(cursor, "fmt ");
    appendLittleEndian32(cursor, 16);
    appendLittleEndian16(cursor, 1); // PCM
    appendLittleEndian16(cursor, 1); // mono
    appendLittleEndian32(cursor, kSampleRate);
    appendLittleEndian32(cursor, kSampleRate * 2); // byte rate
    appendLittleEndian16(cursor, 2);               // block align
    appendLittleEndian16(cursor, 16);              // bits per sample
    appendBytes(cursor, "data");
    appendLittleEndian32(cursor, dataSize);
    for (const float sample : samples)
        appendLittleEndian16(cursor, quint16(pcm16(sample)));
    return wav;
}

M4aEncodingResult EncodedAudio::m4aData(std::span<const float> samples, const AacEncoder &encoder,
                                        const QString &temporaryDirectory)
{
    const QString path = QDir(temporaryDirectory)
                             .filePath(QString::fromLatin1(kTemporaryFilePrefix)
                                       + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                       + QStringLiteral(".m4a"));
    // The file never outlives this call, whatever happens below.
    const auto removeFile = qScopeGuard([&path] { QFile::remove(path); });

    // No samples make no buffer to encode: the encoder would write a container without an audio
    // track, which no service can read.
    if (samples.empty() || samples.size() > std::size_t(std::numeric_limits<quint32>::max()))
        return M4aEncodingFailure{AudioRequestEncodingError::invalidPCMFormat, {}};
    const AacEncoderSettings settings{kSampleRate, 1, kM4aBitRatePerSecond};
    if (std::optional<AacEncoderError> failed = encoder.writeM4aFile(path, samples, settings))
        return M4aEncodingFailure{std::nullopt, failed->message};

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return M4aEncodingFailure{std::nullopt, file.errorString()};
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return M4aEncodingFailure{std::nullopt, file.errorString()};
    if (data.isEmpty())
        return M4aEncodingFailure{AudioRequestEncodingError::emptyEncodedAudio, {}};
    return data;
}

M4aEncoder EncodedAudio::m4aEncoder(const AacEncoder &encoder)
{
    return [&encoder](std::span<const float> samples) { return m4aData(samples, encoder); };
}

QCoro::Task<EncodedAudio> EncodedAudio::encode(std::vector<float> samples, bool preferM4A, M4aEncoder m4aEncoder)
{
    const SteadyClock::time_point start = SteadyClock::now();
    const std::size_t sampleCount = samples.size();
    const auto finish = [&](QByteArray data, AudioRequestFormat format, bool fellBack) {
        return EncodedAudio{std::move(data), format,         kSampleRate, durationOf(sampleCount),
                            SteadyClock::now() - start, fellBack};
    };
    if (!preferM4A)
        co_return finish(wavData(samples), AudioRequestFormat::wav, false);

    auto shared = std::make_shared<const std::vector<float>>(std::move(samples));
    // Named: as a temporary of the co_await expression, GCC let go of the samples' last
    // reference before the fallback below read them.
    EncodingOnPool encoding([shared, encoder = std::move(m4aEncoder)] {
        return encoder ? encoder(*shared) : M4aEncodingResult(M4aEncodingFailure{});
    });
    M4aEncodingResult result = co_await encoding;
    if (auto *data = std::get_if<QByteArray>(&result))
        co_return finish(std::move(*data), AudioRequestFormat::m4a, false);
    // The cause is dropped on purpose: an upload never fails for encoding reasons, and the
    // fallback flag is what the transports log.
    co_return finish(wavData(*shared), AudioRequestFormat::wav, true);
}

} // namespace talvenor
