// The capsule panel on a clock the test moves: where its window stands, how each look is shown
// and dismissed, the fades, the progress, the waits and the waveform feed.
#include "overlay/CapsulePanelPlacement.h"
#include "overlay/OverlayPreferenceKeys.h"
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

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>

namespace talvenor {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
namespace placement = capsulePanelPlacement;

class FakeCompositing final : public CompositingManager {
public:
    bool running = true;
    bool isRunning() const override { return running; }
};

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
    theme.capsule.borderEnabled = item.borderWidth != 0;
    theme.capsule.borderWidth = item.borderWidth;
    const CapsuleGeometry geometry = CapsuleGeometry::compute(item.mode, theme, item.reserves, {theme.capsule, {}});
    EXPECT_EQ(placement::qtWindowFrame(twoScreens(), std::nullopt, geometry), item.expected);
}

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
    EXPECT_EQ(placement::qtWindowFrame(ScreenLayout{}, std::nullopt, geometry), std::nullopt);
}

// ---- The panel ------------------------------------------------------------------------------

class CapsulePanelTest : public ::testing::Test {
protected:
    QTemporaryDir m_folder;
    PreferenceStore m_standard{m_folder.filePath(QStringLiteral("standard.json"))};
    testing::ManualClock m_clock;
    FakeCompositing m_compositing;
    std::optional<QRect> m_focused;
    QStringList m_log;
    std::unique_ptr<RecordingOverlayPanel> m_panel = makePanel();
    int m_ended = 0;

    std::unique_ptr<RecordingOverlayPanel> makePanel()
    {
        auto panel = std::make_unique<RecordingOverlayPanel>(RecordingOverlayPanel::Dependencies{
            .clock = m_clock,
            .preferences = &m_standard,
            .themes = {.builtInDefault = themeOfSize(120, 36), .selected = {}},
            .themeLibrary = {},
            .inputDeviceSettings = nullptr,
            .screens = &twoScreens,
            .focusedWindowFrame = [this] { return m_focused; },
            .reduceMotion = false,
            .compositing = m_compositing,
            .log = [this](const QString &line) { m_log.append(line); }});
        QObject::connect(panel.get(), &RecordingOverlayPanel::transientLookEnded, [this] { ++m_ended; });
        return panel;
    }

    RecordingOverlayPanel &panel() { return *m_panel; }
    OverlayStateProvider &state() { return m_panel->overlayState(); }
    RecordingOverlayWindow &window() { return m_panel->window(); }
    // Past every fade.
    void settle() { m_clock.advance(WindowOpacityFade::kDuration + milliseconds(1)); }
    bool isShown() { return window().isOnScreen() && state().isVisible(); }
};

TEST_F(CapsulePanelTest, StartsHiddenIgnoringThePointerWithNothingPublished)
{
    EXPECT_FALSE(window().isOnScreen());
    EXPECT_FALSE(state().isVisible());
    EXPECT_TRUE(window().ignoresMouseEvents());
    EXPECT_FALSE(panel().hasTransientFeedback());
    EXPECT_TRUE(panel().audioLevelProvider().isPublishingEnabled);
    EXPECT_EQ(panel().audioLevelProvider().frame(), WaveformSpectrumFrame::silent());
    EXPECT_EQ(panel().spectrumDriver()->configuration(), WaveformSpectrumConfig::standard());
}

TEST_F(CapsulePanelTest, RecordingFadesInOnTheFocusedWindowsScreenAndLetsThePointerThrough)
{
    m_focused = QRect(2000, 100, 400, 300);
    panel().configureRecording(std::nullopt, false, -2);
    EXPECT_EQ(state().queueCount(), 0) << "a negative count is clamped";
    EXPECT_FALSE(state().isVisible()) << "configuring shows nothing";
    panel().showRecording();
    EXPECT_TRUE(isShown());
    EXPECT_EQ(state().mode(), OverlayMode::recording());
    EXPECT_EQ(window().geometry(), QRect(2460, 940, 200, 36));
    EXPECT_TRUE(window().ignoresMouseEvents());
    EXPECT_TRUE(panel().isWaveformTimerActive());
    EXPECT_FALSE(panel().isProgressTimerActive());
    EXPECT_LE(window().windowOpacity(), WindowOpacityFade::kFadeInStart) << "the fade-in starts clear";
    m_clock.advance(milliseconds(80));
    EXPECT_GT(window().windowOpacity(), 0.5) << "ease-out: more than half way at half time";
    EXPECT_LT(window().windowOpacity(), 1.0);
    settle();
    EXPECT_EQ(window().windowOpacity(), 1.0);
}

