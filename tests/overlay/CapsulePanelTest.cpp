// The capsule panel on a clock the test moves: where its window stands, how each look is shown
// and dismissed, the fades, the progress, the waits and the waveform feed.
#include "overlay/AudioLevelProvider.h"
#include "overlay/CapsulePanelPlacement.h"
#include "overlay/OverlayPreferenceKeys.h"
#include "overlay/OverlayStateProvider.h"
#include "overlay/OverlayTestSupport.h"
#include "overlay/RecordingOverlayContent.h"
#include "overlay/RecordingOverlayPanel.h"
#include "overlay/RecordingOverlayWindow.h"
#include "overlay/RecordingWaveformContent.h"
#include "overlay/WaveformSpectrumDriver.h"
#include "overlay/WindowOpacityFade.h"
#include "platform/CompositingManager.h"
#include "platform/PreferenceStore.h"
#include "support/ManualClock.h"

#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>

namespace talvenor {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using talvenor::testing::clickCapsule;
using talvenor::testing::hoverCapsuleView;
namespace placement = capsulePanelPlacement;

// The capsule's paces: its progress moves every tenth of a second, its waveform about 30 times a
// second.
constexpr milliseconds kProgressTick{100};
constexpr milliseconds kWaveformTick{33};

// Answers from a public flag, so that a test decides whether the panel may fade. It starts as
// true, which gives the fixture's panel its fades.
class FakeCompositing final : public CompositingManager {
public:
    bool running = true;
    bool isRunning() const override { return running; }
};

// Everything but the id and the size keeps its default, and the expected frames rely on that: a
// 120 by 36 capsule gives a 120 by 36 window with no border or image around it.
ThemeDefinition themeOfSize(double width, double height)
{
    ThemeDefinition theme;
    theme.id = QStringLiteral("plain");
    theme.capsuleSize = {width, height};
    return theme;
}

// One 1920 x 1080 screen whose lowest 40 pixels hold a panel, and a second one to its right.
ScreenLayout twoScreens()
{
    ScreenLayout layout;
    layout.space = ScreenSpace::forPrimaryScreen(QRectF(0, 0, 1920, 1080));
    // Pairs the full screen with the part that is free of panels, 1080 against 1040 high. The
    // space has to be set before this, as fromQt converts Qt's rectangles with it. The second
    // screen passes the same rectangle twice, which means it has no panel.
    const ScreenFrames primary{layout.space.fromQt(QRectF(0, 0, 1920, 1080)), layout.space.fromQt(QRectF(0, 0, 1920, 1040))};
    const ScreenFrames secondary{layout.space.fromQt(QRectF(1920, 0, 1280, 1024)),
                                 layout.space.fromQt(QRectF(1920, 0, 1280, 1024))};
    layout.screens = {primary, secondary};
    layout.mainScreen = primary;
    return layout;
}

// ---- Placement ------------------------------------------------------------------------------

struct FrameCase {
    const char *name;
    OverlayMode mode;
    double themeWidth;
    double themeHeight;
    bool reserves;
    double borderWidth; // enabled when not 0
    QRect expected;     // Qt coordinates on the primary screen
};

void PrintTo(const FrameCase &item, std::ostream *out)
{
    *out << item.name;
}

class CapsuleWindowFrame : public ::testing::TestWithParam<FrameCase> {};

// The visible frame is 1920 wide with its bottom at Qt y 1040: the capsule's lower edge stands
// at 1040 - 48 = 992, centred on x 960.
TEST_P(CapsuleWindowFrame, CentresTheCapsule48PointsAboveTheVisibleBottom)
{
    const FrameCase &item = GetParam();
    ThemeDefinition theme = themeOfSize(item.themeWidth, item.themeHeight);
    // A width other than 0 switches the border on, a negative one too, so the row with -3 tests
    // how the geometry treats the number and not a disabled border.
    theme.capsule.borderEnabled = item.borderWidth != 0;
    theme.capsule.borderWidth = item.borderWidth;
    const CapsuleGeometry geometry = CapsuleGeometry::compute(item.mode, theme, item.reserves, {theme.capsule, {}});
    EXPECT_EQ(placement::qtWindowFrame(twoScreens(), std::nullopt, geometry), item.expected);
}

// The rows follow from a lower edge at 992 and a centre at 960. Recording is 120 + 80 = 200 wide,
// so x is 960 - 100 = 860 and y is 992 - 36 = 956. The reservation makes 120 + 28 = 148 and x 886.
// At the minimum height y is 992 - 34 = 958.
INSTANTIATE_TEST_SUITE_P(
    Modes, CapsuleWindowFrame,
    ::testing::Values(
        // 80 points of room for the queue badge, 40 on each side.
        FrameCase{"RecordingLeavesRoomForTheBadge", OverlayMode::recording(), 120, 36, false, 0, QRect(860, 956, 200, 36)},
        FrameCase{"TranscribingIsTheCapsuleAlone", OverlayMode::transcribing(), 120, 36, false, 0, QRect(900, 956, 120, 36)},
        FrameCase{"HintIsAtLeast200Wide", OverlayMode::loadingHint(QStringLiteral("x")), 120, 36, false, 0,
                  QRect(860, 956, 200, 36)},
        FrameCase{"HintIgnoresTheReservation", OverlayMode::loadingHint(QStringLiteral("x")), 120, 36, true, 0,
                  QRect(860, 956, 200, 36)},
        FrameCase{"ReservationWidensTheOtherModes", OverlayMode::completed(), 120, 36, true, 0, QRect(886, 956, 148, 36)},
        FrameCase{"RecordingIsNeverLowerThan34", OverlayMode::recording(), 120, 20, false, 0, QRect(860, 958, 200, 34)},
        FrameCase{"OtherModesHaveNoMinimumHeight", OverlayMode::transcribing(), 120, 20, false, 0, QRect(900, 972, 120, 20)},
        // The border grows the window by 3 on every side; the capsule itself stays put.
        FrameCase{"BorderGrowsTheWindowAroundTheCapsule", OverlayMode::transcribing(), 120, 36, false, 3,
                  QRect(897, 953, 126, 42)},
        FrameCase{"NegativeBorderCountsAsNone", OverlayMode::transcribing(), 120, 36, false, -3, QRect(900, 956, 120, 36)}),
    [](const ::testing::TestParamInfo<FrameCase> &info) { return std::string(info.param.name); });

// The place of the focused window picks the screen. The second one spans x 1920 to 3200 with its
// middle at 2560, so a 120-wide capsule starts at 2500, and its top is 976 - 36 = 940.
TEST(CapsulePlacement, FollowsTheScreenOfTheFocusedWindow)
{
    const ScreenLayout layout = twoScreens();
    const CapsuleGeometry geometry =
        CapsuleGeometry::compute(OverlayMode::transcribing(), themeOfSize(120, 36), false, CapsuleLayoutSource{});
    // The second screen has no panel: its bottom is Qt y 1024, the capsule's lower edge 976.
    EXPECT_EQ(placement::qtWindowFrame(layout, QRect(2000, 100, 400, 300), geometry),
              QRect(2500, 940, 120, 36));
    EXPECT_EQ(placement::qtWindowFrame(layout, QRect(100, 100, 400, 300), geometry),
              QRect(900, 956, 120, 36));
    // A window off every screen leaves the capsule on the main one.
    EXPECT_EQ(placement::qtWindowFrame(layout, QRect(-5000, 100, 400, 300), geometry),
              QRect(900, 956, 120, 36));
    // A layout without screens gives no frame at all, so a caller has to check the result before
    // using it.
    EXPECT_EQ(placement::qtWindowFrame(ScreenLayout{}, std::nullopt, geometry), std::nullopt);
}

// ---- The panel ------------------------------------------------------------------------------

using Kind = CapsuleLook::Kind;
using Phase = CapsuleLook::ProgressPhase;

// The panel as the program drives it: looks in through apply, taps and endings out as signals,
// and the capsule's state and waveform frame held here, as its owner holds them.
class CapsulePanelTest : public ::testing::Test {
protected:
    // The body runs after the member initialisers, so frames published while the panel is being
    // constructed are not counted.
    CapsulePanelTest()
    {
        QObject::connect(&m_levels, &AudioLevelProvider::frameChanged, [this] { ++m_framesPublished; });
    }

