/*
 * Drives a RecordingOverlayPanel through its transcribing, completed, failed, hint and
 * pending-results capsules and checks text, progress, clicks and self-dismissal. Time moves only
 * when a test advances the manual clock, so timers are checked to the millisecond without real
 * waiting. Pointer and click events go straight to the overlay window, and the panel's state is
 * read back through its accessors. The shared fixture counts the panel's reports that transient
 * feedback ended, which tells a capsule that timed out from one that was hidden or replaced. A
 * capsule has to be shown before a test sends it events.
 */
#include "OverlayTestSupport.h"
#include "overlay/OverlayPreferenceKeys.h"
#include "overlay/RecordingOverlayPanel.h"
#include "support/ManualClock.h"

#include <QApplication>
#include <QEnterEvent>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <optional>

namespace talvenor {
namespace {

using testing::overlayWindow;

using std::chrono::milliseconds;
using std::chrono::seconds;

// Delivers a synthetic enter or leave event, so the real pointer plays no part. The assertion
// needs a function returning void and leaves only this helper when it fails; the calling test goes
// on.
void sendHover(bool entering)
{
    QWidget *window = overlayWindow();
    ASSERT_NE(window, nullptr);
    if (entering) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        // sendEvent handles the event before it returns, so an event on the stack is enough and
        // the new hover state can be checked on the next line.
        QCoreApplication::sendEvent(window, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(window, &leave);
    }
}

// Presses and releases at the centre of the window, the default when no position is given. The
// window is looked up anew for each click.
void click()
{
    QWidget *window = overlayWindow();
    ASSERT_NE(window, nullptr);
    QTest::mouseClick(window, Qt::LeftButton);
}

// A capsule on a clock the test moves, with its own standard preference store and the real
// English texts.
class CapsuleFeedbackTest : public ::testing::Test {
protected:
    // The order of these members matters: the panel receives pointers to the clock and the store,
    // so both are declared before it and are destroyed after it. The folder likewise outlives the
    // store whose file lies in it.
    QTemporaryDir m_folder;
    PreferenceStore m_standard{m_folder.filePath(QStringLiteral("standard.json"))};
    testing::RealStringTables m_tables{AppLanguage::en};
    testing::ManualClock m_clock;
    RecordingOverlayPanel m_panel{&m_clock, &m_standard};
    // Goes up once per report of onTransientFeedbackEnded. Tests compare it with 0 to show that a
    // hide, a replacement or a retry reported nothing.
    int m_ended = 0;

