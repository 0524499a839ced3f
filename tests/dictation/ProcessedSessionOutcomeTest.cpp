// The end of a processed session over a real dictation (fake microphone, capsule and
// processing) and a real history store on a store file of its own: what history keeps, what
// the user sees next, and the failed capsule's retry that rewrites the same row.

#include "DictationConfigs.h"
#include "dictation/TestPresenters.h"
#include "dictation/assembly/Dictation.h"
#include "dictation/capture/DictationController.h"
#include "dictation/processing/DictationQueue.h"
#include "dictation/processing/ProcessedSessionOutcome.h"
#include "dictation/processing/SessionHistoryRecord.h"
#include "dictation/processing/SessionProcessingState.h"
#include "dictation/take/DictationRun.h"
#include "history/HistoryAudioFile.h"
#include "history/PendingRecordings.h"
#include "history/support/HistoryStoreFixture.h"
#include "history/support/StoreHeldByAnotherWriter.h"
#include "insertion/TextInsertionTarget.h"
#include "session/LiveTranscriptionDeliveryState.h"
#include "session/SessionFakes.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// The outcome is given a clock that returns just this value, so a retry's releasedAtUptime can be
// compared exactly.
constexpr double kUptime = 250.0;

ModelRoleConfiguration model(const QString &id)
{
    return dictationConfigs::role(MultimodalProvider::gemini, id);
}

// A 20-second automatic dictation from Mail, recognised as "hello world" and enhanced by the
// language model to "Hello, world.", then delivered with `result`.
SessionProcessingState delivered(InsertionResult result)
{
    SessionProcessingState state;
    state.session.id = QUuid::createUuid();
    // 16000 samples a second for 20 seconds makes 320000 samples. The duration below is set by
    // hand and not worked out from them, so change the two together.
    state.session.audio = std::vector<float>(16000 * 20, 0.1f);
    state.session.duration = 20.0;
    state.session.peakAudioLevel = 0.3f;
    // The target is held by shared pointer, so copies of this state and its session point at the
    // same object. Tests rely on that when they compare targets by address or change the target
    // after this function returns.
    state.session.insertionTarget = std::make_shared<TextInsertionTarget>(TextInsertionTarget::Capture{});
    state.session.sourceContext = RecordingSessionSourceContext{QStringLiteral("Mail"), std::nullopt, std::nullopt,
                                                                std::nullopt};
    state.sourceContext = state.session.sourceContext;
    state.configuration = dictationConfigs::onRoute(TranscriptionRoute::customProvider, model("speech-1"),
                                                    model("text-2"));
    // Two modes are kept, and both start equal. The history record is built from historyMode,
    // which is the one the record test changes on its own.
    state.mode = state.historyMode = RecordingProcessingMode::nativeASRWithLanguageEnhancement;
    state.prompt = QStringLiteral("PROMPT");
    state.transcript = QStringLiteral("hello world");
    state.enhancementApplied = true;
    state.finalText = QStringLiteral("Hello, world.");
    state.deliveryResult = result;
    // Only a verified delivery is known to have put this text in the field, so only then does a
    // later choice of the text replace something. A field mismatch is left out here: the outcome
    // works that case out from the target itself.
    state.replacesInsertion = result == InsertionResult::verified;
    return state;
}

// The same dictation whose speech request failed with an HTTP error before any text arrived.
SessionProcessingState failedWithHttpError()
{
    // Starts from a complete dictation and takes back what recognition and enhancement would have
    // left. The session keeps its id, audio, target and source context, which the retry test
    // compares with what is sent again.
    SessionProcessingState state = delivered(InsertionResult::notInserted);
    state.failed = true;
    state.error = MultimodalServiceError::httpError(500, QStringLiteral("upstream down"));
    state.transcript.clear();
    state.finalText.clear();
    state.enhancementApplied = false;
    state.replacesInsertion = false;
    return state;
}

// The retry of `failed` as processing hands it back: recognised this time, shown in the panel.
SessionProcessingState retried(const QueuedRecordingSession &retry, const SessionProcessingState &failed, bool fails)
{
    SessionProcessingState state = failed;
    // The retry brings its own session id and the id of the row its first attempt left. That row
    // id, not the session id, leads the outcome back to the same row.
    state.session = retry;
    // Only the state's delivery is turned to the panel. The session inside keeps the delivery it
    // was first asked for, unlike the first attempt made for the panel in the delivery table,
    // which sets both.
    state.delivery = RecordingSessionDelivery::resultPanel;
    state.noWritableTarget = true;
    state.failed = fails;
    state.error.reset();
    // A retry that fails has no text and, since the error was reset above, no error either. One
    // that succeeds has the same raw and final text, as if no enhancement had changed it.
    state.transcript = fails ? QString() : QStringLiteral("hello again");
    state.finalText = state.transcript;
    state.deliveryResult = InsertionResult::notInserted;
    return state;
}

