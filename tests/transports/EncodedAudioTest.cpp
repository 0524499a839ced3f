#include "platform/AacEncoder.h"
#include "transports/EncodedAudio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

using namespace talvenor;

namespace {

// Builds header fields by hand, so the expected bytes don't come from the WAV writer under test.
// The explicit size keeps zero bytes: 36 becomes 24 00 00 00 in hex.
QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray le16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Skips the 44-byte header and reads 16-bit samples. A trailing odd byte is ignored, and a header
// alone gives an empty vector.
std::vector<qint16> pcmOf(const QByteArray &wav)
{
    std::vector<qint16> values;
    for (qsizetype offset = 44; offset + 1 < wav.size(); offset += 2)
        values.push_back(qFromLittleEndian<qint16>(wav.constData() + offset));
    return values;
}

std::vector<float> sine(int sampleCount)
{
    std::vector<float> samples(static_cast<std::size_t>(sampleCount));
    for (int i = 0; i < sampleCount; ++i)
        samples[std::size_t(i)] = 0.5f * float(std::sin(2 * std::numbers::pi * 440.0 * i / 16000.0));
    return samples;
}

// Sees files by name prefix alone, so an empty list means no temporary file with that prefix
// remains. A change to the prefix used for encoding must be made here too, or the checks would
// pass without testing anything.
QStringList leftoverFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("talvenor-audio-*")}, QDir::Files);
}

TEST(WavEncoding, EmptyInputIsAHeaderOnly)
{
    // The RIFF size leaves out the first 8 bytes, hence 44 - 8 = 36 with no samples. The byte rate
    // is 16000 samples times 2 bytes = 32000, and one mono 16-bit frame takes 2 bytes.
    const QByteArray expected = "RIFF" + le32(36) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1) + le32(16000)
                                + le32(32000) + le16(2) + le16(16) + "data" + le32(0);
    EXPECT_EQ(EncodedAudio::wavData({}), expected);
    EXPECT_EQ(expected.size(), 44);
}

TEST(WavEncoding, SamplesAreClippedAndTruncated)
{
    // Scaling is by 32767 with the fraction cut off: 0.99999 gives 32766.67 and becomes 32766, and
    // 0.5 gives 16383.5 and becomes 16383. Values outside -1 to 1 clip to 32767 or -32767, so
    // -32768 does not occur. NaN comes out as 32767. The realtime conversion, pcm16Data, differs:
    // it rounds and sends non-finite samples to 0.
    const std::vector<float> samples{0.0f,  1.5f,      -2.0f, std::numeric_limits<float>::quiet_NaN(),
                                     0.99999f, 1.0f,   -1.0f, 0.5f,
                                     -0.5f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                     1e-6f};
    const QByteArray wav = EncodedAudio::wavData(samples);
    ASSERT_EQ(wav.size(), 44 + 2 * qsizetype(samples.size()));
    // Both size fields must follow the sample count: 12 samples are 24 data bytes, so offset 4
    // holds 60 and offset 40 holds 24.
    EXPECT_EQ(wav.mid(4, 4), le32(36 + 2 * quint32(samples.size())));
    EXPECT_EQ(wav.mid(40, 4), le32(2 * quint32(samples.size())));
    EXPECT_EQ(pcmOf(wav), (std::vector<qint16>{0, 32767, -32767, 32767, 32766, 32767, -32767, 16383, -16383, 32767,
                                                -32767, 0}));
}

TEST(UploadFormatChoice, Table)
{
    using audioRequestFormat::preferredForUpload;
    // When the first argument is true, the named format decides, ignoring case, and no name or
    // another name gives WAV. When it is false, the name is ignored and the second argument
    // decides.
    const auto m4a = AudioRequestFormat::m4a;
    const auto wav = AudioRequestFormat::wav;
    EXPECT_EQ(preferredForUpload(true, false, QStringLiteral("M4A")), m4a);
    EXPECT_EQ(preferredForUpload(true, true, QStringLiteral("m4a")), m4a);
    EXPECT_EQ(preferredForUpload(true, true, std::nullopt), wav) << "the managed route ignores the DashScope flag";
    EXPECT_EQ(preferredForUpload(true, false, QStringLiteral("aac")), wav);
    EXPECT_EQ(preferredForUpload(false, true, std::nullopt), m4a);
    EXPECT_EQ(preferredForUpload(false, false, QStringLiteral("m4a")), wav);

    // Looking up a format's raw value must return that same format. Two formats sharing a raw
    // value would fail here, since the lookup can return just one of them.
    for (const AudioRequestFormat format : kAudioRequestFormatTable.allCases())
        EXPECT_EQ(kAudioRequestFormatTable.value(audioRequestFormat::rawValue(format)), format);
}