TEST_F(CapsulePanelTest, MouseEventsFollowTheLookShown)
{
    panel().showTranscribing({}, 1.0);
    EXPECT_FALSE(window().ignoresMouseEvents());
    panel().showHint(QStringLiteral("notice"), std::nullopt);
    EXPECT_FALSE(window().ignoresMouseEvents()) << "a hint keeps what was set";
    panel().showRecording();
    EXPECT_TRUE(window().ignoresMouseEvents());
    panel().showHint(QStringLiteral("notice"), std::nullopt);
    EXPECT_TRUE(window().ignoresMouseEvents());
    panel().configureRecording(std::nullopt, false, 0);
    panel().showCompleted(std::nullopt, {});
    EXPECT_FALSE(window().ignoresMouseEvents());
    panel().hide();
    EXPECT_TRUE(window().ignoresMouseEvents());
    panel().showFailed(std::nullopt, {});
    EXPECT_FALSE(window().ignoresMouseEvents());
}

TEST_F(CapsulePanelTest, HintThenRecordingWithinItsDelayNeverHidesTheRecording)
{
    panel().showHint(QStringLiteral("Microphone busy"), 2.0);
    EXPECT_TRUE(panel().hasTransientFeedback());
    m_clock.advance(milliseconds(1500));
    panel().configureRecording(std::nullopt, false, 0);
    panel().showRecording();
    EXPECT_FALSE(panel().hasTransientFeedback());
    m_clock.advance(seconds(5));
    EXPECT_TRUE(isShown());
    EXPECT_EQ(state().mode(), OverlayMode::recording());
    EXPECT_EQ(m_ended, 0);
}

TEST_F(CapsulePanelTest, EveryLookShownAndTheCapsuleGoneAreLogged)
{
    panel().showRecording();
    panel().showTranscribing({}, 2.0);
    panel().showFailed(QStringLiteral("HTTP 500"), {});
    panel().hide();
    settle();
    EXPECT_EQ(m_log, (QStringList{"[Capsule] show mode=recording", "[Capsule] show mode=transcribing",
                                  "[Capsule] show mode=transcriptionFailed(HTTP 500)", "[Capsule] hidden"}));
}

TEST_F(CapsulePanelTest, TheWindowIsNamedAfterWhatTheCapsuleSays)
{
    panel().showHint(QStringLiteral("Microphone busy"), std::nullopt);
    EXPECT_EQ(window().accessibleName(), QStringLiteral("Microphone busy"));
    panel().showCompleted(QStringLiteral("Copied"), {});
    EXPECT_EQ(window().accessibleName(), QStringLiteral("Copied"));
}

TEST_F(CapsulePanelTest, HintWithoutDelayStaysUntilReplacedAndOneWithADelayEndsTheFeedback)
{
    panel().showHint(QStringLiteral("Microphone disconnected"), std::nullopt);
    m_clock.advance(seconds(60));
    EXPECT_TRUE(isShown());
    EXPECT_EQ(state().mode(), OverlayMode::loadingHint(QStringLiteral("Microphone disconnected")));
    EXPECT_FALSE(panel().audioLevelProvider().isPublishingEnabled);

    panel().showHint(QStringLiteral("Busy"), 2.0);
    m_clock.advance(milliseconds(1999));
    EXPECT_EQ(m_ended, 0);
    m_clock.advance(milliseconds(1));
    EXPECT_EQ(m_ended, 1);
    settle();
    EXPECT_FALSE(isShown());
    EXPECT_EQ(state().mode(), OverlayMode::recording()) << "reset once the fade-out completed";
}

