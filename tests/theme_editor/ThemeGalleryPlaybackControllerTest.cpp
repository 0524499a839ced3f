/*
 * Drives a theme gallery preview through a hand-moved clock and checks what it shows at exact
 * moments. The fixture writes a short tone to a temporary WAV file and builds a controller that
 * asks for the clip's location through a callback, so a test can swap the clip between previews.
 * Tests select or stop a theme, move the clock, then read state, progress, duration and audio
 * level. Spectrum work has to be waited for separately, since moving the clock does not by itself
 * guarantee it has finished.
 */
#include "WaveFileBytes.h"

#include "platform/AudioFileReader.h"
#include "support/ManualClock.h"
#include "support/SystemLogCapture.h"
#include "theme_editor/gallery/ThemeGalleryPlaybackController.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace talvenor {
namespace {

using namespace std::chrono_literals;
using talvenor::testing::WaveFileBytes;

const QString kAurora = QStringLiteral("aurora");
const QString kInk = QStringLiteral("ink");

// A 440 Hz sine at half of full scale, sampled at 16000 per second, so a count of 12000 gives
// 12000 / 16000 = 0.75 seconds. A count of zero gives an empty vector.
std::vector<float> spokenTone(std::size_t count)
{
    std::vector<float> samples(count);
    for (std::size_t index = 0; index < count; ++index)
        samples[index] = 0.5f * float(std::sin(2 * std::numbers::pi * 440 * double(index) / 16000));
    return samples;
}

class ThemeGalleryPlaybackTest : public ::testing::Test {
protected:
    ThemeGalleryPlaybackTest()
    {
        clip = folder.filePath(QStringLiteral("asr-verify.wav"));
        // Three quarters of a second: 23 display frames, the last one short.
        WaveFileBytes::write(clip, WaveFileBytes::pcm16(spokenTone(12000)));
        location = clip;
    }

    // Lets the clock run, with the spectrum driver done with each block before the next frame.
    void run(std::chrono::milliseconds duration)
    {
        // The step is at most 10 ms and the last one takes what is left: 25 ms runs as 10, 10 and
        // 5. The loop header subtracts the same amount that the body advanced.
        for (auto left = duration; left > 0ms; left -= std::min(left, 10ms)) {
            controller.spectrumDriver().waitUntilIdle();
            clock.advance(std::min(left, 10ms));
        }
        // The last advance may have handed over another block, so callers that read the audio
        // level right after this need one more wait.
        controller.spectrumDriver().waitUntilIdle();
    }

    ThemeGalleryPlaybackState state(std::optional<QString> selected, std::optional<QString> playing,
                                    CapsuleLook::Kind phase)
    {
        return {.selectedID = std::move(selected), .playingID = std::move(playing), .phase = phase};
    }

