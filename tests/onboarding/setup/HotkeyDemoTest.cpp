/*
 * Runs the hotkey demo without a real keyboard or real waiting. Key events go straight to the
 * controller, a manual clock moves its timers, and a scripted audio source decides whether the
 * clip starts; the tests then read the controller's state and capsule. One test replaces the
 * script with the real clip player and WAV reader to see that the levels move. The last one puts a
 * demo card on top of the controller and follows its success mark, status line and restart button
 * through a whole run.
 */
#include "LocalizationFixture.h"

#include "onboarding/setup/ClipHotkeyDemoAudio.h"
#include "onboarding/setup/OnboardingHotkeyDemoCard.h"
#include "onboarding/setup/OnboardingHotkeyDemoController.h"
#include "core/LanguageManager.h"
#include "hotkey/HotkeyKeycapFeedback.h"
#include "hotkey/views/OnboardingHotkeyPromptRow.h"
#include "platform/AudioFileReader.h"
#include "platform/KeyboardLayout.h"
#include "theme_editor/previews/ThemeEditorPreviewController.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include "support/ManualClock.h"

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using namespace std::chrono_literals;
using DemoPhase = OnboardingHotkeyDemoState::Phase;
using Key = RecordingHotkeyPhysicalEvent;
using Mode = RecordingHotkeyInteractionMode;

class ScriptedDemoAudio final : public HotkeyDemoAudio {
public:
    // Clearing this makes startPreview() fail, which is how a test brings about the demo's error.
    bool clipPresent = true;
    bool playing = false;
    int starts = 0;

    bool startPreview() override
    {
        ++starts;
        playing = clipPresent;
        return clipPresent;
    }
    void stopPreview() override { playing = false; }
};

class HotkeyDemoTest : public ::testing::Test {
protected:
    // After a reset the demo ignores keys, so the fixture activates it before the test body runs.
    HotkeyDemoTest() { demo.activate(true, false); }

    void press(Key key, Mode mode = Mode::hold) { demo.handleKey(key, mode, RecordingHotkeyKind::combination); }

    // The clock, audio and counter are declared before the controller that refers to them, so they
    // are built earlier and destroyed later.
    testing::ManualClock clock;
    ScriptedDemoAudio audio;
    int keycapClears = 0;
    OnboardingHotkeyDemoController demo{{.clock = clock, .audio = audio, .clearKeycapFeedback = [this] { ++keycapClears; }}};
};

