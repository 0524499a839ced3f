/*
 * Runs dictations against the real overlay panel and checks what the capsule shows from the
 * microphone's start to the ending look. Looks go from the presenter through the panel into a
 * shared state object, which the tests read; clicks on the panel go back the other way. Capture
 * and processing are fakes that a test pushes along by hand. Timed looks move only when the manual
 * clock is advanced, while work posted to the event loop needs qWaitFor or processEvents, so
 * several tests use both.
 */
#include "core/AppLanguage.h"
#include "dictation/TestPresenters.h"
#include "dictation/assembly/Dictation.h"
#include "dictation/capture/DictationController.h"
#include "dictation/presentation/CapsulePresenter.h"
#include "dictation/take/DictationRun.h"
#include "history/Recording.h"
#include "overlay/AudioLevelProvider.h"
#include "overlay/CapsuleThemes.h"
#include "overlay/OverlayStateProvider.h"
#include "overlay/OverlayTestSupport.h"
#include "overlay/RecordingOverlayPanel.h"
#include "overlay/RecordingOverlayWindow.h"
#include "overlay/WaveformSpectrumDriver.h"
#include "insertion/TextInsertionTarget.h"
#include "platform/CompositingManager.h"
#include "session/LiveTranscriptionDeliveryState.h"
#include "session/SessionFakes.h"
#include "support/ManualClock.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using std::chrono::milliseconds;

// The dictation drives the real overlay panel as the program connects it: the capsule presenter's
// looks applied by the panel, the panel's taps back to the presenter, the waveform's samples and
// levels straight from the capture; with the real English string tables and a clock the test
// moves. The test holds the capsule's state and waveform frame, as the program's root does.
class TranscribingCapsuleTest : public ::testing::Test {
protected:
    // The order matters: the presenters come first because the dictation's dependencies refer to
    // them, and the controller's signals can be connected only once the dictation exists.
    TranscribingCapsuleTest()
    {
        m_presenters = std::make_unique<talvenor::testing::TestPresenters>(
            talvenor::testing::TestPresenters::Views{.capsule = m_capsule, .clock = m_clock, .capture = m_capture});
        Dictation::Dependencies dependencies{m_capture, m_clock, m_presenters->capsule, m_presenters->results,
                                             m_processor, m_settings.settings};
        // Sample blocks reach the panel's spectrum driver by a plain call, while the level takes
        // the signal connected below. The lambda holds the driver's pointer, so the panel has to
        // outlive the dictation.
        dependencies.waveformSamples = [driver = m_panel.spectrumDriver()](std::span<const float> block) {
            driver->ingest(block);
        };
        // Capture, presenters, panel and dictation share this one clock, so a single advance moves
        // them together.
        m_capture.clock = &m_clock;
        m_dictation = std::make_unique<Dictation>(std::move(dependencies));
        CapsulePresenter *presenter = &m_presenters->capsule;
        // The presenter decides on looks and the panel draws them. The panel only reports taps and
        // the end of a transient look; what these lead to is again up to the presenter.
        QObject::connect(presenter, &CapsulePresenter::lookChanged, &m_panel, &RecordingOverlayPanel::apply);
        QObject::connect(&m_panel, &RecordingOverlayPanel::cancelTapped, presenter, &CapsulePresenter::cancel);
        QObject::connect(&m_panel, &RecordingOverlayPanel::completedTapped, presenter, &CapsulePresenter::openCompleted);
        QObject::connect(&m_panel, &RecordingOverlayPanel::retryTapped, presenter, &CapsulePresenter::retry);
        QObject::connect(&m_panel, &RecordingOverlayPanel::pendingResultsTapped, presenter,
                         &CapsulePresenter::openPending);
        QObject::connect(&m_panel, &RecordingOverlayPanel::transientLookEnded, presenter,
                         &CapsulePresenter::endTransientLook);
        QObject::connect(&m_dictation->controller(), &DictationController::levelChanged, &m_panel,
                         &RecordingOverlayPanel::setWaveformLevel);
        QObject::connect(&m_dictation->controller(), &RecordingSessionCoordinator::stateChanged,
                         [this](const AppState &state) { m_state = state; });
    }