    // Declared before m_standard, whose file lies in this folder; the folder is removed when the
    // fixture is destroyed.
    QTemporaryDir m_folder;
    PreferenceStore m_standard{m_folder.filePath(QStringLiteral("standard.json"))};
    testing::ManualClock m_clock;
    FakeCompositing m_compositing;
    // The panel reads this through a callback, so a test can move the focus while the panel
    // exists. Empty leaves the capsule on the main screen.
    std::optional<QRect> m_focused;
    QStringList m_log;
    // The expected frames in the tests below are worked out from this 120 by 36 capsule.
    OverlayStateProvider m_state{{.builtInDefault = themeOfSize(120, 36), .selected = {}}};
    AudioLevelProvider m_levels;
    int m_framesPublished = 0;
    // Declared after the clock, state, levels, preferences, compositing flag and log that it
    // refers to. Members are destroyed in reverse order, so the panel goes while those still
    // exist.
    std::unique_ptr<RecordingOverlayPanel> m_panel = makePanel();
    // The look applied last, with its presentation number. Both show and change build on it.
    CapsuleLook m_look;
    // Counts looks that ended by themselves. A hide() asked for by the test does not raise it.
    int m_ended = 0;
    int m_cancels = 0;
    int m_opens = 0;
    int m_retries = 0;
    int m_pendingOpens = 0;

    // Makes the signal connections here and not in the fixture's constructor, because one test
    // replaces the panel and needs the new one connected too. A connection ends with the panel it
    // belongs to.
    std::unique_ptr<RecordingOverlayPanel> makePanel()
    {
        auto panel = std::make_unique<RecordingOverlayPanel>(RecordingOverlayPanel::Dependencies{
            .clock = m_clock,
            .state = m_state,
            .levels = m_levels,
            .preferences = &m_standard,
            .themeLibrary = {},
            .inputDeviceSettings = nullptr,
            .screens = &twoScreens,
            .focusedWindowFrame = [this] { return m_focused; },
            .reduceMotion = false,
            .compositing = m_compositing,
            .log = [this](const QString &line) { m_log.append(line); }});
        QObject::connect(panel.get(), &RecordingOverlayPanel::transientLookEnded, [this] { ++m_ended; });
        QObject::connect(panel.get(), &RecordingOverlayPanel::cancelTapped, [this] { ++m_cancels; });
        QObject::connect(panel.get(), &RecordingOverlayPanel::completedTapped, [this] { ++m_opens; });
        QObject::connect(panel.get(), &RecordingOverlayPanel::retryTapped, [this] { ++m_retries; });
        QObject::connect(panel.get(), &RecordingOverlayPanel::pendingResultsTapped, [this] { ++m_pendingOpens; });
        return panel;
    }

    // Starts `look` as a new presentation, as the presenter numbers each look it begins.
    void show(CapsuleLook look)
    {
        // The higher number tells apply that a new presentation begins, even when the look equals
        // the last one. A number set by the caller is overwritten.
        look.presentation = m_look.presentation + 1;
        m_look = look;
        panel().apply(m_look);
    }
    void hide() { show({.kind = Kind::hidden}); }
    // Moves the look shown within its presentation.
    template <typename Change> void change(Change &&edit)
    {
        // The presentation number and the fields the edit leaves alone stay as they were, so apply
        // sees an update. Edits add up over several calls: a key cleared in one is still cleared
        // in the next.
        edit(m_look);
        panel().apply(m_look);
    }

