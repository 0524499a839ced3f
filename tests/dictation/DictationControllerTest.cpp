// The controller: start, stop, the deferred stop, the short-take drop, the disconnection hint and cancellation.
#include "DictationFixture.h"

namespace talvenor {
namespace {

// The permission is checked before anything else happens: the user is sent to the settings once,
// and neither the microphone, the capsule nor the state is touched.
TEST_F(DictationTest, MissingPermissionRoutesToSettingsAndChangesNothing)
{
    m_permitted = false;
    m_controller->startRecording();
    EXPECT_EQ(m_settingsRoutes, 1);
    EXPECT_FALSE(m_controller->isCaptureInProgress());
    EXPECT_TRUE(m_capture.calls.isEmpty());
    EXPECT_EQ(m_capsule.recordings, 0);
    EXPECT_TRUE(m_states.isEmpty());
}

// The second start arrives before the microphone is up and the third once the recorder exists.
// Both must leave the capture with its single start call.
TEST_F(DictationTest, StartWhileStartingOrRecordingIsIgnored)
{
    m_controller->startRecording();
    m_controller->startRecording();
    EXPECT_EQ(m_capture.calls, QStringList{"start"});
    m_capture.finishStart();
    ASSERT_TRUE(waitUntil([this] { return m_controller->hasAudioRecorder(); }));
    m_controller->startRecording();
    EXPECT_EQ(m_capture.calls, QStringList{"start"});
}

TEST_F(DictationTest, FourCapturesAheadStartAndFiveAreRefusedWithTheHint)
{
    // The first take is taken for processing and never finishes; three more wait.
    for (int take = 0; take < 4; ++take)
        ASSERT_NO_FATAL_FAILURE(record(1.0));
    // The session in processing counts as one capture ahead and the three waiting ones as the
    // rest: 1 + 3 = 4.
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 1; }));
    EXPECT_EQ(m_queue->state().capturesAhead(), 4);

    ASSERT_NO_FATAL_FAILURE(record(1.0)); // four ahead: still allowed
    // The count is checked when a take starts, so this one was let in at four. It leaves four
    // waiting behind the one in processing, which makes five for the next start.
    EXPECT_EQ(m_queue->state().pendingSessions.size(), 4u);

    const QStringList calls = m_capture.calls;
    m_controller->startRecording(); // five ahead
    EXPECT_EQ(m_capture.calls, calls);
    EXPECT_FALSE(m_controller->isCaptureInProgress());
    ASSERT_FALSE(m_capsule.hints.empty());
    EXPECT_EQ(m_capsule.hints.back().text, QStringLiteral("前序输入较多，请稍候"));
    EXPECT_DOUBLE_EQ(m_capsule.hints.back().seconds, 2.0);
    EXPECT_FALSE(m_capsule.hints.back().persistent);
}

// A stop that comes before the microphone is ready cannot end the capture yet, so it is remembered
// and carried out later. Both requests are logged, but they must lead to one stop and one queued
// recording.
TEST_F(DictationTest, StopDuringStartupIsReplayedAfterTheFirstBufferAndQueuedOnce)
{
    m_controller->startRecording();
    m_capture.capture(4.0, 0.2f);
    m_controller->stopRecording();
    m_controller->stopRecording();
    EXPECT_EQ(logCount("[App] Hotkey released during startup; deferring stop until capture is ready"), 2);
    EXPECT_TRUE(m_controller->recordingStartLifecycle().stopRequestedWhileStarting);
    m_clock.advance(std::chrono::seconds(3));
    EXPECT_TRUE(m_durations.isEmpty()) << "the elapsed time stops with the deferred stop";

    m_capture.finishStart();
    ASSERT_TRUE(waitUntil([this] { return m_controller->hasAudioRecorder(); }));
    EXPECT_TRUE(m_queue->state().pendingSessions.empty());
    // The deferred stop runs 50 ms after the recorder is there: at 49 ms the take is still open,
    // and one more millisecond closes it. Stopping at once would leave the capture no time after
    // its first buffer.
    m_clock.advance(std::chrono::milliseconds(49));
    EXPECT_TRUE(m_controller->hasAudioRecorder());
    m_clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(m_controller->isCaptureInProgress());
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 1; }));
    // The 4.0 seconds captured during start-up are kept: 4.0 s at 16000 samples a second is 64000.
    EXPECT_EQ(m_processor.sessions[0].audio.size(), 64000u);
    EXPECT_EQ(logCount("[App] Queued recording "), 1);
    EXPECT_EQ(m_capture.calls, (QStringList{"start", "stop"}));
}