// Holds a real dictation and a real outcome over one history, with fakes at the edges. A test
// either drives takes through the controller and queue with record, or skips them by handing a
// prepared state to conclude. What the user would see is then read from the fake capsule and the
// result lists, and what is kept is read from the history.
class ProcessedSessionOutcomeTest : public HistoryStoreFixture {
protected:
    void SetUp() override
    {
        // The history must be open before build, which dereferences m_history for the outcome.
        open();
        build();
    }

    // The dictation, its presenters and the outcome over the history open now.
    void build()
    {
        // This assignment destroys any earlier presenters. Callers that build a second time reset
        // the outcome and the dictation first, so nothing built on the old presenters outlives
        // them.
        m_presenters = std::make_unique<talvenor::testing::TestPresenters>(
            talvenor::testing::TestPresenters::Views{.capsule = m_capsule, .clock = m_clock, .capture = m_capture});
        Dictation::Dependencies dependencies{m_capture, m_clock, m_presenters->capsule, m_presenters->results,
                                             m_processor, m_settings.settings};
        m_capture.clock = &m_clock;
        // Without this the dictation gets no history from the fixture, and a row can come only
        // from the outcome. The flag is read here alone, so a test that sets it must build again
        // before it takes effect.
        if (m_keepsTakes)
            dependencies.history = m_history.get();
        m_dictation = std::make_unique<Dictation>(std::move(dependencies));
        m_outcome = std::make_unique<ProcessedSessionOutcome>(ProcessedSessionOutcome::Dependencies{
            *m_history,
            [this](const QString &text) {
                m_utterances.append(text);
                // The row count is taken inside the callback, because the order matters: looking
                // after conclude has returned could not tell a count made before the save from one
                // made after it.
                m_rowsWhenCounted.append(m_history->recordings().size());
            },
            [] { return kUptime; }});
    }

    // A fresh dictation, capsule and processing over the same history.
    void restart()
    {
        // The users go before what they use: first the outcome, then the dictation, and only then
        // are the processor and capsule they worked with replaced or cleared. m_cancelled,
        // m_keepsTakes and the counted utterances are not reset and carry over.
        m_outcome.reset();
        m_dictation.reset();
        // A fresh fake has no sessions and no onProcess hook, so a hook must be installed after
        // restart and waits for an exact number of sessions start again from zero.
        m_processor = FakeProcessor{};
        m_capsule.clear();
        // Emptied so that each case of a table can expect exactly one row or none.
        m_history->deleteAllRecordings();
        SetUp();
    }

    // Concluded through a run that reports to the presenter, as its queue's runs do.
    void conclude(SessionProcessingState state)
    {
        // The take's transcribing capsule is on screen, unless something else holds the capsule.
        CapsulePresenter &capsule = m_capsule;
        if (capsule.look().kind == CapsuleLook::Kind::hidden) {
            capsule.takeSession(state.session);
            capsule.showTranscribing();
        }
        // The run is made from the session before the state is moved away. It lives on this stack
        // frame, which is enough because waitFor returns only when the outcome's coroutine has
        // finished. Cancellation is passed as a function, so the outcome reads the flag at the
        // moment it asks.
        DictationRun run(state.session, *m_dictation);
        m_dictation->presentRun(run);
        QCoro::waitFor(m_outcome->conclude(std::move(state), run, [this] { return m_cancelled; }));
    }

    // One whole take, queued: the first is taken for processing, later ones wait.
    void record()
    {
        m_dictation->controller().startRecording();
        m_capture.finishStart();
        // Audio may be fed only once the recorder exists, which can take some turns of the event
        // loop. A failed ASSERT leaves just this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_dictation->controller().hasAudioRecorder(); }, 5000));
        m_capture.capture(1.0, 0.2f);
        // Events posted by the captured chunk are handled before the take is stopped, so the take
        // does not end without its audio.
        QCoreApplication::processEvents();
        m_dictation->controller().stopRecording();
        QCoreApplication::processEvents();
    }

