/*
 * Drives the practice capsule's presentation through the phases of a take and checks visibility,
 * theme, refresh timer, level and waveform. A take starts with prepareRecording, which builds a
 * spectrum driver and returns the handler for audio blocks; apply then moves it through the
 * phases, and while recording, clock ticks publish the driver's frame to the audio level. A
 * ManualClock stands in for real time, so ticks happen only when a test advances it. The last test
 * puts real widgets on top of the same presentation and inspects their opacity and pixels.
 */
#include "onboarding/practice/OnboardingPracticeCapsule.h"
#include "onboarding/practice/OnboardingPracticeCapsulePresentation.h"
#include "onboarding/practice/OnboardingPracticeInstructionPolicy.h"
#include "overlay/WaveformSpectrumDriver.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace talvenor;
using PracticePhase = OnboardingPracticePhase;

namespace {

// The pixel test at the end computes bar positions from these sizes, so changing them means
// recalculating its coordinates.
ThemeRecord practiceThemeRecord(const QString &id)
{
    ThemeRecord record;
    record.definition.id = id;
    record.definition.capsuleSize = {.width = 120, .height = 36};
    record.definition.waveform.barCount = 6;
    record.definition.waveform.barWidth = 6;
    record.definition.waveform.barSpacing = 4;
    record.definition.waveform.minimumBarHeight = 4;
    record.definition.waveform.maximumBarHeight = 24;
    return record;
}

// A 1000 Hz tone at 16000 samples per second repeats every 16 samples, so the 1024 samples hold
// exactly 64 full periods and the block ends without a partial wave.
std::vector<float> toneBlock()
{
    std::vector<float> block(1024);
    for (std::size_t n = 0; n < block.size(); ++n)
        block[n] = 0.2f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000 * n / 16000.0));
    return block;
}

class PracticeCapsule : public ::testing::Test {
protected:
    // The clock and the selected theme are declared ahead of the presentation because members are
    // initialised in declaration order and the presentation's initialiser refers to both. The
    // theme lambda reads the member when it is called, so a test can switch themes after
    // construction.
    talvenor::testing::ManualClock clock;
    ThemeRecord selected = practiceThemeRecord(QStringLiteral("first"));
    OnboardingPracticeCapsulePresentation presentation{{
        .clock = clock,
        .selectedTheme = [this] { return selected; },
        .builtInDefaultTheme = practiceThemeRecord(QStringLiteral("default")).definition,
    }};

    // A take that is recording and has heard a tone.
    OnboardingPracticeCapsulePresentation::SampleHandler recordTone()
    {
        // The order is part of the setup: preparing creates the driver and the handler, and the
        // recording phase starts the refresh. Waiting for the driver before advancing the clock
        // makes the tick see the tone; otherwise the outcome would depend on thread timing.
        auto handler = presentation.prepareRecording(false);
        presentation.apply(PracticePhase::recording);
        handler(toneBlock());
        presentation.spectrumDriver()->waitUntilIdle();
        clock.advance(std::chrono::milliseconds(34));
        return handler;
    }
};

} // namespace

// Two kinds of visibility are kept apart: the overlay state reports visible all along, while the
// presentation decides whether the capsule shows. The driver is missing until a take is prepared.
TEST_F(PracticeCapsule, StartsHiddenAndStillWithItsOwnVisibleCapsuleState)
{
    EXPECT_FALSE(presentation.isVisible());
    EXPECT_TRUE(presentation.overlay().isVisible());
    EXPECT_EQ(presentation.record().id(), QStringLiteral("first"));
    EXPECT_EQ(presentation.audioLevel().frame(), WaveformSpectrumFrame::silent());
    EXPECT_FALSE(presentation.spectrumDriver());
}

