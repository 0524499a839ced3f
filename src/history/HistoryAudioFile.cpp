/*
 * Encodes float samples as a WAV file for a history row and reads such a file back. write builds
 * the full contents through encode, which puts storedSample values behind header, and only then
 * touches the disk; readSamples reverses the scaling but relies on the fixed header length instead
 * of parsing it.
 */
#include "history/HistoryAudioFile.h"

#include "platform/PrivateDirectory.h"
#include "platform/WholeFileWrite.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cmath>

namespace talvenor {

namespace {

void appendLe32(QByteArray &bytes, quint32 value)
{
    char buffer[4];
    qToLittleEndian(value, buffer);
    bytes.append(buffer, 4);
}

void appendLe16(QByteArray &bytes, quint16 value)
{
    char buffer[2];
    qToLittleEndian(value, buffer);
    bytes.append(buffer, 2);
}

} // namespace

QString HistoryAudioFile::fileName(const QUuid &recordingId)
{
    return recordingId.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
}

std::optional<QByteArray> HistoryAudioFile::header(qint64 sampleCount)
{
    // At the largest count 2147483629 the RIFF size is 36 + 4294967258 = 4294967294, which still
    // fits 32 bits.
    if (sampleCount < 0 || sampleCount > kMaxSampleCount)
        return std::nullopt;
    const auto dataSize = quint32(2 * sampleCount);
    QByteArray bytes;
    bytes.reserve(kHeaderSize);
    bytes.append("RIFF");
    // 36 is the 44-byte header without its first 8 bytes; one second of 16000 samples gives 32036
    // here and a data size of 32000.
    appendLe32(bytes, 36 + dataSize);
    bytes.append("WAVE");
    bytes.append("fmt ");
    appendLe32(bytes, 16);
    appendLe16(bytes, 1); // integer PCM
    appendLe16(bytes, 1); // mono
    appendLe32(bytes, kSampleRate);
    // Bytes per second, then bytes per sample frame and bits per sample; all three follow from
    // 16-bit mono.
    appendLe32(bytes, kSampleRate * 2);
    appendLe16(bytes, 2);
    appendLe16(bytes, 16);
    bytes.append("data");
    appendLe32(bytes, dataSize);
    return bytes;
}

qint16 HistoryAudioFile::storedSample(float sample)
{
    // NaN is caught before the cast, whose result would otherwise be undefined.
    if (std::isnan(sample) || sample >= 1.0f)
        return 32767;
    // 0.5 becomes 16383.5 and is stored as 16383.
    return qint16(std::trunc(std::max(sample, -1.0f) * 32767.0f));
}

std::optional<QByteArray> HistoryAudioFile::encode(std::span<const float> samples)
{
    std::optional<QByteArray> bytes = header(qint64(samples.size()));
    if (!bytes)
        return std::nullopt;
    // The added bytes are uninitialised until the loop has written two for each sample.
    bytes->resize(kHeaderSize + 2 * qsizetype(samples.size()));
    char *out = bytes->data() + kHeaderSize;
    for (const float sample : samples) {
        qToLittleEndian(storedSample(sample), out);
        out += 2;
    }
    return bytes;
}

std::variant<QString, HistoryAudioFileError> HistoryAudioFile::write(const QString &folder,
                                                                     std::span<const float> samples,
                                                                     const QUuid &recordingId)
{
    const std::optional<QByteArray> bytes = encode(samples);
    if (!bytes)
        return HistoryAudioFileError{
            QStringLiteral("%1 samples are more than a WAV file can hold").arg(samples.size())};
    createPrivateDirectory(folder); // a failure shows when the file is opened
    const QString path = QDir(folder).filePath(fileName(recordingId));
    if (std::optional<QString> failure = writeWholeFile(path, *bytes))
        return HistoryAudioFileError{*failure};
    return path;
}

std::optional<std::vector<float>> HistoryAudioFile::readSamples(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() <= kHeaderSize)
        return std::nullopt;
    const qsizetype count = (bytes.size() - kHeaderSize) / 2;
    std::vector<float> samples(static_cast<size_t>(count));
    const char *in = bytes.constData() + kHeaderSize;
    // Dividing by the same 32767 brings full scale back to 1; 0.5 returns as 16383 / 32767, just
    // under 0.5.
    for (qsizetype i = 0; i < count; ++i)
        samples[size_t(i)] = float(qFromLittleEndian<qint16>(in + 2 * i)) / 32767.0f;
    return samples;
}

} // namespace talvenor