    // A session processed while another one waits in the queue.
    void makePending()
    {
        // The first take is handed to the processor and never finished, which keeps the second one
        // waiting. The wait below expects exactly one session, so the processor must be fresh when
        // this is called.
        ASSERT_NO_FATAL_FAILURE(record());
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_processor.sessions.size() == 1; }, 5000));
        ASSERT_NO_FATAL_FAILURE(record());
        ASSERT_EQ(m_dictation->queue().state().pendingSessions.size(), 1u);
    }

    // The microphone went away during a new take that had no audio yet: its hint shows.
    void showInterruptionHint()
    {
        m_dictation->controller().startRecording();
        m_capture.finishStart();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_dictation->controller().hasAudioRecorder(); }, 5000));
        // No chunk is captured before this, so the take has nothing to save and ends in the hint.
        m_capture.invalidate(); // the route changed
        ASSERT_TRUE(m_dictation->controller().isShowingCaptureInterruptionHint());
        ASSERT_FALSE(m_dictation->controller().isCaptureInProgress());
    }

    // Pending results are in front of the user, while quiet ones are set aside until asked for.
    // Both references point into the presenters and end when build replaces them.
    const std::vector<RecordingTextResult> &pending() const { return m_presenters->results.textResults().pending.pending; }
    const std::vector<RecordingTextResult> &quiet() const { return m_presenters->results.textResults().quiet.pending; }

    // Members are destroyed from the bottom up, so the outcome goes first, then the dictation, the
    // presenters and last the fakes they were built on. The history belongs to the base class and
    // outlives them all. Keep this order when adding a member.
    FakeCaptureSource m_capture;
    FakeCapsule m_capsule;
    FakeProcessor m_processor;
    ScratchDictationSettings m_settings;
    std::unique_ptr<talvenor::testing::TestPresenters> m_presenters;
    std::unique_ptr<Dictation> m_dictation;
    std::unique_ptr<ProcessedSessionOutcome> m_outcome;
    QStringList m_utterances;
    // The history rows stored when each utterance was counted.
    QList<qsizetype> m_rowsWhenCounted;
    // Read through the function conclude passes to the outcome. Setting it before conclude makes
    // the session count as cancelled from the first time it is asked.
    bool m_cancelled = false;
    // The dictation keeps each take on disk from its queuing.
    bool m_keepsTakes = false;
};

// A take is on disk, audio and all, before its processing begins, however busy the history's
// writer is; its outcome saves the row over the same audio; a cancelled take's audio goes.
TEST_F(ProcessedSessionOutcomeTest, AQueuedTakeIsOnDiskWhenItsProcessingBeginsAndItsOutcomeSavesItOnce)
{
    m_keepsTakes = true;
    // SetUp has already built a dictation without the history, so it is built again now that the
    // flag is set.
    restart();
    const auto wavOf = [this](const QUuid &id) {
        return QFileInfo(QDir(recordingsFolder()).filePath(HistoryAudioFile::fileName(id)));
    };
    QStringList atStart;
    // The folder is listed inside the hook, at the moment processing begins. A listing made after
    // the wait could also show files written later.
    m_processor.onProcess = [&](const QueuedRecordingSession &session) {
        atStart = QDir(recordingsFolder()).entryList(QDir::Files);
        // The audio file is a 44-byte header and two bytes for each sample, so a full size here
        // means the whole take was written and not just the file created.
        EXPECT_EQ(wavOf(session.id).size(), qint64(44 + 2 * session.audio.size()));
    };
    // Ten minutes of someone else's audio in front keep the writer busy.
    m_history->keepUnfinishedTake(UnfinishedTake{QUuid::createUuid(), std::vector<float>(16000 * 600, 0.1f), 600, {}});
    ASSERT_NO_FATAL_FAILURE(record());
    // The take has to wait behind the ten-minute copy, so this allows 20 seconds where other waits
    // allow 5.
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_processor.sessions.size() == 1; }, 20000));
    // A copy, because the processor's list grows when the second take arrives and a reference into
    // it might not survive that.
    const QueuedRecordingSession taken = m_processor.sessions[0];
    EXPECT_TRUE(atStart.contains(PendingRecordings::fileName(taken.id))) << atStart.join(u' ').toStdString();

    SessionProcessingState state = delivered(InsertionResult::verified);
    // The outcome must get the session that was really recorded, since its id names both the row
    // and the audio file already on disk.
    state.session = taken;
    conclude(std::move(state));
    // Until the processor is finished the queue counts the first take as being processed, and the
    // second one below would only wait.
    m_processor.finish();
    ASSERT_EQ(m_history->recordings().size(), 1);
    const Recording &row = m_history->recordings()[0];
    EXPECT_EQ(row.id, taken.id);
    EXPECT_EQ(row.audioFilePath, wavOf(taken.id).filePath());

    ASSERT_NO_FATAL_FAILURE(record());
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_processor.sessions.size() == 2; }, 20000));
    const QUuid cancelled = m_processor.sessions[1].id;
    // Checked before cancelling, or the wait for the file to disappear would pass for a file that
    // was never written.
    ASSERT_TRUE(wavOf(cancelled).exists());
    m_dictation->controller().cancelTranscriptionQueue();
    // The keeper hands the release on to the writer, which removes the files in its own time.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return !wavOf(cancelled).exists()
            && !QFileInfo::exists(QDir(recordingsFolder()).filePath(PendingRecordings::fileName(cancelled)));
    }, 20000)) << "the cancelled take's files stayed";
    EXPECT_TRUE(wavOf(taken.id).exists()) << "the saved row keeps its audio";
}