TEST_F(HotkeyDemoTest, AHeldTakeFollowsTheTimelineToTheSuccessMark)
{
    EXPECT_EQ(demo.state().actionLabelKey(Mode::hold), QStringLiteral("onboarding.hotkey.action.waiting"));
    press(Key::down);
    EXPECT_EQ(demo.state().phase, DemoPhase::recording);
    EXPECT_TRUE(audio.playing);
    EXPECT_TRUE(demo.capsule().isVisible);
    EXPECT_EQ(demo.state().actionLabelKey(Mode::hold), QStringLiteral("onboarding.hotkey.action.release"));
    EXPECT_EQ(demo.state().actionLabelKey(Mode::toggle), QStringLiteral("onboarding.hotkey.action.click_again"));

    // This is the take's length: 2500 ms on the clock becomes a duration of 2.5, which is shown as
    // 3 seconds.
    clock.advance(2500ms);
    press(Key::up);
    EXPECT_EQ(demo.state().phase, DemoPhase::processing);
    EXPECT_FALSE(audio.playing);
    EXPECT_TRUE(demo.capsule().isTranscribing);
    EXPECT_DOUBLE_EQ(demo.capsule().audioDuration, 2.5);
    EXPECT_EQ(hotkeyDemoShownSeconds(demo.capsule().audioDuration), 3);
    EXPECT_EQ(demo.state().actionLabelKey(Mode::toggle), std::nullopt) << "no invitation to stop a take that has ended";

    // The timeline after the release: progress in twelve 110 ms steps, retiring at 1.68 s,
    // revealing at 1.93 s, idle at 2.13 s.
    struct Moment {
        std::chrono::milliseconds at;
        DemoPhase phase;
        double progress;
        bool visible;
    };
    // Times count from the release. Most boundaries are tested 1 ms before and exactly on time, as
    // with 1679 and 1680. Progress is whole steps over twelve: 660 / 110 is 6 steps, or 0.5, and
    // 12 steps end at 1320.
    const Moment moments[] = {
        {109ms, DemoPhase::processing, 0, true},           {110ms, DemoPhase::processing, 1.0 / 12, true},
        {660ms, DemoPhase::processing, 0.5, true},         {1320ms, DemoPhase::processing, 1, true},
        {1679ms, DemoPhase::processing, 1, true},          {1680ms, DemoPhase::retiring, 1, false},
        {1929ms, DemoPhase::retiring, 1, false},           {1930ms, DemoPhase::revealing, 1, false},
        {2129ms, DemoPhase::revealing, 1, false},          {2130ms, DemoPhase::idle, 1, false},
    };
    std::chrono::milliseconds elapsed{0};
    for (const Moment &moment : moments) {
        // The table holds absolute times but the clock moves by differences: from 110 ms to 660 ms
        // it advances 550.
        clock.advance(moment.at - elapsed);
        elapsed = moment.at;
        EXPECT_EQ(demo.state().phase, moment.phase) << moment.at.count();
        EXPECT_DOUBLE_EQ(demo.capsule().transcriptionProgress, moment.progress) << moment.at.count();
        EXPECT_EQ(demo.capsule().isVisible, moment.visible) << moment.at.count();
    }
    // The two flags part ways below: restart() clears the feedback but leaves the completion.
    EXPECT_TRUE(demo.state().hasCompleted);
    EXPECT_TRUE(demo.state().hasCompletionFeedback);
    EXPECT_EQ(demo.state().actionLabelKey(Mode::hold), std::nullopt);

    // Restart offers a fresh try; the completion is kept.
    demo.restart();
    EXPECT_FALSE(demo.state().hasCompletionFeedback);
    EXPECT_TRUE(demo.state().hasCompleted);
    EXPECT_EQ(demo.state().actionLabelKey(Mode::hold), QStringLiteral("onboarding.hotkey.action.waiting"));
}

TEST_F(HotkeyDemoTest, ShownSecondsRoundHalvesAwayFromZeroAndNeverGoBelowZero)
{
    // The value 2.5 tells this rounding from round-half-to-even, which would give 2. Negative and
    // not-a-number durations both come out as 0.
    const std::pair<double, int> cases[] = {{0.4, 0}, {0.5, 1}, {1.49, 1}, {2.5, 3}, {-3, 0}, {std::nan(""), 0}};
    for (const auto &[duration, shown] : cases)
        EXPECT_EQ(hotkeyDemoShownSeconds(duration), shown) << duration;
}

TEST_F(HotkeyDemoTest, AToggleTakeStopsOnTheSecondPress)
{
    press(Key::down, Mode::toggle);
    // In toggle mode the release does not end the take; the next press does.
    press(Key::up, Mode::toggle);
    EXPECT_EQ(demo.state().phase, DemoPhase::recording);
    clock.advance(400ms);
    press(Key::down, Mode::toggle);
    press(Key::up, Mode::toggle);
    EXPECT_EQ(demo.state().phase, DemoPhase::processing);
    // The take lasted 400 ms, which rounds down to 0 seconds.
    EXPECT_EQ(hotkeyDemoShownSeconds(demo.state().duration), 0);
}

TEST_F(HotkeyDemoTest, AMissingClipResetsTheRunAndShowsTheError)
{
    audio.clipPresent = false;
    // The failed start takes the run back to idle within the key press itself, with no clock
    // advance.
    press(Key::down);
    EXPECT_EQ(demo.state().phase, DemoPhase::idle);
    EXPECT_FALSE(demo.capsule().isVisible);
    ASSERT_TRUE(demo.errorMessage().has_value());
    EXPECT_EQ(*demo.errorMessage(), QStringLiteral("onboarding.hotkey.demo_error"));
    // A reset leaves the message; the next appearance clears it.
    demo.reset();
    EXPECT_TRUE(demo.errorMessage().has_value());
    demo.activate(true, false);
    EXPECT_FALSE(demo.errorMessage().has_value());
}