    RecordingOverlayPanel &panel() { return *m_panel; }
    // Where `mode`'s look stands for the capsule shown now.
    std::optional<QRect> lookFrame(const OverlayMode &mode) const
    {
        // Asks the placement code directly, which gives the tests a frame to compare with that
        // does not come from the window itself.
        return placement::lookFrame(mode, m_state, std::nullopt, twoScreens(), m_focused);
    }
    // The panel's window, as the desktop lists it.
    RecordingOverlayWindow &window() { return *talvenor::testing::capsuleWindow(); }
    // The progress and the waveform tick on the panel's clock.
    bool progressTicks() const { return m_clock.isRepeatingEvery(kProgressTick); }
    bool waveformTicks() const { return m_clock.isRepeatingEvery(kWaveformTick); }
    // Past every fade.
    void settle() { m_clock.advance(WindowOpacityFade::kDuration + milliseconds(1)); }
    // Right after hide() the window is still on screen for its fade-out, so a test that expects
    // the capsule to be gone has to call settle() first.
    bool isShown() { return window().isOnScreen() && m_state.isVisible(); }
};

// The publishing flag at the start matters to the table below: a sequence of nothing but pending
// results leaves the flag alone and expects it to be true still.
TEST_F(CapsulePanelTest, StartsHiddenIgnoringThePointerWithNothingPublished)
{
    EXPECT_FALSE(window().isOnScreen());
    EXPECT_FALSE(m_state.isVisible());
    EXPECT_TRUE(window().ignoresMouseEvents());
    EXPECT_TRUE(m_levels.isPublishingEnabled);
    EXPECT_EQ(m_levels.frame(), WaveformSpectrumFrame::silent());
    EXPECT_EQ(panel().spectrumDriver()->configuration(), WaveformSpectrumConfig::standard());
}

// ---- Looks in order -> what the capsule stands in ------------------------------------------

struct LookSequenceCase {
    const char *name;
    std::vector<CapsuleLook> looks; // each one a new presentation
    // Read directly after the last look, so a window that has just begun to fade out counts as on
    // screen.
    bool isOnScreen;
    OverlayMode mode;
    bool ignoresMouse;
    bool progressTimer;
    bool waveformTimer;
    bool endsByItself; // within a minute
    bool publishesLevels;
};

void PrintTo(const LookSequenceCase &item, std::ostream *out)
{
    *out << item.name;
}

// Takes the row through WithParamInterface because the fixture is already a Test; TestWithParam
// would bring in that base a second time.
class CapsuleLookSequence : public CapsulePanelTest, public ::testing::WithParamInterface<LookSequenceCase> {};

TEST_P(CapsuleLookSequence, EndsInThisModeWithTheseTimersAndPointer)
{
    const LookSequenceCase &item = GetParam();
    for (const CapsuleLook &look : item.looks)
        show(look);
    // These checks come before the clock moves. A minute later a completed or failed look would
    // have dismissed itself, and its mode and timers would be gone.
    EXPECT_EQ(window().isOnScreen(), item.isOnScreen);
    EXPECT_EQ(m_state.mode(), item.mode);
    EXPECT_EQ(window().ignoresMouseEvents(), item.ignoresMouse);
    EXPECT_EQ(progressTicks(), item.progressTimer);
    EXPECT_EQ(waveformTicks(), item.waveformTimer);
    EXPECT_EQ(m_levels.isPublishingEnabled, item.publishesLevels);
    // A minute is far more than the 3 s of a completed or the 10 s of a failed look, so a count of
    // 0 means that no dismissal was waiting, and 1 that it fired once.
    m_clock.advance(seconds(60));
    EXPECT_EQ(m_ended, item.endsByItself ? 1 : 0);
}

const CapsuleLook kRecording{.kind = Kind::recording};
const CapsuleLook kTranscribing{.kind = Kind::transcribing, .durationSeconds = 1.0};
// Has no hintSeconds and therefore does not dismiss itself, which is why the rows ending in it
// expect false for endsByItself.
const CapsuleLook kNotice{.kind = Kind::hint, .message = QStringLiteral("notice")};

// The flags after the mode are: pointer ignored, progress timer, waveform timer, ends by itself,
// levels published. HiddenAfterCompleted still expects the completed mode on screen, as its
// fade-out has just begun, and no ending, as the hide cancelled the 3 s dismissal. A pending count
// of 0 or -1 shows nothing and leaves whatever stood there before.
INSTANTIATE_TEST_SUITE_P(
    Looks, CapsuleLookSequence,
    ::testing::Values(
        LookSequenceCase{"Recording", {kRecording}, true, OverlayMode::recording(), true, false, true, false, true},
        LookSequenceCase{"Transcribing", {kTranscribing}, true, OverlayMode::transcribing(), false, true, false, false, false},
        LookSequenceCase{"LiveFinishingIsTranscribing", {{.kind = Kind::liveFinishing}}, true,
                         OverlayMode::transcribing(), false, true, false, false, false},
        // A hint keeps what the look before it set for the pointer.
        LookSequenceCase{"HintAfterTranscribingTakesThePointer", {kTranscribing, kNotice}, true,
                         OverlayMode::loadingHint(QStringLiteral("notice")), false, false, false, false, false},
        LookSequenceCase{"HintAfterRecordingLetsItThrough", {kRecording, kNotice}, true,
                         OverlayMode::loadingHint(QStringLiteral("notice")), true, false, false, false, false},
        LookSequenceCase{"Completed", {kRecording, {.kind = Kind::completed}}, true, OverlayMode::completed(), false,
                         false, true, true, true},
        LookSequenceCase{"HiddenAfterCompleted", {kRecording, {.kind = Kind::completed}, {.kind = Kind::hidden}}, true,
                         OverlayMode::completed(), true, false, false, false, false},
        LookSequenceCase{"FailedAfterHidden", {kRecording, {.kind = Kind::hidden}, {.kind = Kind::failed}}, true,
                         OverlayMode::transcriptionFailed(std::nullopt), false, false, false, true, false},
        LookSequenceCase{"PendingResults", {{.kind = Kind::pendingResults, .pendingCount = 3}}, true,
                         OverlayMode::transcriptionFailed(std::nullopt), false, false, false, false, true},
        LookSequenceCase{"NoPendingResultsShowNothing", {{.kind = Kind::pendingResults, .pendingCount = 0}}, false,
                         OverlayMode::recording(), true, false, false, false, true},
        LookSequenceCase{"NegativePendingCountLeavesTheTranscribing",
                         {kTranscribing, {.kind = Kind::pendingResults, .pendingCount = -1}}, true,
                         OverlayMode::transcribing(), false, true, false, false, false}),
    [](const ::testing::TestParamInfo<LookSequenceCase> &info) { return std::string(info.param.name); });

TEST_F(CapsulePanelTest, RecordingFadesInOnTheFocusedWindowsScreenAndLetsThePointerThrough)
{
    m_focused = QRect(2000, 100, 400, 300);
    show({.kind = Kind::recording, .queueCount = -2});
    EXPECT_EQ(m_state.queueCount(), 0) << "a negative count is clamped";
    EXPECT_TRUE(isShown());
    // The second screen's middle is x 2560 and the window is 120 + 80 = 200 wide, so it starts at
    // 2460; its lower edge at 976 less 36 gives y 940.
    EXPECT_EQ(window().geometry(), QRect(2460, 940, 200, 36));
    EXPECT_LE(window().windowOpacity(), WindowOpacityFade::kFadeInStart) << "the fade-in starts clear";
    m_clock.advance(milliseconds(80));
    EXPECT_GT(window().windowOpacity(), 0.5) << "ease-out: more than half way at half time";
    EXPECT_LT(window().windowOpacity(), 1.0);
    settle();
    EXPECT_EQ(window().windowOpacity(), 1.0);
}

TEST_F(CapsulePanelTest, RecordingMovesItsIndicatorAndBadgeWithoutStartingAfresh)
{
    const auto pending = RecordingMicrophoneIndicatorState::pending();
    show({.kind = Kind::recording, .showsMicrophoneIndicator = true, .microphoneIndicator = pending, .queueCount = 1});
    EXPECT_EQ(m_state.microphoneIndicatorState(), pending);
    EXPECT_TRUE(m_state.reservesMicrophoneIndicatorWidth());
    EXPECT_EQ(m_state.queueCount(), 1);
    // Remembers how many show lines exist so far, so that the comparison at the end tells just
    // what the changes added.
    const qsizetype shows = m_log.filter(QStringLiteral("[Capsule] show ")).size();

    const auto resolved = RecordingMicrophoneIndicatorState::resolved(RecordingMicrophoneRole::fallback, QStringLiteral("USB"));
    change([&](CapsuleLook &look) {
        look.microphoneIndicator = resolved;
        look.queueCount = 3;
    });
    EXPECT_EQ(m_state.microphoneIndicatorState(), resolved);
    EXPECT_EQ(m_state.queueCount(), 3);
    // The look still holds the resolved indicator. Turning off this flag alone has to clear both
    // the indicator and the width reserved for it.
    change([](CapsuleLook &look) { look.showsMicrophoneIndicator = false; });
    EXPECT_FALSE(m_state.microphoneIndicatorState());
    EXPECT_FALSE(m_state.reservesMicrophoneIndicatorWidth());
    EXPECT_EQ(m_log.filter(QStringLiteral("[Capsule] show ")).size(), shows) << "a change within the look is no new presentation";
}

TEST_F(CapsulePanelTest, HintThenRecordingWithinItsDelayNeverHidesTheRecording)
{
    show({.kind = Kind::hint, .message = QStringLiteral("Microphone busy"), .hintSeconds = 2.0});
    // Half a second of the hint's delay is left here. A dismissal that survived the switch would
    // fire within the 5 s that follow and hide the recording.
    m_clock.advance(milliseconds(1500));
    show(kRecording);
    m_clock.advance(seconds(5));
    EXPECT_TRUE(isShown());
    EXPECT_EQ(m_state.mode(), OverlayMode::recording());
    EXPECT_EQ(m_ended, 0);
}

TEST_F(CapsulePanelTest, EveryLookShownAndTheCapsuleGoneAreLogged)
{
    show(kRecording);
    show({.kind = Kind::transcribing, .durationSeconds = 2.0});
    show({.kind = Kind::failed, .message = QStringLiteral("HTTP 500")});
    hide();
    settle();
    // The whole log is compared, so an extra or repeated line fails just as a missing one does.
    EXPECT_EQ(m_log, (QStringList{"[Capsule] show mode=recording", "[Capsule] show mode=transcribing",
                                  "[Capsule] show mode=transcriptionFailed(HTTP 500)", "[Capsule] hidden"}));
}

TEST_F(CapsulePanelTest, TheWindowIsNamedAfterWhatTheCapsuleSays)
{
    show({.kind = Kind::hint, .message = QStringLiteral("Microphone busy")});
    EXPECT_EQ(window().accessibleName(), QStringLiteral("Microphone busy"));
    // The second look has to replace the name; one set just once for the window would still read
    // as the hint.
    show({.kind = Kind::completed, .message = QStringLiteral("Copied")});
    EXPECT_EQ(window().accessibleName(), QStringLiteral("Copied"));
}

TEST_F(CapsulePanelTest, HintWithoutDelayStaysUntilReplacedAndOneWithADelayEndsTheFeedback)
{
    show({.kind = Kind::hint, .message = QStringLiteral("Microphone disconnected")});
    m_clock.advance(seconds(60));
    EXPECT_TRUE(isShown());
    EXPECT_EQ(m_state.mode(), OverlayMode::loadingHint(QStringLiteral("Microphone disconnected")));

    show({.kind = Kind::hint, .message = QStringLiteral("Busy"), .hintSeconds = 2.0});
    // Stops one millisecond short of the 2 s and then steps onto it, which pins the delay from
    // both sides.
    m_clock.advance(milliseconds(1999));
    EXPECT_EQ(m_ended, 0);
    m_clock.advance(milliseconds(1));
    EXPECT_EQ(m_ended, 1);
    settle();
    EXPECT_FALSE(isShown());
    EXPECT_EQ(m_state.mode(), OverlayMode::recording()) << "reset once the fade-out completed";

    // The presenter's hidden look that answers the ending finds the capsule gone already.
    m_log.clear();
    hide();
    settle();
    EXPECT_TRUE(m_log.isEmpty()) << "hidden a second time";
}

struct CompletedDelayCase {
    const char *name;
    // Empty means that the key is not written at all, unlike a stored value that cannot be used.
    std::optional<QVariant> stored;
    int expectedSeconds;
};

void PrintTo(const CompletedDelayCase &item, std::ostream *out)
{
    *out << item.name;
}

class CompletedCapsuleDelay : public CapsulePanelTest, public ::testing::WithParamInterface<CompletedDelayCase> {};

TEST_P(CompletedCapsuleDelay, HidesAfterTheChosenTimeThenEndsTheFeedback)
{
    const CompletedDelayCase &item = GetParam();
    const QString key = QString::fromLatin1(overlaykeys::kCompletedEditButtonDisplaySeconds);
    if (item.stored) {
        // Stops the test if the value cannot be stored, since it would otherwise measure the
        // default delay and report the panel as wrong.
        ASSERT_TRUE(m_standard.setValue(key, *item.stored));
    }
    show({.kind = Kind::completed, .opensResult = true});
    EXPECT_EQ(m_state.mode(), OverlayMode::completed());
    EXPECT_EQ(m_state.transcriptionProgress(), 1.0);
    // The tap opens the result without touching the countdown: the delay measured below still
    // counts from the show.
    clickCapsule();
    EXPECT_EQ(m_opens, 1);

    // Ended only after the hide: whoever hears of it finds nothing left to tap.
    bool hiddenWhenEnded = false;
    // The slot samples the window and the tap callback while the signal is being sent. A check
    // made after the advance could not tell which of the two came first.
    QObject::connect(&panel(), &RecordingOverlayPanel::transientLookEnded, [this, &hiddenWhenEnded] {
        hiddenWhenEnded = window().ignoresMouseEvents() && !m_state.onCompletedTapped;
    });
    m_clock.advance(seconds(item.expectedSeconds) - milliseconds(1));
    EXPECT_EQ(m_ended, 0);
    m_clock.advance(milliseconds(1));
    EXPECT_EQ(m_ended, 1);
    EXPECT_TRUE(hiddenWhenEnded);
}

// The values 3, 5 and 8 are used as stored. The other rows end up at 3: a missing key, the whole
// numbers 4, 0 and -5, the text "5" although it reads like an accepted value, and 5.5, which is
// not cut down to 5.
INSTANTIATE_TEST_SUITE_P(
    Preference, CompletedCapsuleDelay,
    ::testing::Values(CompletedDelayCase{"Three", QVariant(3), 3}, CompletedDelayCase{"Five", QVariant(5), 5},
                      CompletedDelayCase{"Eight", QVariant(8), 8}, CompletedDelayCase{"Missing", std::nullopt, 3},
                      CompletedDelayCase{"Four", QVariant(4), 3}, CompletedDelayCase{"Zero", QVariant(0), 3},
                      CompletedDelayCase{"Negative", QVariant(-5), 3},
                      CompletedDelayCase{"Text", QVariant(QStringLiteral("5")), 3},
                      CompletedDelayCase{"Fraction", QVariant(5.5), 3}),
    [](const ::testing::TestParamInfo<CompletedDelayCase> &info) { return std::string(info.param.name); });

TEST_F(CapsulePanelTest, CompletedDelayIsReadEachTimeTheCapsuleShows)
{
    const QString key = QString::fromLatin1(overlaykeys::kCompletedEditButtonDisplaySeconds);
    show({.kind = Kind::completed});
    clickCapsule();
    EXPECT_EQ(m_opens, 0) << "nothing to open";
    // Written while a capsule that began without a stored value is showing. That one keeps its 3
    // s; the next one takes 8, so 7 s pass without an ending and the eighth brings it.
    ASSERT_TRUE(m_standard.setValue(key, 8));
    m_clock.advance(seconds(3));
    EXPECT_EQ(m_ended, 1) << "the value at show time counts";
    show({.kind = Kind::completed, .message = QStringLiteral("Done")});
    EXPECT_EQ(m_state.completedMessage(), QStringLiteral("Done"));
    m_clock.advance(seconds(7));
    EXPECT_EQ(m_ended, 1);
    m_clock.advance(seconds(1));
    EXPECT_EQ(m_ended, 2);
}

TEST_F(CapsulePanelTest, TranscribingTapCancels)
{
    show(kTranscribing);
    clickCapsule();
    EXPECT_EQ(m_cancels, 0) << "only a pointer resting on the capsule cancels";
    // The click before this had no pointer resting on the view and was ignored. Entering the view
    // first is what makes a tap count.
    hoverCapsuleView("capsule-transcribing", true);
    clickCapsule();
    EXPECT_EQ(m_cancels, 1);
    // The clock does not move between the hide and the click, so the window is still fading, yet a
    // tap no longer cancels.
    hide();
    clickCapsule();
    EXPECT_EQ(m_cancels, 1) << "a hidden capsule cancels nothing";
}

TEST_F(CapsulePanelTest, FailedCountdownPausesUnderThePointerAndResumesWithWhatWasLeft)
{
    show({.kind = Kind::failed, .message = QStringLiteral("HTTP 500")});
    EXPECT_EQ(m_state.mode(), OverlayMode::transcriptionFailed(QStringLiteral("HTTP 500")));
    // Uses up 4 of the 10 s. The 20 s under the pointer do not count, so 6 s remain after it
    // leaves: 5999 ms without an ending and one more to reach it.
    m_clock.advance(seconds(4));
    hoverCapsuleView("capsule-failed", true);
    m_clock.advance(seconds(20));
    EXPECT_TRUE(isShown()) << "the countdown stood still under the pointer";
    hoverCapsuleView("capsule-failed", false);
    m_clock.advance(milliseconds(5999));
    EXPECT_EQ(m_ended, 0);
    m_clock.advance(milliseconds(1));
    EXPECT_EQ(m_ended, 1);
    EXPECT_EQ(m_retries, 0);
}

// The views report a leave only after an enter; the state's hover callback alone may say so.
TEST_F(CapsulePanelTest, FailedCapsuleLeftWithoutEnteringRestartsTheFullCountdown)
{
    show({.kind = Kind::failed});
    m_clock.advance(seconds(3));
    // A countdown that resumed here would have 7 s left and end well within the next 9999 ms. No
    // ending by then shows that it began again at 10 s.
    m_state.onFailedHoverChanged(false);
    m_clock.advance(milliseconds(9999));
    EXPECT_EQ(m_ended, 0) << "the stored 10 s run again from the report";
    m_clock.advance(milliseconds(1));
    EXPECT_EQ(m_ended, 1);
}

TEST_F(CapsulePanelTest, FailedCapsuleEnteredAsItsTimeRanOutStaysUntilThePointerLeaves)
{
    show({.kind = Kind::failed});
    // Leaves a single millisecond. It must neither run out during the 30 s under the pointer nor
    // be lost when the pointer leaves.
    m_clock.advance(milliseconds(9999));
    hoverCapsuleView("capsule-failed", true);
    m_clock.advance(seconds(30));
    EXPECT_TRUE(isShown());
    EXPECT_EQ(m_ended, 0);
    hoverCapsuleView("capsule-failed", false);
    m_clock.advance(milliseconds(1));
    EXPECT_EQ(m_ended, 1) << "the last millisecond ran once the pointer left";
    settle();
    EXPECT_FALSE(isShown());
}

TEST_F(CapsulePanelTest, RetryRunsOnceAndKeepsTheCapsuleUntilReplaced)
{
    show({.kind = Kind::failed});
    clickCapsule();
    EXPECT_EQ(m_retries, 1);
    clickCapsule();
    EXPECT_EQ(m_retries, 1) << "one retry per failed capsule";
    // Three times the failed look's 10 s, so a dismissal that had outlived the retry would have
    // fired by now.
    m_clock.advance(seconds(30));
    EXPECT_TRUE(isShown()) << "the dismissal lapsed with the retry";
    EXPECT_EQ(m_ended, 0);
}

// The state outlives its panel, and a view may hold on to a tap it was given: once the panel is
// gone, neither the state nor a kept tap reaches it.
TEST_F(CapsulePanelTest, TapsThatOutliveThePanelReachNothing)
{
    show(kTranscribing);
    show({.kind = Kind::failed});
    // A copy, taken before the next look replaces the callback. The same member means a retry for
    // a failed look and opening the results for a pending one, so both kinds are kept.
    const std::function<void()> orphanRetry = m_state.onFailedTapped;
    show({.kind = Kind::pendingResults, .pendingCount = 2});
    const std::function<void()> orphanOpen = m_state.onFailedTapped;
    // Calling an empty std::function throws, so both copies must hold something before they are
    // called below.
    ASSERT_TRUE(orphanRetry && orphanOpen);
    m_panel.reset();
    EXPECT_FALSE(m_state.onCancelTapped || m_state.onCompletedTapped || m_state.onFailedTapped
                 || m_state.onFailedHoverChanged)
        << "the state still calls into the panel that has gone";
    // These calls must not touch the destroyed panel, and the counters show that no signal came
    // out of them either.
    orphanRetry();
    orphanOpen();
    EXPECT_EQ(m_retries + m_pendingOpens, 0);
}

// A wrapped hint makes the shown window taller than the looks after it, which stand at its
// bottom: the capsule takes the clicks where it is drawn, and a click above it is not its own.
TEST_F(CapsulePanelTest, AClickCountsWhereTheCapsuleIsDrawnInAWindowTallerThanIt)
{
    show({.kind = Kind::hint,
          .message = QStringLiteral("The microphone went away while you were speaking. Plug it in again, or choose "
                                    "another one in the input settings, and then press the hotkey once more to "
                                    "start a new take; what you said before it went is kept in the history")});
    // The window stays visible from hint to failure and keeps the hint's greater height, which
    // leaves empty space above the failed capsule.
    show({.kind = Kind::failed});
    RecordingOverlayContent *content = talvenor::testing::capsuleContent();
    const QRect capsule = content->findChild<QWidget *>(QStringLiteral("capsule-surface"))->geometry();
    // The first click lands 4 above the capsule and still has to hit the content. With less room
    // it would fall outside, and the check after it would pass for the wrong reason.
    ASSERT_GE(capsule.top(), 8) << "the hint did not wrap: the window has no room above the capsule";

    // The miss is tried before the hit because a failed capsule retries once: after a hit, a
    // second click could no longer show anything.
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(capsule.center().x(), capsule.top() - 4));
    EXPECT_EQ(m_retries, 0) << "a click above the capsule retried";
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(capsule.center().x(), capsule.bottom() - 3));
    EXPECT_EQ(m_retries, 1) << "a click on the capsule's lower part was not its own";
}