// A take is dropped when it is both shorter than 3 seconds and quieter than a limit, and the limit
// is lower in whisper mode. The mode that counts is the one in force when the take began.
TEST_F(DictationTest, ShortQuietTakesAreDroppedByTheirOwnProcessingMode)
{
    struct Case {
        double seconds;
        float peak;
        bool whisper;
        bool queued;
    };
    // A peak of 0.005 at 2.9 s is dropped normally but kept in whisper mode, so the two limits lie
    // on either side of it. At 3.0 s even complete silence is queued. The last two rows bracket
    // the limits: 0.01 passes normally, and 0.0039 fails even in whisper mode.
    const Case cases[] = {
        {2.9, 0.005f, false, false}, {2.9, 0.005f, true, true}, {3.0, 0.0f, false, true},
        {1.0, 0.01f, false, true},   {1.0, 0.0039f, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.seconds << "s peak " << c.peak << " whisper " << c.whisper);
        // Clears the session left in processing by the previous case; otherwise the next take
        // would wait behind it and the count would not grow.
        m_controller->cancelTranscriptionQueue();
        m_whisper = c.whisper;
        // The fakes collect over all the cases, so each case compares with the counts it started
        // from.
        const std::size_t hints = m_capsule.hints.size();
        const std::size_t processed = m_processor.sessions.size();
        ASSERT_NO_FATAL_FAILURE(record(c.seconds, c.peak));
        m_whisper = !c.whisper; // the setting at stop time does not count
        settle();
        if (c.queued) {
            ASSERT_TRUE(waitUntil([&] { return m_processor.sessions.size() == processed + 1; }));
            EXPECT_EQ(m_capsule.hints.size(), hints);
        } else {
            // Gives a wrongly queued session the chance to reach the processor before its absence
            // is checked.
            settle();
            EXPECT_EQ(m_processor.sessions.size(), processed);
            EXPECT_TRUE(m_queue->state().pendingSessions.empty());
            ASSERT_EQ(m_capsule.hints.size(), hints + 1);
            EXPECT_EQ(m_capsule.hints.back().text, QStringLiteral("error.no_valid_speech"));
            EXPECT_DOUBLE_EQ(m_capsule.hints.back().seconds, 2.0);
            EXPECT_TRUE(m_targets.back()->isCancelled());
        }
    }
}

TEST_F(DictationTest, DroppedTakeLogsItsDurationAndShortestPeak)
{
    ASSERT_NO_FATAL_FAILURE(record(1.4, 0.0031f));
    EXPECT_TRUE(m_log.contains(
        "[App] Short recording (1.4s) with no voice detected (peak: 0.0031), skipping transcription"));
}

TEST_F(DictationTest, QueuedTakeCarriesItsTargetAndLogsTheQueue)
{
    ASSERT_NO_FATAL_FAILURE(record(1.0));
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 1; }));
    const QueuedRecordingSession &session = m_processor.sessions[0];
    // The session takes the id of the insertion target made for the take, which ties the two
    // together from the start.
    EXPECT_EQ(session.id, m_targets.back()->id);
    EXPECT_EQ(session.delivery, RecordingSessionDelivery::automatic);
    EXPECT_DOUBLE_EQ(session.duration, 1.0);
    EXPECT_FLOAT_EQ(session.peakAudioLevel, 0.2f);
    EXPECT_TRUE(m_log.contains("[App] Queued recording " + session.id.toString(QUuid::WithoutBraces)
                               + ", interrupted=false queueCount=0"));
    EXPECT_EQ(m_state, AppState::transcribing());
}

