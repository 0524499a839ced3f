/*
 * Checks how acceleration settings are read, converted, adapted to the text display mode and
 * turned into JSON, and how the stored display choices are looked up. A configuration holds just
 * the tunables that were set, and reading an absent one falls back to its descriptor's default, so
 * some tests compare the sparse map and others the values read through it. The preference tests
 * use a store in a temporary directory of their own, because looking up the display mode also
 * writes to the store.
 */
#include "platform/PreferenceStore.h"
#include "segmentation/AccelerationConfiguration.h"
#include "segmentation/SegmentationPreferenceKeys.h"
#include "segmentation/TextDisplay.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace talvenor;
using enum AccelerationTunable;

namespace {

TEST(AccelerationConfiguration, EmptyValuesReadAsTheDescriptorDefaults)
{
    // Seconds become samples at 16000 per second: the 12.0 s minimum segment reads as 12 * 16000 =
    // 192000 samples, and the default silence of 16000 samples is one second.
    const AccelerationConfiguration configuration;
    EXPECT_EQ(configuration.value(minimumSegment), 12.0);
    EXPECT_EQ(configuration.value(speechEnd), 0.35);
    EXPECT_EQ(configuration.value(maximumRetryDelay), 30.0);
    EXPECT_EQ(configuration.integerValue(lookahead), 1);
    EXPECT_EQ(configuration.sampleCount(silence), 16000);
    EXPECT_EQ(configuration.sampleCount(speechConfirmation), 5600);
    EXPECT_EQ(configuration.sampleCount(minimumSegment), 192000);
    EXPECT_STREQ(AccelerationTunableDescriptor::of(retryMultiplier).label, "限流退避倍率");
    EXPECT_STREQ(AccelerationTunableDescriptor::of(refreshInterval).unit, "秒");
}

TEST(AccelerationConfiguration, ConfiguredValuesAreUsedUnclampedAndConvertedSafely)
{
    AccelerationConfiguration configuration;
    // The entries probe different conversions: 0.032 s gives 0.032 * 16000 = 512 samples, 2.9 and
    // -1.5 lose their fraction, and 1e300 s is far beyond a 64-bit sample count.
    configuration.values = {{speechConfirmation, 0.032}, {concurrency, 2.9}, {lookahead, -1.5},
                            {maximumSegment, 1e300}, {silence, std::numeric_limits<double>::quiet_NaN()},
                            {cutPosition, 7}};
    EXPECT_EQ(configuration.sampleCount(speechConfirmation), 512);
    EXPECT_EQ(configuration.integerValue(concurrency), 2);
    EXPECT_EQ(configuration.integerValue(lookahead), -1); // truncated toward zero
    EXPECT_EQ(configuration.value(cutPosition), 7.0);     // outside its editor range, used as is
    // Casting a double that does not fit to an integer is undefined in C++, so the count has to
    // stop at the largest value instead.
    EXPECT_EQ(configuration.sampleCount(maximumSegment), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(configuration.sampleCount(silence), 16000); // not a number: the default
    // Halves round away from zero here, unlike integerValue() above, which drops the fraction.
    EXPECT_EQ(saturatingRound(0.5), 1);
    EXPECT_EQ(saturatingRound(-0.5), -1);
    EXPECT_EQ(saturatingRound(-std::numeric_limits<double>::infinity()), std::numeric_limits<std::int64_t>::min());
}

TEST(AccelerationConfiguration, TextDisplayWhileSpeakingCutsEarlyAndPrefersTails)
{
    // The first two switches start opposite to what whileSpeaking sets, so a change shows.
    // crossRecording and maximumSegment are set explicitly to show that they survive.
    AccelerationConfiguration forced;
    forced.forceSegmentation = true;
    forced.segmentation = false;
    forced.crossRecording = false;
    forced.values = {{maximumSegment, 40}};

    // In the afterRecording mode the frequency has no effect: even aggressive gives back an equal
    // configuration.
    EXPECT_EQ(forced.applyingTextDisplay(TextDisplayMode::afterRecording, TextDisplayFrequency::aggressive), forced);

    AccelerationConfiguration aggressive =
        AccelerationConfiguration{}.applyingTextDisplay(TextDisplayMode::whileSpeaking, TextDisplayFrequency::aggressive);
    EXPECT_TRUE(aggressive.segmentation);
    EXPECT_TRUE(aggressive.preferTail);
    EXPECT_FALSE(aggressive.forceSegmentation);
    // Exactly two tunables are written: minimumSegment drops from 12 s to 2 s and silence from 1 s
    // to 0.6 s, so a segment can end sooner.
    EXPECT_EQ(aggressive.values, (std::map<AccelerationTunable, double>{{minimumSegment, 2}, {silence, 0.6}}));

    const AccelerationConfiguration normal = forced.applyingTextDisplay(TextDisplayMode::whileSpeaking, TextDisplayFrequency::normal);
    EXPECT_TRUE(normal.segmentation);
    EXPECT_FALSE(normal.forceSegmentation);
    EXPECT_FALSE(normal.crossRecording); // kept
    // The preset is merged into the existing map: normal sets a minimum of 3 s where aggressive
    // sets 2 s, both use 0.6 s of silence, and the 40 set earlier stays.
    EXPECT_EQ(normal.values, (std::map<AccelerationTunable, double>{{minimumSegment, 3}, {silence, 0.6}, {maximumSegment, 40}}));
}

TEST(AccelerationConfiguration, JsonKeepsItsKeyOrderAndNeedsEveryKey)
{
    AccelerationConfiguration configuration;
    configuration.preferTail = true;
    configuration.values = {{silence, 0.6}, {concurrency, 4}};
    const QByteArray json = configuration.toJson();
    // This compares bytes, so key order and number format both count: the whole number 4 is
    // written as 4.0, and tunables left at their default do not appear under values.
    EXPECT_EQ(json, QByteArray(R"({"version":1,"segmentation":true,"crossRecording":true,"parallelPostprocessing":true,)"
                               R"("forceSegmentation":false,"preferTail":true,"values":{"silence":0.6,"concurrency":4.0}})"));
    EXPECT_EQ(AccelerationConfiguration::fromJson(json), configuration);

    // In order: preferTail is absent, segmentation is a number, version is a string, a tunable is
    // a string, and the text is not JSON. One bad member rejects the whole document; no default is
    // filled in for it.
    const char *rejected[] = {
        R"({"version":1,"segmentation":true,"crossRecording":true,"parallelPostprocessing":true,"forceSegmentation":false,"values":{}})",
        R"({"version":1,"segmentation":1,"crossRecording":true,"parallelPostprocessing":true,"forceSegmentation":false,"preferTail":false,"values":{}})",
        R"({"version":"1","segmentation":true,"crossRecording":true,"parallelPostprocessing":true,"forceSegmentation":false,"preferTail":false,"values":{}})",
        R"({"version":1,"segmentation":true,"crossRecording":true,"parallelPostprocessing":true,"forceSegmentation":false,"preferTail":false,"values":{"silence":"1"}})",
        "not json",
    };
    for (const char *text : rejected)
        EXPECT_FALSE(AccelerationConfiguration::fromJson(text).has_value()) << text;
}

// The preferences present before the lookup and the mode it must yield. The name becomes part of
// the test name, so it has to be unique and made of letters and digits.
struct DisplayModeCase {
    const char *name;
    QVariantHash stored;
    TextDisplayMode expected;
};

class StoredTextDisplayMode : public ::testing::TestWithParam<DisplayModeCase> {};

TEST_P(StoredTextDisplayMode, DerivesOnceAndWritesTheDerivedMode)
{
    // Declared before the store so that the directory outlives it; locals are destroyed in reverse
    // order.
    QTemporaryDir dir;
    PreferenceStore store(dir.filePath("standard.json"));
    for (auto it = GetParam().stored.cbegin(); it != GetParam().stored.cend(); ++it)
        store.setValue(it.key(), it.value());

    // This call has to come first, since it writes the mode that the next check reads back.
    EXPECT_EQ(storedTextDisplayMode(store), GetParam().expected);
    EXPECT_EQ(store.value(segmentationkeys::kTextDisplayMode).toString(), kTextDisplayModeTable.text(GetParam().expected));
    EXPECT_EQ(store.contains(segmentationkeys::kLegacyLiveTranscriptionEnabled),
              GetParam().stored.contains(segmentationkeys::kLegacyLiveTranscriptionEnabled)); // older keys stay
}

using Keys = QVariantHash;
// The cases fix the precedence: an exactly spelled stored mode, then the live transcription
// switch, then the two labs switches, which count only together, and finally whileSpeaking. In the
// last case "WhileSpeaking" does not match, so the switch set to false decides and afterRecording
// replaces the stored text. The keys are spelled out here, so renaming a key constant makes a case
// fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredTextDisplayMode,
    ::testing::Values(
        DisplayModeCase{"NothingStored", {}, TextDisplayMode::whileSpeaking},
        DisplayModeCase{"StoredModeWins", Keys{{"Talvenor.textDisplayMode", "afterRecording"}, {"Talvenor.liveTranscriptionEnabled", true}}, TextDisplayMode::afterRecording},
        DisplayModeCase{"LiveTranscriptionOff", Keys{{"Talvenor.liveTranscriptionEnabled", false}}, TextDisplayMode::afterRecording},
        DisplayModeCase{"LiveTranscriptionOnBeatsLabs", Keys{{"Talvenor.liveTranscriptionEnabled", true}, {"Talvenor.labsEnabled", true}, {"Talvenor.labsConcurrentAccelerationEnabled", true}}, TextDisplayMode::whileSpeaking},
        DisplayModeCase{"LabsConcurrentAcceleration", Keys{{"Talvenor.labsEnabled", true}, {"Talvenor.labsConcurrentAccelerationEnabled", true}}, TextDisplayMode::afterRecording},
        DisplayModeCase{"LabsOffIgnoresAcceleration", Keys{{"Talvenor.labsEnabled", false}, {"Talvenor.labsConcurrentAccelerationEnabled", true}}, TextDisplayMode::whileSpeaking},
        DisplayModeCase{"OtherLetterCaseIsReplaced", Keys{{"Talvenor.textDisplayMode", "WhileSpeaking"}, {"Talvenor.liveTranscriptionEnabled", false}}, TextDisplayMode::afterRecording}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StoredTextDisplayFrequency, OnlyTheExactAggressiveTextIsAggressive)
{
    QTemporaryDir dir;
    PreferenceStore store(dir.filePath("standard.json"));
    // An absent key reads as normal, and so does text that differs from the expected one in letter
    // case alone.
    EXPECT_EQ(storedTextDisplayFrequency(store), TextDisplayFrequency::normal);
    store.setValue(segmentationkeys::kTextDisplayFrequency, "Aggressive");
    EXPECT_EQ(storedTextDisplayFrequency(store), TextDisplayFrequency::normal);
    // The preference is looked up again on each call, so the new text takes effect without
    // reopening the store.
    store.setValue(segmentationkeys::kTextDisplayFrequency, "aggressive");
    EXPECT_EQ(storedTextDisplayFrequency(store), TextDisplayFrequency::aggressive);
    EXPECT_EQ(store.value(segmentationkeys::kTextDisplayFrequency).toString(), QString("aggressive")); // never rewritten
}

} // namespace