TEST_F(CapsulePanelTest, PendingResultsStayIgnoreHoverAndOpenOnATap)
{
    show({.kind = Kind::pendingResults, .pendingCount = 3});
    EXPECT_EQ(m_state.pendingResultCount(), 3);
    // The view has the failed capsule's name because pending results use that mode. Leaving a
    // failed capsule would start its countdown; here 120 s pass without one.
    hoverCapsuleView("capsule-failed", true);
    hoverCapsuleView("capsule-failed", false);
    m_clock.advance(seconds(120));
    EXPECT_TRUE(isShown());
    EXPECT_EQ(m_ended, 0);
    clickCapsule();
    EXPECT_EQ(m_pendingOpens, 1);
    EXPECT_EQ(m_retries, 0) << "the failed look's tap stands for opening the results, not a retry";
}

TEST_F(CapsulePanelTest, ShowDuringAFadeOutStandsAtFullOpacityAndTheLateCompletionChangesNothing)
{
    show(kRecording);
    settle();
    hide();
    m_clock.advance(milliseconds(100));
    EXPECT_LT(window().windowOpacity(), 1.0);
    show({.kind = Kind::transcribing, .durationSeconds = 4.0});
    EXPECT_EQ(window().windowOpacity(), 1.0);
    // Passes the moment at which the interrupted fade-out would have completed. If that completion
    // still ran, it would take the window away and put the mode back to recording.
    settle();
    EXPECT_TRUE(isShown());
    EXPECT_EQ(window().windowOpacity(), 1.0);
    EXPECT_EQ(m_state.mode(), OverlayMode::transcribing());
    EXPECT_EQ(m_state.audioDuration(), 4.0);
}