    // One 4-second take recorded, queued and taken for processing; its id, or null.
    QUuid processOneTake()
    {
        // Starting is not finished when this returns: the fake capture holds the microphone's
        // start back until finishStart, and the recorder then turns up through the event loop.
        m_dictation->controller().startRecording();
        m_capture.finishStart();
        // A helper that returns a value cannot use ASSERT, so a timeout gives a null id and the
        // callers assert on that.
        if (!QTest::qWaitFor([this] { return m_dictation->controller().hasAudioRecorder(); }, 5000))
            return {};
        m_capture.capture(4.0, 0.2f);
        // Handles what the capture has posted before the take is stopped.
        QCoreApplication::processEvents();
        m_dictation->controller().stopRecording();
        // Good for one call per test: it waits for the processor's first session and returns that
        // one's id.
        if (!QTest::qWaitFor([this] { return m_processor.sessions.size() == 1; }, 5000))
            return {};
        return m_processor.sessions[0].id;
    }

    testing::RealStringTables m_strings{AppLanguage::en};
    testing::FakeCaptureSource m_capture;
    testing::ManualClock m_clock;
    // The capsule drawn as the program ships it, so that it can be clicked.
    OverlayStateProvider m_capsuleState{{.builtInDefault = testing::shippedDefaultCapsuleTheme().definition, .selected = {}}};
    AudioLevelProvider m_capsuleLevels;
    // Declared after the clock, state and levels it is given, so these are constructed before it
    // and destroyed after it.
    RecordingOverlayPanel m_panel{RecordingOverlayPanel::Dependencies{
        .clock = m_clock, .state = m_capsuleState, .levels = m_capsuleLevels, .compositing = CompositingManager::current()}};
    testing::FakeCapsule m_capsule;
    testing::FakeProcessor m_processor;
    testing::ScratchDictationSettings m_settings;
    AppState m_state;
    std::unique_ptr<talvenor::testing::TestPresenters> m_presenters;
    // Declared last and so destroyed first, while the panel's driver and the state its lambdas
    // write to still exist.
    std::unique_ptr<Dictation> m_dictation;
};

TEST_F(TranscribingCapsuleTest, RecordingShowsTheCapsuleAndFeedsItsWaveformWithTheCapture)
{
    // A leftover count, so that the 0 expected below shows that starting a recording resets it and
    // is not just the initial value.
    m_capsuleState.setQueueCount(3);
    m_dictation->controller().startRecording();
    // No event has been processed since startRecording, so the look must reach the state within
    // that call.
    EXPECT_EQ(m_capsuleState.mode(), OverlayMode::recording());
    EXPECT_TRUE(m_capsuleState.isVisible()) << "the capsule shows while the microphone starts";
    EXPECT_TRUE(talvenor::testing::capsuleWindow()->isOnScreen());
    // While recording, the capsule lets mouse events through to what lies beneath; it accepts them
    // once it is transcribing, as the cancel test checks.
    EXPECT_TRUE(talvenor::testing::capsuleWindow()->ignoresMouseEvents());
    EXPECT_EQ(m_capsuleState.queueCount(), 0) << "no take is ahead of this one";
    m_capture.finishStart();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_dictation->controller().hasAudioRecorder(); }, 5000));
    m_capture.capture(1.0, 0.2f);
    // The driver has to finish with the captured blocks before the clock moves the waveform on, or
    // the frame could be made without them.
    m_panel.spectrumDriver()->waitUntilIdle();
    m_clock.advance(milliseconds(200));
    EXPECT_GT(m_capsuleLevels.frame().level, 0.0f) << "the captured blocks reach the waveform";
}