    // Declaration order matters: the controller is built from the clock, the reader and a callback
    // into this fixture, so it comes last and is destroyed first. The constructor body fills in
    // the clip path after that, which works because the callback looks at the location when it is
    // called, not when it is created.
    QTemporaryDir folder;
    QString clip;
    // No value means that there is no clip to offer.
    std::optional<QString> location;
    testing::ManualClock clock;
    std::unique_ptr<AudioFileReader> reader = AudioFileReader::createWav();
    ThemeGalleryPlaybackController controller{
        {.clock = clock, .reader = *reader, .audioURLProvider = [this] { return location; }}};
};

TEST_F(ThemeGalleryPlaybackTest, OnePreviewRunsTheWholeMiniatureDictationAndComesToRest)
{
    QList<CapsuleLook::Kind> phases;
    QObject::connect(&controller, &ThemeGalleryPlaybackController::stateChanged,
                     [&] { phases.append(controller.state().phase); });
    QList<double> progress;
    QObject::connect(&controller, &ThemeGalleryPlaybackController::transcriptionProgressChanged,
                     [&](double value) { progress.append(value); });

    controller.select(kAurora, true);
    EXPECT_EQ(controller.state(), state(kAurora, kAurora, CapsuleLook::Kind::recording));
    clock.advance(0ms); // the run's first turn: the clip is read, frame 0 shows
    EXPECT_DOUBLE_EQ(controller.audioDuration(), 0.75);
    bool waveformMoved = false;
    for (auto elapsed = 0ms; elapsed < 740ms; elapsed += 10ms) {
        run(10ms);
        // Once true it stays true, because a single step with a level above zero is enough; the
        // level need not be above zero at each step.
        waveformMoved = waveformMoved || controller.audioLevel().frame().level > 0;
        ASSERT_EQ(controller.state().phase, CapsuleLook::Kind::recording) << elapsed.count();
    }
    EXPECT_TRUE(waveformMoved);
    run(10ms); // 750 ms: the clip is used up
    ASSERT_EQ(controller.state().phase, CapsuleLook::Kind::transcribing);
    EXPECT_EQ(controller.audioLevel().frame(), WaveformSpectrumFrame::silent());

    // Progress at 100 ms intervals from the end of the clip. Steps 0 to 4 each close 1.5% of the
    // distance to 0.6: 0.009 + 0.015 × 0.591 = 0.017865. Step 5 lands on 0.6, and from there most
    // steps close 4% of the distance to 0.95: 0.6 + 0.04 × 0.35 = 0.614. Steps 8, 12 and 16 close
    // 9.76%: 0.62744 + 0.0976 × 0.32256 = 0.658922.
    const std::vector<double> expected{0.009,    0.017865, 0.026597, 0.035198, 0.04367,  0.6,      0.614,
                                       0.62744,  0.658922, 0.670565, 0.681742, 0.692473, 0.717607, 0.726903,
                                       0.735827, 0.744394, 0.764461, 0.771883, 0.779007, 0.785847};
    // Values are read before the clock moves, so step 0 is the very start of transcribing and step
    // 19 is 1900 ms in. The last advance then reaches 2000 ms, where the phase changes.
    for (std::size_t step = 0; step < expected.size(); ++step) {
        EXPECT_NEAR(controller.transcriptionProgress(), expected[step], 1e-6) << "step " << step;
        EXPECT_EQ(controller.state().phase, CapsuleLook::Kind::transcribing);
        clock.advance(100ms);
    }
    // Twenty tenths after the clip: completed, full.
    EXPECT_EQ(controller.state(), state(kAurora, kAurora, CapsuleLook::Kind::completed));
    EXPECT_EQ(controller.transcriptionProgress(), 1.0);
    // 999 ms and then 1 ms pin the completed phase to exactly one second.
    clock.advance(999ms);
    EXPECT_EQ(controller.state().phase, CapsuleLook::Kind::completed);
    clock.advance(1ms);
    // Recording is also the phase of a card at rest, so the missing playing id is what tells the
    // two apart. The selection outlives the preview.
    EXPECT_EQ(controller.state(), state(kAurora, std::nullopt, CapsuleLook::Kind::recording));
    EXPECT_EQ(controller.transcriptionProgress(), 0);
    EXPECT_DOUBLE_EQ(controller.audioDuration(), 0.75); // the sample's length stays
    EXPECT_EQ(controller.audioLevel().frame(), WaveformSpectrumFrame::silent());
    EXPECT_FALSE(controller.hasRun());
    EXPECT_EQ(clock.activeTimerCount(), 0);

    // Four entries mean that the state signal fires once per phase change and stays quiet for the
    // progress and level updates in between.
    EXPECT_EQ(phases, (QList<CapsuleLook::Kind>{CapsuleLook::Kind::recording, CapsuleLook::Kind::transcribing,
                                                CapsuleLook::Kind::completed, CapsuleLook::Kind::recording}));
    EXPECT_EQ(progress.last(), 0);
}

TEST_F(ThemeGalleryPlaybackTest, AMissingOrDamagedClipLogsOnceAndLeavesTheCardResting)
{
    const QString damaged = folder.filePath(QStringLiteral("damaged.wav"));
    // Sixteen bytes that carry the RIFF and WAVE marks but no usable format or sample data.
    WaveFileBytes::write(damaged, "RIFF....WAVEjunk");
    const QString empty = folder.filePath(QStringLiteral("empty.wav"));
    // A well-formed file with zero samples, which has to be treated like an unreadable one.
    WaveFileBytes::write(empty, WaveFileBytes::pcm16({}));
    const QList<std::optional<QString>> locations{std::nullopt, folder.filePath(QStringLiteral("gone.wav")), damaged,
                                                  empty};
    for (const std::optional<QString> &where : locations) {
        SCOPED_TRACE(where.value_or(QStringLiteral("<none>")).toStdString());
        // Created anew for each location, so the count below covers one case. It also spans the
        // good preview that comes first, which therefore must not log.
        testing::SystemLogCapture log(
            [](const QString &line) { return line.startsWith(QStringLiteral("[ThemeGallery]")); });
        // A previous preview's length is not left behind by a failing one.
        location = clip;
        controller.select(kInk, true);
        clock.advance(0ms);
        ASSERT_GT(controller.audioDuration(), 0);
        controller.select(kInk, false);

        location = where;
        controller.select(kAurora, true);
        clock.advance(0ms);
        EXPECT_EQ(controller.state(), state(kAurora, std::nullopt, CapsuleLook::Kind::recording));
        EXPECT_EQ(controller.audioDuration(), 0);
        EXPECT_EQ(controller.transcriptionProgress(), 0);
        EXPECT_EQ(controller.audioLevel().frame(), WaveformSpectrumFrame::silent());
        // Five seconds outlast a whole preview, so a retry or a repeated message would show up in
        // the line count.
        clock.advance(5s);
        const QStringList lines = log.lines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[ThemeGallery] Preview audio unavailable: "))) << lines[0].toStdString();
        // Some reason must follow the prefix; its wording is left open.
        EXPECT_GT(lines[0].size(), QStringLiteral("[ThemeGallery] Preview audio unavailable: ").size());
    }
    // A later selection tries again.
    location = clip;
    // Aurora is still selected from the last failure, so this also shows that selecting the same
    // id again starts a run when nothing is playing.
    controller.select(kAurora, true);
    clock.advance(0ms);
    EXPECT_DOUBLE_EQ(controller.audioDuration(), 0.75);
}

// Every order of three requests, each followed by some time passing, against the invariants: a
// playing id is always the selected id, a preview that was ended never writes, and a new replay
// starts from resting levels.
TEST_F(ThemeGalleryPlaybackTest, GeneratedOrdersOfSelectAndStopKeepTheInvariants)
{
    enum class Request { playAurora, playInk, restAurora, stopAll, stopAurora };
    const std::array requests{Request::playAurora, Request::playInk, Request::restAurora, Request::stopAll,
                              Request::stopAurora};
    // On the timeline of the first test, 300 ms falls in recording, 900 and 2100 ms in
    // transcribing, and 3500 ms in completed, which ends at 3750 ms. Zero lets just the first turn
    // happen. Repeated pauses can carry one preview past its end, such as 2100 + 2100.
    const std::array pauses{0ms, 300ms, 900ms, 2100ms, 3500ms};
    int orders = 0;
    for (Request first : requests) {
        for (Request second : requests) {
            for (Request third : requests) {
                for (auto pause : pauses) {
                    // Each order gets a fresh controller, but the clock is shared and keeps its
                    // time from one order to the next.
                    ThemeGalleryPlaybackController subject(
                        {.clock = clock, .reader = *reader, .audioURLProvider = [this] { return location; }});
                    // The digits are the enum positions, so "014/900" reads as play Aurora, play
                    // Ink, stop Aurora, with 900 ms after each.
                    const std::string order = std::to_string(int(first)) + std::to_string(int(second))
                        + std::to_string(int(third)) + "/" + std::to_string(pause.count());
                    SCOPED_TRACE(order);
                    ++orders;
                    for (Request request : {first, second, third}) {
                        const ThemeGalleryPlaybackState before = subject.state();
                        switch (request) {
                        case Request::playAurora:
                        case Request::playInk: {
                            const QString id = request == Request::playAurora ? kAurora : kInk;
                            subject.select(id, true);
                            // Selecting the theme that is already playing changes nothing and does
                            // not restart it. After the preview has ended the playing id is empty,
                            // so the same request starts a new run.
                            if (before.playingID == id) {
                                EXPECT_EQ(subject.state(), before);
                            } else {
                                EXPECT_EQ(subject.state(), state(id, id, CapsuleLook::Kind::recording));
                                EXPECT_EQ(subject.audioLevel().frame(), WaveformSpectrumFrame::silent());
                                EXPECT_EQ(subject.spectrumDriver().bufferedSampleCount(), 0u);
                            }
                            break;
                        }
                        case Request::restAurora:
                            subject.select(kAurora, false);
                            // Resting Aurora also ends a preview of Ink and moves the selection.
                            // Unlike a preview that runs to its end, it clears the duration too.
                            EXPECT_EQ(subject.state(), state(kAurora, std::nullopt, CapsuleLook::Kind::recording));
                            EXPECT_EQ(subject.transcriptionProgress(), 0);
                            EXPECT_EQ(subject.audioDuration(), 0);
                            break;
                        case Request::stopAll:
                            subject.stop();
                            EXPECT_EQ(subject.state(), ThemeGalleryPlaybackState{});
                            break;
                        case Request::stopAurora:
                            subject.stop(kAurora);
                            // Stopping by id acts only if that id is playing. With Ink playing, or
                            // with Aurora selected but finished, the state stays as it was,
                            // selection included.
                            EXPECT_EQ(subject.state(),
                                      before.playingID != kAurora ? before : ThemeGalleryPlaybackState{});
                            break;
                        }
                        if (!subject.state().playingID) {
                            EXPECT_FALSE(subject.hasRun());
                            EXPECT_EQ(subject.audioLevel().frame(), WaveformSpectrumFrame::silent());
                        }
                        // Time passes: only a playing preview may write, and only its own theme.
                        const ThemeGalleryPlaybackState settled = subject.state();
                        QList<ThemeGalleryPlaybackState> written;
                        const auto connection = QObject::connect(&subject, &ThemeGalleryPlaybackController::stateChanged,
                                                                 [&] { written.append(subject.state()); });
                        subject.spectrumDriver().waitUntilIdle();
                        clock.advance(pause);
                        // The handler refers to a list that ends with this request, while the
                        // controller goes on to the next one.
                        QObject::disconnect(connection);
                        if (!settled.playingID) {
                            EXPECT_TRUE(written.isEmpty());
                        }
                        for (const ThemeGalleryPlaybackState &step : written) {
                            EXPECT_EQ(step.selectedID, settled.selectedID);
                            // A playing preview may end during the pause, but no other theme may
                            // take its place.
                            EXPECT_TRUE(!step.playingID || step.playingID == settled.playingID);
                        }
                        const ThemeGalleryPlaybackState &now = subject.state();
                        EXPECT_TRUE(!now.playingID || now.selectedID == now.playingID);
                    }
                }
            }
        }
    }
    // Five choices for each of three requests, times five pauses: 5 × 5 × 5 × 5 = 625.
    EXPECT_EQ(orders, 625);
}

TEST_F(ThemeGalleryPlaybackTest, SwitchingThemesMidPreviewShowsNothingMoreOfTheFirst)
{
    controller.select(kAurora, true);
    run(900ms); // transcribing
    ASSERT_EQ(controller.state().phase, CapsuleLook::Kind::transcribing);
    const double progress = controller.transcriptionProgress();
    controller.select(kInk, true);
    // The progress stays until the new preview sets it, then the replay starts over.
    EXPECT_EQ(controller.transcriptionProgress(), progress);
    EXPECT_EQ(controller.state(), state(kInk, kInk, CapsuleLook::Kind::recording));
    // Ink counts from its own start. Had Aurora's 900 ms carried over, the phase would be
    // transcribing here.
    run(740ms);
    EXPECT_EQ(controller.state().phase, CapsuleLook::Kind::recording);
    // The total is now 3760 ms, 10 ms beyond the 750 + 2000 + 1000 that a full preview takes.
    run(20ms + 2000ms + 1000ms);
    EXPECT_EQ(controller.state(), state(kInk, std::nullopt, CapsuleLook::Kind::recording));
}

} // namespace
} // namespace talvenor