// A take cut into segments while it was captured has sent its requests by then: its processing
// begins while its copy cannot be kept yet (the history's start-up housekeeping waits for a store
// another writer holds), and its outcome still saves its row over that copy.
TEST_F(ProcessedSessionOutcomeTest, ASegmentedTakeIsProcessedWithoutWaitingForItsCopyAndItsOutcomeSavesItOverIt)
{
    m_keepsTakes = true;
    // Everything built on the history goes before it is closed, and build makes it anew over the
    // history opened below.
    m_outcome.reset();
    m_dictation.reset();
    m_presenters.reset();
    close();
    // The store is held before the history starts to open, so its housekeeping is blocked from the
    // beginning. The optional lets the test let go of the store partway through.
    std::optional<talvenor::testing::StoreHeldByAnotherWriter> holder(std::in_place, applicationFolder());
    startOpening();
    build();

    QueuedRecordingSession take;
    take.id = QUuid::createUuid();
    take.audio = std::vector<float>(1600, 0.5f);
    take.duration = 0.1;
    // This id is what tells the take was cut into segments during capture. An ordinary take, as in
    // the test above, has its processing begin after its copy is on disk.
    take.accelerationID = QUuid::createUuid();
    m_dictation->queue().enqueue(take);
    bool isKept = false;
    m_history->whenTakesKept([&] { isKept = true; });
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_processor.sessions.size() == 1; }, 20000));
    const QFileInfo audio(QDir(recordingsFolder()).filePath(HistoryAudioFile::fileName(take.id)));
    // These two checks show that processing did not wait for the copy. They must stay before the
    // store is released, after which the copy may be written at any time.
    EXPECT_FALSE(isKept);
    EXPECT_FALSE(audio.exists());
    // Released before conclude, which blocks until the outcome is done and is expected to leave a
    // stored row.
    holder.reset();

    SessionProcessingState state = delivered(InsertionResult::verified);
    state.session = m_processor.sessions[0];
    conclude(std::move(state));
    m_processor.finish();
    ASSERT_EQ(m_history->recordings().size(), 1);
    EXPECT_EQ(m_history->recordings()[0].id, take.id);
    EXPECT_EQ(m_history->recordings()[0].audioFilePath, audio.filePath());
    // 1600 samples make 44 + 3200 = 3244 bytes. The file is looked up through a new QFileInfo
    // because the earlier one may still remember that it did not exist.
    EXPECT_EQ(QFileInfo(audio.filePath()).size(), qint64(44 + 2 * take.audio.size()));
    // Once the row is saved, the marker of an unfinished take must be gone as well.
    EXPECT_TRUE(QDir(recordingsFolder()).entryList({QStringLiteral("*.pending.json")}, QDir::Files).isEmpty());
}

TEST_F(ProcessedSessionOutcomeTest, AVerifiedAutomaticDeliveryIsSavedAndEndsInTheCompletedCapsule)
{
    const SessionProcessingState state = delivered(InsertionResult::verified);
    // Passed as a copy, so the original can still be compared with what was shown.
    conclude(state);

    EXPECT_EQ(m_capsule.progressFinishes, 1);
    EXPECT_EQ(m_utterances, QStringList{"Hello, world."});
    // Counted once its row is stored, so the summary the count may start reads it too.
    EXPECT_EQ(m_rowsWhenCounted, QList<qsizetype>{1});
    ASSERT_EQ(m_history->recordings().size(), 1);
    const Recording row = m_history->recordings()[0];
    EXPECT_EQ(row.originalText, QStringLiteral("hello world"));
    EXPECT_EQ(row.enhancedText, QStringLiteral("Hello, world."));
    EXPECT_EQ(row.sttModelName, QStringLiteral("asr:speech-1"));
    EXPECT_EQ(row.llmModelName, QStringLiteral("llm:text-2"));
    // 20 seconds lies in the short-term range, which starts at 15 and ends before 45.
    EXPECT_EQ(row.contextLevelUsed, contextLevel::rawValue(ContextLevel::shortTerm));
    EXPECT_EQ(row.systemPromptUsed, QStringLiteral("PROMPT"));
    EXPECT_EQ(row.processingMode, QStringLiteral("nativeASRWithLanguageEnhancement"));
    EXPECT_EQ(row.sourceApp, QStringLiteral("Mail"));
    EXPECT_DOUBLE_EQ(row.durationSeconds, 20.0);
    EXPECT_TRUE(row.audioFilePath);

    ASSERT_EQ(m_capsule.completed.size(), 1u);
    EXPECT_FALSE(m_capsule.completed[0].message);
    EXPECT_TRUE(m_capsule.hints.empty());
    EXPECT_TRUE(quiet().empty()) << "a verified text is where it belongs";
    EXPECT_TRUE(pending().empty());

    // Tapping the capsule offers the text, marked as replacing what was written.
    m_capsule.completed[0].onTap();
    ASSERT_EQ(pending().size(), 1u);
    EXPECT_EQ(pending()[0].id, state.session.id);
    EXPECT_EQ(pending()[0].text, QStringLiteral("Hello, world."));
    EXPECT_EQ(pending()[0].target, state.session.insertionTarget);
    EXPECT_EQ(pending()[0].historyRecordingID, row.id);
    EXPECT_TRUE(pending()[0].replacesInsertion);
    EXPECT_FALSE(pending()[0].uncertain);
}