TEST_F(TranscribingCapsuleTest, CapsuleShowsTheRotatingWaitingMessagesAndThenTheStage)
{
    const QUuid id = processOneTake();
    ASSERT_FALSE(id.isNull());
    // The fake processor does nothing by itself; the test moves its first run from step to step.
    m_processor.runs[0]->beginWait(true);
    const OverlayStateProvider &state = m_capsuleState;
    EXPECT_TRUE(state.isVisible());
    EXPECT_EQ(state.mode(), OverlayMode::transcribing());
    // The length of the audio that processOneTake captured, not time passed on the clock.
    EXPECT_DOUBLE_EQ(state.audioDuration(), 4.0);
    EXPECT_FALSE(state.aiWaitMessageKey());

    // Seed 0 orders the first cycle 2, 5, 0, …: a message from 5 s after queuing, then every 3 s.
    m_clock.advance(milliseconds(4990));
    EXPECT_FALSE(state.aiWaitMessageKey());
    // These 10 ms bring the clock from 4990 to exactly 5000 ms, so the message must come on the
    // limit itself and not after it.
    m_clock.advance(milliseconds(10));
    EXPECT_EQ(state.aiWaitMessageKey(), QStringLiteral("overlay.wait.rotation.2"));
    // Now at 8000 ms, 3 s after the first message, the second number of the order 2, 5, 0 is due.
    m_clock.advance(milliseconds(3000));
    EXPECT_EQ(state.aiWaitMessageKey(), QStringLiteral("overlay.wait.rotation.5"));

    // A real stage takes the place of the waiting messages, so the message key has to be cleared
    // along with it.
    m_processor.runs[0]->reachStage(QualityWaitStage::inserting);
    EXPECT_EQ(state.qualityWaitStage(), QualityWaitStage::inserting);
    EXPECT_FALSE(state.aiWaitMessageKey());
    // Long enough for ten more messages at one every 3 s, had the rotation kept its timer.
    m_clock.advance(milliseconds(30000));
    EXPECT_EQ(state.qualityWaitStage(), QualityWaitStage::inserting) << "the rotation does not resume";
    EXPECT_FALSE(state.aiWaitMessageKey());
}

TEST_F(TranscribingCapsuleTest, CancelOnTheCapsuleCancelsTheQueue)
{
    const QUuid id = processOneTake();
    ASSERT_FALSE(id.isNull());
    m_processor.runs[0]->beginWait(true);
    // Brings the capsule to its first waiting message, so the cancel happens with the rotation
    // running.
    m_clock.advance(milliseconds(5000));
    EXPECT_FALSE(talvenor::testing::capsuleWindow()->ignoresMouseEvents());
    // The pointer is put over the transcribing view before the click. The click then goes from the
    // panel's cancelTapped to the presenter's cancel and on to the processor.
    talvenor::testing::hoverCapsuleView("capsule-transcribing", true);
    talvenor::testing::clickCapsule();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_processor.cancels == 1; }, 5000)) << "the dictation cancels on its next turn";
    // The capsule needs a little clock time to go away after the cancel.
    m_clock.advance(milliseconds(200));
    EXPECT_FALSE(m_capsuleState.isVisible());
    // Time for ten rotation steps; a timer that survived the cancel would show itself here.
    m_clock.advance(milliseconds(30000));
    EXPECT_FALSE(m_capsuleState.isVisible()) << "no waiting message brings the capsule back";
}

