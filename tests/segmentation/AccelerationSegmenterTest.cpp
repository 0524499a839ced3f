/*
 * Drives an AccelerationSegmenter with made-up speech probabilities, one fixed window at a time,
 * and checks where it cuts and which events it reports. A Feeder holds the segmenter together with
 * a running end position, so runs passed to successive feed calls follow one another on a single
 * timeline. Tests can therefore stop one window short of a decision, check that nothing was cut,
 * and then feed the deciding window. Positions are in samples, so most expected cuts are a number
 * of windows times the window length plus an offset into the pause.
 */
#include "segmentation/AccelerationSegmenter.h"
#include "segmentation/TextDisplay.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace talvenor;
using Cut = AccelerationSegmenter::Cut;

namespace {

constexpr std::int64_t kWindow = 512;

struct Run {
    float probability;
    int windows;
};

// Feeds whole windows one after another and keeps what the segmenter said, with the end of the
// window that caused each event ("pause_candidate@16384").
struct Feeder {
    explicit Feeder(AccelerationConfiguration configuration = {}, bool longPauseOverride = false)
        : segmenter(std::move(configuration))
        , longPauseOverride(longPauseOverride)
    {
    }

    Feeder &feed(std::initializer_list<Run> runs)
    {
        for (const Run &run : runs) {
            for (int i = 0; i < run.windows; ++i) {
                // The position moves before process is called, because the segmenter is given the
                // end of the window. It carries over between calls: 31 silent windows and then 1
                // more are the same as 32 at once.
                end += kWindow;
                const auto report = [this](const QString &event) { events << event + "@" + QString::number(end); };
                if (auto cut = segmenter.process(end, kWindow, longPauseOverride, report, run.probability))
                    cuts.push_back(*cut);
            }
        }
        return *this;
    }

