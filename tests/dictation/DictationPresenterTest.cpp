// The presenters: waiting messages, completed results and the recovery preview of live typing.
#include "DictationFixture.h"
#include "history/Recording.h"

namespace talvenor {
namespace {

using std::chrono::milliseconds;

TEST_F(DictationTest, TappingACompletedResultOffersTheEarlierUncertainTextsFirst)
{
    // Every call draws a new id, so two results with the same text would still be different ones.
    // Copies of one result share its id, and the repeated `first` below relies on that.
    auto result = [](const char *text, bool uncertain) {
        return RecordingTextResult{QUuid::createUuid(), QString::fromUtf8(text), nullptr, std::nullopt, false,
                                   uncertain};
    };
    const RecordingTextResult first = result("first", true);
    const RecordingTextResult second = result("second", true);
    const auto quiet = [](const RecordingTextResult &result) {
        return DictationRunOutcome::of(DictationRunOutcome::Kind::quietResult, result);
    };
    m_results->presentOutcome(quiet(first));
    m_results->presentOutcome(quiet(second));
    m_results->presentOutcome(quiet(first)); // once per id

    const RecordingTextResult tapped = result("tapped", false);
    // The run must be handed to presentRun before it concludes, since that is what ties its
    // outcome to the presenters.
    DictationRun run(testing::queuedTake(), *m_dictation);
    m_dictation->presentRun(run);
    run.conclude(DictationRunOutcome::of(DictationRunOutcome::Kind::delivered, tapped));
    ASSERT_EQ(m_capsule.completed.size(), 1u);
    EXPECT_FALSE(m_capsule.completed[0].message);
    EXPECT_EQ(m_results->textResults().quiet.pending.size(), 2u) << "a certain result is not set aside";

    // The tap puts the two quiet results ahead of the tapped one and empties the quiet list, so no
    // text is offered twice.
    m_capsule.completed[0].onTap();
    QStringList offered;
    for (const RecordingTextResult &pending : m_results->textResults().pending.pending)
        offered << pending.text;
    EXPECT_EQ(offered, (QStringList{"first", "second", "tapped"}));
    EXPECT_TRUE(m_results->textResults().quiet.pending.empty());
    EXPECT_FALSE(m_results->textResults().requiresUserOpen);
}

// Without a result panel every waiting text is only counted on the capsule: a hint keeps its
// time first, and the tap puts the count away while the text keeps waiting.
TEST_F(DictationTest, WithoutAResultPanelWaitingTextsAreCountedOnTheCapsuleAfterItsHint)
{
    int countsShown = 0;
    QObject::connect(m_presenter, &CapsulePresenter::pendingResultsShown, [&] { ++countsShown; });
    // As the road does: the results held back by a hint are presented once it has gone.
    QObject::connect(m_presenter, &CapsulePresenter::transientLookEnded, m_results,
                     &ResultPresenter::presentNextTextResult);
    // Has to be on screen before the history text arrives; the point is that the count is held
    // back, not shown at once.
    m_presenter->presentAudioNotKept(); // a hint

    Recording row;
    row.id = QUuid::createUuid();
    row.originalText = QStringLiteral("from history");
    m_results->presentHistoryRecording(row);
    EXPECT_TRUE(m_capsule.pendingResults.empty()) << "the hint keeps its time";
    EXPECT_EQ(countsShown, 0);

    // Emits transientLookEnded, which the connection above turns into presentNextTextResult, and
    // only then does the count of 1 appear.
    m_presenter->endTransientLook();
    ASSERT_EQ(m_capsule.pendingResults.size(), 1u);
    EXPECT_EQ(m_capsule.pendingResults[0].count, 1);
    EXPECT_EQ(countsShown, 1);

    // Opening clears the capsule but must not consume the result: the same recording id is still
    // pending afterwards.
    m_capsule.pendingResults[0].open();
    EXPECT_EQ(m_capsule.look, FakeCapsule::Look::none);
    ASSERT_EQ(m_results->textResults().pending.pending.size(), 1u) << "the text keeps waiting";
    EXPECT_EQ(m_results->textResults().pending.pending[0].historyRecordingID, row.id);
}

TEST_F(DictationTest, WaitingMessagesRotateFromFiveSecondsEveryThree)
{
    // The wait on the language model starts at clock time 0, so the advances below add up to times
    // since then: 4990 + 10 gives 5 s, and another 2990 + 10 gives 8 s.
    const QUuid id = processOneTake(true);
    ASSERT_FALSE(id.isNull());
    EXPECT_TRUE(m_capsule.waits.empty()) << "no message in the first five seconds";
    m_clock.advance(milliseconds(4990));
    EXPECT_TRUE(m_capsule.waits.empty());
    m_clock.advance(milliseconds(10));
    EXPECT_EQ(waitKeys(), QStringList{"overlay.wait.rotation.2"});
    m_clock.advance(milliseconds(2990));
    EXPECT_EQ(m_capsule.waits.size(), 1u);
    m_clock.advance(milliseconds(10));
    EXPECT_EQ(waitKeys().last(), "overlay.wait.rotation.5");

    m_clock.advance(milliseconds(21000)); // to 29 s: the first message of the second cycle
    // Messages fall due at 5, 8, 11, 14, 17, 20, 23, 26 and 29 s, nine in all. The first eight use
    // each key from 0 to 7 once. The ninth is key 1 rather than key 2, so the second cycle does
    // not simply repeat the order of the first.
    EXPECT_EQ(waitKeys(), (QStringList{"overlay.wait.rotation.2", "overlay.wait.rotation.5", "overlay.wait.rotation.0",
                                       "overlay.wait.rotation.3", "overlay.wait.rotation.4", "overlay.wait.rotation.6",
                                       "overlay.wait.rotation.1", "overlay.wait.rotation.7", "overlay.wait.rotation.1"}));
    // A rotating message carries a key and no stage; the stage messages of the next test are the
    // reverse.
    for (const auto &wait : m_capsule.waits) {
        EXPECT_EQ(wait.sessionID, id);
        EXPECT_FALSE(wait.stage.has_value());
    }

    // The session ends: its timer goes with it.
    m_processor.finish();
    const std::size_t shown = m_capsule.waits.size();
    // Long enough for ten more messages at one every three seconds, so a timer left running would
    // show up in the count.
    m_clock.advance(milliseconds(30000));
    EXPECT_EQ(m_capsule.waits.size(), shown);
}

TEST_F(DictationTest, ProcessingStageEndsTheRotationForGood)
{
    const QUuid id = processOneTake(true);
    ASSERT_FALSE(id.isNull());
    m_clock.advance(milliseconds(5000));
    ASSERT_EQ(m_capsule.waits.size(), 1u);

    DictationRun &run = *m_processor.runs[0];
    // A second run that is presented but is not the one being waited on. Its stage must not end
    // the rotation of the first, so stages have to be matched to their session.
    DictationRun another(testing::queuedTake(), *m_dictation);
    m_dictation->presentRun(another);
    another.reachStage(QualityWaitStage::processing);
    EXPECT_EQ(m_capsule.waits.size(), 1u) << "another take's stage";
    run.reachStage(QualityWaitStage::polishing); // not terminal: refreshes only
    ASSERT_EQ(m_capsule.waits.size(), 1u) << "the message it refreshes to is the one shown";
    EXPECT_EQ(m_capsule.waits[0].messageKey, "overlay.wait.rotation.2");

    // Replaces the rotating message with one that has a stage and no key, and stops the timer: 30
    // s later the count is still 2.
    run.reachStage(QualityWaitStage::processing);
    ASSERT_EQ(m_capsule.waits.size(), 2u);
    EXPECT_EQ(m_capsule.waits[1].stage, QualityWaitStage::processing);
    EXPECT_FALSE(m_capsule.waits[1].messageKey.has_value());
    m_clock.advance(milliseconds(30000));
    EXPECT_EQ(m_capsule.waits.size(), 2u) << "no message after the terminal stage";

    // Once processing is reached, a report of an earlier stage is ignored, so the capsule never
    // steps back. Moving on to inserting still adds a third wait.
    run.reachStage(QualityWaitStage::recognizing);
    EXPECT_EQ(m_capsule.waits.back().stage, QualityWaitStage::processing) << "the terminal stage stays";
    run.reachStage(QualityWaitStage::inserting);
    ASSERT_EQ(m_capsule.waits.size(), 3u);
    EXPECT_EQ(m_capsule.waits[2].stage, QualityWaitStage::inserting);
}

TEST_F(DictationTest, SessionWithoutLanguageModelWaitShowsNoMessage)
{
    const QUuid id = processOneTake(false);
    ASSERT_FALSE(id.isNull());
    // Twelve times the five seconds after which a first message would appear. The stage reported
    // next shows nothing either, because no wait was begun for this session.
    m_clock.advance(milliseconds(60000));
    m_processor.runs[0]->reachStage(QualityWaitStage::inserting);
    EXPECT_TRUE(m_capsule.waits.empty());
    // Checks the cause as well as the effect: no timer is left armed, rather than one that fires
    // and shows nothing.
    EXPECT_EQ(m_clock.activeTimerCount(), 0);
}

TEST_F(DictationTest, HiddenCapsuleCatchesUpWithTheMessageOfTheMomentWhenShownAgain)
{
    const QUuid id = processOneTake(true);
    ASSERT_FALSE(id.isNull());
    m_clock.advance(milliseconds(6000));
    ASSERT_EQ(waitKeys(), QStringList{"overlay.wait.rotation.2"});

    ASSERT_NO_FATAL_FAILURE(startCaptured()); // the capsule records the next take
    // Brings the clock to 12 s. The messages due at 8 and 11 s pass while the capsule shows the
    // recording.
    m_clock.advance(milliseconds(6000));
    EXPECT_EQ(m_capsule.waits.size(), 1u) << "nothing while the session is not on screen";
    // Dropping the recording puts the processed session back on the capsule, hence the second
    // transcribing presentation. Only the message due at 11 s is shown; the one from 8 s, key 5,
    // is not made up for.
    m_controller->cancelForComboKey();
    EXPECT_EQ(m_capsule.transcribing.size(), 2u);
    EXPECT_EQ(waitKeys().last(), "overlay.wait.rotation.0") << "12 s after queuing: the third message";

    // Ending the session must also end the rotation that has just been resumed.
    m_controller->cancelTranscriptionQueue();
    const std::size_t shown = m_capsule.waits.size();
    m_clock.advance(milliseconds(30000));
    EXPECT_EQ(m_capsule.waits.size(), shown);
}

TEST_F(DictationTest, NewRecordingStopsOlderLiveTypingAndHidesItsPreview)
{
    const auto older = typeLiveAfterTheStop(QStringLiteral("older"));
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(m_preview.shown, QStringList{QStringLiteral("older")}) << "the processed session's preview";

    // The checks follow without running the event loop, so stopping the older typing and hiding
    // its preview must happen within this call.
    m_controller->startRecording();
    EXPECT_TRUE(older->stopped);
    EXPECT_TRUE(older->writeBlocked);
    EXPECT_EQ(m_preview.hides, 1);
    EXPECT_EQ(m_dictation->liveTyping().recoveryPreviewOwner(), std::nullopt);
    // Retries would come at 100 and 300 ms, so after 500 ms a single write proves that the older
    // delivery no longer touches the field.
    advanceStepwise(std::chrono::milliseconds(500));
    EXPECT_EQ(m_inserter.writes.size(), 1u);
}

TEST_F(DictationTest, RecoveryPreviewFollowsFailedLiveWritesUntilEverythingIsTyped)
{
    m_preparation.live = true;
    // Two refusals, then success: the writes at 0 and 100 ms fail and the one at 300 ms goes
    // through.
    m_inserter.script = {InsertionResult::retryable, InsertionResult::retryable, InsertionResult::verified};
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    // Taken while the recording is still running, which is what keeps the recovery deadline unset
    // further down.
    auto live = m_controller->captureLiveDelivery();
    ASSERT_NE(live, nullptr);
    live->recognizedText = QStringLiteral("hello");
    m_dictation->liveTyping().startDelivery(live);
    settle();
    EXPECT_EQ(m_preview.shown, QStringList{QStringLiteral("hello")});
    EXPECT_EQ(m_dictation->liveTyping().recoveryPreviewOwner(), live->target->id);

    // The text grows between two attempts. The retry at 100 ms fails again but updates the open
    // preview instead of showing a second one.
    live->recognizedText = QStringLiteral("hello world");
    advanceStepwise(std::chrono::milliseconds(100));
    EXPECT_EQ(m_preview.texts, QStringList{QStringLiteral("hello world")});
    EXPECT_EQ(live->recoveryDeadline, std::nullopt) << "no deadline while the user speaks";
    advanceStepwise(std::chrono::milliseconds(200));
    // The successful write delivers the text as it stands at that moment, not the "hello" of the
    // first attempt.
    EXPECT_EQ(live->deliveredText, QStringLiteral("hello world"));
    EXPECT_EQ(m_preview.hides, 1);
    EXPECT_EQ(m_dictation->liveTyping().recoveryPreviewOwner(), std::nullopt);
}

TEST_F(DictationTest, ClosingTheRecoveryPreviewStopsTypingAndBlocksTheField)
{
    m_preparation.live = true;
    m_inserter.script = std::deque<InsertionResult>(50, InsertionResult::retryable);
    ASSERT_NO_FATAL_FAILURE(startCaptured());
    auto live = m_controller->captureLiveDelivery();
    live->recognizedText = QStringLiteral("hello");
    m_dictation->liveTyping().startDelivery(live);
    settle();
    // The preview hands over its close action when it is shown, so the first write must have been
    // refused by now.
    ASSERT_TRUE(m_preview.close);

    m_preview.close();
    // Gives the recovery task a chance to finish, since isRunning() is checked below.
    settle();
    EXPECT_TRUE(live->previewDismissed);
    EXPECT_TRUE(live->stopped);
    EXPECT_TRUE(live->writeBlocked);
    EXPECT_FALSE(live->recoveryTask->isRunning());
    EXPECT_EQ(m_dictation->liveTyping().recoveryPreviewOwner(), std::nullopt);
    advanceStepwise(std::chrono::milliseconds(500));
    // The script still holds refusals, so a retry would be recorded as a second write.
    EXPECT_EQ(m_inserter.writes.size(), 1u);
}

TEST_F(DictationTest, AfterTheStopFailingLiveWritesAreGivenUpOneSecondAfterTheFirst)
{
    const auto live = typeLiveAfterTheStop(QStringLiteral("hello"));
    ASSERT_NE(live, nullptr);
    // Unlike during a recording, the first failure after the stop sets a deadline.
    EXPECT_NE(live->recoveryDeadline, std::nullopt);
    advanceStepwise(std::chrono::milliseconds(2000));
    // The waits are 100, 200, 400 and 400 ms. The write at 700 ms fails before the one-second
    // deadline, so one more wait follows; the write at 1100 ms fails past it and is the last,
    // although the clock runs on to 2000 ms.
    EXPECT_EQ(m_inserter.writes.size(), 5u) << "at 0, 100, 300, 700 and 1100 ms";
    EXPECT_TRUE(live->stopped);
    EXPECT_TRUE(live->writeBlocked);
}

} // namespace

TEST_F(DictationTest, TakeTypedLiveShowsTheLiveFinishingCapsuleUntilItsProcessingEnds)
{
    const auto live = typeLiveAfterTheStop(QStringLiteral("hello"));
    ASSERT_TRUE(live);
    ASSERT_EQ(m_capsule.liveFinishing.size(), 1u);
    EXPECT_TRUE(m_capsule.transcribing.empty()) << "not the plain transcribing capsule";
    EXPECT_EQ(m_presenter->look().kind, CapsuleLook::Kind::liveFinishing);

    m_processor.finish();
    settle();
    // The ended presentation is named by the number recorded when the capsule was shown, so
    // finishing a take closes its own capsule and no other.
    EXPECT_EQ(m_capsule.endedPresentations, std::vector<int>{m_capsule.liveFinishing[0]});
    EXPECT_EQ(m_presenter->look().kind, CapsuleLook::Kind::hidden);

    // A take without live typing gets the transcribing capsule, which its end leaves alone.
    m_preparation.live = false;
    record(1.0);
    // The processor keeps every session it was given, so the second take brings the count to 2.
    ASSERT_TRUE(waitUntil([this] { return m_processor.sessions.size() == 2; }));
    EXPECT_EQ(m_capsule.transcribing.size(), 1u);
    m_processor.finish();
    settle();
    // Still the one entry from the live take: the end of the second take added none.
    EXPECT_EQ(m_capsule.endedPresentations.size(), 1u);
}

} // namespace talvenor
