/*
 * Checks that a preview controller loops a WAV clip in thirtieths of a second, moving a waveform
 * level as it goes, and that the level provider notifies only on real changes. The fixture writes
 * a one-second tone to a temporary folder and gives the controller a hand-driven clock, so
 * playback moves when a test advances time. Tests choose the clip through a shared path before
 * starting. They then compare the playing index, the driver's generation, which changes with each
 * new pass, and the published frame.
 */
#include "WaveFileBytes.h"

#include "platform/AudioFileReader.h"
#include "support/ManualClock.h"
#include "theme_editor/previews/ThemeEditorPreviewController.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace talvenor {
namespace {

using namespace std::chrono_literals;
using talvenor::testing::WaveFileBytes;

// Builds a 440 Hz sine at half amplitude, counted at 16000 samples a second: 16000 samples last
// one second and 1000 last 62.5 ms. Sample 0 is sin(0), so a count of 1 gives a single zero
// sample.
std::vector<float> spokenTone(std::size_t count)
{
    std::vector<float> samples(count);
    for (std::size_t index = 0; index < count; ++index)
        samples[index] = 0.5f * float(std::sin(2 * std::numbers::pi * 440 * double(index) / 16000));
    return samples;
}

class ThemeEditorPreviewControllerTest : public ::testing::Test {
protected:
    ThemeEditorPreviewControllerTest()
    {
        clip = folder.filePath(QStringLiteral("asr-verify.wav"));
        WaveFileBytes::write(clip, WaveFileBytes::pcm16(spokenTone(16000)));
    }

    // One display frame later, with the driver done with every block handed to it so far.
    void nextDisplayFrame(std::chrono::milliseconds step = 34ms)
    {
        // Waiting comes before the time step so that results from the driver do not depend on how
        // fast it happens to run.
        controller.spectrumDriver().waitUntilIdle();
        clock.advance(step);
    }

