#include "screens/main/VerificationClip.h"

#include <QtEndian>

namespace talvenor::verificationClip {

namespace {

quint32 readU32(const QByteArray &data, qsizetype offset)
{
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

quint16 readU16(const QByteArray &data, qsizetype offset)
{
    return qFromLittleEndian<quint16>(data.constData() + offset);
}

} // namespace

std::optional<Format> format(const QByteArray &wav)
{
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<qsizetype> frameBytes;
    Format clip;
    qsizetype offset = 12;
    while (offset + 8 <= wav.size()) {
        const QByteArray id = wav.mid(offset, 4);
        const qsizetype size = readU32(wav, offset + 4);
        const qsizetype body = offset + 8;
        if (size > wav.size() - body)
            return std::nullopt;
        if (id == "fmt ") {
            if (size < 16 || readU16(wav, body) != 1)
                return std::nullopt;
            const int channels = readU16(wav, body + 2);
            const int bits = readU16(wav, body + 14);
            clip.sampleRate = int(readU32(wav, body + 4));
            if (channels < 1 || bits < 8)
                return std::nullopt;
            frameBytes = qsizetype(channels) * (bits / 8);
        } else if (id == "data") {
            if (!frameBytes)
                return std::nullopt;
            clip.durationSeconds = clip.sampleRate >= 1 ? double(size / *frameBytes) / clip.sampleRate : 0;
            return clip;
        }
        offset = body + size + (size % 2);
    }
    return std::nullopt;
}

} // namespace talvenor::verificationClip