TEST_F(HotkeyDemoTest, FocusLossEditingAndDeselectionAbandonTheRunAndOldTimersStayQuiet)
{
    press(Key::down);
    press(Key::up);
    demo.setFocused(false);
    EXPECT_EQ(demo.state().phase, DemoPhase::idle);
    EXPECT_FALSE(demo.capsule().isVisible);
    // Longer than the whole 2.13 s timeline, so a timer left from the abandoned run would have
    // fired by now and marked it complete.
    clock.advance(5s);
    EXPECT_EQ(demo.state().phase, DemoPhase::idle);
    EXPECT_FALSE(demo.state().hasCompleted);
    press(Key::down);
    EXPECT_EQ(demo.state().phase, DemoPhase::idle) << "keys are ignored without focus";

    demo.setFocused(true);
    demo.setEditingHotkey(true);
    press(Key::down);
    EXPECT_EQ(demo.state().phase, DemoPhase::idle);
    EXPECT_EQ(demo.state().actionLabelKey(Mode::hold), std::nullopt);
    demo.setEditingHotkey(false);

    // Focus is back and editing is over, so the reset alone is what makes the demo ignore the next
    // key.
    demo.reset();
    press(Key::down);
    EXPECT_EQ(demo.state().phase, DemoPhase::idle);
    EXPECT_GT(keycapClears, 0);
}

TEST_F(HotkeyDemoTest, ReduceMotionWhileRetiringJumpsToTheSuccessMark)
{
    press(Key::down);
    clock.advance(1s);
    press(Key::up);
    // Lands between 1680 ms, where retiring begins, and 1930 ms, where revealing would.
    clock.advance(1700ms);
    ASSERT_EQ(demo.state().phase, DemoPhase::retiring);
    demo.setReduceMotion(true);
    EXPECT_EQ(demo.state().phase, DemoPhase::idle);
    EXPECT_TRUE(demo.state().hasCompletionFeedback);
    // Passes the times at which the reveal and its end were due, to show that they no longer
    // change the phase.
    clock.advance(1s);
    EXPECT_EQ(demo.state().phase, DemoPhase::idle);

    // With reduce motion on from the start, retiring leads straight on to idle.
    demo.restart();
    press(Key::down);
    press(Key::up);
    // Exactly where retiring would begin; without reduce motion, idle would come only at 2130 ms.
    clock.advance(1680ms);
    EXPECT_EQ(demo.state().phase, DemoPhase::idle);
    EXPECT_TRUE(demo.state().hasCompletionFeedback);
}

TEST(ClipHotkeyDemoAudioTest, TheShippedClipMovesTheLevelAndAMissingOneFailsTheStart)
{
    testing::ManualClock clock;
    const std::unique_ptr<AudioFileReader> reader = AudioFileReader::createWav();
    QString clipPath = QStringLiteral("/nonexistent/asr-verify.wav");
    // The provider captures clipPath by reference, so the reassignment below changes what the
    // second start opens.
    ThemeEditorPreviewController preview(
        {.clock = clock, .reader = *reader, .audioURLProvider = [&clipPath] { return std::optional(clipPath); }});
    ClipHotkeyDemoAudio clip(preview);
    EXPECT_FALSE(clip.startPreview());

    clipPath = QDir(testing::sourceDir()).filePath(QStringLiteral("resources/asr-verify.wav"));
    ASSERT_TRUE(clip.startPreview());
    float loudest = 0;
    bool anyBand = false;
    // Sixty frames of 34 ms cover about two seconds of the clip. The peak over all of them is
    // kept, so quiet stretches do no harm.
    for (int frame = 0; frame < 60; ++frame) {
        // Lets pending spectrum work finish before time moves on, so the levels read do not depend
        // on the machine's speed.
        preview.spectrumDriver().waitUntilIdle();
        clock.advance(34ms);
        loudest = std::max(loudest, clip.levels().frame().level);
        for (float band : clip.levels().frame().spectrum)
            anyBand = anyBand || band > 0;
    }
    EXPECT_GT(loudest, 0.01f);
    EXPECT_TRUE(anyBand);
    clip.stopPreview();
    EXPECT_EQ(clip.levels().frame(), WaveformSpectrumFrame::silent());
}