TEST_F(CapsulePanelTest, ANewRecordingDuringAFadeOutKeepsItsIndicator)
{
    show(kRecording);
    settle();
    // No time passes before the next show, so the indicator is set while this fade-out is still
    // pending. Its completion must not clear what the new recording has put there.
    hide();
    const auto pending = RecordingMicrophoneIndicatorState::pending();
    show({.kind = Kind::recording, .showsMicrophoneIndicator = true, .microphoneIndicator = pending, .queueCount = 1});
    settle();
    EXPECT_EQ(m_state.microphoneIndicatorState(), pending);
    EXPECT_TRUE(m_state.reservesMicrophoneIndicatorWidth());
    EXPECT_TRUE(isShown()) << "the stale completion left the window alone";
}

TEST_F(CapsulePanelTest, WithoutACompositingManagerNothingFades)
{
    // Reset first, because assigning from makePanel() alone would create the second panel while
    // the first still exists. The new one is made after the flag has changed and so meets no
    // compositing manager from its start.
    m_panel.reset();
    m_compositing.running = false;
    m_panel = makePanel();
    show(kRecording);
    EXPECT_EQ(window().windowOpacity(), 1.0);
    hide();
    // Checked without moving the clock, so the window cannot have gone through the end of a fade.
    EXPECT_FALSE(window().isOnScreen()) << "gone at once";
    EXPECT_FALSE(m_state.isVisible());
}