// A lost microphone ends the take, but the audio recorded so far is still worth processing. The
// state changes at once, while the queue waits until the hint has been seen.
TEST_F(DictationTest, InterruptedTakeWithAudioIsProcessedAfterTheDisconnectionHint)
{
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    m_capture.capture(2.0, 0.2f);
    m_capture.invalidate();
    EXPECT_FALSE(m_controller->isCaptureInProgress());
    EXPECT_EQ(m_state, AppState::transcribing());
    ASSERT_FALSE(m_capsule.hints.empty());
    EXPECT_EQ(m_capsule.hints.back().text, QStringLiteral("recording.microphone_disconnected"));
    EXPECT_TRUE(m_capsule.hints.back().persistent);

    // Real time passes here but the manual clock stands still, so the continuation timed by that
    // clock cannot run.
    QTest::qWait(20);
    EXPECT_TRUE(m_processor.sessions.empty()) << "processing waits for the hint";
    // The hint holds processing back for 1200 ms of the manual clock.
    m_clock.advance(std::chrono::milliseconds(1200));
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 1; }));
    EXPECT_EQ(m_capsule.transcribing.size(), 1u);
    EXPECT_TRUE(m_log.filter("interrupted=true").size() == 1);
}

// With no audio there is nothing to process, so the state is idle immediately. The capsule stays
// for the hint's 1200 ms: still shown at 1199, hidden one millisecond later.
TEST_F(DictationTest, InterruptedEmptyTakeReportsIdleAndHidesAfterTheHint)
{
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    m_capture.invalidate();
    EXPECT_EQ(m_state, AppState::idle());
    const int hides = m_capsule.hides;
    m_clock.advance(std::chrono::milliseconds(1199));
    EXPECT_EQ(m_capsule.hides, hides);
    m_clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(m_capsule.hides, hides + 1);
    EXPECT_TRUE(m_targets.back()->isCancelled());
}

// The continuation waiting behind the hint would queue the take. Two seconds go past its 1200 ms,
// so a continuation that survived the cancellation would show up here.
TEST_F(DictationTest, CancellingDuringTheDisconnectionHintDropsItsContinuation)
{
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    m_capture.capture(2.0, 0.2f);
    m_capture.invalidate();
    m_controller->cancelTranscriptionQueue();
    m_clock.advance(std::chrono::seconds(2));
    QTest::qWait(20);
    EXPECT_TRUE(m_processor.sessions.empty());
    EXPECT_TRUE(m_capsule.transcribing.empty());
    EXPECT_EQ(m_state, AppState::idle());
}

// While a second take is recorded, the first is still in processing. When the second ends without
// a session, state and capsule must go back to the first and not to idle.
TEST_F(DictationTest, StopDuringProcessingReturnsToTheSessionInProcessing)
{
    ASSERT_NO_FATAL_FAILURE(record(1.0));
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 1; }));
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    m_controller->cancelForComboKey(); // a take that produces no session
    EXPECT_EQ(m_state, AppState::transcribing());
    // One presentation came when processing began, the other when the cancelled take gave the
    // capsule back.
    EXPECT_EQ(m_capsule.transcribing.size(), 2u) << "presented again after the recording";
}

// A start that is cancelled counts as a failed one in the latency log, and its target is cancelled
// too.
TEST_F(DictationTest, ComboKeyDuringStartupCancelsTheStartAsFailed)
{
    m_controller->startRecording();
    m_controller->cancelForComboKey();
    EXPECT_FALSE(m_controller->isCaptureInProgress());
    EXPECT_TRUE(m_log.contains("[App] Recording startup cancellation requested reason=combo_key_during_startup"));
    EXPECT_EQ(m_log.filter("[StartupLatency] entry=recording succeeded=false").size(), 1);
    EXPECT_EQ(m_state, AppState::idle());
    EXPECT_GE(m_capsule.hides, 1);
    EXPECT_TRUE(m_targets.back()->isCancelled());

    // The cancelled start's microphone coming up later changes nothing.
    m_capture.finishStart();
    QTest::qWait(50);
    EXPECT_FALSE(m_controller->hasAudioRecorder());
    // Still one entry: the late microphone must not log the same start a second time.
    EXPECT_EQ(m_log.filter("[StartupLatency] entry=").size(), 1);
}