TEST_F(ProcessedSessionOutcomeTest, AFailedEnhancementIsMentionedAfterTheCompletedCapsule)
{
    SessionProcessingState state = delivered(InsertionResult::verified);
    state.enhancementFailed = true;
    conclude(state);
    ASSERT_EQ(m_capsule.completed.size(), 1u);
    ASSERT_EQ(m_capsule.hints.size(), 1u);
    EXPECT_EQ(m_capsule.hints[0].text, QStringLiteral("prompts.enhancement_failed"));
    EXPECT_DOUBLE_EQ(m_capsule.hints[0].seconds, 2.0);
    EXPECT_FALSE(m_capsule.hints[0].persistent);
}

TEST_F(ProcessedSessionOutcomeTest, AFailedEnhancementIsMentionedOnceUntilATakeIsEnhancedAgain)
{
    // The takes share one outcome, with no restart between them, because it has to remember that
    // the failure was already mentioned.
    const auto take = [this](bool failed) {
        SessionProcessingState state = delivered(InsertionResult::verified);
        state.enhancementFailed = failed;
        state.enhancementApplied = !failed;
        conclude(state);
    };
    take(true);
    take(true);
    take(true);
    EXPECT_EQ(m_capsule.hints.size(), 1u) << "the same failure on every take says nothing new";
    // An enhanced take adds no hint itself but makes the next failure worth mentioning, so the
    // count goes from 1 to 2 only with the take after it.
    take(false);
    take(true);
    EXPECT_EQ(m_capsule.hints.size(), 2u) << "a failure after an enhanced take is news";
}