// GoogleTest builds a new fixture for each test, so files and encoder state don't carry over.
// Members are destroyed in reverse order: the encoder goes before its folder is deleted.
class M4aEncodingTest : public ::testing::Test {
protected:
    QTemporaryDir m_folder;
    std::unique_ptr<AacEncoder> m_encoder = AacEncoder::create();
};

// Each file decodes back, also after the encoder let go of its libraries (loaded again for the
// next file) and after a background preparation that the file may find under way.
TEST_F(M4aEncodingTest, DecodesBackAsAacMono16k)
{
    // The steps run in this order on one encoder, so both releases follow a completed encode
    // rather than acting on an unused encoder.
    const std::vector<std::pair<const char *, std::function<void()>>> before{
        {"first file", [] {}},
        {"after a release", [this] { m_encoder->releaseUnused(); }},
        {"after a release and a preparation", [this] {
             m_encoder->releaseUnused();
             m_encoder->prepare();
         }},
    };
    for (const auto &[name, step] : before) {
        step();
        const M4aEncodingResult result = EncodedAudio::m4aData(sine(16000), *m_encoder, m_folder.path());
        // The streamed message is evaluated only if the assertion fails. That matters because
        // std::get for the failure type would throw on a successful result.
        ASSERT_TRUE(std::holds_alternative<QByteArray>(result))
            << name << ": " << std::get<M4aEncodingFailure>(result).writerMessage.toStdString();
        const QByteArray data = std::get<QByteArray>(result);
        EXPECT_TRUE(leftoverFiles(m_folder.path()).isEmpty()) << name;
        // 32 kbit/s is 4000 bytes for this one second, and the limit is three times that, 12000.
        // The same second as WAV takes 32044 bytes.
        EXPECT_LT(data.size(), 32000 / 8 * 3) << name << ": about 32 kbit/s plus the container, far below WAV";

        const QString copy = m_folder.filePath(QStringLiteral("decoded.m4a"));
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();

        // Must start as null: avformat_open_input then allocates the context itself.
        AVFormatContext *format = nullptr;
        ASSERT_EQ(avformat_open_input(&format, QFile::encodeName(copy).constData(), nullptr, nullptr), 0) << name;
        ASSERT_GE(avformat_find_stream_info(format, nullptr), 0) << name;
        // FFmpeg's demuxer name is a comma-separated list of related containers, so this looks for
        // a part of it rather than equality.
        EXPECT_TRUE(QByteArray(format->iformat->name).contains("m4a")) << name;
        ASSERT_EQ(format->nb_streams, 1u) << name;
        const AVCodecParameters *codec = format->streams[0]->codecpar;
        EXPECT_EQ(codec->codec_id, AV_CODEC_ID_AAC) << name;
        EXPECT_EQ(codec->sample_rate, 16000) << name;
        EXPECT_EQ(codec->ch_layout.nb_channels, 1) << name;
        // The duration is in AV_TIME_BASE units, a millionth of a second each. The tolerance
        // leaves room for padding, as AAC works in whole frames: with 1024 samples each, 16000
        // samples need 16 frames, or 1.024 seconds.
        EXPECT_NEAR(double(format->duration) / AV_TIME_BASE, 1.0, 0.1) << name;
        // Closed before the copy is removed, because Windows refuses to delete a file that is
        // still open.
        avformat_close_input(&format);
        QFile::remove(copy);
    }
}

// Creates the file in both modes, so the caller has something to clean up. With false it leaves
// partial content and reports an error; with true it leaves an empty file and reports success.
class FailingAacEncoder : public AacEncoder {
public:
    explicit FailingAacEncoder(bool writesNothing)
        : m_writesNothing(writesNothing)
    {
    }
    void prepare() const override {}
    void releaseUnused() const override {}
    std::optional<AacEncoderError> writeM4aFile(const QString &filePath, std::span<const float>,
                                                const AacEncoderSettings &) const override
    {
        QFile file(filePath);
        if (!file.open(QIODevice::WriteOnly))
            return AacEncoderError{file.errorString()};
        // No error means success to the caller, so the empty file is the only sign that nothing
        // was encoded.
        if (m_writesNothing)
            return std::nullopt;
        file.write("half a container");
        return AacEncoderError{QStringLiteral("disk full")};
    }

private:
    bool m_writesNothing;
};