TEST_F(CapsulePanelTest, TheWindowKeepsItsFrameFromLookToLookAndEachCapsuleStandsWhereItsLookGoes)
{
    // Where the capsule is drawn, on screen.
    const auto capsuleOnScreen = [this] {
        return talvenor::testing::capsuleContent()->drawnShape().boundingRect().translated(window().geometry().topLeft());
    };
    // The capsule's 120 plus 80 of badge room. The capsule stands 40 inside this frame, so it
    // starts at x 900.
    const QRect recording(860, 956, 200, 36);
    show(kRecording);
    EXPECT_EQ(window().geometry(), recording);
    EXPECT_EQ(capsuleOnScreen(), QRectF(900, 956, 120, 36));
    show({.kind = Kind::transcribing, .durationSeconds = 2.0});
    EXPECT_EQ(window().geometry(), recording) << "a switch of looks resized the window";
    // A transcribing window of its own would be 120 wide. The window stays at 200, but the capsule
    // is drawn exactly where that narrower one would have stood.
    EXPECT_EQ(capsuleOnScreen(), QRectF(*lookFrame(OverlayMode::transcribing())));
    show({.kind = Kind::failed});
    EXPECT_EQ(window().geometry(), recording);

    // A hint wider than the recording grows the window around both; the hint stands where its
    // own frame goes (to the half pixel its odd width rounds to).
    const QString longText = QStringLiteral("Speech recognition is switched off. Choose a service");
    show({.kind = Kind::hint, .message = longText});
    const QRect hint = *lookFrame(OverlayMode::loadingHint(longText));
    // If the hint were no wider than the recording, the union below could equal the recording's
    // frame and would say nothing about growth.
    ASSERT_GT(hint.width(), recording.width());
    EXPECT_EQ(window().geometry(), hint.united(recording));
    EXPECT_NEAR(capsuleOnScreen().center().x(), QRectF(hint).center().x(), 0.5);
    EXPECT_NEAR(capsuleOnScreen().bottom(), QRectF(hint).bottom(), 0.5);
    show(kRecording);
    EXPECT_EQ(window().geometry(), hint.united(recording)) << "the shown window shrank";
    EXPECT_EQ(capsuleOnScreen(), QRectF(900, 956, 120, 36));

    // Shown again from hidden, and on another screen, it takes the look's frame afresh.
    hide();
    settle();
    // A finished hide drops the frame that was joined with the hint. The window comes back at the
    // recording's 200 by 36, although a completed capsule is 120 wide.
    show({.kind = Kind::completed});
    EXPECT_EQ(window().geometry(), recording);
    m_focused = QRect(2000, 100, 400, 300);
    // With the focus on the second screen the old frame cannot be kept: the window starts at 2560
    // - 100 = 2460 and the capsule 40 further, at 2500.
    show(kTranscribing);
    EXPECT_EQ(window().geometry(), QRect(2460, 940, 200, 36));
    EXPECT_EQ(capsuleOnScreen(), QRectF(2500, 940, 120, 36));
}

TEST_F(CapsulePanelTest, LiveFinishingStreamsFromItsStartAndEachPresentationStartsAfresh)
{
    // Its progress streams from nothing: a tick takes 4 % of what is left to 0.95 (a waiting one
    // would take 1.5 % of what is left to 0.6).
    const double oneStreamingTick = 0.95 * 0.04;
    show({.kind = Kind::liveFinishing});
    EXPECT_TRUE(m_state.isLiveFinishing());
    // One tick is enough to tell the two paces apart: streaming gives 0.038, waiting would give
    // 0.6 x 0.015 = 0.009, and the tolerance is 0.0005.
    m_clock.advance(kProgressTick);
    EXPECT_NEAR(m_state.transcriptionProgress(), oneStreamingTick, 5e-4);
    change([](CapsuleLook &look) { look.progress = Phase::finished; });
    EXPECT_EQ(m_state.transcriptionProgress(), 1.0);
    EXPECT_FALSE(progressTicks());

    // The presentation before this ended at 1.0 with its timer stopped, so the new one has to
    // start the timer again as well as the value.
    show({.kind = Kind::liveFinishing});
    EXPECT_TRUE(progressTicks());
    m_clock.advance(kProgressTick);
    EXPECT_NEAR(m_state.transcriptionProgress(), oneStreamingTick, 5e-4) << "streaming afresh from nothing";
    hide();
    settle();
    EXPECT_FALSE(isShown());

    show(kTranscribing);
    EXPECT_FALSE(m_state.isLiveFinishing()) << "a plain transcribing capsule is not the live one";
}

// ---- Progress -------------------------------------------------------------------------------

struct ProgressCase {
    const char *name;
    int waitingTicks;
    // Empty keeps the look waiting. A 0 is different: it switches to streaming with no tick after
    // it, which shows the floor by itself.
    std::optional<int> streamingTicks; // streaming begins after the waiting ticks
    // After n waiting ticks this is 0.6 x (1 - 0.985^n): 10 ticks give 0.084 and 100 give 0.468.
    double expected;
};

void PrintTo(const ProgressCase &item, std::ostream *out)
{
    *out << item.name;
}