TEST_F(ProcessedSessionOutcomeTest, WhatEachDeliveryLeavesForTheUser)
{
    // With review the text is pending at once, with completed it becomes pending only when the
    // capsule is tapped, and with nothing it never does.
    enum class Shown { review, completed, nothing };
    struct Case {
        const char *name;
        InsertionResult result;
        std::function<void(SessionProcessingState &)> arrange;
        Shown shown;
        bool isQuiet;   // set aside as a quiet result
        bool hasTarget; // the text result keeps the target
        bool isUncertain;
        bool isSaved;
        bool replacesInsertion = false;
        bool fieldDiffers = false;
    };
    const std::vector<Case> cases{
        {"not inserted", InsertionResult::notInserted, nullptr, Shown::review, false, true, false, true},
        {"provisional", InsertionResult::provisional, nullptr, Shown::review, false, true, true, true},
        {"keys sent, never read back", InsertionResult::eventsSentUnverified, nullptr, Shown::completed, true, true,
         true, true},
        {"result panel, first attempt", InsertionResult::notInserted,
         [](SessionProcessingState &s) {
             // A first attempt meant for the panel has this delivery in its session too. It leaves
             // no row, and its result has neither a target nor a row id.
             s.delivery = s.session.delivery = RecordingSessionDelivery::resultPanel;
             s.noWritableTarget = true;
         },
         Shown::review, false, false, false, false},
        {"typed live", InsertionResult::verified,
         [](SessionProcessingState &s) {
             s.session.liveDelivery =
                 std::make_shared<LiveTranscriptionDeliveryState>(s.session.insertionTarget, false, false);
         }, Shown::nothing, false, true,
         false, true},
        // The field was read back with other characters where the keys went: no guess, and what
        // the user applies goes in their place.
        {"keys came out as other characters", InsertionResult::uncertain,
         [](SessionProcessingState &s) {
             // Written to the shared target, so the outcome sees it through its own copy of the
             // state. Although the delivery result is uncertain, the shown result is not: it says
             // that the field differs and that applying the text replaces what is there.
             s.session.insertionTarget->fieldMismatch = TextInsertionTarget::FieldMismatch{TextRange{0, 5}};
         },
         Shown::review, false, true, false, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        SessionProcessingState state = delivered(c.result);
        // Cases without changes hold an empty function, and calling one would throw.
        if (c.arrange)
            c.arrange(state);
        conclude(state);

        ASSERT_EQ(m_history->recordings().size(), c.isSaved ? 1 : 0);
        // A result must name the row that was saved, or no row at all when none was.
        const std::optional<QUuid> rowID = c.isSaved ? std::optional(m_history->recordings()[0].id) : std::nullopt;
        EXPECT_EQ(m_capsule.completed.size(), c.shown == Shown::completed ? 1u : 0u);
        // Text typed live finishes no progress in the capsule; each of the other deliveries
        // finishes it once.
        EXPECT_EQ(m_capsule.progressFinishes, state.session.liveDelivery ? 0 : 1);
        // Checked before the tap below, which is what makes a result set aside pending.
        EXPECT_EQ(quiet().size(), c.isQuiet ? 1u : 0u);
        if (c.shown == Shown::completed)
            m_capsule.completed[0].onTap();
        if (c.shown == Shown::nothing) {
            EXPECT_TRUE(pending().empty());
        } else {
            ASSERT_EQ(pending().size(), 1u);
            const RecordingTextResult &result = pending()[0];
            EXPECT_EQ(result.id, state.session.id);
            EXPECT_EQ(result.text, state.finalText);
            EXPECT_EQ(result.target != nullptr, c.hasTarget);
            EXPECT_EQ(result.uncertain, c.isUncertain);
            EXPECT_EQ(result.historyRecordingID, rowID);
            EXPECT_EQ(result.replacesInsertion, c.replacesInsertion);
            EXPECT_EQ(result.fieldDiffers, c.fieldDiffers);
        }
    }
}

TEST_F(ProcessedSessionOutcomeTest, AFailedDictationIsKeptAndItsRetryRewritesTheSameRow)
{
    const SessionProcessingState failed = failedWithHttpError();
    conclude(failed);

    EXPECT_TRUE(m_utterances.isEmpty());
    ASSERT_EQ(m_history->recordings().size(), 1);
    const QUuid rowID = m_history->recordings()[0].id;
    // The row may hold no text or an empty one; both mean that nothing was recognised.
    EXPECT_EQ(m_history->recordings()[0].originalText.value_or(QString()), QString());
    EXPECT_TRUE(m_history->recordings()[0].audioFilePath) << "the audio is kept for a later try";
    ASSERT_EQ(m_capsule.failed.size(), 1u);
    EXPECT_EQ(m_capsule.failed[0].message, cloudRequestError::userReason(*failed.error));
    EXPECT_TRUE(pending().empty());

    // The retry sends the same audio again, to the field nothing was written into yet.
    m_capsule.failed[0].retry();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_processor.sessions.size() == 1; }, 5000));
    const QueuedRecordingSession retry = m_processor.sessions[0];
    // The retry is a session of its own with a new id, so the row to rewrite has to travel with it
    // in historyRecordingID.
    EXPECT_NE(retry.id, failed.session.id);
    EXPECT_EQ(retry.audio, failed.session.audio);
    EXPECT_EQ(retry.delivery, failed.session.delivery);
    EXPECT_EQ(retry.historyRecordingID, rowID);
    EXPECT_EQ(retry.insertionTarget, failed.session.insertionTarget);
    EXPECT_DOUBLE_EQ(retry.releasedAtUptime, kUptime);

    conclude(retried(retry, failed, false));
    ASSERT_EQ(m_history->recordings().size(), 1) << "updated, not duplicated";
    EXPECT_EQ(m_history->recordings()[0].id, rowID);
    EXPECT_EQ(m_history->recordings()[0].originalText, QStringLiteral("hello again"));
    ASSERT_EQ(pending().size(), 1u);
    EXPECT_EQ(pending()[0].text, QStringLiteral("hello again"));
    EXPECT_EQ(pending()[0].historyRecordingID, rowID);
    // The processed state was turned to the panel with no writable target, so the result offers
    // none, even though the retry session itself still carries one.
    EXPECT_FALSE(pending()[0].target);

    // A retry that fails again leaves the row alone.
    conclude(retried(retry, failed, true));
    // The failed retry has an empty transcript, which must not overwrite the text the earlier
    // retry stored.
    EXPECT_EQ(m_history->recordings()[0].originalText, QStringLiteral("hello again"));
}