// The capture is cancelled, not stopped, so four seconds of loud audio reach neither the queue nor
// the processor.
TEST_F(DictationTest, ComboKeyWhileRecordingQueuesNothing)
{
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    m_capture.capture(4.0, 0.2f);
    m_controller->cancelForComboKey();
    EXPECT_TRUE(m_log.contains("[App] Recording cancelled due to combo key usage"));
    EXPECT_FALSE(m_controller->isCaptureInProgress());
    EXPECT_EQ(m_capture.calls.back(), QStringLiteral("cancel"));
    EXPECT_TRUE(m_queue->state().pendingSessions.empty());
    EXPECT_EQ(m_state, AppState::idle());
    QTest::qWait(20);
    EXPECT_TRUE(m_processor.sessions.empty());

    // Outside recording and start-up the key does nothing.
    const QStringList log = m_log;
    m_controller->cancelForComboKey();
    EXPECT_EQ(m_log, log);
}

// Part seconds are cut off, not rounded: 59900 ms shows 00:59. Minutes do not roll over into
// hours, so 3600 s shows 60:00.
TEST_F(DictationTest, ElapsedTimeCountsWholeSecondsWithUncappedMinutes)
{
    struct Case {
        std::chrono::milliseconds elapsed;
        const char *text;
    };
    for (const Case &c : {Case{std::chrono::milliseconds(59900), "00:59"}, Case{std::chrono::seconds(75), "01:15"},
                          Case{std::chrono::seconds(3600), "60:00"}}) {
        // Ends the take left running by the previous case; a start during a recording would be
        // ignored.
        m_controller->cancelTranscriptionQueue();
        m_durations.clear();
        ASSERT_NO_FATAL_FAILURE(startCaptured());
        m_clock.advance(c.elapsed);
        ASSERT_FALSE(m_durations.isEmpty());
        EXPECT_EQ(m_durations.back(), QString::fromLatin1(c.text));
    }
}

// The capture's callbacks belong to the attempt that installed them. A copy kept from a cancelled
// attempt must change neither the peak nor the capsule of the next one.
TEST_F(DictationTest, LevelReportsOfAReplacedAttemptAreIgnored)
{
    m_controller->startRecording();
    auto staleLevel = m_capture.onLevel;
    m_controller->cancelForComboKey();
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    const std::size_t published = m_capsule.levels.size();

    // Levels are reported from another thread, and the join makes sure the report was made before
    // the wait below. That wait lets queued deliveries arrive, without which the check would pass
    // too early.
    std::thread([staleLevel] { staleLevel(0.9f); }).join();
    QTest::qWait(20);
    EXPECT_FLOAT_EQ(m_controller->peakAudioLevel(), 0.0f);
    EXPECT_EQ(m_capsule.levels.size(), published);

    m_capture.capture(0.1, 0.3f);
    ASSERT_TRUE(waitUntil([this] { return m_controller->peakAudioLevel() > 0; }));
    EXPECT_FLOAT_EQ(m_controller->peakAudioLevel(), 0.3f);
    EXPECT_EQ(m_capsule.levels.size(), published + 1);
}