TEST_F(M4aEncodingTest, FailuresLeaveNoTemporaryFile)
{
    const FailingAacEncoder failing(false);
    // The writer's message must come through unchanged, and the half-written file must be gone.
    M4aEncodingResult result = EncodedAudio::m4aData(sine(1600), failing, m_folder.path());
    ASSERT_TRUE(std::holds_alternative<M4aEncodingFailure>(result));
    EXPECT_EQ(std::get<M4aEncodingFailure>(result).writerMessage, QStringLiteral("disk full"));
    EXPECT_TRUE(leftoverFiles(m_folder.path()).isEmpty());

    const FailingAacEncoder empty(true);
    // The encoder claims success here, so the failure has to come from m4aData noticing that the
    // file is empty.
    result = EncodedAudio::m4aData(sine(1600), empty, m_folder.path());
    ASSERT_TRUE(std::holds_alternative<M4aEncodingFailure>(result));
    EXPECT_EQ(std::get<M4aEncodingFailure>(result).error, AudioRequestEncodingError::emptyEncodedAudio);
    EXPECT_TRUE(leftoverFiles(m_folder.path()).isEmpty());

    result = EncodedAudio::m4aData(sine(1600), *m_encoder, m_folder.filePath(QStringLiteral("no/such/folder")));
    EXPECT_TRUE(std::holds_alternative<M4aEncodingFailure>(result)) << "the real encoder cannot open its file";
}

TEST_F(M4aEncodingTest, EncodeFallsBackToWav)
{
    const FailingAacEncoder failing(false);
    const QString folder = m_folder.path();
    const std::vector<float> samples = sine(48000);
    // waitFor blocks until the coroutine finishes, so the locals captured by reference outlive
    // their use in the callback.
    const EncodedAudio encoded = QCoro::waitFor(EncodedAudio::encode(
        samples, true, [&](std::span<const float> s) { return EncodedAudio::m4aData(s, failing, folder); }));
    EXPECT_EQ(encoded.format, AudioRequestFormat::wav);
    EXPECT_TRUE(encoded.fellBackToWAV);
    EXPECT_EQ(encoded.data, EncodedAudio::wavData(samples));
    EXPECT_EQ(encoded.duration.count(), 3.0);
    EXPECT_EQ(encoded.sampleRate, 16000);
    EXPECT_GE(encoded.encodingDuration.count(), 0.0);
    EXPECT_TRUE(leftoverFiles(folder).isEmpty());
}

TEST_F(M4aEncodingTest, AnEmptyClipIsSentAsWav)
{
    // Without samples M4A encoding fails, so encode falls back and delivers the bare 44-byte WAV
    // header.
    EXPECT_TRUE(std::holds_alternative<M4aEncodingFailure>(EncodedAudio::m4aData({}, *m_encoder, m_folder.path())));
    const EncodedAudio encoded = QCoro::waitFor(EncodedAudio::encode({}, true, [&](std::span<const float> s) {
        return EncodedAudio::m4aData(s, *m_encoder, m_folder.path());
    }));
    EXPECT_EQ(encoded.format, AudioRequestFormat::wav);
    EXPECT_TRUE(encoded.fellBackToWAV);
    EXPECT_EQ(encoded.data, EncodedAudio::wavData({}));
    EXPECT_TRUE(leftoverFiles(m_folder.path()).isEmpty());
}

TEST_F(M4aEncodingTest, EncodeProducesEachFormat)
{
    const std::vector<float> samples = sine(48000);
    const EncodedAudio m4a = QCoro::waitFor(EncodedAudio::encode(samples, true, [&](std::span<const float> s) {
        return EncodedAudio::m4aData(s, *m_encoder, m_folder.path());
    }));
    EXPECT_EQ(m4a.format, AudioRequestFormat::m4a);
    EXPECT_FALSE(m4a.fellBackToWAV);
    EXPECT_EQ(m4a.duration.count(), 3.0);
    // An MP4 file opens with a box whose first four bytes are its size and whose next four are its
    // type, ftyp.
    EXPECT_EQ(m4a.data.mid(4, 4), "ftyp");

    // The callback is empty, so this path has to finish without it. Choosing WAV from the start
    // does not count as a fallback.
    const EncodedAudio wav = QCoro::waitFor(EncodedAudio::encode(samples, false, {}));
    EXPECT_EQ(wav.format, AudioRequestFormat::wav);
    EXPECT_FALSE(wav.fellBackToWAV);
    EXPECT_EQ(wav.duration.count(), 3.0);
    EXPECT_EQ(wav.data.size(), 44 + 96000);
}

} // namespace