struct CompletedDelayCase {
    const char *name;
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
        ASSERT_TRUE(m_standard.setValue(key, *item.stored));
    }
    int taps = 0;
    panel().showCompleted(std::nullopt, [&taps] { ++taps; });
    EXPECT_EQ(state().mode(), OverlayMode::completed());
    EXPECT_EQ(state().transcriptionProgress(), 1.0);
    EXPECT_TRUE(panel().hasTransientFeedback());
    ASSERT_TRUE(state().onCompletedTapped);
    state().onCompletedTapped();
    EXPECT_EQ(taps, 1);

    // Ended only after the hide: the coordinator then sees no transient feedback.
    bool hiddenWhenEnded = false;
    QObject::connect(&panel(), &RecordingOverlayPanel::transientLookEnded, [this, &hiddenWhenEnded] {
        hiddenWhenEnded = !panel().hasTransientFeedback() && !state().onCompletedTapped;
    });
    m_clock.advance(seconds(item.expectedSeconds) - milliseconds(1));
    EXPECT_EQ(m_ended, 0);
    m_clock.advance(milliseconds(1));
    EXPECT_EQ(m_ended, 1);
    EXPECT_TRUE(hiddenWhenEnded);
}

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
    panel().showCompleted(std::nullopt, {});
    ASSERT_TRUE(m_standard.setValue(key, 8));
    m_clock.advance(seconds(3));
    EXPECT_EQ(m_ended, 1) << "the value at show time counts";
    panel().showCompleted(QStringLiteral("Done"), {});
    EXPECT_EQ(state().completedMessage(), QStringLiteral("Done"));
    m_clock.advance(seconds(7));
    EXPECT_EQ(m_ended, 1);
    m_clock.advance(seconds(1));
    EXPECT_EQ(m_ended, 2);
}

TEST_F(CapsulePanelTest, FailedCountdownPausesUnderThePointerAndResumesWithWhatWasLeft)
{
    int retries = 0;
    panel().showFailed(QStringLiteral("HTTP 500"), [&retries] { ++retries; });
    EXPECT_EQ(state().mode(), OverlayMode::transcriptionFailed(QStringLiteral("HTTP 500")));
    EXPECT_EQ(panel().failedDismissalCountdown().remaining, 10.0);
    m_clock.advance(seconds(4));
    state().setFailedHovered(true);
    state().onFailedHoverChanged(true);
    EXPECT_DOUBLE_EQ(panel().failedDismissalCountdown().remaining, 6.0);
    EXPECT_FALSE(panel().failedDismissalCountdown().deadline);
    m_clock.advance(seconds(20));
    EXPECT_TRUE(isShown()) << "the countdown stood still under the pointer";
    state().setFailedHovered(false);
    state().onFailedHoverChanged(false);
    m_clock.advance(milliseconds(5999));
    EXPECT_EQ(m_ended, 0);
    m_clock.advance(milliseconds(1));
    EXPECT_EQ(m_ended, 1);
    EXPECT_EQ(retries, 0);
}

TEST_F(CapsulePanelTest, FailedCapsuleLeftWithoutEnteringRestartsTheFullCountdown)
{
    panel().showFailed(std::nullopt, {});
    m_clock.advance(seconds(3));
    state().onFailedHoverChanged(false);
    m_clock.advance(milliseconds(9999));
    EXPECT_EQ(m_ended, 0) << "the stored 10 s run again from the report";
    m_clock.advance(milliseconds(1));
    EXPECT_EQ(m_ended, 1);
}

TEST_F(CapsulePanelTest, FailedCapsuleEnteredAsItsTimeRanOutStaysUntilThePointerLeaves)
{
    panel().showFailed(std::nullopt, {});
    m_clock.advance(milliseconds(9999));
    state().onFailedHoverChanged(true);
    m_clock.advance(seconds(30));
    EXPECT_TRUE(isShown());
    EXPECT_EQ(m_ended, 0);
    state().onFailedHoverChanged(false);
    m_clock.advance(milliseconds(1));
    EXPECT_EQ(m_ended, 1) << "the last millisecond ran once the pointer left";
    settle();
    EXPECT_FALSE(isShown());
}

TEST_F(CapsulePanelTest, RetryRunsOnceAndKeepsTheCapsuleUntilReplaced)
{
    int retries = 0;
    panel().showFailed(std::nullopt, [&retries] { ++retries; });
    const std::function<void()> tap = state().onFailedTapped;
    ASSERT_TRUE(tap);
    tap();
    EXPECT_EQ(retries, 1);
    EXPECT_FALSE(state().onFailedTapped) << "one retry per failed capsule";
    m_clock.advance(seconds(30));
    EXPECT_TRUE(isShown()) << "the dismissal lapsed with the retry";
    EXPECT_EQ(m_ended, 0);

    // A retry wrapper that outlives its panel calls nothing; an open wrapper always opens.
    int opens = 0;
    panel().showFailed(std::nullopt, [&retries] { ++retries; });
    const std::function<void()> orphanRetry = state().onFailedTapped;
    panel().showPendingResults(2, [&opens] { ++opens; });
    const std::function<void()> orphanOpen = state().onFailedTapped;
    m_panel.reset();
    orphanRetry();
    orphanOpen();
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(opens, 1);
}