class CapsuleProgress : public CapsulePanelTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(CapsuleProgress, CreepsOneTickEveryTenthOfASecond)
{
    const ProgressCase &item = GetParam();
    show({.kind = Kind::transcribing, .durationSeconds = 3.0});
    m_clock.advance(kProgressTick * item.waitingTicks);
    if (item.streamingTicks) {
        change([](CapsuleLook &look) { look.progress = Phase::streaming; });
        m_clock.advance(kProgressTick * *item.streamingTicks);
    }
    EXPECT_NEAR(m_state.transcriptionProgress(), item.expected, 5e-4);
    // The comparison is strict because EXPECT_NEAR alone would also accept a value at the limit or
    // slightly above it, which matters for the rows with 5000 ticks.
    EXPECT_LT(m_state.transcriptionProgress(), item.streamingTicks ? 0.95 : 0.6);
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, CapsuleProgress,
    ::testing::Values(ProgressCase{"TenTicks", 10, std::nullopt, 0.084}, ProgressCase{"HundredTicks", 100, std::nullopt, 0.468},
                      ProgressCase{"LongWaitStaysBelow60", 5000, std::nullopt, 0.6},
                      // 0.6 x (1 - 0.985^24) = 0.182 before the stream; the floor lifts it to 0.6.
                      ProgressCase{"StreamingLiftsToItsFloor", 24, 0, 0.6},
                      // From 0.6, four ticks: 0.95 - 0.35 x 0.96^4.
                      ProgressCase{"StreamingTicksTake4PercentOfTheRest", 24, 4, 0.95 - 0.35 * std::pow(0.96, 4)},
                      ProgressCase{"LongStreamStaysBelow95", 24, 5000, 0.95}),
    [](const ::testing::TestParamInfo<ProgressCase> &info) { return std::string(info.param.name); });

TEST_F(CapsulePanelTest, StreamingKeepsAHigherValueAndFinishingIsFinal)
{
    show({.kind = Kind::transcribing, .durationSeconds = 3.0});
    m_clock.advance(seconds(200)); // near 0.6, then lift it above by streaming pieces
    change([](CapsuleLook &look) { look.progress = Phase::streamingInPlace; });
    EXPECT_LT(m_state.transcriptionProgress(), 0.6) << "switching alone does not lift";
    // The clock stands still, so the rise from under 0.6 to over 0.8 comes from the pieces alone.
    // The value has to be above the streaming floor of 0.6 for the next switch to show that the
    // floor does not pull it down.
    change([](CapsuleLook &look) { look.streamedPieces = 20; });
    const double high = m_state.transcriptionProgress();
    ASSERT_GT(high, 0.8);
    change([](CapsuleLook &look) { look.progress = Phase::streaming; });
    EXPECT_EQ(m_state.transcriptionProgress(), high) << "the floor never lowers";

    // Gives the finish a wait to end. Without a session and a stage here, the empty stage expected
    // afterwards would prove nothing.
    change([](CapsuleLook &look) {
        look.sessionID = QUuid::createUuid();
        look.waitStage = QualityWaitStage::inserting;
    });
    change([](CapsuleLook &look) { look.progress = Phase::finished; });
    EXPECT_EQ(m_state.transcriptionProgress(), 1.0);
    EXPECT_FALSE(m_state.qualityWaitStage()) << "finishing ends the wait";
    EXPECT_FALSE(progressTicks());
    // A piece that arrives late, and the second in which more ticks would have come, must not take
    // the value back below 1.
    change([](CapsuleLook &look) { ++look.streamedPieces; });
    m_clock.advance(seconds(1));
    EXPECT_EQ(m_state.transcriptionProgress(), 1.0);
}

TEST_F(CapsulePanelTest, TheFirstDictationToReportOwnsTheWaitUntilItIsReset)
{
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    show({.kind = Kind::recording, .sessionID = first, .waitStage = QualityWaitStage::recognizing});
    EXPECT_FALSE(m_state.qualityWaitStage()) << "only the transcribing capsule shows a wait";

    show({.kind = Kind::transcribing, .sessionID = first, .durationSeconds = 1.0,
          .waitMessageKey = QStringLiteral("overlay.wait.rotation.2")});
    EXPECT_EQ(m_state.aiWaitMessageKey(), QStringLiteral("overlay.wait.rotation.2"));
    // A report from another session is ignored as a whole: its stage is not shown, and its missing
    // message key does not clear the owner's.
    change([&](CapsuleLook &look) {
        look.sessionID = second;
        look.waitStage = QualityWaitStage::inserting;
        look.waitMessageKey.reset();
    });
    EXPECT_EQ(m_state.aiWaitMessageKey(), QStringLiteral("overlay.wait.rotation.2"));
    EXPECT_FALSE(m_state.qualityWaitStage());
    // The look still lacks the message key removed by the edit above, so the owner now reports a
    // stage and no message, and both take effect.
    change([&](CapsuleLook &look) {
        look.sessionID = first;
        look.waitStage = QualityWaitStage::polishing;
    });
    EXPECT_EQ(m_state.qualityWaitStage(), QualityWaitStage::polishing);
    EXPECT_FALSE(m_state.aiWaitMessageKey()) << "an absent key replaces the shown one";

    // Finishing resets the owner.
    change([&](CapsuleLook &look) { look.progress = Phase::finished; });
    // The look's progress is still finished here. What matters is that the wait has no owner now,
    // so the second session, ignored before, can take it.
    change([&](CapsuleLook &look) {
        look.sessionID = second;
        look.waitStage = QualityWaitStage::inserting;
    });
    EXPECT_EQ(m_state.qualityWaitStage(), QualityWaitStage::inserting);
    // A new transcribing presentation resets the owner too.
    show(kTranscribing);
    EXPECT_FALSE(m_state.qualityWaitStage());
    // kTranscribing names no session, so the new presentation has no owner until this report, and
    // the first session can take the wait back.
    change([&](CapsuleLook &look) {
        look.sessionID = first;
        look.waitStage = QualityWaitStage::processing;
    });
    EXPECT_EQ(m_state.qualityWaitStage(), QualityWaitStage::processing);
}

// The capsule that hides after "Inserting text" fades out saying so, never going back to the
// plain transcribing look for its last frames; the next presentation starts without a wait.
TEST_F(CapsulePanelTest, AHidingCapsuleKeepsItsLastWordsThroughTheFadeOut)
{
    show({.kind = Kind::transcribing, .sessionID = QUuid::createUuid(), .durationSeconds = 4.0,
          .waitStage = QualityWaitStage::inserting});
    // The hidden look carries no stage, yet the state keeps the old one. It is the next
    // presentation that clears it, not the hide.
    hide();
    EXPECT_EQ(m_state.qualityWaitStage(), QualityWaitStage::inserting);
    m_clock.advance(milliseconds(100));
    EXPECT_EQ(m_state.qualityWaitStage(), QualityWaitStage::inserting) << "during the fade-out";

    show(kTranscribing);
    EXPECT_FALSE(m_state.qualityWaitStage());
}

// ---- Waveform -------------------------------------------------------------------------------

