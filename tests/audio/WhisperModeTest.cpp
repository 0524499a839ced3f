/*
 * Checks that the whisper mode setting outlives its store and that the gain stage lifts quiet
 * blocks, leaves loud ones alone and bends peaks. A block of one constant value has an RMS level
 * equal to that value, so the expected gain can be worked out by hand. The gain is state carried
 * from one block to the next, so tests build their own processor and the order of calls on it
 * matters.
 */
#include "audio/AudioSettingsKeys.h"
#include "audio/WhisperGainProcessor.h"
#include "audio/WhisperModeSettings.h"
#include "platform/PreferenceStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace talvenor;

namespace {

std::vector<float> constantBlock(float value, std::size_t length = 1600)
{
    return std::vector<float>(length, value);
}

TEST(WhisperModeSettings, DefaultsOffPersistsAndWritesOnlyChanges)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("shared.json");
    {
        // The inner scope ends this store before the same path is opened again, so the value read
        // afterwards comes from the file and not from a live object.
        PreferenceStore store(path);
        WhisperModeSettings settings(store);
        EXPECT_FALSE(settings.isEnabled());
        QSignalSpy writes(&store, &PreferenceStore::valueChanged);
        QSignalSpy changes(&settings, &WhisperModeSettings::isEnabledChanged);
        settings.setEnabled(true);
        settings.setEnabled(true);
        EXPECT_EQ(writes.count(), 1);
        EXPECT_EQ(changes.count(), 1);
    }
    PreferenceStore reopened(path);
    EXPECT_EQ(reopened.value(audioSettingsKeys::kWhisperModeEnabled), QVariant(true));
    EXPECT_TRUE(WhisperModeSettings(reopened).isEnabled());
}

TEST(WhisperGain, SilenceStaysSilentAndPullsTheGainTowardsOne)
{
    WhisperGainProcessor processor;
    processor.process(constantBlock(0.00398f)); // raise the gain first
    const float raised = processor.currentGain();
    ASSERT_GT(raised, 1.0f);
    const auto out = processor.process(constantBlock(0.0f));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return s == 0.0f; }));
    EXPECT_LT(processor.currentGain(), raised);
    EXPECT_GE(processor.currentGain(), 1.0f);
    // There is no sample to divide the level by here, so an empty block needs its own check.
    EXPECT_TRUE(processor.process({}).empty());
}

TEST(WhisperGain, LoudBlocksPassUnchangedBelowTheThreshold)
{
    WhisperGainProcessor processor;
    const auto out = processor.process(constantBlock(0.05f));
    EXPECT_FLOAT_EQ(processor.currentGain(), 1.0f);
    // The comparison is exact, so it holds only if the gain is exactly 1 and the limiter leaves
    // 0.05 untouched.
    EXPECT_EQ(out, constantBlock(0.05f));
}

TEST(WhisperGain, QuietSpeechApproachesTheMaximumGainFromOne)
{
    WhisperGainProcessor processor;
    processor.process(constantBlock(0.00398f));
    // One 0.1 s block covers 1 - e^(-0.4) of the way to 7.943282 while rising.
    const float expectedFirst = 1.0f + (7.943282f - 1.0f) * (1.0f - std::exp(-0.4f));
    // In numbers: 1 + 6.943282 * 0.32968 is about 3.289.
    EXPECT_NEAR(processor.currentGain(), expectedFirst, 1e-4);
    float previous = processor.currentGain();
    // After 41 blocks in all, the remaining gap is 6.943282 * e^(-16.4), about 5e-7, far inside
    // the 1e-3 tolerance. Steps that small can round to nothing, hence GE and not GT.
    for (int i = 0; i < 40; ++i) {
        processor.process(constantBlock(0.00398f));
        EXPECT_GE(processor.currentGain(), previous);
        previous = processor.currentGain();
    }
    EXPECT_NEAR(processor.currentGain(), 7.943282f, 1e-3);
    EXPECT_LE(processor.currentGain(), 7.943282f);
}

TEST(WhisperGain, LimiterBendsPeaksAndNeverExceedsOne)
{
    WhisperGainProcessor processor;
    std::vector<float> block(1600, 0.05f);
    block[0] = 0.95f;
    block[1] = -3.0f;
    block[2] = std::nanf("");
    block[3] = std::numeric_limits<float>::infinity();
    const auto out = processor.process(block);
    EXPECT_NEAR(out[0], 0.94488f, 1e-5);
    EXPECT_FLOAT_EQ(out[1], -1.0f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[3], 0.0f);
    // An ordinary sample keeps its value, which shows that the four odd samples did not move the
    // gain away from 1.
    EXPECT_FLOAT_EQ(out[4], 0.05f);
    for (float sample : out)
        EXPECT_LE(std::fabs(sample), 1.0f);
}

TEST(WhisperGain, NaNCountsOnlyInTheDivisorOfTheLevel)
{
    const std::vector<float> block{0.5f, std::nanf(""), 0.5f, 0.5f};
    // The squares of the three finite samples add up to 0.75 and are divided by 4, giving about
    // 0.433; leaving the NaN out of the count would give 0.5.
    EXPECT_FLOAT_EQ(WhisperGainProcessor::blockRMS(block), std::sqrt(0.75f / 4.0f));
}

TEST(WhisperGain, SampleProcessorByMode)
{
    AudioCaptureSampleProcessor standard(AudioCaptureProcessingMode::standard);
    EXPECT_FALSE(standard.whisperProcessor());
    EXPECT_EQ(standard.apply(constantBlock(0.001f, 4)), constantBlock(0.001f, 4));
    AudioCaptureSampleProcessor whisper(AudioCaptureProcessingMode::whisper);
    ASSERT_TRUE(whisper.whisperProcessor());
    whisper.apply(constantBlock(0.00398f));
    EXPECT_GT(whisper.whisperProcessor()->currentGain(), 1.0f); // the gain is carried over
    EXPECT_EQ(processingModeName(AudioCaptureProcessingMode::whisper), "whisper");
}

} // namespace