TEST_F(TranscribingCapsuleTest, ProgressAndTheEndingLooksReachThePanel)
{
    CapsulePresenter &capsule = m_presenters->capsule;
    const OverlayStateProvider &state = m_capsuleState;
    // A 2-second take in front, its run reporting to the capsule.
    testing::ScriptedRun take(testing::queuedTake(2.0));
    // The test calls the presenter directly in place of the dictation: first the run that will
    // report, then the session the capsule stands for, and only then the look itself.
    capsule.presentRun(take.run);
    capsule.takeSession(take.run.session());
    capsule.showTranscribing();
    // Before any answer arrives, progress moves with time alone, so one second of clock is enough
    // to lift it above 0.
    m_clock.advance(milliseconds(1000));
    EXPECT_GT(state.transcriptionProgress(), 0.0);
    // The start of streaming puts progress at 0.6, wherever the clock had brought it. An answer
    // piece moves it beyond that, and completion sets it to 1.0.
    take.run.startStreaming();
    EXPECT_DOUBLE_EQ(state.transcriptionProgress(), 0.6);
    take.run.receiveAnswerPiece();
    EXPECT_GT(state.transcriptionProgress(), 0.6);
    take.run.completeProcessing();
    EXPECT_EQ(state.transcriptionProgress(), 1.0);
    EXPECT_FALSE(m_clock.isRepeatingEvery(milliseconds(100))) << "the progress, moving every tenth of a second, stopped";

    int taps = 0;
    QObject::connect(&capsule, &CapsulePresenter::completedOpened, [&taps] { ++taps; });
    // The outcome is given before the run finishes, because the ending look depends on it:
    // delivered leads to the completed capsule, failed to the failed one.
    take.run.conclude(DictationRunOutcome::of(DictationRunOutcome::Kind::delivered, RecordingTextResult{}));
    take.run.finish();
    EXPECT_EQ(state.mode(), OverlayMode::completed());
    // The click travels through completedTapped and openCompleted to the completedOpened signal
    // counted above.
    talvenor::testing::clickCapsule();
    EXPECT_EQ(taps, 1);

    // The results that wait behind a failed capsule are counted only once its time has run out.
    int countsShown = 0;
    QObject::connect(&capsule, &CapsulePresenter::pendingResultsShown, [&countsShown] { ++countsShown; });
    // As the road does: the results held back by a transient look are presented once it has gone.
    QObject::connect(&capsule, &CapsulePresenter::transientLookEnded, &m_presenters->results,
                     &ResultPresenter::presentNextTextResult);
    // The scripted run is gone when the lambda returns, so a later retry has to work from the
    // session that the failed outcome carried.
    const auto fail = [&capsule] {
        testing::ScriptedRun failing;
        capsule.presentRun(failing.run);
        failing.run.conclude(DictationRunOutcome::failed(std::nullopt, failing.run.session()));
        failing.run.finish();
        return failing.run.sessionID();
    };
    fail();
    EXPECT_EQ(state.mode(), OverlayMode::transcriptionFailed(std::nullopt));
    Recording row;
    row.id = QUuid::createUuid();
    row.originalText = QStringLiteral("waiting");
    // This result arrives while the failed capsule is up, so it has to wait: neither the look nor
    // the count may change yet.
    m_presenters->results.presentHistoryRecording(row);
    EXPECT_EQ(state.mode(), OverlayMode::transcriptionFailed(std::nullopt)) << "the failed capsule keeps its time";
    EXPECT_EQ(countsShown, 0);
    // Once the failed look has run out, transientLookEnded makes the result presenter bring up the
    // waiting result, and the count of 1 appears.
    m_clock.advance(milliseconds(10000));
    EXPECT_EQ(capsule.look().kind, CapsuleLook::Kind::pendingResults) << "its time ran out: the count shows";
    EXPECT_EQ(state.pendingResultCount(), 1);
    EXPECT_EQ(countsShown, 1);
    // The same 10 s that ended the failed look leave the count in place, so it is not a transient
    // look.
    m_clock.advance(milliseconds(10000));
    EXPECT_EQ(state.pendingResultCount(), 1) << "the count stays until replaced";
    int opens = 0;
    QObject::connect(&capsule, &CapsulePresenter::pendingResultsOpened, [&opens] { ++opens; });
    talvenor::testing::clickCapsule();
    EXPECT_EQ(opens, 1);

    // A persistent hint stays; a timed one hides itself.
    capsule.presentCaptureEnded(CaptureEnd::interrupted);
    // More than twice the 2200 ms after which the timed hint below has gone.
    m_clock.advance(milliseconds(5000));
    EXPECT_EQ(state.mode(), OverlayMode::loadingHint(QStringLiteral("recording.microphone_disconnected")));
    // A new hint replaces the persistent one at once, without waiting for anything to end it.
    capsule.presentStartRefused(StartRefusal::queueFull);
    EXPECT_EQ(capsule.look().kind, CapsuleLook::Kind::hint);
    m_clock.advance(milliseconds(2200));
    EXPECT_EQ(capsule.look().kind, CapsuleLook::Kind::pendingResults)
        << "the timed hint went by itself, and the result still waiting is counted again";

    // The failed capsule's tap sends its take again, once.
    std::vector<QUuid> retried;
    QObject::connect(&capsule, &CapsulePresenter::retryRequested,
                     [&retried](const QueuedRecordingSession &session) { retried.push_back(session.id); });
    // A fresh failure with its own id, so the retried id can be matched to this take and not to
    // the earlier failed one.
    const QUuid failedID = fail();
    talvenor::testing::clickCapsule();
    talvenor::testing::clickCapsule(); // the panel takes one tap per failed capsule
    capsule.retry(); // a second tap that reached the presenter
    // Three attempts, one entry. The panel already stops the second click, so only the direct call
    // shows that the presenter has a guard of its own.
    EXPECT_EQ(retried, std::vector<QUuid>{failedID});
}