std::vector<float> toneBlock(std::size_t count, float amplitude)
{
    std::vector<float> block(count);
    // A tone of 1000 Hz at 16000 samples a second takes 16 samples a cycle. A block of 1024 holds
    // 64 whole cycles, so blocks fed one after another join without a jump although each begins at
    // phase zero.
    for (std::size_t i = 0; i < count; ++i)
        block[i] = amplitude * std::sin(2 * std::numbers::pi_v<float> * 1000.0f * float(i) / 16000.0f);
    return block;
}

TEST_F(CapsulePanelTest, WaveformMovesWithSpeechAndStaysFlatInSilence)
{
    show(kRecording);
    const std::shared_ptr<WaveformSpectrumDriver> driver = panel().spectrumDriver();
    for (int i = 0; i < 4; ++i)
        driver->ingest(std::vector<float>(1024, 0.0f));
    // The driver may still be working on the blocks when ingest returns. Waiting makes sure the
    // analysis is complete before the clock moves and the ticks read it; otherwise the result
    // would depend on timing.
    driver->waitUntilIdle();
    // Enough for 15 waveform ticks of 33 ms.
    m_clock.advance(milliseconds(500));
    EXPECT_EQ(m_levels.frame().level, 0.0f) << "silence stays flat";

    // Eight blocks are 8192 samples, about half a second of sound at 16000 a second.
    for (int i = 0; i < 8; ++i)
        driver->ingest(toneBlock(1024, 0.3f));
    driver->waitUntilIdle();
    m_clock.advance(milliseconds(300));
    const WaveformSpectrumFrame speaking = m_levels.frame();
    EXPECT_GT(speaking.level, 0.0f);
    // One raised band is enough. The spectrum must not be empty, as the iterator that max_element
    // returns is dereferenced.
    EXPECT_GT(*std::max_element(speaking.spectrum.begin(), speaking.spectrum.end()), 0.0f);
}

TEST_F(CapsulePanelTest, AReduceMotionChangeWhileTheCapsuleShowsStillsOrFreesItsWaveformAtOnce)
{
    show(kRecording);
    const auto *waveform = talvenor::testing::capsuleContent()->findChild<RecordingWaveformContent *>();
    ASSERT_NE(waveform, nullptr);
    const std::shared_ptr<WaveformSpectrumDriver> driver = panel().spectrumDriver();
    // Feeds the same tone and runs about nine ticks each time, so that the reduce-motion setting
    // is what differs between the calls.
    const auto speak = [&] {
        for (int i = 0; i < 8; ++i)
            driver->ingest(toneBlock(1024, 0.3f));
        driver->waitUntilIdle();
        m_clock.advance(milliseconds(300));
    };
    speak();
    // The waveform has to be moving first, or the zero levels expected below would prove nothing.
    ASSERT_GT(waveform->level(), 0.0f);

    // The clock does not move before the next check, so the shown waveform has to drop to zero
    // with the switch itself and not with a later tick.
    panel().setReduceMotion(true);
    EXPECT_EQ(waveform->level(), 0.0f) << "the waveform still moves with reduce motion on";
    speak();
    EXPECT_EQ(waveform->level(), 0.0f);

    panel().setReduceMotion(false);
    // New sound is needed here, since the level follows the frames that arrive after the switch.
    speak();
    EXPECT_GT(waveform->level(), 0.0f) << "the waveform stays still after reduce motion went off";
}

TEST_F(CapsulePanelTest, AnUnchangedFrameIsNeitherPublishedNorCounted)
{
    show(kRecording);
    // Lets the first ticks pass before the count is taken, so that a frame published at the start
    // does not spoil the comparison.
    m_clock.advance(kWaveformTick * 2);
    const int published = m_framesPublished;
    m_clock.advance(kWaveformTick * 5);
    EXPECT_EQ(m_framesPublished, published) << "a silent driver repeats the published frame";
}

TEST_F(CapsulePanelTest, WhisperModeDropsGainAndGateAndSwitchingResetsTheDriver)
{
    show({.kind = Kind::recording, .isWhisperMode = true});
    const WaveformSpectrumConfig whisper = panel().spectrumDriver()->configuration();
    // A gain of 1 leaves the levels unscaled, and a minimum of 0 sets no threshold for quiet
    // input.
    EXPECT_EQ(whisper.displayGain, 1.0f);
    EXPECT_EQ(whisper.minimumInputRMS, 0.0f);
    EXPECT_EQ(whisper.sampleRate, 16000.0f);
    EXPECT_EQ(whisper.fftSize, 1024);
    EXPECT_EQ(whisper.bandCount, 6);

    // 512 samples are half of the 1024 the transform takes, so they stay in the buffer and the
    // switch has something to discard.
    panel().spectrumDriver()->ingest(toneBlock(512, 0.3f));
    panel().spectrumDriver()->waitUntilIdle();
    ASSERT_GT(panel().spectrumDriver()->bufferedSampleCount(), 0u);
    show(kRecording);
    // The driver is fetched from the panel anew for each check, so the checks hold whether the
    // switch resets the driver or brings another one.
    EXPECT_EQ(panel().spectrumDriver()->configuration(), WaveformSpectrumConfig::standard());
    EXPECT_EQ(panel().spectrumDriver()->bufferedSampleCount(), 0u) << "the new mode starts from nothing";
}

TEST_F(CapsulePanelTest, DiagnosticLineReportsLevelAndFrameRatesOnceASecond)
{
    // Past the recording the driver is not read: the levels handed over are what the ticks publish.
    show({.kind = Kind::recording, .queueCount = 2});
    show({.kind = Kind::completed});
    m_log.clear();
    const MonotonicTime start = m_clock.monotonicNow();
    // 44 steps of 20 ms end at 880 ms, short of the second that a report needs. The level rises by
    // 0.01 up to 0.3 at i = 29 and then stays. The time handed over lies 1 ms back, or 4 ms at i =
    // 7, which becomes the greatest delay in the line.
    for (int i = 0; i < 44; ++i) {
        m_clock.advance(milliseconds(20));
        panel().setWaveformLevel(0.01f * float(std::min(i, 29) + 1),
                                 m_clock.monotonicNow() - milliseconds(i == 7 ? 4 : 1));
    }
    EXPECT_TRUE(m_log.isEmpty());
    // Moves to exactly 1500 ms after the start. The 44 levels and the one handed over next make
    // 45, and 45 / 1.5 s = 30.0 a second.
    m_clock.advance(milliseconds(1500) - std::chrono::duration_cast<milliseconds>(m_clock.monotonicNow() - start));
    // Taken before the call that writes the line. The clock stood still until the loop began, so
    // the frames its ticks published lie within the measured 1.5 s.
    const int frames = m_framesPublished;
    ASSERT_GT(frames, 10) << "each new level reached the next tick";
    panel().setWaveformLevel(0.3f, m_clock.monotonicNow());
    ASSERT_EQ(m_log.size(), 1);
    // The queue of 2 comes from the recording look. The completed look names no count, and the
    // line still reports the earlier one.
    EXPECT_EQ(m_log.front(),
              QString::asprintf("[WaveformPerf] levelHz=30.0 frameHz=%.1f maxMainDelayMs=4.0 mode=completed queue=2",
                                frames / 1.5));
    panel().setWaveformLevel(0.3f, m_clock.monotonicNow());
    EXPECT_EQ(m_log.size(), 1) << "a new window started";
}

} // namespace
} // namespace talvenor