// Two paths leave the level callback: the capsule gets a thinned stream, while the peak takes in
// each report. The peak decides whether a short take is dropped, so it must not depend on the
// thinning.
TEST_F(DictationTest, OnlyLevelsReadAThirtiethOfASecondApartCrossToTheCapsuleButThePeakKeepsEveryOne)
{
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    const std::size_t published = m_capsule.levels.size();
    const auto levels = m_capture.onLevel;
    // Read at one instant on the capture thread: the first passes, the louder ones after it not.
    std::thread([levels] {
        levels(0.2f);
        levels(0.7f);
        levels(0.4f);
    }).join();
    ASSERT_TRUE(waitUntil([&] { return m_capsule.levels.size() == published + 1; }));
    QTest::qWait(20);
    EXPECT_EQ(m_capsule.levels.size(), published + 1);
    // The manual clock did not move between the three reports, so 0.7 and 0.4 are held back and
    // the capsule still shows the first one.
    EXPECT_FLOAT_EQ(m_capsule.levels.back(), 0.2f);

    // A thirtieth of a second is about 33.3 ms, so 34 ms is just enough for the next level to
    // pass.
    m_clock.advance(std::chrono::milliseconds(34));
    std::thread([levels] { levels(0.3f); }).join();
    ASSERT_TRUE(waitUntil([&] { return m_capsule.levels.size() == published + 2; }));
    EXPECT_FLOAT_EQ(m_capsule.levels.back(), 0.3f);

    m_controller->stopRecording();
    // The loudest report was one the capsule did not get, and the peak still holds it after the
    // stop.
    EXPECT_FLOAT_EQ(m_controller->peakAudioLevel(), 0.7f);
}

TEST_F(DictationTest, MicrophoneFailureShowsTheHintAndReturnsToIdle)
{
    // The fake reports the failure when the start finishes, so the controller is already in
    // start-up when it arrives.
    m_capture.failStart = true;
    m_controller->startRecording();
    m_capture.finishStart();
    ASSERT_TRUE(waitUntil([this] { return m_log.contains("[App] Recording failed: no signal"); }));
    EXPECT_FALSE(m_controller->isCaptureInProgress());
    EXPECT_EQ(m_capsule.hints.back().text, QStringLiteral("error.microphone_unavailable"));
    EXPECT_EQ(m_state, AppState::idle());
    EXPECT_EQ(m_log.filter("succeeded=false").size(), 1);
}

// What the preparation returned at the start has to reach the processor with the session: the
// segmentation id, the same live delivery object, the display mode and the numeral mode.
TEST_F(DictationTest, PreparedCaptureTravelsWithItsQueuedSession)
{
    m_preparation.segmented = true;
    m_preparation.live = true;
    ASSERT_NO_FATAL_FAILURE(record(1.0));
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 1; }));

    const QueuedRecordingSession &session = m_processor.sessions[0];
    // The digit is the index of the prepared take. Nothing is cancelled here, since the queued
    // session now owns its segmentation.
    EXPECT_EQ(m_preparation.calls, (QStringList{"prepare", "release0"}));
    EXPECT_EQ(session.accelerationID, m_preparation.accelerationIDs[0]);
    ASSERT_EQ(m_preparation.states.size(), 1u);
    EXPECT_EQ(session.liveDelivery, m_preparation.states[0]);
    // Tells the live delivery that no more speech will come, though its typing may still go on.
    EXPECT_TRUE(session.liveDelivery->captureFinished);
    EXPECT_EQ(session.textDisplayMode, TextDisplayMode::whileSpeaking);
    EXPECT_EQ(session.numeralNormalizationMode, NumeralNormalizationMode::transcriptionOnly);
    // One second at 16000 samples a second.
    EXPECT_EQ(m_preparation.segmentedSamples->load(), 16000u) << "every captured block reaches the segmentation";
    // Once the take is queued the controller lets go of the delivery, so a later take cannot touch
    // it.
    EXPECT_EQ(m_controller->captureLiveDelivery(), nullptr);
}

TEST_F(DictationTest, CapsuleIsPreparedOncePerTakeAndItsWaveformGetsEveryCapturedBlock)
{
    ASSERT_NO_FATAL_FAILURE(record(1.0));
    // The recording look starts as the capture starts and again as it runs, with the same room
    // for the microphone each time.
    ASSERT_GE(m_capsule.recordings, 1);
    for (const CapsuleLook &look : m_capsule.looks) {
        if (look.kind == CapsuleLook::Kind::recording) {
            EXPECT_FALSE(look.showsMicrophoneIndicator);
        }
    }
    EXPECT_EQ(m_capsule.waveformSampleCount->load(), 16000u);
    ASSERT_TRUE(waitUntil([this] { return m_capsule.look == FakeCapsule::Look::transcribing; }));
    // Adding the two counters and comparing with zero rules out both ways of showing a stream.
    EXPECT_EQ(m_capsule.streamingSwitches + m_capsule.streamingBegins, 0) << "a whole take waits for its stream";
}