TEST_F(CapsulePanelTest, PendingResultsStayIgnoreHoverAndACountOfZeroChangesNothing)
{
    panel().showPendingResults(0, [] { FAIL() << "nothing to open"; });
    EXPECT_FALSE(window().isOnScreen());
    EXPECT_EQ(panel().presentationGeneration(), 0);
    EXPECT_FALSE(state().onFailedTapped);
    EXPECT_TRUE(window().ignoresMouseEvents());

    panel().showTranscribing({}, 2.0);
    const int generation = panel().presentationGeneration();
    panel().showPendingResults(-1, {});
    EXPECT_EQ(state().mode(), OverlayMode::transcribing());
    EXPECT_EQ(panel().presentationGeneration(), generation);
    EXPECT_TRUE(panel().isProgressTimerActive());

    int opens = 0;
    panel().showPendingResults(3, [&opens] { ++opens; });
    EXPECT_EQ(state().pendingResultCount(), 3);
    EXPECT_EQ(panel().failedPurpose(), FailedCapsulePurpose::pendingResults);
    EXPECT_FALSE(panel().hasTransientFeedback());
    EXPECT_FALSE(panel().isProgressTimerActive());
    state().onFailedHoverChanged(true);
    state().onFailedHoverChanged(false);
    m_clock.advance(seconds(120));
    EXPECT_TRUE(isShown());
    EXPECT_EQ(m_ended, 0);
    state().onFailedTapped();
    EXPECT_EQ(opens, 1);
}

TEST_F(CapsulePanelTest, ShowDuringAFadeOutStandsAtFullOpacityAndTheLateCompletionChangesNothing)
{
    panel().showRecording();
    settle();
    panel().hide();
    m_clock.advance(milliseconds(100));
    EXPECT_LT(window().windowOpacity(), 1.0);
    panel().showTranscribing({}, 4.0);
    EXPECT_EQ(window().windowOpacity(), 1.0);
    settle();
    EXPECT_TRUE(isShown());
    EXPECT_EQ(window().windowOpacity(), 1.0);
    EXPECT_EQ(state().mode(), OverlayMode::transcribing());
    EXPECT_EQ(state().audioDuration(), 4.0);
}

TEST_F(CapsulePanelTest, ConfiguringANewRecordingDuringAFadeOutKeepsItsIndicator)
{
    panel().showRecording();
    settle();
    panel().hide();
    const auto pending = RecordingMicrophoneIndicatorState::pending();
    panel().configureRecording(pending, true, 1);
    settle();
    EXPECT_EQ(state().microphoneIndicatorState(), pending);
    EXPECT_TRUE(state().reservesMicrophoneIndicatorWidth());
    EXPECT_TRUE(window().isOnScreen()) << "the stale completion left the window alone";
}

TEST_F(CapsulePanelTest, WithoutACompositingManagerNothingFades)
{
    m_panel.reset();
    m_compositing.running = false;
    m_panel = makePanel();
    panel().showRecording();
    EXPECT_EQ(window().windowOpacity(), 1.0);
    panel().hide();
    EXPECT_FALSE(window().isOnScreen()) << "gone at once";
    EXPECT_FALSE(state().isVisible());
}