TEST_F(PracticeCapsule, WithoutAPreparedTakeEveryPhaseHides)
{
    for (PracticePhase phase : {PracticePhase::starting, PracticePhase::recording, PracticePhase::processing}) {
        presentation.apply(phase);
        EXPECT_FALSE(presentation.isVisible());
        EXPECT_FALSE(presentation.isRefreshing());
    }
}

TEST_F(PracticeCapsule, ShowsOnlyFromRecordingWithOneRefreshTimer)
{
    selected = practiceThemeRecord(QStringLiteral("second"));
    // Puts leftovers into the overlay so that the checks below prove prepareRecording resets the
    // mode and the queue count instead of finding them untouched.
    presentation.overlay().setMode(OverlayMode::completed());
    presentation.overlay().setQueueCount(3);
    presentation.prepareRecording(false);
    EXPECT_EQ(presentation.record().id(), QStringLiteral("second"));
    EXPECT_EQ(presentation.overlay().theme().id, QStringLiteral("second"));
    EXPECT_EQ(presentation.overlay().mode(), OverlayMode::recording());
    EXPECT_EQ(presentation.overlay().queueCount(), 0);

    presentation.apply(PracticePhase::starting);
    EXPECT_FALSE(presentation.isVisible());
    EXPECT_EQ(clock.activeTimerCount(), 0);

    // Applying the same phase twice must not start a second timer, hence the expected count of
    // one.
    presentation.apply(PracticePhase::recording);
    presentation.apply(PracticePhase::recording);
    EXPECT_TRUE(presentation.isVisible());
    EXPECT_EQ(clock.activeTimerCount(), 1);
}

TEST_F(PracticeCapsule, RefreshPublishesTheDriversSmoothedFrame)
{
    recordTone();
    const WaveformSpectrumFrame frame = presentation.audioLevel().frame();
    EXPECT_GT(frame.level, 0.0f);
    EXPECT_GT(frame.spectrum[2], 0.0f);
    // Each tick moves the display a step closer to what the driver heard.
    clock.advance(std::chrono::milliseconds(34));
    EXPECT_GT(presentation.audioLevel().frame().level, frame.level);
}

// Processing keeps the capsule on screen but stops the refresh, zeroes the level and turns
// publishing off. Ready and failed go further: they hide the capsule and drop the driver. Each is
// reached from a newly recorded take, since the one before has already ended.
TEST_F(PracticeCapsule, ProcessingKeepsTheTranscribingCapsuleWithAZeroLevel)
{
    recordTone();
    presentation.apply(PracticePhase::processing);
    EXPECT_TRUE(presentation.isVisible());
    EXPECT_FALSE(presentation.isRefreshing());
    EXPECT_EQ(presentation.overlay().mode(), OverlayMode::transcribing());
    EXPECT_EQ(presentation.audioLevel().frame(), WaveformSpectrumFrame::silent());
    EXPECT_FALSE(presentation.audioLevel().isPublishingEnabled);

    for (PracticePhase phase : {PracticePhase::ready, PracticePhase::failed}) {
        recordTone();
        presentation.apply(phase);
        EXPECT_FALSE(presentation.isVisible());
        EXPECT_FALSE(presentation.spectrumDriver());
        EXPECT_EQ(clock.activeTimerCount(), 0);
        EXPECT_EQ(presentation.audioLevel().frame(), WaveformSpectrumFrame::silent());
    }
}

// A handler belongs to the take that created it. The earlier one is called while a new driver
// exists, and that driver must stay at 0 samples; the later handler's single block then brings it
// to 1024. Without this, late audio would leak into the next take.
TEST_F(PracticeCapsule, AnEarlierTakesHandlerDoesNothingOnceTheTakeIsOver)
{
    auto earlier = recordTone();
    presentation.apply(PracticePhase::ready);
    auto later = presentation.prepareRecording(false);
    earlier(toneBlock());
    presentation.spectrumDriver()->waitUntilIdle();
    EXPECT_EQ(presentation.spectrumDriver()->bufferedSampleCount(), 0u);
    later(toneBlock());
    presentation.spectrumDriver()->waitUntilIdle();
    EXPECT_EQ(presentation.spectrumDriver()->bufferedSampleCount(), 1024u);
}

