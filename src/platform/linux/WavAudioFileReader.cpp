/*
 * Walks the chunks of a RIFF/WAVE file held in memory, takes the encoding from the format chunk
 * and the bytes from the data chunk, and decodes them to floats on request. Opening a file reads
 * it whole and hands the bytes to parse, which checks the encoding before it builds a source.
 * readAll makes no such checks of its own, so it relies on parse having let through only the
 * sample sizes that decodedSample handles.
 */
#include "platform/linux/WavAudioFileReader.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>

namespace talvenor {

namespace {

constexpr quint16 kPcmTag = 1;
constexpr quint16 kFloatTag = 3;
constexpr quint16 kExtensibleTag = 0xFFFE;

quint32 wavLe32(const QByteArray &bytes, qsizetype offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

quint16 wavLe16(const QByteArray &bytes, qsizetype offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

// Admits whole-byte sizes only, which keeps bitsPerSample / 8 exact in the frame arithmetic and
// leaves 32-bit integers as the one case for the default branch of decodedSample.
bool isSupported(const WavSampleEncoding &encoding)
{
    if (encoding.kind == WavSampleEncoding::Kind::floatingPoint)
        return encoding.bitsPerSample == 32 || encoding.bitsPerSample == 64;
    return encoding.bitsPerSample == 8 || encoding.bitsPerSample == 16 || encoding.bitsPerSample == 24
           || encoding.bitsPerSample == 32;
}

float decodedSample(const char *bytes, const WavSampleEncoding &encoding)
{
    if (encoding.kind == WavSampleEncoding::Kind::floatingPoint) {
        if (encoding.bitsPerSample == 64) {
            double value;
            // Copied rather than read through a cast pointer, since a sample may start at an
            // address not aligned for a double.
            std::memcpy(&value, bytes, sizeof value);
            return float(qFromLittleEndian(value));
        }
        float value;
        std::memcpy(&value, bytes, sizeof value);
        return qFromLittleEndian(value);
    }
    switch (encoding.bitsPerSample) {
    case 8: // unsigned, centred on 128
        // Byte 0 gives -1.0, 128 gives 0.0 and 255 gives 127/128.
        return float(int(quint8(bytes[0])) - 128) / 128.0f;
    case 16:
        return float(qFromLittleEndian<qint16>(bytes)) / 32768.0f;
    case 24: {
        // The bytes fill the top of a 32-bit word so that the shift down by 8 carries the sign: FF
        // FF FF becomes 0xFFFFFF00, then -1.
        const qint32 value = qint32(quint32(quint8(bytes[0])) << 8 | quint32(quint8(bytes[1])) << 16
                                    | quint32(quint8(bytes[2])) << 24)
                             >> 8;
        return float(value) / 8388608.0f;
    }
    default:
        // A double holds every 32-bit integer exactly, so the value is rounded just once, on its
        // conversion to float.
        return float(double(qFromLittleEndian<qint32>(bytes)) / 2147483648.0);
    }
}

} // namespace

WavAudioFileSource::WavAudioFileSource(WavSampleEncoding encoding, QByteArray data)
    : m_encoding(encoding)
    , m_data(std::move(data))
{
}

std::unique_ptr<WavAudioFileSource> WavAudioFileSource::parse(const QByteArray &file, QString *reason)
{
    const auto fail = [reason](const char *why) {
        if (reason)
            *reason = QString::fromLatin1(why);
        return nullptr;
    };
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return fail("The file is not a WAVE file.");
    std::optional<WavSampleEncoding> encoding;
    qsizetype offset = 12;
    // Requires a whole 8-byte chunk header, so the body starts at the end of the file at the
    // latest and the count of available bytes below cannot be negative.
    while (offset + 8 <= file.size()) {
        const QByteArray id = file.mid(offset, 4);
        const qsizetype size = qsizetype(wavLe32(file, offset + 4));
        const qsizetype body = offset + 8;
        if (id == "fmt ") {
            if (size < 16 || body + 16 > file.size())
                return fail("The WAVE file's format chunk is cut short.");
            quint16 tag = wavLe16(file, body);
            if (tag == kExtensibleTag) {
                // The sub-format's first two bytes carry the plain tag.
                if (size < 40 || body + 26 > file.size())
                    return fail("The WAVE file's format chunk is cut short.");
                tag = wavLe16(file, body + 24);
            }
            if (tag != kPcmTag && tag != kFloatTag)
                return fail("The WAVE file's sample encoding is not supported.");
            WavSampleEncoding candidate;
            candidate.kind = tag == kFloatTag ? WavSampleEncoding::Kind::floatingPoint : WavSampleEncoding::Kind::integer;
            candidate.channelCount = wavLe16(file, body + 2);
            candidate.sampleRate = double(wavLe32(file, body + 4));
            candidate.bitsPerSample = wavLe16(file, body + 14);
            if (!isSupported(candidate))
                return fail("The WAVE file's sample size is not supported.");
            encoding = candidate;
        } else if (id == "data") {
            if (!encoding)
                return fail("The WAVE file has no format before its samples.");
            // A size that runs past the end (a file cut short) reads what is there.
            const qsizetype available = std::min(size, file.size() - body);
            const int frameBytes = encoding->bytesPerFrame();
            // A 16-bit stereo frame is 4 bytes, so 10 available bytes are cut to 8. A format with
            // zero channels has a frame size of 0, which must not reach the remainder; it yields a
            // source without data.
            const qsizetype whole = frameBytes > 0 ? available - available % frameBytes : 0;
            return std::make_unique<WavAudioFileSource>(*encoding, file.mid(body, whole));
        }
        // A 5-byte chunk whose body starts at 20 ends at 25, and the next header is read at 26.
        offset = body + size + (size % 2); // chunks are padded to an even length
    }
    return fail("The WAVE file has no samples.");
}

qint64 WavAudioFileSource::frameLength() const
{
    const int frameBytes = m_encoding.bytesPerFrame();
    return frameBytes > 0 ? m_data.size() / frameBytes : 0;
}

std::optional<QString> WavAudioFileSource::readAll(std::vector<std::vector<float>> &channels)
{
    const qint64 frames = frameLength();
    const int channelCount = m_encoding.channelCount;
    const int sampleBytes = m_encoding.bitsPerSample / 8;
    // Discards what the caller had in the vectors and sizes each one up front, because the loop
    // stores by index.
    channels.assign(std::size_t(channelCount), std::vector<float>(std::size_t(frames)));
    // Samples lie interleaved, frame by frame, so one pass of the cursor fills all channels.
    // frameLength rounds down, which keeps the cursor within the data.
    const char *cursor = m_data.constData();
    for (qint64 frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < channelCount; ++channel) {
            channels[std::size_t(channel)][std::size_t(frame)] = decodedSample(cursor, m_encoding);
            cursor += sampleBytes;
        }
    }
    return std::nullopt;
}

std::unique_ptr<AudioFileSource> WavAudioFileReader::open(const QString &filePath, QString *reason)
{
    QFile file(filePath);
    if (!file.exists()) {
        if (reason)
            *reason = QStringLiteral("The file “%1” doesn’t exist.").arg(QFileInfo(filePath).fileName());
        return nullptr;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = QStringLiteral("The file “%1” couldn’t be opened: %2")
                          .arg(QFileInfo(filePath).fileName(), file.errorString());
        return nullptr;
    }
    return WavAudioFileSource::parse(file.readAll(), reason);
}

std::unique_ptr<AudioFileReader> AudioFileReader::createWav()
{
    return std::make_unique<WavAudioFileReader>();
}

} // namespace talvenor