// A segmented take switches the capsule to its streaming look directly; the separate begin, used
// for other takes, must not run.
TEST_F(DictationTest, SegmentedTakeShowsItsProgressStreamingWithoutTheRaise)
{
    m_preparation.segmented = true;
    ASSERT_NO_FATAL_FAILURE(record(1.0));
    ASSERT_TRUE(waitUntil([this] { return m_capsule.look == FakeCapsule::Look::transcribing; }));
    EXPECT_EQ(m_capsule.streamingSwitches, 1) << "its segments were recognised while the user spoke";
    EXPECT_EQ(m_capsule.streamingBegins, 0);
}

// Covers both ways a take ends without a session: dropped as too short and quiet, and a microphone
// that fails to start. Either must cancel the segmentation and the target, and the first must also
// clear what live typing has already shown.
TEST_F(DictationTest, DroppedTakesAndFailedStartsCancelTheirSegmentation)
{
    m_preparation.segmented = true;
    m_preparation.live = true;
    // Insertion keeps answering that it may be retried, which brings up the recovery preview that
    // the drop has to take away.
    m_inserter.script = std::deque<InsertionResult>(50, InsertionResult::retryable);
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    // Keeps its own share of the delivery, since the controller gives it up when the take ends and
    // the checks below still need it.
    auto dropped = m_controller->captureLiveDelivery();
    dropped->recognizedText = QStringLiteral("noise");
    m_dictation->liveTyping().startDelivery(dropped);
    settle();
    ASSERT_EQ(m_preview.shown.size(), 1);
    m_capture.capture(1.0, 0.0f); // short and silent
    settle();
    m_controller->stopRecording();
    settle();
    // The release comes as the capture runs and the cancel follows when the take is dropped, both
    // for take 0.
    EXPECT_EQ(m_preparation.calls, (QStringList{"prepare", "release0", "cancel0"}));
    EXPECT_TRUE(dropped->target->isCancelled());
    EXPECT_EQ(m_preview.hides, 1) << "no preview is left behind";
    EXPECT_EQ(m_dictation->liveTyping().recoveryPreviewOwner(), std::nullopt);
    EXPECT_FALSE(dropped->recoveryTask->isRunning());

    // The second take has index 1, so its cancellation is logged as cancel1 and its delivery is
    // states[1].
    m_capture.failStart = true;
    m_controller->startRecording();
    m_capture.finishStart();
    ASSERT_TRUE(waitUntil([this] { return logCount("[App] Recording failed: ") == 1; }));
    EXPECT_EQ(m_preparation.calls.last(), QStringLiteral("cancel1"));
    EXPECT_TRUE(m_preparation.states[1]->target->isCancelled());
    EXPECT_EQ(m_controller->captureLiveDelivery(), nullptr);
}