TEST_F(ProcessedSessionOutcomeTest, AFailureOfTheServiceSetupSaysWhereToSetItUpAndKeepsTheTake)
{
    struct SetupCase {
        const char *name;
        CloudRequestError error;
        bool isSetupFault;
        // True when the error's own words already say where to set the service up. The outcome
        // then shows them unchanged and adds no pointer.
        bool namesThePageItself;
    };
    const std::vector<SetupCase> cases{
        {"invalid address", MultimodalServiceError::of(MultimodalServiceError::Kind::invalidURL), true, false},
        {"switched off", MultimodalServiceError::of(MultimodalServiceError::Kind::serviceDisabled), true, true},
        {"refused key", MultimodalServiceError::httpError(401, QStringLiteral("bad key")), true, true},
        {"forbidden", MultimodalServiceError::httpError(403, QStringLiteral("no access")), true, true},
        {"managed service absent", ManagedBFFError::of(ManagedBFFError::Kind::missingConfiguration), true, false},
        {"server fault", MultimodalServiceError::httpError(500, QStringLiteral("upstream down")), false, false},
        {"network", NetworkRequestError{}, false, false},
    };
    for (const SetupCase &setupCase : cases) {
        SCOPED_TRACE(setupCase.name);
        restart();
        SessionProcessingState state = failedWithHttpError();
        state.error = setupCase.error;
        conclude(state);
        EXPECT_EQ(m_history->recordings().size(), 1) << "the take waits in the history";
        const QString description = cloudRequestError::userReason(setupCase.error);
        // Faults that may pass, such as a 500 or a network error, get the failed capsule with its
        // retry. A 401 or 403 would be refused again, so it gets a hint that goes away by itself.
        if (!setupCase.isSetupFault) {
            ASSERT_EQ(m_capsule.failed.size(), 1u);
            EXPECT_EQ(m_capsule.failed[0].message, description);
            EXPECT_TRUE(m_capsule.hints.empty());
            continue;
        }
        EXPECT_TRUE(m_capsule.failed.empty()) << "a retry cannot help before the setup changes";
        ASSERT_EQ(m_capsule.hints.size(), 1u);
        const QString expected = setupCase.namesThePageItself
            ? description
            : description + QStringLiteral(" error.provider_setup_where");
        EXPECT_EQ(m_capsule.hints[0].text, expected);
        EXPECT_FALSE(m_capsule.hints[0].persistent);
    }
}

TEST_F(ProcessedSessionOutcomeTest, WithoutHistoryTheRetryHasNoRowToRewrite)
{
    // With this policy the history keeps no row. The retry must still send the take, only without
    // a row id.
    setRetentionPolicy(0);
    conclude(failedWithHttpError());
    EXPECT_TRUE(m_history->recordings().empty());
    ASSERT_EQ(m_capsule.failed.size(), 1u);
    m_capsule.failed[0].retry();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_processor.sessions.size() == 1; }, 5000));
    EXPECT_FALSE(m_processor.sessions[0].historyRecordingID);
}