    AccelerationSegmenter segmenter;
    bool longPauseOverride;
    std::int64_t end = 0;
    std::vector<Cut> cuts;
    QStringList events;
};

constexpr int kTwelveSeconds = 192000 / kWindow + 1; // 376 windows, just over the minimum segment

TEST(AccelerationSegmenter, ThresholdsAreInclusiveAndDoubtfulWindowsKeepOnlyConfirmedSpeech)
{
    Feeder atThreshold;
    atThreshold.feed({{0.5f, 11}});
    EXPECT_TRUE(atThreshold.segmenter.confirmedSpeech()) << "11 × 512 = 5632 ≥ 5600";
    atThreshold.feed({{0.35f, 1}});
    EXPECT_TRUE(atThreshold.segmenter.confirmedSpeech());
    // speechStart is optional. A held 0 means speech from the first sample, unlike the empty value
    // expected for the ten-window run below.
    EXPECT_EQ(atThreshold.segmenter.speechStart(), 0) << "a confirmed run survives a doubtful window";
    EXPECT_FALSE(atThreshold.segmenter.silenceStart()) << "0.35 is doubtful, not silence";

    Feeder ten;
    // 10 × 512 = 5120 samples stay below 5600, so the doubtful window drops the run, though the
    // evidence of speech remains.
    ten.feed({{0.9f, 10}, {0.4f, 1}});
    EXPECT_FALSE(ten.segmenter.confirmedSpeech());
    EXPECT_FALSE(ten.segmenter.speechStart());
    EXPECT_TRUE(ten.segmenter.hasSpeechEvidence());

    Feeder silentFirst;
    silentFirst.feed({{0.1f, 100}});
    EXPECT_TRUE(silentFirst.events.isEmpty()) << "no pause before confirmed speech";
    EXPECT_FALSE(silentFirst.segmenter.hasSpeechEvidence());
}

TEST(AccelerationSegmenter, CutsInsideAConfirmedPauseOfALongEnoughSegment)
{
    Feeder feeder;
    // 31 × 512 = 15872 samples fall short of the 16000 a pause needs; the 32nd window brings
    // 16384. The cut lies halfway into the required 16000, not into the silence measured, hence +
    // 8000.
    feeder.feed({{0.9f, kTwelveSeconds}, {0.1f, 31}});
    const std::int64_t pauseStart = kTwelveSeconds * kWindow;
    EXPECT_TRUE(feeder.cuts.empty());
    feeder.feed({{0.1f, 1}});
    ASSERT_EQ(feeder.cuts.size(), 1u);
    EXPECT_EQ(feeder.cuts[0], (Cut{0, pauseStart + 8000, "pause"}));
    EXPECT_EQ(feeder.events, (QStringList{QString("pause_candidate@%1").arg(pauseStart + kWindow),
                                          QString("pause_confirmed@%1").arg(pauseStart + 32 * kWindow)}));
    EXPECT_EQ(feeder.segmenter.start(), pauseStart + 8000);
    EXPECT_TRUE(feeder.segmenter.lastEmissionHadConfirmedSpeech());
    EXPECT_TRUE(feeder.segmenter.lastEmissionHadSpeechEvidence());
    EXPECT_FALSE(feeder.segmenter.hasSpeechEvidence()) << "the silent window that cut has none";
    EXPECT_FALSE(feeder.segmenter.confirmedSpeech());
}

TEST(AccelerationSegmenter, APauseBrokenBySpeechStartsOver)
{
    Feeder feeder;
    // The second pause starts after 376 + 20 + 1 windows and counts from zero. If the first 20
    // silent windows still counted, the cut would come within these 31.
    feeder.feed({{0.9f, kTwelveSeconds}, {0.1f, 20}, {0.9f, 1}, {0.1f, 31}});
    EXPECT_TRUE(feeder.cuts.empty());
    EXPECT_EQ(feeder.events.size(), 2);
    EXPECT_TRUE(feeder.events[1].startsWith("pause_candidate")) << feeder.events.join(",").toStdString();
    feeder.feed({{0.1f, 1}});
    ASSERT_EQ(feeder.cuts.size(), 1u);
    EXPECT_EQ(feeder.cuts[0].end, (kTwelveSeconds + 21) * kWindow + 8000);
}

TEST(AccelerationSegmenter, AShortSegmentIsCutOnlyByTheLongPauseOverride)
{
    const int fiveSeconds = 80000 / kWindow;
    Feeder without;
    // The feed reaches (156 + 400) × 512 = 284672 samples, beyond the 192000 minimum, and still
    // nothing is cut: the whole pause does not count towards the segment's length.
    without.feed({{0.9f, fiveSeconds}, {0.1f, 400}});
    EXPECT_TRUE(without.cuts.empty()) << "however long the pause lasts";
    EXPECT_EQ(without.events.filter("pause_confirmed").size(), 1) << "reported once per pause";

    Feeder with({}, true);
    with.feed({{0.9f, fiveSeconds}, {0.1f, 31}});
    EXPECT_TRUE(with.cuts.empty());
    with.feed({{0.1f, 1}});
    ASSERT_EQ(with.cuts.size(), 1u);
    EXPECT_EQ(with.cuts[0], (Cut{0, fiveSeconds * kWindow + 8000, "long_pause"}));
}

TEST(AccelerationSegmenter, WhileSpeakingPausesAreShorterAndCutEarlier)
{
    const AccelerationConfiguration configuration =
        AccelerationConfiguration{}.applyingTextDisplay(TextDisplayMode::whileSpeaking, TextDisplayFrequency::aggressive);
    Feeder feeder(configuration);
    const int twoSeconds = 32000 / kWindow + 1;
    // 18 × 512 = 9216 samples are too few and 19 × 512 = 9728 are enough, which fits a required
    // pause of 9600 with the cut at its middle, 4800.
    feeder.feed({{0.9f, twoSeconds}, {0.1f, 18}});
    EXPECT_TRUE(feeder.cuts.empty());
    feeder.feed({{0.1f, 1}});
    ASSERT_EQ(feeder.cuts.size(), 1u);
    EXPECT_EQ(feeder.cuts[0], (Cut{0, twoSeconds * kWindow + 4800, "pause"}));
}

TEST(AccelerationSegmenter, CutPositionsOutsideThePauseAreKeptInsideIt)
{
    // The position is a fraction of the required 16000 samples: 7.0 is held to 1 and gives 16000,
    // -2.0 is held to 0 and gives the start of the pause.
    for (const auto &[position, offset] : {std::pair{7.0, 16000}, std::pair{-2.0, 0}}) {
        AccelerationConfiguration configuration;
        configuration.values[AccelerationTunable::cutPosition] = position;
        Feeder feeder(configuration);
        feeder.feed({{0.9f, kTwelveSeconds}, {0.1f, 32}});
        ASSERT_EQ(feeder.cuts.size(), 1u) << position;
        EXPECT_EQ(feeder.cuts[0].end, kTwelveSeconds * kWindow + offset) << position;
        EXPECT_LE(feeder.cuts[0].end, feeder.end);
    }
}

TEST(AccelerationSegmenter, ForcedCutsFallAtEveryMaximumSegment)
{
    AccelerationConfiguration configuration;
    configuration.forceSegmentation = true;
    Feeder feeder(configuration);
    // 480000 samples are 937.5 windows, so the first cut is decided by the 938th window and still
    // falls on the exact sample. The 10 extra windows carry the feed past the third limit, 1440000
    // samples or 2812.5 windows.
    feeder.feed({{0.9f, 3 * 480000 / kWindow + 10}});
    ASSERT_EQ(feeder.cuts.size(), 3u);
    for (std::int64_t i = 0; i < 3; ++i)
        EXPECT_EQ(feeder.cuts[std::size_t(i)], (Cut{i * 480000, (i + 1) * 480000, "forced"}));
    EXPECT_TRUE(feeder.segmenter.lastEmissionHadConfirmedSpeech());
    EXPECT_TRUE(feeder.segmenter.hasSpeechEvidence()) << "the deciding window reaches past the cut";
}

TEST(AccelerationSegmenter, TailClosesWithTheStateOfTheSegmentBeingFormed)
{
    Feeder feeder;
    feeder.feed({{0.4f, 3}});
    // Three windows at 0.4 are evidence of speech but confirm none. Closing hands this state to
    // the last-emission flags and clears it for the next segment, so both sets are checked.
    feeder.segmenter.closeTail(feeder.end);
    EXPECT_FALSE(feeder.segmenter.lastEmissionHadConfirmedSpeech());
    EXPECT_TRUE(feeder.segmenter.lastEmissionHadSpeechEvidence());
    EXPECT_FALSE(feeder.segmenter.hasSpeechEvidence());
    EXPECT_EQ(feeder.segmenter.start(), feeder.end);
}

} // namespace
