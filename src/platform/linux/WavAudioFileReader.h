#pragma once

#include "platform/AudioFileReader.h"

#include <QByteArray>

namespace talvenor {

// The samples' encoding in a WAVE file's format chunk.
struct WavSampleEncoding {
    enum class Kind { integer, floatingPoint };

    Kind kind = Kind::integer;
    int bitsPerSample = 16;
    int channelCount = 0;
    double sampleRate = 0;

    int bytesPerFrame() const { return bitsPerSample / 8 * channelCount; }
};

// A WAVE file read whole into memory: its encoding and the bytes of its data chunk, cut to
// whole frames.
class WavAudioFileSource final : public AudioFileSource {
public:
    WavAudioFileSource(WavSampleEncoding encoding, QByteArray data);

    // The file's encoding and data, or null with the reason.
    static std::unique_ptr<WavAudioFileSource> parse(const QByteArray &file, QString *reason);

    double sampleRate() const override { return m_encoding.sampleRate; }
    int channelCount() const override { return m_encoding.channelCount; }
    qint64 frameLength() const override;
    std::optional<QString> readAll(std::vector<std::vector<float>> &channels) override;

private:
    WavSampleEncoding m_encoding;
    QByteArray m_data;
};

class WavAudioFileReader final : public AudioFileReader {
public:
    std::unique_ptr<AudioFileSource> open(const QString &filePath, QString *reason) override;
};

} // namespace talvenor