    QTemporaryDir folder;
    QString clip;
    // Read by the controller's provider through the captured this, so a test can change it between
    // starts without rebuilding the controller.
    std::optional<QString> location = std::nullopt;
    testing::ManualClock clock;
    std::unique_ptr<AudioFileReader> reader = AudioFileReader::createWav();
    // Must stay below clock, reader and location: members are initialised in declaration order and
    // this initialiser dereferences reader. Destruction runs in reverse, so the controller goes
    // first.
    ThemeEditorPreviewController controller{{.clock = clock, .reader = *reader, .audioURLProvider = [this] {
                                                 return location;
                                             }}};
};

TEST_F(ThemeEditorPreviewControllerTest, AMissingOrUnreadableClipFailsTheStartAndLeavesItStopped)
{
    const QString broken = folder.filePath(QStringLiteral("broken.wav"));
    WaveFileBytes::write(broken, "RIFF....WAVEjunk");
    // Three failures in turn on one controller: no path at all, a path with no file, and a file
    // whose content is not a valid WAV.
    for (const std::optional<QString> &where :
         {std::optional<QString>(), std::optional<QString>(folder.filePath(QStringLiteral("gone.wav"))),
          std::optional<QString>(broken)}) {
        location = where;
        EXPECT_THROW(controller.startPreview(true), ThemeError);
        EXPECT_FALSE(controller.isPreviewing());
        EXPECT_EQ(controller.playingFrameIndex(), std::nullopt);
    }
    // Without animation nothing is read: the controller only says it previews.
    controller.startPreview(false);
    // The path still names broken.wav, so a start that tried to read the clip would have thrown
    // here.
    EXPECT_TRUE(controller.isPreviewing());
    EXPECT_EQ(controller.playingFrameIndex(), std::nullopt);
    EXPECT_EQ(controller.level().frame(), WaveformSpectrumFrame::silent());
    controller.stopPreview();
    controller.stopPreview();
    EXPECT_FALSE(controller.isPreviewing());
}

TEST_F(ThemeEditorPreviewControllerTest, ASecondLongClipPlaysThirtyFramesAPassAndStartsOverFromARestingDriver)
{
    location = clip;
    controller.startPreview(true);
    controller.startPreview(true); // the first loop ends; one runs
    EXPECT_TRUE(controller.isPreviewing());
    // The index is already 1 while frame 0 is showing, so it runs one ahead of the zero-based
    // frame.
    EXPECT_EQ(controller.playingFrameIndex(), 1);
    const auto firstPass = controller.spectrumDriver().generation();
    bool moved = false;
    for (int frame = 1; frame < 30; ++frame) {
        // Steps of 34, 34 and 33 ms stay close to the 33.3 ms period. The 29 steps add up to 977
        // ms, inside the last frame (966.7 to 1000 ms); the 34 ms step after the loop reaches 1011
        // ms and crosses the end.
        nextDisplayFrame(frame % 3 == 0 ? 33ms : 34ms);
        moved = moved || controller.level().frame().level > 0;
        ASSERT_EQ(controller.playingFrameIndex(), frame + 1);
        EXPECT_EQ(controller.spectrumDriver().generation(), firstPass);
    }
    EXPECT_TRUE(moved);
    // The thirtieth block ends the clip at one second; the next pass shows its frame 0 at once.
    nextDisplayFrame();
    EXPECT_EQ(controller.playingFrameIndex(), 1);
    EXPECT_NE(controller.spectrumDriver().generation(), firstPass);
}

TEST_F(ThemeEditorPreviewControllerTest, AShortLastBlockIsShownForItsOwnLength)
{
    location = folder.filePath(QStringLiteral("short.wav"));
    WaveFileBytes::write(*location, WaveFileBytes::pcm16(spokenTone(1000)));
    controller.startPreview(true);
    clock.advance(33ms);
    EXPECT_EQ(controller.playingFrameIndex(), 1); // frame 0 ends at sample 533, 33.3 ms
    clock.advance(1ms);
    EXPECT_EQ(controller.playingFrameIndex(), 2); // frame 1 holds samples 533 to 1000
    const auto pass = controller.spectrumDriver().generation();
    // 34 + 28 = 62 ms, just short of the end. The end is counted from the start of the pass: 29.2
    // ms after the 34 ms tick would be 63.2 ms, too late for the last check.
    clock.advance(28ms);
    EXPECT_EQ(controller.spectrumDriver().generation(), pass);
    clock.advance(1ms); // 62.5 ms: the clip is used up
    EXPECT_NE(controller.spectrumDriver().generation(), pass);
}

TEST_F(ThemeEditorPreviewControllerTest, AOneSampleClipStillWaitsAFramePeriodBetweenPasses)
{
    location = folder.filePath(QStringLiteral("tiny.wav"));
    WaveFileBytes::write(*location, WaveFileBytes::pcm16(spokenTone(1)));
    controller.startPreview(true);
    const auto pass = controller.spectrumDriver().generation();
    // Without the lower bound the timer would fire at 0 ms and the passes would follow one
    // another without end.
    clock.advance(0ms);
    // One sample lasts 0.0625 ms, yet the pass must hold for a whole period of about 33.3 ms: 32
    // ms is too early, 34 ms is enough.
    clock.advance(32ms);
    EXPECT_EQ(controller.spectrumDriver().generation(), pass);
    clock.advance(2ms);
    EXPECT_NE(controller.spectrumDriver().generation(), pass);
    const auto second = controller.spectrumDriver().generation();
    clock.advance(32ms);
    EXPECT_EQ(controller.spectrumDriver().generation(), second);
    controller.stopPreview();
}

TEST_F(ThemeEditorPreviewControllerTest, StoppingRestsTheWaveformUnlessItsPublishingIsOff)
{
    location = clip;
    controller.startPreview(true);
    for (int frame = 0; frame < 10; ++frame)
        nextDisplayFrame();
    ASSERT_GT(controller.level().frame().level, 0);
    // Level 0 with three bands differs from the silent frame, which has six, so the check below
    // passes only if stopping really writes the silent frame.
    controller.level().setFrame({0, {0, 0, 0}});
    controller.stopPreview();
    EXPECT_EQ(controller.level().frame(), WaveformSpectrumFrame::silent());
    EXPECT_EQ(clock.activeTimerCount(), 0);

    controller.level().isPublishingEnabled = false;
    const WaveformSpectrumFrame frozen{0.3f, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}};
    // Setting a frame directly works even with publishing off; the flag holds back what playback
    // publishes.
    controller.level().setFrame(frozen);
    controller.startPreview(true);
    for (int frame = 0; frame < 10; ++frame)
        nextDisplayFrame();
    // Playback still advances while the waveform is frozen: index 1 at the start plus ten steps.
    EXPECT_EQ(controller.playingFrameIndex(), 11);
    EXPECT_EQ(controller.level().frame(), frozen);
    controller.stopPreview();
    EXPECT_EQ(controller.level().frame(), frozen);
}

TEST(AudioLevelProviderTest, OnlyChangedFramesWhilePublishingReachTheViews)
{
    AudioLevelProvider provider;
    int notifications = 0;
    QObject::connect(&provider, &AudioLevelProvider::frameChanged, [&] { ++notifications; });
    EXPECT_EQ(provider.frame(), WaveformSpectrumFrame::silent());
    // Equal to the initial silent frame, level 0 with six zero bands, so no signal is sent.
    provider.publish(0, std::vector<float>(6, 0));
    EXPECT_EQ(notifications, 0);
    provider.isPublishingEnabled = false;
    provider.publish(0.5f, std::vector<float>(6, 0.5f));
    provider.isPublishingEnabled = true;
    // The frame published while the flag was off is dropped, not kept for delivery once it is on
    // again.
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(provider.frame(), WaveformSpectrumFrame::silent());
    provider.publish(0, std::vector<float>(5, 0)); // another band count is another frame
    provider.publish(std::nanf(""), std::vector<float>(5, 0));
    provider.publish(std::nanf(""), std::vector<float>(5, 0)); // never equal to itself
    // One each for six bands becoming five, 0 becoming NaN, and NaN following NaN.
    EXPECT_EQ(notifications, 3);
}

} // namespace
} // namespace talvenor