TEST_F(CapsulePanelTest, TheWindowKeepsItsFrameFromLookToLookAndEachCapsuleStandsWhereItsLookGoes)
{
    // Where the capsule is drawn, on screen.
    const auto capsuleOnScreen = [this] {
        return panel().content().drawnShape().boundingRect().translated(window().geometry().topLeft());
    };
    const QRect recording(860, 956, 200, 36);
    panel().showRecording();
    EXPECT_EQ(window().geometry(), recording);
    EXPECT_EQ(capsuleOnScreen(), QRectF(900, 956, 120, 36));
    panel().showTranscribing({}, 2.0);
    EXPECT_EQ(window().geometry(), recording) << "a switch of looks resized the window";
    EXPECT_EQ(capsuleOnScreen(), QRectF(*panel().frameFor(OverlayMode::transcribing())));
    panel().showFailed(std::nullopt, {});
    EXPECT_EQ(window().geometry(), recording);

    // A hint wider than the recording grows the window around both; the hint stands where its
    // own frame goes (to the half pixel its odd width rounds to).
    const OverlayMode longHint = OverlayMode::loadingHint(QStringLiteral("Speech recognition is switched off. Choose a service"));
    panel().showHint(QStringLiteral("Speech recognition is switched off. Choose a service"), std::nullopt);
    const QRect hint = *panel().frameFor(longHint);
    ASSERT_GT(hint.width(), recording.width());
    EXPECT_EQ(window().geometry(), hint.united(recording));
    EXPECT_NEAR(capsuleOnScreen().center().x(), QRectF(hint).center().x(), 0.5);
    EXPECT_NEAR(capsuleOnScreen().bottom(), QRectF(hint).bottom(), 0.5);
    panel().showRecording();
    EXPECT_EQ(window().geometry(), hint.united(recording)) << "the shown window shrank";
    EXPECT_EQ(capsuleOnScreen(), QRectF(900, 956, 120, 36));

    // Shown again from hidden, and on another screen, it takes the look's frame afresh.
    panel().hide();
    settle();
    panel().showCompleted(std::nullopt, {});
    EXPECT_EQ(window().geometry(), recording);
    m_focused = QRect(2000, 100, 400, 300);
    panel().showTranscribing({}, 1.0);
    EXPECT_EQ(window().geometry(), QRect(2460, 940, 200, 36));
    EXPECT_EQ(capsuleOnScreen(), QRectF(2500, 940, 120, 36));
}

TEST_F(CapsulePanelTest, LiveFinishingEndsOnlyItsOwnPresentation)
{
    const int older = panel().showLiveFinishing({});
    EXPECT_TRUE(state().isLiveFinishing());
    EXPECT_EQ(panel().transcriptionProgressModel().stage, TranscriptionProgressStage::streaming);
    const int current = panel().showLiveFinishing({});
    panel().endTranscribing(older);
    EXPECT_EQ(state().mode(), OverlayMode::transcribing());
    EXPECT_TRUE(panel().isProgressTimerActive());

    panel().endTranscribing(current);
    EXPECT_EQ(panel().transcriptionProgressModel().stage, TranscriptionProgressStage::finished);
    EXPECT_EQ(state().transcriptionProgress(), 1.0);
    settle();
    EXPECT_FALSE(isShown());

    // A plain transcribing capsule is not the live one.
    panel().showTranscribing({}, 1.0);
    panel().endTranscribing(panel().presentationGeneration());
    EXPECT_TRUE(isShown());
}

// ---- Progress -------------------------------------------------------------------------------

struct ProgressCase {
    const char *name;
    int waitingTicks;
    std::optional<int> streamingTicks; // streaming begins after the waiting ticks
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
    panel().showTranscribing({}, 3.0);
    m_clock.advance(RecordingOverlayPanel::kProgressInterval * item.waitingTicks);
    if (item.streamingTicks) {
        panel().beginStreamingProgress();
        m_clock.advance(RecordingOverlayPanel::kProgressInterval * *item.streamingTicks);
    }
    EXPECT_NEAR(state().transcriptionProgress(), item.expected, 5e-4);
    EXPECT_EQ(state().transcriptionProgress(), panel().transcriptionProgressModel().value);
    EXPECT_LT(state().transcriptionProgress(), item.streamingTicks ? 0.95 : 0.6);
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
    panel().showTranscribing({}, 3.0);
    m_clock.advance(seconds(200)); // near 0.6, then lift it above by streaming pieces
    panel().switchProgressToStreaming();
    EXPECT_LT(state().transcriptionProgress(), 0.6) << "switching alone does not lift";
    for (int i = 0; i < 20; ++i)
        panel().advanceStreamingProgress();
    const double high = state().transcriptionProgress();
    ASSERT_GT(high, 0.8);
    panel().beginStreamingProgress();
    EXPECT_EQ(state().transcriptionProgress(), high) << "the floor never lowers";

    panel().updateQualityWait(QUuid::createUuid(), QualityWaitStage::inserting, std::nullopt);
    panel().finishProgress();
    EXPECT_EQ(state().transcriptionProgress(), 1.0);
    EXPECT_FALSE(state().qualityWaitStage()) << "finishing ends the wait";
    EXPECT_FALSE(panel().isProgressTimerActive());
    panel().advanceStreamingProgress();
    m_clock.advance(seconds(1));
    EXPECT_EQ(state().transcriptionProgress(), 1.0);
}