TEST_F(TranscribingCapsuleTest, RecordingCapsuleNamesTheMicrophoneUntilTheTakeIsTranscribed)
{
    const OverlayStateProvider &state = m_capsuleState;
    m_capture.indicatorPreference = {true, QStringLiteral("usb"), kSystemDefaultDeviceId};
    // The prepared route selects "usb", the same id as in the preference, so the microphone gets
    // the preferred role.
    m_capture.preparedRoute = AudioInputRoutePreparation{.selectedDeviceId = QStringLiteral("usb"),
                                                         .selectedDeviceName = QStringLiteral("USB Mic")};
    m_dictation->controller().startRecording();
    // The capture has not finished starting, so the indicator must come from the prepared route
    // alone.
    EXPECT_TRUE(state.reservesMicrophoneIndicatorWidth());
    EXPECT_EQ(state.microphoneIndicatorState(),
              RecordingMicrophoneIndicatorState::resolved(RecordingMicrophoneRole::preferred, QStringLiteral("USB Mic")));
    // The route settles on another device than the one prepared. The indicator has to follow it,
    // changing both the name and the role, from preferred to fallback.
    m_capture.onRouteReady({.selectedDeviceId = kSystemDefaultDeviceId,
                            .selectedDeviceName = kSystemDefaultDeviceName,
                            .source = AudioInputRouteSource::systemDefaultFallback});
    EXPECT_EQ(state.microphoneIndicatorState(),
              RecordingMicrophoneIndicatorState::resolved(RecordingMicrophoneRole::fallback, kSystemDefaultDeviceName));

    // These steps repeat processOneTake because the route had to change between the start of the
    // recording and finishStart, which the helper does in one go.
    m_capture.finishStart();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_dictation->controller().hasAudioRecorder(); }, 5000));
    m_capture.capture(4.0, 0.2f);
    QCoreApplication::processEvents();
    m_dictation->controller().stopRecording();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_processor.sessions.size() == 1; }, 5000));
    EXPECT_EQ(state.mode(), OverlayMode::transcribing());
    // The microphone matters only while recording, so the indicator must be gone with the change
    // to transcribing.
    EXPECT_FALSE(state.microphoneIndicatorState());
}

TEST_F(TranscribingCapsuleTest, LiveFinishingCapsuleEndsOnlyForItsOwnTake)
{
    CapsulePresenter &capsule = m_presenters->capsule;
    const OverlayStateProvider &state = m_capsuleState;
    // A session with a liveDelivery makes the capsule show live finishing. A new id per call keeps
    // the two takes distinguishable.
    const auto liveTake = [] {
        QueuedRecordingSession session;
        session.id = QUuid::createUuid();
        session.liveDelivery = std::make_shared<LiveTranscriptionDeliveryState>(
            std::make_shared<TextInsertionTarget>(TextInsertionTarget::Capture{}), false, false);
        return session;
    };
    const QueuedRecordingSession first = liveTake();
    const QueuedRecordingSession second = liveTake();
    capsule.takeSession(first);
    capsule.showTranscribing();
    EXPECT_TRUE(state.isLiveFinishing());
    // The id matches the session the capsule was given, so this end counts.
    capsule.endProcessing(first.id);
    m_clock.advance(milliseconds(500));
    EXPECT_FALSE(state.isVisible()) << "its own end completes the capsule and puts it away";

    capsule.takeSession(second);
    capsule.showTranscribing();
    EXPECT_EQ(state.mode(), OverlayMode::transcribing());
    EXPECT_TRUE(state.isLiveFinishing());
    // The first take's end is reported again while the capsule stands for the second. The ids
    // differ, so the call must change nothing, even after the 500 ms that put the first capsule
    // away.
    capsule.endProcessing(first.id);
    m_clock.advance(milliseconds(500));
    EXPECT_TRUE(state.isVisible()) << "an older take's end leaves the newer one";

    capsule.endProcessing(second.id);
    // Progress is full at once, before the clock moves; the capsule goes away only in the 500 ms
    // after that.
    EXPECT_EQ(state.transcriptionProgress(), 1.0);
    m_clock.advance(milliseconds(500));
    EXPECT_FALSE(state.isVisible());
}

} // namespace
} // namespace talvenor