TEST_F(ProcessedSessionOutcomeTest, NothingIsShownOverANewerRecordingOrBeforeWaitingSessions)
{
    enum class Situation { idle, recordingStarts, disconnectionHint, sessionWaiting };
    struct Case {
        const char *name;
        Situation situation;
        // A function and not a ready state, so each case makes a new session after its restart.
        std::function<SessionProcessingState()> state;
        int hides;
    };
    auto missing = [] {
        SessionProcessingState s = delivered(InsertionResult::notInserted);
        s.transcriptMissing = true;
        s.transcript.clear();
        s.finalText.clear();
        return s;
    };
    auto verified = [] { return delivered(InsertionResult::verified); };
    // A failure clears the transcribing capsule when it cannot be shown, except where the
    // disconnection hint already holds the capsule. A missing transcript hides the capsule only
    // when nothing else is going on, and a verified delivery leaves it alone in both situations
    // here.
    const std::vector<Case> cases{
        {"failed, recording starts", Situation::recordingStarts, failedWithHttpError, 1},
        {"failed, disconnection hint", Situation::disconnectionHint, failedWithHttpError, 0},
        {"failed, session waiting", Situation::sessionWaiting, failedWithHttpError, 1},
        {"no transcript, idle", Situation::idle, missing, 1},
        {"no transcript, recording starts", Situation::recordingStarts, missing, 0},
        {"no transcript, session waiting", Situation::sessionWaiting, missing, 0},
        {"verified, recording starts", Situation::recordingStarts, verified, 0},
        {"verified, session waiting", Situation::sessionWaiting, verified, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        switch (c.situation) {
        case Situation::idle:
            break;
        case Situation::recordingStarts:
            // The capture's start is not finished, so the recording is still starting when the
            // older session concludes.
            m_dictation->controller().startRecording();
            break;
        case Situation::disconnectionHint:
            ASSERT_NO_FATAL_FAILURE(showInterruptionHint());
            break;
        case Situation::sessionWaiting:
            ASSERT_NO_FATAL_FAILURE(makePending());
            break;
        }
        // Forgets what the capsule recorded while the situation was set up, so the number of hides
        // below comes from the conclusion alone.
        m_capsule.clear();
        conclude(c.state());
        EXPECT_TRUE(m_capsule.failed.empty());
        EXPECT_TRUE(m_capsule.completed.empty());
        EXPECT_EQ(m_capsule.hides, c.hides);
        EXPECT_TRUE(pending().empty());
    }
}

TEST_F(ProcessedSessionOutcomeTest, ACancelledSessionThatWroteNothingOnlyEnds)
{
    m_cancelled = true;
    // There is a final text, but it never reached the field, so dropping it with the cancelled
    // session leaves nothing behind that history would have to explain.
    const SessionProcessingState untouched = delivered(InsertionResult::notInserted);
    conclude(untouched);
    EXPECT_TRUE(m_history->recordings().empty());
    EXPECT_TRUE(m_utterances.isEmpty());
    EXPECT_TRUE(pending().empty());

    // A text already written is still kept, but no longer announced.
    conclude(delivered(InsertionResult::verified));
    EXPECT_EQ(m_history->recordings().size(), 1);
    EXPECT_TRUE(m_capsule.completed.empty());
}

// Needs no fixture, because the record is worked out from the state alone, without a store or a
// dictation.
TEST(SessionHistoryRecord, NamesTheModelsAndTextsByHowTheTextWasMade)
{
    struct Case {
        const char *name;
        std::function<void(SessionProcessingState &)> arrange;
        QString stt;
        std::optional<QString> llm;
        QString original;
        std::optional<QString> enhanced;
    };
    // The language model is named when separate enhancement was applied, even if it changed
    // nothing; the enhanced text is kept only when it differs from the transcript. The two are
    // decided apart, so an unapplied enhancement can leave a differing text and no model. Inline
    // enhancement has one model, marked omni, and its final text counts as the original.
    const std::vector<Case> cases{
        {"separate enhancement", nullptr, "asr:speech-1", QStringLiteral("llm:text-2"), "hello world",
         QStringLiteral("Hello, world.")},
        {"enhancement changed nothing",
         [](SessionProcessingState &s) { s.finalText = s.transcript; }, "asr:speech-1", QStringLiteral("llm:text-2"),
         "hello world", std::nullopt},
        {"enhancement not applied",
         [](SessionProcessingState &s) { s.enhancementApplied = false; }, "asr:speech-1", std::nullopt, "hello world",
         QStringLiteral("Hello, world.")},
        {"no language role", [](SessionProcessingState &s) { s.configuration.language.reset(); }, "asr:speech-1",
         std::nullopt, "hello world", QStringLiteral("Hello, world.")},
        {"inline enhancement",
         [](SessionProcessingState &s) { s.historyMode = RecordingProcessingMode::promptedMultimodal; },
         "omni:speech-1", std::nullopt, "Hello, world.", std::nullopt},
        {"plain recognition",
         [](SessionProcessingState &s) {
             s.historyMode = RecordingProcessingMode::nativeASR;
             s.finalText = s.transcript;
         },
         "asr:speech-1", std::nullopt, "hello world", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SessionProcessingState state = delivered(InsertionResult::verified);
        if (c.arrange)
            c.arrange(state);
        const RecordingDraft draft = sessionHistory::draft(state);
        EXPECT_EQ(draft.sttModelName, c.stt);
        EXPECT_EQ(draft.llmModelName, c.llm);
        EXPECT_EQ(draft.originalText, c.original);
        EXPECT_EQ(draft.enhancedText, c.enhanced);
        EXPECT_EQ(draft.processingMode, kRecordingProcessingModeTable.text(state.historyMode));
    }
    // The context level follows the length alone.
    for (const auto &[seconds, level] : std::vector<std::pair<double, ContextLevel>>{
             {14.9, ContextLevel::realtime}, {15.0, ContextLevel::shortTerm}, {45.0, ContextLevel::longTerm}}) {
        SessionProcessingState state = delivered(InsertionResult::verified);
        // Both limits belong to the upper range: 14.9 is still realtime, 15.0 is short-term and
        // 45.0 is long-term. The audio stays at 20 seconds throughout, so the level comes from
        // this field and not from the number of samples.
        state.session.duration = seconds;
        EXPECT_EQ(sessionHistory::retryFields(state).contextLevel, contextLevel::rawValue(level)) << seconds;
    }
}

} // namespace
