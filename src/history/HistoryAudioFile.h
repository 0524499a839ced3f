#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace talvenor {

struct HistoryAudioFileError {
    QString message;
};

// A history row's audio: 16 kHz mono signed 16-bit little-endian PCM behind the fixed 44-byte
// RIFF header, named by the row's id in upper case followed by ".wav".
class HistoryAudioFile {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr qsizetype kHeaderSize = 44;
    // The largest count the header can describe: its RIFF size 36 + 2n must fit 32 bits.
    static constexpr qint64 kMaxSampleCount = 2'147'483'629;

    static QString fileName(const QUuid &recordingId);
    // The 44-byte header for `sampleCount` samples; absent when the count does not fit.
    static std::optional<QByteArray> header(qint64 sampleCount);
    // One sample as stored: 1 and above (and NaN) become 32767, everything else
    // max(x, -1) * 32767 truncated toward zero, so -1 and below give -32767.
    static qint16 storedSample(float sample);
    // The whole file; absent when there are too many samples for the header.
    static std::optional<QByteArray> encode(std::span<const float> samples);

    // Writes the file for a row into `folder` (created when missing, private to the user),
    // replacing an earlier one atomically. The file's path, or why it could not be written.
    static std::variant<QString, HistoryAudioFileError> write(const QString &folder, std::span<const float> samples,
                                                              const QUuid &recordingId);
    // The samples of a file, each stored value divided by 32767; the header is skipped unread
    // and a trailing odd byte ignored. Absent when the file cannot be read or has no more than
    // the header.
    static std::optional<std::vector<float>> readSamples(const QString &filePath);
};

} // namespace talvenor