// The two kinds of invalidation differ in what they say about the audio. After a route change the
// samples already taken are good and are processed; after a processing failure they are dropped,
// however long and loud the take was.
TEST_F(DictationTest, CaptureInvalidationKeepsARouteChangeAndDropsAProcessingFailure)
{
    m_preparation.segmented = true;
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    m_capture.capture(2.0, 0.2f);
    m_capture.invalidate(AudioCaptureInvalidationKind::processingFailure);
    EXPECT_EQ(logCount("[App] Recording capture invalidated kind=processingFailure error=device gone"), 1);
    EXPECT_EQ(m_preparation.calls, (QStringList{"prepare", "release0", "cancel0"}));
    EXPECT_EQ(m_state, AppState::idle());
    ASSERT_FALSE(m_capsule.hints.empty());
    EXPECT_EQ(m_capsule.hints.back().text, QStringLiteral("error.microphone_unavailable"));
    EXPECT_EQ(m_capsule.hints.back().seconds, 2.0);
    EXPECT_FALSE(m_capsule.hints.back().persistent);
    // Goes well past the time a disconnection hint would hold processing back, to show that no
    // continuation was left waiting.
    m_clock.advance(std::chrono::seconds(2));
    QTest::qWait(20);
    EXPECT_TRUE(m_processor.sessions.empty());
    EXPECT_EQ(logCount("[App] Queued recording"), 0);

    ASSERT_NO_FATAL_FAILURE(startCaptured());
    m_capture.capture(2.0, 0.2f);
    m_capture.invalidate(AudioCaptureInvalidationKind::routeChanged);
    EXPECT_EQ(logCount("[App] Recording capture invalidated kind=routeChanged error=device gone"), 1);
    // Skips the three calls of the first take. The second is prepared and released, with no
    // cancel1, because its session goes on to the queue.
    EXPECT_EQ(m_preparation.calls.mid(3), (QStringList{"prepare", "release1"}));
    EXPECT_EQ(logCount("interrupted=true"), 1);
}

} // namespace