TEST_F(CapsulePanelTest, TheFirstDictationToReportOwnsTheWaitUntilItIsReset)
{
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    panel().showRecording();
    panel().updateQualityWait(first, QualityWaitStage::recognizing, std::nullopt);
    EXPECT_FALSE(state().qualityWaitStage()) << "only the transcribing capsule shows a wait";

    panel().showTranscribing({}, 1.0);
    panel().updateQualityWait(first, std::nullopt, QStringLiteral("overlay.wait.rotation.2"));
    panel().updateQualityWait(second, QualityWaitStage::inserting, std::nullopt);
    EXPECT_EQ(state().aiWaitMessageKey(), QStringLiteral("overlay.wait.rotation.2"));
    EXPECT_FALSE(state().qualityWaitStage());
    panel().updateQualityWait(first, QualityWaitStage::polishing, std::nullopt);
    EXPECT_EQ(state().qualityWaitStage(), QualityWaitStage::polishing);
    EXPECT_FALSE(state().aiWaitMessageKey()) << "an absent key replaces the shown one";

    panel().stopQualityWait();
    panel().updateQualityWait(second, QualityWaitStage::inserting, std::nullopt);
    EXPECT_EQ(state().qualityWaitStage(), QualityWaitStage::inserting);
    // A new transcribing presentation resets the owner too.
    panel().showTranscribing({}, 1.0);
    EXPECT_FALSE(state().qualityWaitStage());
    panel().updateQualityWait(first, QualityWaitStage::processing, std::nullopt);
    EXPECT_EQ(state().qualityWaitStage(), QualityWaitStage::processing);
}

// ---- Waveform -------------------------------------------------------------------------------

std::vector<float> toneBlock(std::size_t count, float amplitude)
{
    std::vector<float> block(count);
    for (std::size_t i = 0; i < count; ++i)
        block[i] = amplitude * std::sin(2 * std::numbers::pi_v<float> * 1000.0f * float(i) / 16000.0f);
    return block;
}

TEST_F(CapsulePanelTest, WaveformMovesWithSpeechAndStaysFlatInSilence)
{
    panel().configureRecording(std::nullopt, false, 0);
    panel().showRecording();
    const std::shared_ptr<WaveformSpectrumDriver> driver = panel().spectrumDriver();
    for (int i = 0; i < 4; ++i)
        driver->ingest(std::vector<float>(1024, 0.0f));
    driver->waitUntilIdle();
    m_clock.advance(milliseconds(500));
    EXPECT_EQ(panel().audioLevelProvider().frame().level, 0.0f) << "silence stays flat";

    for (int i = 0; i < 8; ++i)
        driver->ingest(toneBlock(1024, 0.3f));
    driver->waitUntilIdle();
    m_clock.advance(milliseconds(300));
    const WaveformSpectrumFrame speaking = panel().audioLevelProvider().frame();
    EXPECT_GT(speaking.level, 0.0f);
    EXPECT_GT(*std::max_element(speaking.spectrum.begin(), speaking.spectrum.end()), 0.0f);

    // Transcribing stops the feed: no further frames, the level back at 0.
    panel().showTranscribing({}, 1.0);
    EXPECT_FALSE(panel().isWaveformTimerActive());
    EXPECT_FALSE(panel().audioLevelProvider().isPublishingEnabled);
}

TEST_F(CapsulePanelTest, AReduceMotionChangeWhileTheCapsuleShowsStillsOrFreesItsWaveformAtOnce)
{
    panel().configureRecording(std::nullopt, false, 0);
    panel().showRecording();
    const auto *waveform = panel().content().findChild<RecordingWaveformContent *>();
    ASSERT_NE(waveform, nullptr);
    const std::shared_ptr<WaveformSpectrumDriver> driver = panel().spectrumDriver();
    const auto speak = [&] {
        for (int i = 0; i < 8; ++i)
            driver->ingest(toneBlock(1024, 0.3f));
        driver->waitUntilIdle();
        m_clock.advance(milliseconds(300));
    };
    speak();
    ASSERT_GT(waveform->level(), 0.0f);

    panel().setReduceMotion(true);
    EXPECT_EQ(waveform->level(), 0.0f) << "the waveform still moves with reduce motion on";
    speak();
    EXPECT_EQ(waveform->level(), 0.0f);

    panel().setReduceMotion(false);
    speak();
    EXPECT_GT(waveform->level(), 0.0f) << "the waveform stays still after reduce motion went off";
}

