#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace talvenor {

// An audio file opened for reading, its format known and its samples not yet read.
class AudioFileSource {
public:
    virtual ~AudioFileSource() = default;

    virtual double sampleRate() const = 0;
    virtual int channelCount() const = 0;
    virtual qint64 frameLength() const = 0;
    // Every frame as 32-bit floats in -1...1, one vector per channel (`channels` is replaced).
    // The reason when the samples cannot be read.
    virtual std::optional<QString> readAll(std::vector<std::vector<float>> &channels) = 0;
};

// Opens stored audio files. open() gives null and a reason (for people, in English) when the
// file is missing, unreadable or not audio this reader understands.
class AudioFileReader {
public:
    virtual ~AudioFileReader() = default;
    virtual std::unique_ptr<AudioFileSource> open(const QString &filePath, QString *reason) = 0;

    // RIFF WAVE files: integer PCM of 8 to 32 bits and 32- or 64-bit floats, any channel count.
    static std::unique_ptr<AudioFileReader> createWav();
};

} // namespace talvenor