// Two questions are settled as a recording starts: whether the capsule keeps room for the
// indicator, and which name it shows there.
TEST_F(DictationTest, MicrophoneIndicatorFollowsTheUserRuleThenTheBestKnownRoute)
{
    const auto resolved = [](RecordingMicrophoneRole role, const char *name) {
        return std::optional(RecordingMicrophoneIndicatorState::resolved(role, QString::fromLatin1(name)));
    };
    const auto route = [](AudioInputRouteSource source, const char *name) {
        return std::optional(AudioInputRoutePreparation{.selectedDeviceId = QStringLiteral("id"),
                                                        .selectedDeviceName = QString::fromLatin1(name),
                                                        .deviceNumber = 7,
                                                        .source = source});
    };
    // The fields are the user's switch, the preferred device and the fallback device. Room is kept
    // when the switch is on and the preferred device is neither the system default nor the
    // fallback.
    const MicrophoneIndicatorPreference usb{true, QStringLiteral("usb"), kSystemDefaultDeviceId};
    const auto recent = resolved(RecordingMicrophoneRole::fallback, "Recent");
    const auto predicted = resolved(RecordingMicrophoneRole::preferred, "Predicted");
    struct Case {
        const char *name;
        MicrophoneIndicatorPreference preference;
        std::optional<AudioInputRoutePreparation> prepared;
        std::optional<RecordingMicrophoneIndicatorState> recent;
        std::optional<RecordingMicrophoneIndicatorState> predicted;
        bool shown;
        std::optional<RecordingMicrophoneIndicatorState> expected;
    };
    // The first three rows know every route and still show nothing, so the user's rule comes
    // first. The others remove one source at a time: the prepared route wins over the recent one,
    // that over the prediction, and with none of them the indicator is pending.
    const Case cases[] = {
        {"setting off", {false, QStringLiteral("usb"), kSystemDefaultDeviceId}, route(AudioInputRouteSource::primary, "USB"),
         recent, predicted, false, std::nullopt},
        {"preferred is the system default", {true, kSystemDefaultDeviceId, QStringLiteral("usb")},
         route(AudioInputRouteSource::primary, "USB"), recent, predicted, false, std::nullopt},
        {"preferred is the fallback", {true, QStringLiteral("usb"), QStringLiteral("usb")},
         route(AudioInputRouteSource::primary, "USB"), recent, predicted, false, std::nullopt},
        {"prepared preferred route", usb, route(AudioInputRouteSource::primary, "USB"), recent, predicted, true,
         resolved(RecordingMicrophoneRole::preferred, "USB")},
        {"prepared fallback route", usb, route(AudioInputRouteSource::systemDefaultFallback, "Built-in"), recent,
         predicted, true, resolved(RecordingMicrophoneRole::fallback, "Built-in")},
        {"route prepared last", usb, std::nullopt, recent, predicted, true, recent},
        {"prediction", usb, std::nullopt, std::nullopt, predicted, true, predicted},
        {"nothing known", usb, std::nullopt, std::nullopt, std::nullopt, true,
         RecordingMicrophoneIndicatorState::pending()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the start left open by the previous row, which would make the next one be ignored.
        m_controller->cancelTranscriptionQueue();
        m_capture.indicatorPreference = c.preference;
        m_capture.preparedRoute = c.prepared;
        m_capture.recentRoute = c.recent;
        m_capture.prediction = c.predicted;
        m_controller->startRecording();
        // The microphone is not finished starting here: the indicator must be right from the
        // moment the capsule appears.
        EXPECT_EQ(m_capsule.reservesMicrophoneIndicator, c.shown);
        EXPECT_EQ(m_capsule.microphoneIndicator, c.expected);
    }
}

TEST_F(DictationTest, OpenedRouteNamesTheMicrophoneOnlyForTheCurrentAttempt)
{
    m_capture.indicatorPreference = {true, QStringLiteral("usb"), kSystemDefaultDeviceId};
    m_controller->startRecording();
    // Kept from the first attempt so that it can be called after a second one has begun.
    const auto staleRouteReady = m_capture.onRouteReady;
    // A cancelled start names no microphone.
    m_controller->cancelForComboKey();
    EXPECT_EQ(m_capsule.microphoneIndicator, std::nullopt);

    ASSERT_NO_FATAL_FAILURE(startCaptured());
    EXPECT_EQ(m_capsule.microphoneIndicator, RecordingMicrophoneIndicatorState::pending());
    // The indicator stays pending, because the report comes from the attempt that was cancelled.
    staleRouteReady({.selectedDeviceId = QStringLiteral("old"), .selectedDeviceName = QStringLiteral("Old")});
    EXPECT_EQ(m_capsule.microphoneIndicator, RecordingMicrophoneIndicatorState::pending());

    m_capture.onRouteReady({.selectedDeviceId = kSystemDefaultDeviceId,
                            .selectedDeviceName = kSystemDefaultDeviceName,
                            .source = AudioInputRouteSource::systemDefaultFallback});
    EXPECT_EQ(m_capsule.microphoneIndicator,
              RecordingMicrophoneIndicatorState::resolved(RecordingMicrophoneRole::fallback, kSystemDefaultDeviceName));

    // The route is named only while the capsule keeps room for it.
    m_controller->cancelForComboKey();
    EXPECT_EQ(m_capsule.microphoneIndicator, std::nullopt);
    // With the switch off no room is kept, and the route reported for the running attempt is
    // dropped too.
    m_capture.indicatorPreference.showMicrophoneIndicator = false;
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    m_capture.onRouteReady({.selectedDeviceId = QStringLiteral("usb"), .selectedDeviceName = QStringLiteral("USB")});
    EXPECT_EQ(m_capsule.microphoneIndicator, std::nullopt);
}

// The indicator is filled before each failure, so finding it empty afterwards shows that the
// failure cleared it. One failure comes before the recorder exists, the other in the middle of a
// recording.
TEST_F(DictationTest, FailedStartAndLostMicrophoneClearTheIndicator)
{
    m_capture.indicatorPreference = {true, QStringLiteral("usb"), kSystemDefaultDeviceId};
    m_capture.failStart = true;
    m_controller->startRecording();
    ASSERT_TRUE(m_capsule.microphoneIndicator.has_value());
    m_capture.finishStart();
    ASSERT_TRUE(waitUntil([this] { return m_log.contains("[App] Recording failed: no signal"); }));
    EXPECT_EQ(m_capsule.microphoneIndicator, std::nullopt);

    m_capture.failStart = false;
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    ASSERT_TRUE(m_capsule.microphoneIndicator.has_value());
    m_capture.capture(1.0, 0.2f);
    m_capture.invalidate(AudioCaptureInvalidationKind::processingFailure);
    EXPECT_EQ(m_capsule.microphoneIndicator, std::nullopt);
}

} // namespace talvenor