TEST_F(CapsulePanelTest, AnUnchangedFrameIsNeitherPublishedNorCounted)
{
    panel().showRecording();
    panel().publishWaveformFrame();
    const int published = panel().waveformFramePublishCount();
    for (int i = 0; i < 5; ++i)
        panel().publishWaveformFrame();
    EXPECT_EQ(panel().waveformFramePublishCount(), published) << "a silent driver repeats the published frame";
}

TEST_F(CapsulePanelTest, WhisperModeDropsGainAndGateAndSwitchingResetsTheDriver)
{
    panel().waveformIsWhisperMode = true;
    panel().applyWaveformMode();
    const WaveformSpectrumConfig whisper = panel().spectrumDriver()->configuration();
    EXPECT_EQ(whisper.displayGain, 1.0f);
    EXPECT_EQ(whisper.minimumInputRMS, 0.0f);
    EXPECT_EQ(whisper.sampleRate, 16000.0f);
    EXPECT_EQ(whisper.fftSize, 1024);
    EXPECT_EQ(whisper.bandCount, 6);

    panel().spectrumDriver()->ingest(toneBlock(512, 0.3f));
    panel().spectrumDriver()->waitUntilIdle();
    ASSERT_GT(panel().spectrumDriver()->bufferedSampleCount(), 0u);
    panel().waveformIsWhisperMode = false;
    panel().showRecording();
    EXPECT_EQ(panel().spectrumDriver()->configuration(), WaveformSpectrumConfig::standard());
    EXPECT_EQ(panel().spectrumDriver()->bufferedSampleCount(), 0u) << "the new mode starts from nothing";
}

TEST_F(CapsulePanelTest, DiagnosticLineReportsLevelAndFrameRatesOnceASecond)
{
    // 45 level reports and 30 new frames in a window of 1.5 s.
    panel().showRecording();
    state().setQueueCount(2);
    // Outside recording the driver is not read: the levels the coordinator hands over are published.
    state().setMode(OverlayMode::completed());
    m_log.clear();
    const MonotonicTime start = m_clock.monotonicNow();
    for (int i = 0; i < 44; ++i) {
        m_clock.advance(milliseconds(20));
        panel().logWaveformPerformance(m_clock.monotonicNow() - milliseconds(i == 7 ? 4 : 1));
        if (i < 30) {
            panel().setPendingAudioLevel(0.01f * float(i + 1));
            panel().publishWaveformFrame();
        }
    }
    EXPECT_TRUE(m_log.isEmpty());
    m_clock.advance(milliseconds(1500) - std::chrono::duration_cast<milliseconds>(m_clock.monotonicNow() - start));
    panel().logWaveformPerformance(std::nullopt);
    ASSERT_EQ(m_log.size(), 1);
    EXPECT_EQ(m_log.front(),
              QStringLiteral("[WaveformPerf] levelHz=30.0 frameHz=20.0 maxMainDelayMs=4.0 mode=completed queue=2"));
    panel().logWaveformPerformance(std::nullopt);
    EXPECT_EQ(m_log.size(), 1) << "a new window started";
}

// The capsule that hides after "Inserting text" fades out saying so, never going back to the
// plain transcribing look for its last frames; the next presentation starts without a wait.
TEST_F(CapsulePanelTest, AHidingCapsuleKeepsItsLastWordsThroughTheFadeOut)
{
    const QUuid take = QUuid::createUuid();
    panel().showTranscribing({}, 4.0);
    panel().updateQualityWait(take, QualityWaitStage::inserting, std::nullopt);
    panel().hide();
    EXPECT_EQ(state().qualityWaitStage(), QualityWaitStage::inserting);

    const int generation = panel().showLiveFinishing({});
    panel().updateQualityWait(take, QualityWaitStage::inserting, std::nullopt);
    panel().endTranscribing(generation);
    EXPECT_EQ(state().qualityWaitStage(), QualityWaitStage::inserting);
    EXPECT_EQ(state().transcriptionProgress(), 1.0);

    panel().showTranscribing({}, 1.0);
    EXPECT_FALSE(state().qualityWaitStage());
}

} // namespace
} // namespace talvenor
