#include "screens/main/VerificationClip.h"

#include <QtEndian>

namespace talvenor::verificationClip {

namespace {

constexpr int kSampleRate = 16000;

quint32 readU32(const QByteArray &data, qsizetype offset)
{
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

quint16 readU16(const QByteArray &data, qsizetype offset)
{
    return qFromLittleEndian<quint16>(data.constData() + offset);
}

} // namespace

std::optional<std::vector<float>> decode(const QByteArray &wav)
{
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return std::nullopt;
    int channels = 0;
    bool formatOk = false;
    qsizetype offset = 12;
    while (offset + 8 <= wav.size()) {
        const QByteArray id = wav.mid(offset, 4);
        const qsizetype size = readU32(wav, offset + 4);
        const qsizetype body = offset + 8;
        if (size > wav.size() - body)
            return std::nullopt;
        if (id == "fmt ") {
            if (size < 16)
                return std::nullopt;
            channels = readU16(wav, body + 2);
            formatOk = readU16(wav, body) == 1 && channels > 0 && readU32(wav, body + 4) == kSampleRate
                && readU16(wav, body + 14) == 16;
        } else if (id == "data") {
            if (!formatOk)
                return std::nullopt;
            const qsizetype frames = size / (2 * channels);
            std::vector<float> samples(size_t(frames), 0.0f);
            for (qsizetype frame = 0; frame < frames; ++frame) {
                float sum = 0;
                for (int channel = 0; channel < channels; ++channel)
                    sum += qint16(readU16(wav, body + (frame * channels + channel) * 2)) / 32768.0f;
                samples[size_t(frame)] = sum / float(channels);
            }
            return samples;
        }
        offset = body + size + (size % 2);
    }
    return std::nullopt;
}

} // namespace talvenor::verificationClip