// Gives the same character for every key, so the card does not depend on the keyboard layout of
// the machine.
class DemoCardKeys final : public KeyboardLayout {
public:
    QString keyCharacter(std::uint16_t) const override { return QStringLiteral("k"); }
};

TEST_F(HotkeyDemoTest, TheCardsSuccessMarkAndStatusFollowTheGatingTable)
{
    const testing::ScopedLanguage language(AppLanguage::en);
    // These objects are handed to the card by reference and must outlive it, hence their place
    // before it.
    AudioLevelProvider levels;
    HotkeyKeycapFeedback keycaps;
    DemoCardKeys keys;
    OnboardingHotkeyDemoCard card({.controller = demo,
                                   .levels = levels,
                                   .mode = Mode::hold,
                                   .isWindowFocused = [] { return true; },
                                   .theme = {},
                                   .hotkey = HotkeyConfig::defaultConfig(),
                                   .keycaps = {keycaps, keys, *LanguageManager::shared()}});
    card.show();
    // The stage names the keys and how hold works; toggle has its own words.
    EXPECT_EQ(card.stageAccessibleName(), QStringLiteral("Left Alt, ") + localizedString("settings.hotkey_hint_hold"));
    card.setMode(Mode::toggle);
    EXPECT_TRUE(card.stageAccessibleName().endsWith(localizedString("settings.hotkey_hint_toggle")));
    card.setMode(Mode::hold);
    struct Gate {
        const char *name;
        std::function<void()> arrange;
        bool success;
        const char *status;
    };
    // The rows are steps of one run, not separate cases: each starts from the state the row before
    // left, so their order matters. After the release the clock advances 1680, 250 and 200 ms,
    // reaching 1680, 1930 and 2130 on the timeline. The status keeps its processing text while
    // retiring and already reports success while revealing, but the mark waits for idle.
    const Gate gates[] = {
        {"waiting", [] {}, false, "onboarding.hotkey.action.waiting"},
        {"recording", [this] { press(Key::down); }, false, "onboarding.practice.recording"},
        {"processing", [this] { press(Key::up); }, false, "onboarding.practice.processing"},
        {"retiring", [this] { clock.advance(1680ms); }, false, "onboarding.practice.processing"},
        {"revealing", [this] { clock.advance(250ms); }, false, "onboarding.hotkey.demo_success"},
        {"completed", [this] { clock.advance(200ms); }, true, "onboarding.hotkey.demo_success"},
        {"editing", [this] { demo.setEditingHotkey(true); }, false, ""},
        {"restarted",
         [this, &card] {
             demo.setEditingHotkey(false);
             card.promptRow()->restartButton()->click();
         },
         false, "onboarding.hotkey.action.waiting"},
        {"error", [this] { audio.clipPresent = false; press(Key::down); }, false, "onboarding.hotkey.demo_error"},
    };
    for (const Gate &gate : gates) {
        gate.arrange();
        EXPECT_EQ(card.showsSuccess(), gate.success) << gate.name;
        // An empty status means the card shows no text, so it is compared with an empty string and
        // not looked up as a key.
        EXPECT_EQ(card.statusText(), *gate.status ? localizedString(gate.status) : QString()) << gate.name;
        // The prompt row offers its restart exactly while the success mark shows.
        EXPECT_EQ(card.promptRow()->restartButton()->isVisible(), gate.success) << gate.name;
    }
    // Hiding the card deselects the demo without any call from the test.
    card.hide();
    EXPECT_FALSE(demo.state().isSelected);
}

} // namespace
} // namespace talvenor
