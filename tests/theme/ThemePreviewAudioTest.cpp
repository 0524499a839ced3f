/*
 * Builds small wave files in a temporary folder, loads them through the WAV reader and checks the
 * mono samples, rate and duration that come back. Inputs that cannot be loaded must end in the
 * right error: a preview error for a bad target rate or an empty clip, the reader's own for a file
 * it cannot open. The last test needs no file and checks which samples belong to a numbered frame
 * at a given frame rate.
 */
#include "WaveFileBytes.h"

#include "platform/AudioFileReader.h"
#include "theme/ThemePreviewAudio.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace talvenor;
using talvenor::testing::WaveFileBytes;

namespace {

class ThemePreviewAudioTest : public ::testing::Test {
protected:
    QString file(const QByteArray &bytes)
    {
        // The counter goes up before each name is made, so a test can hold several clips at once
        // without one overwriting another.
        const QString path = m_folder.filePath(QStringLiteral("clip-%1.wav").arg(++m_count));
        // EXPECT rather than ASSERT, since ASSERT returns without a value and does not compile in
        // a function that returns one. After a failed write the path is still handed back.
        EXPECT_TRUE(WaveFileBytes::write(path, bytes));
        return path;
    }

    ThemePreviewAudioSequence load(const QString &path, double rate = 16000)
    {
        return loadThemePreviewAudio(*m_reader, path, rate);
    }

    // Gives nullopt when the load succeeds. Only preview errors are turned into a kind; another
    // exception leaves this helper and fails the test.
    std::optional<ThemePreviewAudioError::Kind> failure(const QString &path, double rate = 16000)
    {
        try {
            load(path, rate);
        } catch (const ThemePreviewAudioError &error) {
            return error.kind();
        }
        return std::nullopt;
    }