TEST_F(PracticeCapsule, WhisperModeBuildsTheWhisperDriver)
{
    presentation.prepareRecording(true);
    EXPECT_EQ(presentation.spectrumDriver()->configuration(), WaveformSpectrumConfig::whisper());
    presentation.prepareRecording(false);
    const auto standard = presentation.spectrumDriver()->configuration();
    EXPECT_EQ(standard.displayGain, 4.0f);
    EXPECT_EQ(standard.minimumInputRMS, 0.00125893f);
}

TEST(PracticeInstruction, KeycapsSitWhereEachModeSaysSo)
{
    const auto hold = OnboardingPracticeInstructionPolicy{RecordingHotkeyInteractionMode::hold}.instruction();
    EXPECT_TRUE(hold[0].back().isHotkey());
    EXPECT_EQ(hold[0].size(), 2u);
    EXPECT_EQ(hold[1][2].textKey, QStringLiteral("onboarding.practice.hold.finish"));
    const auto toggle = OnboardingPracticeInstructionPolicy{RecordingHotkeyInteractionMode::toggle}.instruction();
    // The size is asserted before indexing, so a shorter line ends the test instead of reading
    // past its end.
    for (const auto &line : toggle) {
        ASSERT_EQ(line.size(), 3u);
        EXPECT_TRUE(line[1].isHotkey());
        EXPECT_FALSE(line[0].isHotkey() || line[2].isHotkey());
    }
    EXPECT_EQ(toggle[1][0].textKey, QStringLiteral("onboarding.practice.toggle.between"));
}

TEST_F(PracticeCapsule, TheMiniatureFadesWithTheTakeUnlessMotionIsReduced)
{
    const auto green = [](const ThemeDefinition &) { return QColor(20, 180, 60); };
    // Both widgets follow one presentation and differ only in reduced motion, so any difference in
    // opacity comes from that setting.
    OnboardingPracticeCapsule still({.presentation = presentation, .reduceMotion = true, .waveformColor = green});
    OnboardingPracticeCapsule fading({.presentation = presentation, .reduceMotion = false, .waveformColor = green});
    EXPECT_EQ(still.height(), 36);
    EXPECT_EQ(still.opacity(), 0.0);
    EXPECT_TRUE(still.testAttribute(Qt::WA_TransparentForMouseEvents));

    recordTone();
    EXPECT_EQ(still.opacity(), 1.0);
    EXPECT_LT(fading.opacity(), 1.0);
    // The fade needs the Qt event loop and is not driven by the ManualClock. If it never
    // completes, the loop gives up after three seconds and the check below fails instead of the
    // test hanging.
    QDeadlineTimer deadline(3000);
    while (fading.opacity() < 1.0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(fading.opacity(), 1.0);

    // The waveform shows the tone: the middle bars stand above their idle height.
    still.resize(120, 36);
    QImage image(still.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Leaving out the window background flag keeps the image transparent where nothing is painted,
    // so a green pixel has to come from the waveform.
    still.render(&image, {}, {}, QWidget::DrawChildren);
    // The row of six bars 6 wide with 4 between is 56 wide, centred: the third bar spans 52 to 58.
    const int middleBarX = 55;
    // Row 18 is the vertical middle of the 36 high capsule. An idle bar of height 4 centred there
    // covers 16 to 20, so green at row 13 requires a bar more than 10 high, which the tone must
    // have raised.
    EXPECT_EQ(image.pixelColor(middleBarX, 18).green(), 180);
    EXPECT_EQ(image.pixelColor(middleBarX, 18 - 5).green(), 180);

    presentation.apply(PracticePhase::ready);
    EXPECT_EQ(still.opacity(), 0.0);
}