    void SetUp() override
    {
        m_panel.onTransientFeedbackEnded = [this] { ++m_ended; };
    }
};

// The waiting curve from 0 after n beats: 0.6 (1 - 0.985^n); the streaming curve from s after
// m beats: 0.95 - (0.95 - s) 0.96^m.
double waited(int beats)
{
    // Each beat closes 1.5% of the gap to 0.6. One beat gives 0.6 × 0.015 = 0.009, ten give about
    // 0.084 and a hundred about 0.468.
    return 0.6 * (1 - std::pow(0.985, beats));
}

// Each beat closes 4% of the gap to 0.95. Ten beats from 0.6 leave 0.35 × 0.96^10, about 0.233, of
// the gap, so the value is about 0.717. With no beats the result is the starting value.
double streamed(double from, int beats)
{
    return 0.95 - (0.95 - from) * std::pow(0.96, beats);
}

// An empty streamingBeats means that streaming never begins, while 0 means that it begins and no
// beat follows. The second case isolates the jump to 0.6 from the climb after it.
struct ProgressCase {
    const char *name;
    int waitingBeats;
    std::optional<int> streamingBeats; // streaming begins after the waiting beats
    double expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the bytes of the struct.
void PrintTo(const ProgressCase &item, std::ostream *out)
{
    *out << item.name;
}

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in Test a second time.
class CapsuleProgress : public CapsuleFeedbackTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(CapsuleProgress, CreepsTowardTheStageCeilingOneBeatEveryTenthOfASecond)
{
    const ProgressCase &item = GetParam();
    m_panel.showTranscribing(3.0, {});
    EXPECT_TRUE(m_panel.isProgressTimerActive());
    EXPECT_EQ(m_panel.transcriptionProgress(), 0.0);
    // The clock is advanced by all the beats in one step, so the panel has to account for each
    // beat that falls within it, up to 3000 in the longest case.
    m_clock.advance(RecordingOverlayPanel::kProgressInterval * item.waitingBeats);
    if (item.streamingBeats) {
        m_panel.beginStreamingProgress();
        EXPECT_EQ(m_panel.progressModel().stage, TranscriptionProgressStage::streaming);
        m_clock.advance(RecordingOverlayPanel::kProgressInterval * *item.streamingBeats);
    }
    EXPECT_NEAR(m_panel.transcriptionProgress(), item.expected, 1e-9);
    // Equality is allowed on purpose. After 3000 beats 0.985^3000 is about 2e-20, too small to
    // change 1 in a double, so the computed value is the ceiling itself.
    EXPECT_LE(m_panel.transcriptionProgress(),
              item.streamingBeats ? TranscriptionProgressModel::kStreamingCeiling
                                  : TranscriptionProgressModel::kWaitingCeiling);
    EXPECT_EQ(m_panel.drawnProgress(), m_panel.transcriptionProgress()) << "the capsule draws what it stands for";
    EXPECT_TRUE(m_panel.isProgressTimerActive());
}

// The first case gives 0.009 as a plain number, which checks the waiting curve independently of
// the helper. The streaming cases wait 20 beats first, reaching about 0.157, well under the floor
// of 0.6 that streaming then lifts them to.
INSTANTIATE_TEST_SUITE_P(
    Beats, CapsuleProgress,
    ::testing::Values(ProgressCase{"OneBeat", 1, std::nullopt, 0.009},
                      ProgressCase{"OneSecondWaiting", 10, std::nullopt, waited(10)},
                      ProgressCase{"TenSecondsWaiting", 100, std::nullopt, waited(100)},
                      ProgressCase{"LongWaitStaysBelowItsCeiling", 3000, std::nullopt, waited(3000)},
                      ProgressCase{"StreamingJumpsToItsFloor", 20, 0, 0.6},
                      ProgressCase{"OneSecondStreaming", 20, 10, streamed(0.6, 10)},
                      ProgressCase{"LongStreamStaysBelowItsCeiling", 20, 3000, streamed(0.6, 3000)}),
    [](const ::testing::TestParamInfo<ProgressCase> &info) { return std::string(info.param.name); });

// Pins the length of a beat at 100 ms: nothing moves at 99 ms, and the next millisecond brings the
// whole step of 0.009 at once.
TEST_F(CapsuleFeedbackTest, ProgressMovesOnlyOnTheBeat)
{
    m_panel.showTranscribing(3.0, {});
    m_clock.advance(milliseconds(99));
    EXPECT_EQ(m_panel.transcriptionProgress(), 0.0);
    m_clock.advance(milliseconds(1));
    EXPECT_NEAR(m_panel.transcriptionProgress(), 0.009, 1e-12);
}

TEST_F(CapsuleFeedbackTest, StreamingKeepsAHigherValueAndPiecesStepOnFromIt)
{
    m_panel.showTranscribing(3.0, {});
    m_panel.beginStreamingProgress();
    // A piece closes 6% of the gap to 0.95, more than the 4% of a timed beat. From the floor of
    // 0.6, ten pieces leave 0.35 × 0.94^10, about 0.189, so the value is about 0.761.
    for (int piece = 0; piece < 10; ++piece)
        m_panel.advanceStreamingProgress();
    const double expected = 0.95 - 0.35 * std::pow(0.94, 10);
    EXPECT_NEAR(m_panel.transcriptionProgress(), expected, 1e-9);
    // Guards the test itself: the value must be well above the floor of 0.6, or the second start
    // below could not show that the higher value is kept.
    ASSERT_GT(expected, 0.75);

    // A second start of the stream never lowers the value, and the beat carries on from it.
    m_panel.beginStreamingProgress();
    EXPECT_NEAR(m_panel.transcriptionProgress(), expected, 1e-9);
    m_clock.advance(RecordingOverlayPanel::kProgressInterval * 5);
    // Five beats shrink the remaining 0.189 by 0.96^5 to about 0.154, giving about 0.796.
    EXPECT_NEAR(m_panel.transcriptionProgress(), streamed(expected, 5), 1e-9);
}

TEST_F(CapsuleFeedbackTest, FinishFillsTheCapsuleAndStopsTheBeat)
{
    const QUuid session = QUuid::createUuid();
    m_panel.showTranscribing(3.0, {});
    // The stage reported for this session covers the transcribing text, which gives finishProgress
    // something to clear.
    m_panel.updateQualityWait(session, QualityWaitStage::inserting, std::nullopt);
    ASSERT_EQ(m_panel.text(), QStringLiteral("Inserting text"));
    m_clock.advance(seconds(2));
    m_panel.finishProgress();
    EXPECT_EQ(m_panel.transcriptionProgress(), 1.0);
    EXPECT_EQ(m_panel.drawnProgress(), 1.0);
    EXPECT_FALSE(m_panel.isProgressTimerActive());
    EXPECT_EQ(m_panel.text(), QStringLiteral("Transcribing 3 s")) << "the wait ends with the processing";

    // Neither passing time nor late pieces of the stream may move a finished capsule away from 1.0
    // or bring its stage back to streaming.
    m_clock.advance(seconds(5));
    m_panel.advanceStreamingProgress();
    m_panel.advanceStreamingProgress();
    EXPECT_EQ(m_panel.transcriptionProgress(), 1.0);
    EXPECT_EQ(m_panel.progressModel().stage, TranscriptionProgressStage::finished);

    // The next transcribing capsule starts again from nothing, with the beat running.
    m_panel.showTranscribing(1.0, {});
    EXPECT_EQ(m_panel.transcriptionProgress(), 0.0);
    EXPECT_EQ(m_panel.progressModel().stage, TranscriptionProgressStage::waitingForStream);
    EXPECT_TRUE(m_panel.isProgressTimerActive());
    m_panel.updateQualityWait(QUuid::createUuid(), QualityWaitStage::processing, std::nullopt);
    EXPECT_EQ(m_panel.text(), QStringLiteral("Processing")) << "another dictation may report again";
}

// The fill is hidden under the pointer but its value keeps growing. Ten beats before the hover and
// ten during it make 20, so about 0.157 is drawn once the pointer leaves.
TEST_F(CapsuleFeedbackTest, TheCancelOfferTakesThePlaceOfTheFill)
{
    m_panel.showTranscribing(3.0, {});
    m_clock.advance(seconds(1));
    sendHover(true);
    EXPECT_EQ(m_panel.text(), QStringLiteral("Click to cancel"));
    EXPECT_FALSE(m_panel.drawnProgress().has_value());
    m_clock.advance(seconds(1));
    sendHover(false);
    EXPECT_NEAR(m_panel.drawnProgress().value_or(-1), waited(20), 1e-9) << "the beat went on under the offer";
}

TEST_F(CapsuleFeedbackTest, LiveFinishingCapsuleStreamsFromTheStartAndEndsOnlyItsOwnPresentation)
{
    // The returned number identifies this one presentation. endTranscribing acts only when given
    // the number of the current one, so a late end from an earlier dictation cannot close a newer
    // capsule.
    const quint64 first = m_panel.showLiveFinishing({});
    EXPECT_TRUE(m_panel.isLiveFinishing());
    EXPECT_EQ(m_panel.text(), QStringLiteral("Finishing the text"));
    EXPECT_EQ(m_panel.progressModel().stage, TranscriptionProgressStage::streaming);
    m_clock.advance(RecordingOverlayPanel::kProgressInterval * 10);
    // Streaming starts at 0 here, without the jump to 0.6 that beginStreamingProgress makes. Ten
    // beats give 0.95 × (1 - 0.96^10), about 0.318.
    EXPECT_NEAR(m_panel.transcriptionProgress(), streamed(0, 10), 1e-9);

    // A stage reported meanwhile reads before the message; the message comes back after it.
    const QUuid session = QUuid::createUuid();
    m_panel.updateQualityWait(session, QualityWaitStage::inserting, std::nullopt);
    EXPECT_EQ(m_panel.text(), QStringLiteral("Inserting text"));
    // An empty stage withdraws the session's report, which uncovers the capsule's own message
    // again.
    m_panel.updateQualityWait(session, std::nullopt, std::nullopt);
    EXPECT_EQ(m_panel.text(), QStringLiteral("Finishing the text"));

    // A later capsule is not the one to end.
    m_panel.showTranscribing(2.0, {});
    EXPECT_FALSE(m_panel.isLiveFinishing());
    EXPECT_EQ(m_panel.text(), QStringLiteral("Transcribing 2 s"));
    // The number is out of date because showTranscribing has replaced that capsule, so both the
    // window and its beat carry on.
    m_panel.endTranscribing(first);
    EXPECT_TRUE(m_panel.isVisible());
    EXPECT_TRUE(m_panel.isProgressTimerActive());

    const quint64 second = m_panel.showLiveFinishing({});
    m_panel.endTranscribing(first);
    EXPECT_TRUE(m_panel.isVisible()) << "an older generation ends nothing";
    m_panel.endTranscribing(second);
    EXPECT_FALSE(m_panel.isVisible());
    EXPECT_EQ(m_panel.progressModel().stage, TranscriptionProgressStage::finished);
    EXPECT_FALSE(m_panel.isProgressTimerActive());
    EXPECT_EQ(m_ended, 0) << "ending a transcription is no transient feedback";
}

// An empty stored value leaves the preference unset. Otherwise the value is written as it is, even
// with the wrong type, to see how the panel reads it.
struct CompletedDelayCase {
    const char *name;
    std::optional<QVariant> stored;
    seconds expected;
};

void PrintTo(const CompletedDelayCase &item, std::ostream *out)
{
    *out << item.name;
}

class CompletedCapsuleDelay : public CapsuleFeedbackTest,
                              public ::testing::WithParamInterface<CompletedDelayCase> {};

TEST_P(CompletedCapsuleDelay, HidesAfterTheChosenTimeAndSaysSo)
{
    const CompletedDelayCase &item = GetParam();
    // The preference is stored before the capsule is shown, so it is in place whenever the panel
    // reads it for this capsule.
    if (item.stored) {
        ASSERT_TRUE(m_standard.setValue(QString::fromLatin1(overlaykeys::kCompletedEditButtonDisplaySeconds),
                                        *item.stored));
    }
    m_panel.showCompleted(std::nullopt, {});
    m_clock.advance(item.expected - milliseconds(1));
    EXPECT_TRUE(m_panel.isVisible());
    EXPECT_EQ(m_ended, 0);
    m_clock.advance(milliseconds(1));
    EXPECT_FALSE(m_panel.isVisible());
    EXPECT_EQ(m_ended, 1);
    // A further 30 seconds show that the dismissal does not fire and report a second time.
    m_clock.advance(seconds(30));
    EXPECT_EQ(m_ended, 1);
}

// Five and eight seconds are honoured. The number 4, the negative value and the text "5" all fall
// back to 3 seconds, the same as a missing preference.
INSTANTIATE_TEST_SUITE_P(
    Preference, CompletedCapsuleDelay,
    ::testing::Values(CompletedDelayCase{"Missing", std::nullopt, seconds(3)},
                      CompletedDelayCase{"Three", QVariant(3), seconds(3)},
                      CompletedDelayCase{"Five", QVariant(5), seconds(5)},
                      CompletedDelayCase{"Eight", QVariant(8), seconds(8)},
                      CompletedDelayCase{"NotAChoice", QVariant(4), seconds(3)},
                      CompletedDelayCase{"Negative", QVariant(-5), seconds(3)},
                      CompletedDelayCase{"Text", QVariant(QStringLiteral("5")), seconds(3)}),
    [](const ::testing::TestParamInfo<CompletedDelayCase> &info) { return std::string(info.param.name); });

TEST_F(CapsuleFeedbackTest, CompletedCapsuleIsFullInvitesAClickAndRunsTheTapOncePerClick)
{
    int taps = 0;
    m_panel.showTranscribing(3.0, {});
    m_clock.advance(seconds(1));
    m_panel.showCompleted(std::nullopt, [&taps] { ++taps; });
    EXPECT_EQ(m_panel.look(), RecordingOverlayPanel::Look::completed);
    EXPECT_EQ(m_panel.text(), QStringLiteral("Click to edit"));
    EXPECT_EQ(m_panel.transcriptionProgress(), 1.0);
    // The progress value is 1.0 but no fill is drawn: the two accessors differ on this look,
    // unlike on the transcribing capsule.
    EXPECT_FALSE(m_panel.drawnProgress().has_value());
    EXPECT_FALSE(m_panel.isProgressTimerActive());
    EXPECT_TRUE(m_panel.hasTransientFeedback());

    click();
    EXPECT_EQ(taps, 1);

    // A message replaces the invitation; a capsule without a tap action takes the click quietly.
    m_panel.showCompleted(QStringLiteral("Copied"), {});
    EXPECT_EQ(m_panel.text(), QStringLiteral("Copied"));
    click();
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(m_panel.isVisible());
}

// The tap action hides the panel while the panel is still handling the click, so click handling
// must cope with the capsule going away inside the callback.
TEST_F(CapsuleFeedbackTest, TapThatOpensTheResultMayHideTheCapsule)
{
    int taps = 0;
    m_panel.showCompleted(std::nullopt, [this, &taps] {
        ++taps;
        m_panel.hide(); // as opening the result panel does
    });
    click();
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(m_panel.isVisible());
    // Ten seconds is well past the default display time of 3, so a countdown left running by hide
    // would show up in the count.
    m_clock.advance(seconds(10));
    EXPECT_EQ(m_ended, 0) << "a hidden capsule does not end its feedback again";
}

TEST_F(CapsuleFeedbackTest, FailedCapsuleReadsFailedOffersRetryUnderThePointerAndRetriesOnce)
{
    int retries = 0;
    // With no detail given, the tooltip repeats the capsule's own text.
    m_panel.showFailed(std::nullopt, [&retries] { ++retries; });
    QWidget *window = overlayWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(m_panel.text(), QStringLiteral("Transcription failed"));
    EXPECT_EQ(window->toolTip(), QStringLiteral("Transcription failed"));
    EXPECT_EQ(m_panel.transcriptionProgress(), 0.0);
    EXPECT_TRUE(m_panel.hasTransientFeedback());
    const int restingWidth = window->width();

    sendHover(true);
    EXPECT_EQ(m_panel.text(), QStringLiteral("Click to retry"));
    EXPECT_EQ(window->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(window->width(), restingWidth) << "both lines fit the same capsule";
    sendHover(false);
    EXPECT_EQ(m_panel.text(), QStringLiteral("Transcription failed"));
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);

    // The second click finds the retry already used. Thirty seconds then pass the 10-second limit
    // three times over without a dismissal.
    click();
    click();
    EXPECT_EQ(retries, 1);
    EXPECT_TRUE(m_panel.isVisible()) << "the capsule stays until the retried dictation shows its own";
    m_clock.advance(seconds(30));
    EXPECT_TRUE(m_panel.isVisible()) << "a retry stops the countdown";
    EXPECT_EQ(m_ended, 0);
}

TEST_F(CapsuleFeedbackTest, FailedCapsuleKeepsItsDetailForTheTooltip)
{
    m_panel.showFailed(QStringLiteral("The speech service answered 503"), [] {});
    QWidget *window = overlayWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(m_panel.text(), QStringLiteral("Transcription failed"));
    EXPECT_EQ(window->toolTip(), QStringLiteral("The speech service answered 503"));
    EXPECT_EQ(window->accessibleDescription(), QStringLiteral("The speech service answered 503"));

    // The next look carries nothing of it.
    m_panel.showCompleted(std::nullopt, {});
    EXPECT_TRUE(window->toolTip().isEmpty());
}

// The countdown resumes with what was left and does not start again: 4 seconds run, 20 are held
// under the pointer, and 6 more complete the 10. The capsule is still there one millisecond before
// that.
TEST_F(CapsuleFeedbackTest, FailedCapsuleCountdownPausesUnderThePointer)
{
    m_panel.showFailed(std::nullopt, [] {});
    m_clock.advance(seconds(4));
    sendHover(true);
    m_clock.advance(seconds(20));
    EXPECT_TRUE(m_panel.isVisible());
    sendHover(false);
    m_clock.advance(seconds(6) - milliseconds(1));
    EXPECT_TRUE(m_panel.isVisible());
    EXPECT_EQ(m_ended, 0);
    m_clock.advance(milliseconds(1));
    EXPECT_FALSE(m_panel.isVisible());
    EXPECT_EQ(m_ended, 1);
}

TEST_F(CapsuleFeedbackTest, FailedCapsuleUntouchedGoesAfterTenSeconds)
{
    m_panel.showFailed(std::nullopt, [] {});
    m_clock.advance(RecordingOverlayPanel::kFailedDisplayDuration - milliseconds(1));
    EXPECT_TRUE(m_panel.isVisible());
    m_clock.advance(milliseconds(1));
    EXPECT_FALSE(m_panel.isVisible());
    EXPECT_EQ(m_ended, 1);
}

TEST_F(CapsuleFeedbackTest, PendingResultsCapsuleStaysUntilReplacedAndOpensOnce)
{
    int opens = 0;
    m_panel.showPendingResults(3, [&opens] { ++opens; });
    QWidget *window = overlayWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(m_panel.look(), RecordingOverlayPanel::Look::pendingResults);
    EXPECT_EQ(m_panel.text(), QStringLiteral("Results waiting: 3"));
    EXPECT_EQ(window->toolTip(), QStringLiteral("Results waiting: 3"));
    EXPECT_FALSE(m_panel.hasTransientFeedback());

    // Entering and leaving must not start a countdown here, as this capsule has none to pause or
    // resume. The waits on both sides of the leave would expose one.
    sendHover(true);
    EXPECT_EQ(m_panel.text(), QStringLiteral("Results waiting: 3")) << "no retry offer for waiting results";
    m_clock.advance(seconds(15));
    sendHover(false);
    m_clock.advance(seconds(60));
    EXPECT_TRUE(m_panel.isVisible()) << "it never goes by itself";
    EXPECT_EQ(m_ended, 0);

    click();
    click();
    EXPECT_EQ(opens, 1);
}

TEST_F(CapsuleFeedbackTest, NoPendingResultsLeaveTheCapsuleAsItWas)
{
    int taps = 0;
    m_panel.showCompleted(std::nullopt, [&taps] { ++taps; });
    // Counts of zero and below are ignored entirely. The completed capsule keeps its look, its
    // text and its tap action, and the callback passed here fails the test if it ever runs.
    for (const int count : {0, -2})
        m_panel.showPendingResults(count, [] { ADD_FAILURE() << "nothing to open"; });
    EXPECT_EQ(m_panel.look(), RecordingOverlayPanel::Look::completed);
    EXPECT_EQ(m_panel.text(), QStringLiteral("Click to edit"));
    click();
    EXPECT_EQ(taps, 1);
    // No time has passed since the capsule was shown, so exactly the default time has to run
    // before its one report.
    m_clock.advance(RecordingOverlayPanel::kDefaultCompletedDisplayDuration);
    EXPECT_EQ(m_ended, 1) << "its own dismissal still runs";
}

// Separate from RecordingOverlayPanel::Look: this lists just the looks under test that go away by
// themselves, the ones with a dismissal to cancel.
enum class Look { hint, completed, failed };
enum class Follow { hide, transcribing, sameLookAgain };

struct CancelCase {
    const char *name;
    Look look;
    Follow follow;
};

void PrintTo(const CancelCase &item, std::ostream *out)
{
    *out << item.name;
}

class PendingDismissal : public CapsuleFeedbackTest, public ::testing::WithParamInterface<CancelCase> {
protected:
    void show(Look look)
    {
        switch (look) {
        case Look::hint:
            // The 2.0 seconds here must match the hint's time in the test below, which works out
            // when the old dismissal would have fired.
            m_panel.showHint(QStringLiteral("Microphone busy"), 2.0, false);
            break;
        case Look::completed:
            m_panel.showCompleted(std::nullopt, {});
            break;
        case Look::failed:
            m_panel.showFailed(std::nullopt, [] {});
            break;
        }
    }
};

// Shows that a pending dismissal belongs to one presentation. If the old timer survived, it would
// hide the newer capsule early or report an end for one already gone.
TEST_P(PendingDismissal, LapsesWithAHideOrANewShow)
{
    const CancelCase &item = GetParam();
    show(item.look);
    m_clock.advance(seconds(1));
    switch (item.follow) {
    case Follow::hide:
        m_panel.hide();
        break;
    case Follow::transcribing:
        m_panel.showTranscribing(2.0, {});
        break;
    case Follow::sameLookAgain:
        show(item.look);
        break;
    }
    // Just past the first capsule's own time (it was shown a second ago): nothing happens.
    const seconds firstTime = item.look == Look::failed ? RecordingOverlayPanel::kFailedDisplayDuration
        : item.look == Look::completed                  ? RecordingOverlayPanel::kDefaultCompletedDisplayDuration
                                                        : seconds(2);
    // For the hint this advances 2 s - 1 s + 1 ms = 1001 ms, which is 2001 ms after the first
    // show. A hint shown again still has 999 ms left, so only a leftover timer could hide it now.
    m_clock.advance(firstTime - seconds(1) + milliseconds(1));
    EXPECT_EQ(m_panel.isVisible(), item.follow != Follow::hide);
    EXPECT_EQ(m_ended, 0);

    // Only a capsule shown again goes by itself, once; the transcribing capsule stays.
    m_clock.advance(seconds(60));
    // After another minute the repeated look has used up its own time and is gone, with one
    // report. The hidden capsule stays hidden and reports nothing.
    EXPECT_EQ(m_panel.isVisible(), item.follow == Follow::transcribing);
    EXPECT_EQ(m_ended, item.follow == Follow::sameLookAgain ? 1 : 0);
}

// Covers all nine pairs of look and follow-up, since each look has its own display time and could
// leave its own timer behind.
INSTANTIATE_TEST_SUITE_P(
    Looks, PendingDismissal,
    ::testing::Values(CancelCase{"HintThenHide", Look::hint, Follow::hide},
                      CancelCase{"HintThenTranscribing", Look::hint, Follow::transcribing},
                      CancelCase{"HintThenHintAgain", Look::hint, Follow::sameLookAgain},
                      CancelCase{"CompletedThenHide", Look::completed, Follow::hide},
                      CancelCase{"CompletedThenTranscribing", Look::completed, Follow::transcribing},
                      CancelCase{"CompletedThenCompletedAgain", Look::completed, Follow::sameLookAgain},
                      CancelCase{"FailedThenHide", Look::failed, Follow::hide},
                      CancelCase{"FailedThenTranscribing", Look::failed, Follow::transcribing},
                      CancelCase{"FailedThenFailedAgain", Look::failed, Follow::sameLookAgain}),
    [](const ::testing::TestParamInfo<CancelCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace talvenor