    QTemporaryDir m_folder;
    int m_count = 0;
    std::unique_ptr<AudioFileReader> m_reader = AudioFileReader::createWav();
};

TEST_F(ThemePreviewAudioTest, AnUnusableTargetRateIsRefusedBeforeTheFileIsTouched)
{
    const QString missing = m_folder.filePath(QStringLiteral("missing.wav"));
    // The path names no file, so a loader that opened it first would hit the reader's error
    // instead of invalidFormat.
    for (double rate : {0.0, -16000.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_EQ(failure(missing, rate), ThemePreviewAudioError::Kind::invalidFormat) << rate;
    }
}

TEST_F(ThemePreviewAudioTest, AFileTheReaderCannotOpenReportsTheReadersReasonNotAPreviewError)
{
    const QString missing = m_folder.filePath(QStringLiteral("missing.wav"));
    const QString notAudio = file("this is not a wave file at all");
    for (const QString &path : {missing, notAudio}) {
        try {
            load(path);
            ADD_FAILURE() << "loaded " << path.toStdString();
        } catch (const ThemePreviewAudioError &) {
            ADD_FAILURE() << "a preview error for " << path.toStdString();
        } catch (const ThemeFileError &error) {
            EXPECT_FALSE(error.message().isEmpty());
        }
    }
}

TEST_F(ThemePreviewAudioTest, FilesWithoutFramesChannelsOrRateAreEmpty)
{
    const QString noFrames = file(WaveFileBytes::pcm16({}));
    const QString noChannels = file(WaveFileBytes{.channels = 0}.build({}));
    // Two samples are stored here, so it is the zero rate alone that makes this clip count as
    // empty.
    const QString noRate = file(WaveFileBytes{.sampleRate = 0}.build({100, 200}));
    for (const QString &path : {noFrames, noChannels, noRate})
        EXPECT_EQ(failure(path), ThemePreviewAudioError::Kind::emptyAudio) << path.toStdString();
    EXPECT_EQ(QString::fromUtf8(ThemePreviewAudioError(ThemePreviewAudioError::Kind::emptyAudio).what()),
              QStringLiteral("Theme preview audio is empty."));
    EXPECT_EQ(ThemePreviewAudioError(ThemePreviewAudioError::Kind::invalidFormat).message(),
              QStringLiteral("Theme preview audio format is invalid."));
}

TEST_F(ThemePreviewAudioTest, AtTheFilesOwnRateChannelsAreAveragedFrameByFrame)
{
    // Stereo floats: (1, 0) and (-0.5, 0.25).
    const QString stereo =
        file(WaveFileBytes{.formatTag = 3, .channels = 2, .bitsPerSample = 32}.build({1.0, 0.0, -0.5, 0.25}));
    const ThemePreviewAudioSequence sequence = load(stereo);
    // (1 + 0) / 2 = 0.5 and (-0.5 + 0.25) / 2 = -0.125. Both are exact in binary, so the vectors
    // can be compared for equality.
    EXPECT_EQ(sequence.samples, (std::vector<float>{0.5f, -0.125f}));
    EXPECT_EQ(sequence.sampleRate, 16000);
    // Duration counts frames, not stored values: four floats in two channels are two frames.
    EXPECT_DOUBLE_EQ(sequence.sourceDuration, 2.0 / 16000);
}

TEST_F(ThemePreviewAudioTest, OtherRatesAreInterpolatedLinearlyAndHeldAtTheLastFrame)
{
    // 8 kHz, four frames a b c d in 16-bit PCM.
    const QString slow = file(WaveFileBytes{.sampleRate = 8000}.build({8192, 16384, -8192, 0}));
    const float a = 0.25f, b = 0.5f, c = -0.25f, d = 0;
    const ThemePreviewAudioSequence upsampled = load(slow);
    ASSERT_EQ(upsampled.samples.size(), 8u);
    // Output sample i reads source position i * 8000 / 16000, so odd indexes fall midway between
    // two frames. Index 7 lands at 3.5, past the last frame at 3, and repeats d.
    const std::vector<float> expected{a, (a + b) / 2, b, (b + c) / 2, c, (c + d) / 2, d, d};
    for (std::size_t index = 0; index < expected.size(); ++index)
        EXPECT_NEAR(upsampled.samples[index], expected[index], 1e-6) << index;
    EXPECT_DOUBLE_EQ(upsampled.sourceDuration, 4.0 / 8000);

    const QString second = file(WaveFileBytes::pcm16(std::vector<float>(44100, 0.1f), 44100));
    const ThemePreviewAudioSequence downsampled = load(second);
    // One second stays one second: 44100 frames * 16000 / 44100 = 16000 samples.
    EXPECT_EQ(downsampled.samples.size(), 16000u);
    EXPECT_DOUBLE_EQ(downsampled.sourceDuration, 1.0);

    // One frame at 48 kHz is a third of a sample at 16 kHz: still one sample.
    EXPECT_EQ(load(file(WaveFileBytes::pcm16({0.5f}, 48000))).samples.size(), 1u);
}

TEST_F(ThemePreviewAudioTest, TheReaderDecodesEveryStoredSampleSize)
{
    struct Encoding {
        WaveFileBytes format;
        std::vector<double> stored;
        float expected;
    };
    // Each stored value is half of full scale, apart from the float, which passes unchanged. 8-bit
    // samples are unsigned around 128, so 192 gives (192 - 128) / 128 = 0.5; the wider sizes are
    // signed, as in -4194304 / 8388608 = -0.5.
    const Encoding encodings[] = {
        {{.bitsPerSample = 8}, {192}, 0.5f},
        {{.bitsPerSample = 16}, {-16384}, -0.5f},
        {{.bitsPerSample = 24}, {-4194304}, -0.5f},
        {{.bitsPerSample = 32}, {1073741824}, 0.5f},
        {{.formatTag = 3, .bitsPerSample = 64}, {0.75}, 0.75f},
    };
    for (const Encoding &encoding : encodings) {
        const ThemePreviewAudioSequence sequence = load(file(encoding.format.build(encoding.stored)));
        ASSERT_EQ(sequence.samples.size(), 1u) << encoding.format.bitsPerSample;
        EXPECT_FLOAT_EQ(sequence.samples[0], encoding.expected) << encoding.format.bitsPerSample;
    }
}

TEST(PreviewFrameSampleRange, FramesOfAThirtiethOfASecondRoundHalvesAwayAndEndWithTheSamples)
{
    ThemePreviewAudioSequence sequence{.samples = std::vector<float>(1600), .sampleRate = 16000, .sourceDuration = 0.1};
    struct Case {
        long long frame;
        std::optional<PreviewFrameSampleRange> range;
    };
    // Frame n starts at n * 16000 / 30, rounded: 533.33 gives 533 and 1066.67 gives 1067. Each end
    // is the next frame's start, so no sample is skipped or repeated. Frame 3 would start at 1600,
    // where the samples end.
    const Case cases[] = {
        {0, PreviewFrameSampleRange{0, 533}},
        {1, PreviewFrameSampleRange{533, 1067}},
        {2, PreviewFrameSampleRange{1067, 1600}},
        {3, std::nullopt},
        {-1, std::nullopt},
    };
    for (const Case &item : cases)
        EXPECT_EQ(previewFrameSampleRange(item.frame, 30, sequence), item.range) << item.frame;

    // With fewer samples the end is cut from 1600 to 1200, though sourceDuration still says 0.1.
    sequence.samples.resize(1200);
    EXPECT_EQ(previewFrameSampleRange(2, 30, sequence), (PreviewFrameSampleRange{1067, 1200}));
    EXPECT_EQ(previewFrameSampleRange(0, 0, sequence), std::nullopt);
    sequence.sampleRate = 0;
    EXPECT_EQ(previewFrameSampleRange(0, 30, sequence), std::nullopt);
}

} // namespace
