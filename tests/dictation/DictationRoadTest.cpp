// Whole dictations from the end of a take to what the user sees: the road as the program builds
// it (the controller, the start's configuration capture, the processing, the final delivery and
// the outcome), over the fake providers on 127.0.0.1 and a real history store on a store file
// of its own. Only the microphone, the capsule and the field's writes are scripted.

#include "core/DebugLogger.h"
#include "dictation/assembly/CloudServices.h"
#include "dictation/assembly/Dictation.h"
#include "dictation/assembly/DictationRoad.h"
#include "dictation/capture/DictationController.h"
#include "dictation/presentation/CapsulePresenter.h"
#include "dictation/presentation/ResultPresenter.h"
#include "dictation/processing/AccelerationSessionRegistry.h"
#include "dictation/processing/DictationQueue.h"
#include "dictation/take/DictationRun.h"
#include "history/DashboardStatsStore.h"
#include "history/HistoryPlayback.h"
#include "history/HistoryAudioFile.h"
#include "history/HistoryStore.h"
#include "history/PendingRecordings.h"
#include "history/TakeJournal.h"
#include "history/PersistenceController.h"
#include "history/support/FakeAudioClipPlayer.h"
#include "insertion/DeliveryFixture.h"
#include "insertion/TextInsertionTarget.h"
#include "platform/MotionPreferences.h"
#include "platform/TextInputInteractionClock.h"
#include "postprocess/TranscriptionEnhancementProcessor.h"
#include "postprocess/VoiceCommandPostProcessor.h"
#include "prompts/PromptStore.h"
#include "providers/LocalizationFixture.h"
#include "providers/ManagedEntitlementStore.h"
#include "segmentation/AccelerationScheduler.h"
#include "segmentation/AccelerationSettings.h"
#include "segmentation/SegmentationPreferenceKeys.h"
#include "transports/FunASRVocabularyStore.h"
#include "transports/OpenAICompatibleRequests.h"
#include "session/FakeResultPanel.h"
#include "session/ScriptedInserter.h"
#include "session/SessionFakes.h"
#include "support/CloudServicesOverClient.h"
#include "support/SwitchedMotionPreferences.h"
#include "transports/CloudClientFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

constexpr int kWaitMs = 10000;

class DictationRoadTest : public CloudClientFixture {
protected:
    void SetUp() override
    {
        CloudClientFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_config = openAIConfig();
        m_scratch.standard.setValue(QString::fromLatin1(segmentationkeys::kTextDisplayMode), "afterRecording");
        openHistory();
        m_prompts.emplace(PromptStore::Dependencies{m_scratch.shared, m_clock, [this] { return m_config; }});
        setEnhancement(false);
        m_accelerationSettings.emplace(m_scratch.standard);
        m_capture.clock = &m_clock;
        makeRoad(Defaults::scripted);
    }

    enum class Defaults {
        scripted, // the test's prompt
        program,  // everything the program's root does not hand over stays as the road has it
    };

    void makeRoad(Defaults defaults)
    {
        m_road.reset();
        // The cloud side over the client's inputs the fixture builds.
        const MultimodalService::Dependencies client = dependencies();
        m_cloud = talvenor::testing::cloudServicesOver(client, m_clock, m_scratch.shared, *m_prompts,
                                                       [this] { return m_config; }, m_logger);
        talvenor::DictationRoad::Services services{
            .cloud = *m_cloud,
            .standardStore = m_scratch.standard,
            .sharedStore = m_scratch.shared,
            .clock = m_clock,
            .prompts = *m_prompts,
            .history = *m_history,
            .settings = m_scratch.settings,
            .effectiveConfig = [this] { return m_config; },
            .segmentation = {m_scheduler, m_logger,
                             [] { return VoiceDetectorCreation(VoiceDetectorError(InferenceError{QStringLiteral("no model")})); },
                             QStringLiteral("test.segmentation")},
            .accelerationSettings = *m_accelerationSettings,
            .interactionClock = m_interactions,
            .capture = m_hasSoundServer ? &m_capture : nullptr,
            .waveformSamples = m_capsule.waveformSamples(),
            .inserter = m_field,
            .motion = m_motion,
            .captureTarget =
                [this] {
                    m_target = m_application.m_service.captureTarget();
                    return m_target;
                },
            .resultPanel = TextResultWriteBack::Dependencies{m_application.m_delivery, *m_history},
            .localized = [](const QString &key) { return key; },
            .log = [this](const QString &line) { m_lines.append(line); }};
        if (defaults == Defaults::scripted)
            services.buildEnhancementPrompt = [](const EnhancementPromptInputs &) { return QStringLiteral("PROMPT"); };
        m_road = std::make_unique<talvenor::DictationRoad>(std::move(services));
        m_capsule.follow(m_road->capsulePresenter());
        m_panel.follow(m_road->resultPresenter());
        m_dictation = m_road->dictation();
        if (!m_dictation)
            return;
        m_coordinator = &m_dictation->controller();
        QObject::connect(m_coordinator, &RecordingSessionCoordinator::stateChanged,
                         [this](const AppState &state) { m_state = state; });
        // A take counts once its run is over, whatever it came to.
        QObject::connect(&m_dictation->queue(), &DictationQueue::runStarted, [this](DictationRun *run) {
            QObject::connect(run, &DictationRun::finished, [this] { ++m_finished; });
        });
    }

    void TearDown() override
    {
        m_road.reset();
        m_cloud.reset();
        CloudClientFixture::TearDown();
    }

    void openHistory()
    {
        m_persistence = std::make_unique<PersistenceController>(m_folder.path());
        m_stats = std::make_unique<DashboardStatsStore>(m_scratch.shared, m_clock);
        m_playback = std::make_unique<HistoryPlayback>(m_players, m_clock, [](const QString &key) { return key; });
        m_history = std::make_unique<HistoryStore>(
            HistoryStore::Dependencies{*m_persistence, m_scratch.standard, *m_stats, *m_playback, m_clock});
    }

    void setEnhancement(bool enabled)
    {
        PromptConfiguration config = m_prompts->config();
        config.aiEnhancementEnabled = enabled;
        m_prompts->setConfig(config);
    }

    // One take of 3.5 s of sound, recorded and released to the queue.
    void record()
    {
        m_coordinator->startRecording();
        m_capture.finishStart();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_coordinator->hasAudioRecorder(); }, kWaitMs));
        m_capture.capture(3.5, 0.2f);
        QCoreApplication::processEvents();
        m_coordinator->stopRecording();
    }

    // One take recorded and processed to its outcome.
    void dictate()
    {
        const int finished = m_finished;
        ASSERT_NO_FATAL_FAILURE(record());
        ASSERT_TRUE(QTest::qWaitFor([&] { return hasSettledAfter(finished); }, kWaitMs)) << m_lines.join('\n').toStdString();
    }

    // One more run is over and the queue has ended its task: the program is at rest, or shows a
    // text the user is to deal with.
    bool hasSettledAfter(int finished) const
    {
        return m_finished > finished && m_dictation->queue().state().isIdle()
               && (m_state.kind == AppState::Kind::idle || m_state.kind == AppState::Kind::showingResult);
    }

    // The user taps the result panel's apply button with `text`; the desktop runs on until the
    // write is over and the panel is back or gone for good.
    void tapApply(const QString &text)
    {
        ASSERT_TRUE(m_panel.actions.apply);
        m_panel.actions.apply(text);
        const auto isOver = [this] { return !m_road->resultPresenter().textResults().isApplying; };
        for (int step = 0; step < 10000 && !isOver(); ++step) {
            QCoreApplication::processEvents();
            m_application.m_clock.advance(std::chrono::milliseconds(5));
        }
        QCoreApplication::processEvents();
        ASSERT_TRUE(isOver()) << "the write never ended";
    }

    // Runs the failed capsule's retry to its outcome.
    void retry()
    {
        const int finished = m_finished;
        ASSERT_FALSE(m_capsule.failed.empty());
        m_capsule.failed.back().retry();
        ASSERT_TRUE(QTest::qWaitFor([&] { return hasSettledAfter(finished); }, kWaitMs)) << m_lines.join('\n').toStdString();
    }

    int entitlementReads() const
    {
        int count = 0;
        for (const auto &received : m_backend.received())
            count += received.request.decodedPath().endsWith(QLatin1String("/v1/entitlement")) ? 1 : 0;
        return count;
    }

    // The texts still to be dealt with: the one the panel shows, then the ones waiting behind it.
    std::vector<RecordingTextResult> pending() const
    {
        const TextResultState &results = m_road->resultPresenter().textResults();
        std::vector<RecordingTextResult> texts;
        if (results.active)
            texts.push_back(*results.active);
        texts.insert(texts.end(), results.pending.pending.begin(), results.pending.pending.end());
        return texts;
    }
    const std::vector<RecordingTextResult> &quiet() const { return m_road->resultPresenter().textResults().quiet.pending; }

    QTemporaryDir m_folder;
    ScratchDictationSettings m_scratch;
    // The application the user dictates into: its field is captured at the start and is where a
    // copied text returns; the final text's writes themselves are scripted (m_field).
    DeliveryFixture m_application;
    // The target of the latest start.
    std::shared_ptr<TextInsertionTarget> m_target;
    FakeResultPanel m_panel;
    MultimodalConfig m_config;
    FakeAudioClipPlayerFactory m_players;
    std::unique_ptr<PersistenceController> m_persistence;
    std::unique_ptr<DashboardStatsStore> m_stats;
    std::unique_ptr<HistoryPlayback> m_playback;
    std::unique_ptr<HistoryStore> m_history;
    DebugLogger m_logger;
    TextInputInteractionClock m_interactions;
    AccelerationScheduler m_scheduler{m_clock};
    std::optional<PromptStore> m_prompts;
    std::optional<AccelerationSettings> m_accelerationSettings;
    ScriptedInserter m_field{m_clock};
    SwitchedMotionPreferences m_motion;
    FakeCaptureSource m_capture;
    // Without one the road gets no microphone.
    bool m_hasSoundServer = true;
    FakeCapsule m_capsule;
    std::unique_ptr<talvenor::CloudServices> m_cloud;
    std::unique_ptr<talvenor::DictationRoad> m_road;
    Dictation *m_dictation = nullptr;             // the road's
    DictationController *m_coordinator = nullptr; // the road's
    AppState m_state;
    int m_finished = 0;
    QStringList m_lines;
};

TEST_F(DictationRoadTest, AVerifiedDeliveryEndsQuietlyInTheCompletedCapsuleWithItsHistoryRow)
{
    m_openAI.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("Hello "), QStringLiteral("world.")}));
    ASSERT_NO_FATAL_FAILURE(dictate());

    ASSERT_EQ(m_field.texts(), QStringList{"Hello world."});
    EXPECT_FALSE(m_field.writes[0].isReplacing);
    ASSERT_EQ(m_capsule.completed.size(), 1u);
    EXPECT_TRUE(m_capsule.failed.empty());
    EXPECT_TRUE(pending().empty());
    EXPECT_TRUE(quiet().empty());
    ASSERT_EQ(m_history->recordings().size(), 1);
    const Recording &row = m_history->recordings()[0];
    EXPECT_EQ(row.originalText, QStringLiteral("Hello world."));
    EXPECT_EQ(row.processingMode, QStringLiteral("plainMultimodal"));
    EXPECT_EQ(row.sttModelName, QStringLiteral("asr:whisper-chat"));
    EXPECT_TRUE(row.audioFilePath);
    EXPECT_EQ(m_stats->payload().events.size(), 1);
    EXPECT_EQ(m_openAI.requests().size(), 1);
    EXPECT_TRUE(m_openAI.violations().isEmpty());
}

// A take sent whole at its stop is on disk while it is spoken: its journal holds what was
// captured before the stop, its WAV takes over at the stop and the journal goes. A take dropped
// while it is captured leaves nothing behind.
TEST_F(DictationRoadTest, ATakeSentWholeIsJournalledWhileItIsSpokenAndADroppedOneLeavesNothing)
{
    m_openAI.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("Kept.")}));
    const QDir recordings(m_persistence->recordingsFolder());
    const auto journalledSamples = [&] {
        const QStringList journals = recordings.entryList({QStringLiteral("*.journal")}, QDir::Files);
        return journals.size() == 1 ? (QFileInfo(recordings.filePath(journals[0])).size() - TakeJournal::kHeaderSize) / 2
                                    : -1;
    };
    const auto startTake = [&] {
        m_coordinator->startRecording();
        m_capture.finishStart();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_coordinator->hasAudioRecorder(); }, kWaitMs));
    };

    ASSERT_NO_FATAL_FAILURE(startTake());
    m_capture.capture(3.5, 0.2f);
    ASSERT_TRUE(QTest::qWaitFor([&] { return journalledSamples() == 56000; }, kWaitMs)) << journalledSamples();
    ASSERT_TRUE(m_target);
    const QUuid kept = m_target->id;
    EXPECT_TRUE(QFileInfo::exists(recordings.filePath(PendingRecordings::fileName(kept))));
    m_coordinator->stopRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasSettledAfter(0); }, kWaitMs)) << m_lines.join('\n').toStdString();
    ASSERT_EQ(m_history->recordings().size(), 1);
    const Recording row = m_history->recordings()[0];
    EXPECT_EQ(row.id, kept);
    EXPECT_EQ(row.originalText, QStringLiteral("Kept."));
    ASSERT_TRUE(row.audioFilePath);
    EXPECT_EQ(QFileInfo(*row.audioFilePath).size(), HistoryAudioFile::kHeaderSize + 2 * 56000);
    EXPECT_EQ(recordings.entryList(QDir::Files), QStringList{HistoryAudioFile::fileName(kept)});

    // Dropped mid-take (the hotkey used with another key).
    ASSERT_NO_FATAL_FAILURE(startTake());
    m_capture.capture(1.0, 0.2f);
    ASSERT_TRUE(QTest::qWaitFor([&] { return journalledSamples() == 16000; }, kWaitMs)) << journalledSamples();
    m_coordinator->cancelForComboKey();
    EXPECT_TRUE(QTest::qWaitFor([&] { return recordings.entryList(QDir::Files).size() == 1; }, kWaitMs))
        << recordings.entryList(QDir::Files).join(u' ').toStdString();
    EXPECT_EQ(recordings.entryList(QDir::Files), QStringList{HistoryAudioFile::fileName(kept)});
    EXPECT_EQ(m_history->recordings().size(), 1);
}

TEST_F(DictationRoadTest, WithoutASoundServerAHistoryRowStillOpensInTheResultPanel)
{
    m_hasSoundServer = false;
    makeRoad(Defaults::scripted);
    ASSERT_EQ(m_road->dictation(), nullptr);
    Recording row;
    row.id = QUuid::createUuid();
    row.originalText = QStringLiteral("From history");
    m_road->recordingCoordinator().presentHistoryRecording(row);

    EXPECT_EQ(m_panel.calls, QStringList{"show(activating)"});
    EXPECT_EQ(m_panel.text, QStringLiteral("From history"));
    EXPECT_EQ(describe(m_road->resultPresenter().look()), QStringLiteral("result \"From history\" copyOnly activating"));
    EXPECT_TRUE(m_capsule.pendingResults.empty()) << "shown, not counted";

    ASSERT_TRUE(m_panel.actions.copy);
    m_panel.actions.copy(QStringLiteral("From history"));
    EXPECT_FALSE(m_road->resultPresenter().look().isShown());
    EXPECT_FALSE(m_road->resultPresenter().textResults().active);
}

TEST_F(DictationRoadTest, TheRecordingLookComesBeforeTheFocusedFieldIsRead)
{
    m_coordinator->startRecording();
    EXPECT_EQ(m_capsule.recordings, 1);
    EXPECT_EQ(m_lines.filter("[StartupLatency] ui_feedback_ms=").size(), 1);
    ASSERT_TRUE(m_target);
    EXPECT_TRUE(m_target->isCapturePending());
    EXPECT_EQ(m_application.m_backend.m_observations, 0) << "the focused application was asked before the look";

    m_openAI.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("Hello.")}));
    m_capture.finishStart();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_coordinator->hasAudioRecorder(); }, kWaitMs));
    // The microphone's start and the field's read reach the event loop on their own: when the
    // start has finished by the loop's next turn, it is handled before the read.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_target->isCapturePending(); }, kWaitMs));
    EXPECT_EQ(m_target->element, m_application.m_field);
    m_capture.capture(3.5, 0.2f);
    m_coordinator->stopRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasSettledAfter(0); }, kWaitMs)) << m_lines.join('\n').toStdString();
    EXPECT_EQ(m_field.texts(), QStringList{"Hello."});
}

TEST_F(DictationRoadTest, AStartCancelledAtOnceDropsItsCaptureUnlooked)
{
    m_coordinator->startRecording();
    ASSERT_TRUE(m_target);
    m_coordinator->cancelForComboKey();
    EXPECT_TRUE(m_target->isCancelled());
    EXPECT_FALSE(m_target->isCapturePending());
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(m_application.m_backend.m_observations, 0);
    EXPECT_EQ(m_target->element, nullptr);
}

TEST_F(DictationRoadTest, AFieldTheCaptureCannotFindLeavesTheTakeRecordedButNotTyped)
{
    const struct {
        const char *name;
        // Run right after the start, before the capture looks at the application.
        std::function<void(DeliveryFixture &)> arrange;
        bool keepsTarget;
    } cases[] = {
        // The program never names the window the window manager made active.
        {"no window with a field", [](DeliveryFixture &world) {
             world.m_backend.m_observation->window.reset();
             world.m_backend.m_observation->element.reset();
         }, true},
        // Processing goes on as for a start that found no target at all.
        {"no accessibility tree", [](DeliveryFixture &world) { world.m_backend.m_observation.reset(); }, false},
    };
    int recorded = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_application.focusOn(m_application.m_field);
        m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("Kept for later")}));
        const int finished = m_finished;
        m_coordinator->startRecording();
        c.arrange(m_application);
        m_capture.finishStart();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_coordinator->hasAudioRecorder(); }, kWaitMs));
        m_capture.capture(3.5, 0.2f);
        m_coordinator->stopRecording();
        // The capture waits on the application's clock for a window to be named.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            m_application.m_clock.advance(std::chrono::milliseconds(20));
            return hasSettledAfter(finished);
        }, kWaitMs)) << m_lines.join('\n').toStdString();

        ASSERT_TRUE(m_target);
        EXPECT_FALSE(m_target->isCapturePending());
        EXPECT_EQ(m_target->element, nullptr);
        EXPECT_TRUE(m_field.writes.empty()) << "nothing is typed without a field";
        EXPECT_EQ(m_application.m_field->m_value, QString("hello world"));
        ASSERT_EQ(m_history->recordings().size(), ++recorded);
        EXPECT_EQ(m_history->recordings()[0].originalText, QStringLiteral("Kept for later"));
        ASSERT_FALSE(pending().empty());
        EXPECT_EQ(pending().back().text, QStringLiteral("Kept for later"));
        EXPECT_EQ(pending().back().target != nullptr, c.keepsTarget);
    }
}

TEST_F(DictationRoadTest, ATextTheFieldDidNotTakeIsOfferedForReview)
{
    m_openAI.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("Not written")}));
    m_field.script = {InsertionResult::notInserted};
    ASSERT_NO_FATAL_FAILURE(dictate());

    EXPECT_TRUE(m_capsule.completed.empty());
    EXPECT_TRUE(m_capsule.failed.empty());
    ASSERT_EQ(pending().size(), 1u);
    EXPECT_EQ(pending()[0].text, QStringLiteral("Not written"));
    EXPECT_TRUE(pending()[0].target);
    EXPECT_FALSE(pending()[0].replacesInsertion);
    EXPECT_FALSE(pending()[0].uncertain);
    EXPECT_EQ(m_history->recordings().size(), 1);
    // The application still runs, so the text may yet be written back into it.
    EXPECT_EQ(m_panel.text, QStringLiteral("Not written"));
    EXPECT_EQ(m_panel.message, QStringLiteral("insertion.unavailable"));
    EXPECT_EQ(m_panel.action, TextResultAction::writeback) << "the field can still take it in place";
    EXPECT_EQ(m_capsule.look, FakeCapsule::Look::none);
    EXPECT_EQ(m_state, AppState::showingResult(QStringLiteral("Not written")));
}

// A text that did not reach its field opens in the result panel instead of leaving the capsule
// transcribing, and keeps no field it can no longer go back to.
TEST_F(DictationRoadTest, AnUnwrittenTextEndsInTheResultPanelWithoutHoldingAFieldThatIsGone)
{
    struct Case {
        const char *name;
        QString text;
        bool isRetried; // the take fails first and the failed capsule's retry brings the text
    };
    const std::vector<Case> cases{
        {"field's application closed before the answer", QStringLiteral("Closed too soon"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int rowsBefore = m_history->recordings().size();
        const std::size_t waitingBefore = pending().size();
        const long fieldUsersBefore = m_application.m_field.use_count();
        if (c.isRetried)
            m_openAI.queueAnswer(FakeProviderAnswer::failing(500, R"({"error":{"message":"upstream down"}})"));
        m_openAI.queueAnswer(FakeProviderAnswer::text({c.text}));
        m_field.script = {InsertionResult::notInserted};

        const int finished = m_finished;
        ASSERT_NO_FATAL_FAILURE(record());
        if (!c.isRetried)
            m_application.m_backend.m_running.erase(DeliveryFixture::kPid);
        ASSERT_TRUE(QTest::qWaitFor([&] { return hasSettledAfter(finished); }, kWaitMs)) << m_lines.join('\n').toStdString();
        if (c.isRetried) {
            ASSERT_EQ(m_capsule.look, FakeCapsule::Look::failed);
            ASSERT_NO_FATAL_FAILURE(retry());
        }

        EXPECT_EQ(m_capsule.look, FakeCapsule::Look::none) << "the capsule still says it transcribes";
        EXPECT_EQ(m_panel.text, c.text);
        ASSERT_EQ(pending().size(), waitingBefore + 1);
        EXPECT_EQ(pending().back().text, c.text);
        EXPECT_FALSE(pending().back().target);
        EXPECT_EQ(m_history->recordings().size(), rowsBefore + 1);
        EXPECT_TRUE(std::ranges::any_of(m_history->recordings(),
                                        [&](const Recording &row) { return row.originalText == c.text; }))
            << "the text is not in history";

        const std::weak_ptr<TextInsertionTarget> target = std::exchange(m_target, nullptr);
        EXPECT_TRUE(target.expired()) << "the field's target is still held";
        EXPECT_EQ(m_application.m_field.use_count(), fieldUsersBefore) << "the field's element is still held";

        // Closing the panel lets the text go; it stays in history.
        m_panel.actions.close();
        EXPECT_EQ(pending().size(), waitingBefore);
        m_application.m_backend.m_running[DeliveryFixture::kPid] = m_application.m_application;
    }
}

TEST_F(DictationRoadTest, AnEmptyPromptedAnswerIsSentAgainWithoutThePromptAndRecordedAsPlain)
{
    m_config = geminiConfig();
    setEnhancement(true);
    m_gemini.queueAnswer(FakeProviderAnswer::text({}));
    m_gemini.queueAnswer(FakeProviderAnswer::text({QStringLiteral("plain answer")}));
    ASSERT_NO_FATAL_FAILURE(dictate());

    ASSERT_EQ(m_gemini.requests().size(), 2) << m_lines.join('\n').toStdString();
    EXPECT_TRUE(m_gemini.requests()[0].body.contains("PROMPT"));
    EXPECT_FALSE(m_gemini.requests()[1].body.contains("PROMPT"));
    EXPECT_TRUE(m_lines.contains(QStringLiteral("[App] enhancement=inline_empty fallback=plain_multimodal")));
    EXPECT_EQ(m_field.texts(), QStringList{"plain answer"});
    ASSERT_EQ(m_history->recordings().size(), 1);
    EXPECT_EQ(m_history->recordings()[0].processingMode, QStringLiteral("plainMultimodal"));
    EXPECT_EQ(m_history->recordings()[0].sttModelName, QStringLiteral("asr:gemini-2.5-flash"));
    ASSERT_EQ(m_capsule.completed.size(), 1u);
    ASSERT_EQ(m_capsule.hints.size(), 1u);
    EXPECT_EQ(m_capsule.hints[0].text, QStringLiteral("prompts.enhancement_failed"));
    EXPECT_DOUBLE_EQ(m_capsule.hints[0].seconds, 2.0);
}

TEST_F(DictationRoadTest, AnHttpFailureShowsTheFailedCapsuleAndItsRetryRewritesTheSameRow)
{
    m_openAI.queueAnswer(FakeProviderAnswer::failing(500, R"({"error":{"message":"upstream down"}})"));
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("second try")}));
    ASSERT_NO_FATAL_FAILURE(dictate());

    ASSERT_EQ(m_capsule.failed.size(), 1u);
    EXPECT_TRUE(m_capsule.failed[0].message);
    EXPECT_TRUE(m_field.writes.empty());
    ASSERT_EQ(m_history->recordings().size(), 1);
    const QUuid rowID = m_history->recordings()[0].id;

    ASSERT_NO_FATAL_FAILURE(retry());
    ASSERT_EQ(m_openAI.receivedSamples().size(), 2);
    EXPECT_EQ(m_openAI.receivedSamples()[0], m_openAI.receivedSamples()[1]) << "the retry sends the same audio";
    ASSERT_EQ(m_history->recordings().size(), 1) << "the retry updates the row, it adds none";
    EXPECT_EQ(m_history->recordings()[0].id, rowID);
    EXPECT_EQ(m_history->recordings()[0].originalText, QStringLiteral("second try"));
    EXPECT_FALSE(m_field.writes.empty()) << "a retry's text goes to the field nothing was written into";
    EXPECT_TRUE(pending().empty()) << "nothing for the panel once the field took it";
}

// An answer that is not one (ten megabytes of garbage under 200): by the rules for streamed answers
// it is an empty transcript, and the failed capsule says why, truly, in either language; the take
// waits in its capsule and in the history with its audio, and its retry recognises it.
TEST_F(DictationRoadTest, AnAnswerThatIsNotOneSaysSoAndTheTakeWaitsToBeRecognisedAgain)
{
    talvenor::testing::ScopedLanguage language(AppLanguage::en);
    const HeaderList eventStream{{"Content-Type", "text/event-stream"}};
    for (const auto &[interface, sentence] :
         {std::pair{AppLanguage::en, "The service sent an answer this program cannot read."},
          std::pair{AppLanguage::zhHans, "服务返回了本程序无法读取的内容。"}}) {
        SCOPED_TRACE(sentence);
        language.set(interface);
        m_openAI.queueAnswer(FakeProviderAnswer::failing(200, tenMegabytesOfGarbage(), eventStream));
        const std::size_t failedBefore = m_capsule.failed.size();
        ASSERT_NO_FATAL_FAILURE(dictate());
        ASSERT_EQ(m_capsule.failed.size(), failedBefore + 1) << m_lines.join('\n').toStdString();
        EXPECT_EQ(m_capsule.failed.back().message, QString::fromUtf8(sentence));
        EXPECT_TRUE(m_lines.contains(QStringLiteral("[App] speech_request=completed chars=0 answer=unreadable")))
            << m_lines.join('\n').toStdString();
    }
    EXPECT_TRUE(m_field.writes.empty());
    ASSERT_EQ(m_history->recordings().size(), 2);
    const Recording waiting = m_history->recordings()[0];
    ASSERT_TRUE(waiting.audioFilePath);
    EXPECT_TRUE(QFileInfo(*waiting.audioFilePath).isFile());

    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("recognised at last")}));
    ASSERT_NO_FATAL_FAILURE(retry());
    ASSERT_EQ(m_history->recordings().size(), 2);
    EXPECT_EQ(m_history->recordings()[0].id, waiting.id);
    EXPECT_EQ(m_history->recordings()[0].originalText, QStringLiteral("recognised at last"));
    EXPECT_EQ(m_openAI.receivedSamples().back(), m_openAI.receivedSamples().front()) << "the same audio again";
}

// A provider that takes the request and never answers: once the request and its one retry have
// timed out (the test moves the network's clock), the capsule says the service did not answer in
// time, not that there was no connection, in either language.
TEST_F(DictationRoadTest, AProviderThatNeverAnswersIsToldAsOneThatDidNotAnswerInTime)
{
    talvenor::testing::ScopedLanguage language(AppLanguage::en);
    int requests = 0;
    for (const auto &[interface, sentence] : {std::pair{AppLanguage::en, "The service did not answer in time."},
                                              std::pair{AppLanguage::zhHans, "服务没有及时响应。"}}) {
        SCOPED_TRACE(sentence);
        language.set(interface);
        m_openAI.queueAnswer(FakeProviderAnswer::of(FakeProviderAnswer::Fault::hold));
        m_openAI.queueAnswer(FakeProviderAnswer::of(FakeProviderAnswer::Fault::hold));
        const int finished = m_finished;
        const qsizetype errorsBefore = logMessages().filter(QStringLiteral("OpenAI-compatible stream error: ")).size();
        ASSERT_NO_FATAL_FAILURE(record());
        ASSERT_TRUE(m_openAI.server().waitForRequests(++requests, std::chrono::seconds(10)));
        m_clock.advance(RequestContext::kDefaultTimeout);
        waitForLogLines(QStringLiteral("OpenAI-compatible stream error: "), errorsBefore + 1);
        m_clock.advance(OpenAICompatibleRequests::kRetryDelay);
        ASSERT_TRUE(m_openAI.server().waitForRequests(++requests, std::chrono::seconds(10)));
        m_clock.advance(RequestContext::kDefaultTimeout);
        ASSERT_TRUE(QTest::qWaitFor([&] { return hasSettledAfter(finished); }, kWaitMs)) << m_lines.join('\n').toStdString();

        EXPECT_TRUE(logMessages().contains(QStringLiteral("OpenAI-compatible retry failed: class=timeout")));
        ASSERT_FALSE(m_capsule.failed.empty());
        EXPECT_EQ(m_capsule.failed.back().message, QString::fromUtf8(sentence));
    }
    EXPECT_EQ(m_history->recordings().size(), 2) << "each take waits in the history";
}

TEST_F(DictationRoadTest, CancellingTheQueueStopsTheSegmentRequestsOfEveryTake)
{
    // Recognised natively, so each take is segmented; its tail goes out when the take ends.
    m_config = openAIConfig(MultimodalProvider::dashscope, QStringLiteral("qwen-audio-3.0-asr-flash"));
    FakeHttpServer &provider = m_dashScope.server();
    for (int take = 0; take < 2; ++take)
        m_dashScope.queueRecognitionAnswer(FakeHttpAction::hold(FakeHttpResponse::json(200, "{}")));
    ASSERT_NO_FATAL_FAILURE(record()); // taken for processing, waiting for its segment
    ASSERT_NO_FATAL_FAILURE(record()); // waiting in the queue
    ASSERT_TRUE(provider.waitForRequests(2)) << m_lines.join('\n').toStdString();
    ASSERT_EQ(provider.openHeldCount(), 2);
    ASSERT_EQ(m_dictation->queue().state().pendingSessions.size(), 1u);

    ASSERT_TRUE(m_capsule.cancel);
    m_capsule.cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return provider.openHeldCount() == 0 && m_road->accelerationSessions().isEmpty(); }, kWaitMs))
        << "open segment requests: " << provider.openHeldCount();
    QTest::qWait(50);
    EXPECT_EQ(provider.requests().size(), 2) << "no take is sent again";
    EXPECT_TRUE(m_dictation->queue().state().isIdle());
    EXPECT_EQ(m_state, AppState::idle());
    EXPECT_TRUE(m_field.writes.empty());
    EXPECT_EQ(m_history->recordings().size(), 0);
}

TEST_F(DictationRoadTest, NumeralWordsReachTheFieldAsDigits)
{
    struct Case {
        QString answer;
        QString written;
    };
    const std::vector<Case> cases{
        {QStringLiteral("我买了三十个苹果, twenty percent off"), QStringLiteral("我买了30个苹果, 20 percent off")},
        {QStringLiteral("第一百名"), QStringLiteral("第100名")},
        {QStringLiteral("我要一个"), QStringLiteral("我要一个")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        m_field.writes.clear();
        m_openAI.queueAnswer(FakeProviderAnswer::text({c.answer}));
        ASSERT_NO_FATAL_FAILURE(dictate());
        EXPECT_EQ(m_field.texts(), QStringList{c.written});
        EXPECT_EQ(m_history->recordings()[0].originalText, c.answer);
    }
}

TEST_F(DictationRoadTest, ATextOfferedForReviewIsCopiedAndTheUserReturnedToTheApplication)
{
    struct Case {
        const char *name;
        std::function<void(DeliveryFixture &)> arrange;
        std::optional<QString> capsuleMessage;
        std::optional<QString> panelMessage;
    };
    const std::vector<Case> cases{
        {"returned", nullptr, QStringLiteral("overlay.copied"), std::nullopt},
        {"application never comes forward",
         [](DeliveryFixture &world) {
             world.switchAway();
             world.m_backend.onActivate = [](qint64) { return true; };
         },
         std::nullopt, QStringLiteral("insertion.return_failed")},
    };
    const std::function<bool(qint64)> activate = m_application.m_backend.onActivate;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_capsule.completed.clear();
        m_panel.calls.clear();
        m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("Review me")}));
        m_field.script = {InsertionResult::notInserted};
        ASSERT_NO_FATAL_FAILURE(dictate());
        if (!m_panel.shown) {
            // After the earlier case's copy, results wait on the capsule until the user opens them.
            ASSERT_FALSE(m_capsule.pendingResults.empty());
            m_capsule.pendingResults.back().open();
        }
        ASSERT_TRUE(m_panel.shown);
        ASSERT_EQ(m_panel.text, QStringLiteral("Review me"));
        ASSERT_EQ(m_panel.action, TextResultAction::writeback);

        // The user typed on in the field meanwhile: the text can no longer go in place, and the
        // button says so before it copies.
        m_application.m_field->m_value = QStringLiteral("hello world, typed on");
        m_panel.actions.apply(m_panel.text);
        ASSERT_EQ(m_panel.action, TextResultAction::copyAndReturn);
        EXPECT_TRUE(m_panel.shown);
        if (c.arrange)
            c.arrange(m_application);
        ASSERT_NO_FATAL_FAILURE(tapApply(m_panel.text));

        const auto &clipboard = m_application.m_backend.m_clipboard.m_items;
        ASSERT_FALSE(clipboard.empty());
        EXPECT_EQ(clipboard.back().second, QByteArray("Review me"));
        if (c.capsuleMessage) {
            ASSERT_EQ(m_capsule.completed.size(), 1u);
            EXPECT_EQ(m_capsule.completed[0].message, c.capsuleMessage);
            EXPECT_FALSE(m_panel.shown);
        } else {
            EXPECT_TRUE(m_capsule.completed.empty());
            EXPECT_EQ(m_panel.message, c.panelMessage);
            EXPECT_EQ(m_panel.calls.back(), "present(activating)");
        }
        // The next case starts with the application in front again, its field as it was.
        m_application.m_backend.m_frontmost = m_application.m_application;
        m_application.m_backend.onActivate = activate;
        m_application.m_field->m_value = QStringLiteral("hello world");
    }
}

TEST_F(DictationRoadTest, AManagedTranscriptionReadsTheAllowanceAgain)
{
    // The road as the program's root builds it: nothing beyond the services is handed over.
    makeRoad(Defaults::program);
    QByteArray allowance = FakeManagedBackend::sampleEntitlementBody();
    allowance.replace(R"("supportsPromptedAudioEnhancement":false)", R"("supportsPromptedAudioEnhancement":true)");
    allowance.replace(R"("preferredAudioFormat":"m4a")", R"("preferredAudioFormat":"wav")");
    m_backend.setDefaultEntitlementBody(allowance);
    QCoro::waitFor(m_cloud->entitlements().refresh());
    ASSERT_TRUE(m_cloud->entitlements().entitlement().has_value());
    ASSERT_EQ(entitlementReads(), 1);

    // Prompted on the managed route: one whole clip, no segmentation session whose end would
    // read the allowance on its own.
    m_config = managedConfig();
    setEnhancement(true);
    answerManagedStream("event: delta\ndata: {\"text\":\"Managed words.\"}\n");
    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_EQ(m_field.texts(), QStringList{"Managed words."});
    EXPECT_TRUE(m_road->accelerationSessions().isEmpty());

    EXPECT_TRUE(QTest::qWaitFor([this] { return entitlementReads() == 2; }, kWaitMs))
        << "the allowance was not read again after the managed transcription";
    EXPECT_TRUE(m_backend.violations().isEmpty());
}

// The context memory and the practice takes talk through clients of their own on the same cloud
// side: a managed transcription on either reads the one allowance again, as the dictation's does.
TEST_F(DictationRoadTest, TheOtherClientsOfTheCloudSideReadTheSameAllowanceAgain)
{
    makeRoad(Defaults::program);
    m_backend.setRoute("POST", QStringLiteral("/v1/audio/transcriptions"), [](const FakeHttpRequest &) {
        return FakeManagedBackend::Answer{200, "{\"text\":\"heard\"}"};
    });
    const std::pair<const char *, MultimodalService::Dependencies> clients[] = {
        {"context memory", m_cloud->textClient()}, {"practice", m_cloud->takeClient()}};
    for (const auto &[name, dependencies] : clients) {
        const int reads = entitlementReads();
        MultimodalService client(dependencies);
        const TextResult result = QCoro::waitFor(client.transcribe(tone(800), {}, {}, managedConfig(), {}));
        ASSERT_TRUE(std::holds_alternative<QString>(result)) << name;
        EXPECT_EQ(std::get<QString>(result), QStringLiteral("heard")) << name;
        EXPECT_TRUE(QTest::qWaitFor([&] { return entitlementReads() == reads + 1; }, kWaitMs))
            << name << ": the allowance was not read again";
    }
    EXPECT_TRUE(m_cloud->entitlements().entitlement().has_value());
    EXPECT_TRUE(m_backend.violations().isEmpty());
}

TEST_F(DictationRoadTest, ARealtimeModelTypesItsSentencesWhileTheTakeRunsAndEndsAtOnceAfterTheRelease)
{
    // The road as the program's root builds it, over a realtime model whose server recognises
    // each sentence as soon as its audio has arrived.
    makeRoad(Defaults::program);
    m_config = openAIConfig(MultimodalProvider::dashscope, QStringLiteral("fun-asr-realtime-2026-02-28"));
    ASSERT_TRUE(m_config.usesFunASRRealtime());
    m_scratch.standard.setValue(QString::fromLatin1(segmentationkeys::kTextDisplayMode), "whileSpeaking");
    FakeFunASRScript script{FakeFunASRScript::Start::answer,
                            {{1, QStringLiteral("Hello there."), 1000}, {2, QStringLiteral("How are you?"), 4800}},
                            FakeFunASRScript::Ending::finished,
                            {}};
    script.liveDelay = std::chrono::milliseconds(0);
    m_funASR.setScript(script);
    std::optional<bool> isRealtime;
    QObject::connect(&m_dictation->queue(), &DictationQueue::runStarted, [&](DictationRun *run) {
        const AccelerationSession *session = m_road->accelerationSessions().find(*run->session().accelerationID);
        isRealtime = session && session->isRealtime();
    });

    m_coordinator->startRecording();
    m_capture.finishStart();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_coordinator->hasAudioRecorder(); }, kWaitMs));
    m_capture.capture(2.0, 0.2f);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_field.texts().join(QString()).contains("Hello there."); }, kWaitMs))
        << m_lines.join('\n').toStdString();
    EXPECT_TRUE(m_coordinator->hasAudioRecorder()) << "the sentence came only after the take";
    EXPECT_TRUE(m_field.writes[0].isLive);

    m_capture.capture(3.0, 0.2f);
    QElapsedTimer sinceRelease;
    sinceRelease.start();
    m_coordinator->stopRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasSettledAfter(0); }, kWaitMs)) << m_lines.join('\n').toStdString();
    // A replay would stream the take's five seconds again; half of that tells the two apart
    // even with every core busy.
    EXPECT_LT(sinceRelease.elapsed(), 2500) << "the final text waited for a replay of the take";
    EXPECT_EQ(isRealtime, true);
    EXPECT_EQ(m_funASR.connectionCount(), 1) << "the take was sent again after the release";
    EXPECT_EQ(m_funASR.receivedSamples().size(), std::size_t(5 * 16000));
    ASSERT_EQ(m_history->recordings().size(), 1);
    EXPECT_TRUE(m_history->recordings()[0].originalText.value_or(QString()).contains(QStringLiteral("How are you?")));
    EXPECT_TRUE(m_funASR.violations().isEmpty()) << m_funASR.violations().join('\n').toStdString();
}

// Live typing writes the whole rest at once with the desktop's reduce motion on; each take
// reads the setting as it stands when the take starts.
TEST_F(DictationRoadTest, TypingFollowsTheDesktopsReduceMotionSetting)
{
    m_config = openAIConfig(MultimodalProvider::dashscope, QStringLiteral("fun-asr-realtime-2026-02-28"));
    m_scratch.standard.setValue(QString::fromLatin1(segmentationkeys::kTextDisplayMode), "whileSpeaking");
    m_funASR.setScript({FakeFunASRScript::Start::answer, {{1, QStringLiteral("Hello there."), 1000}},
                        FakeFunASRScript::Ending::finished, {}});
    for (const bool isReduced : {true, false}) {
        SCOPED_TRACE(isReduced ? "reduce motion on" : "reduce motion off");
        m_motion.setReduceMotion(isReduced);
        const int finished = m_finished;
        m_coordinator->startRecording();
        m_capture.finishStart();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_coordinator->hasAudioRecorder(); }, kWaitMs));
        const std::shared_ptr<LiveTranscriptionDeliveryState> live = m_coordinator->captureLiveDelivery();
        ASSERT_TRUE(live) << "the take does not type while the user speaks";
        EXPECT_EQ(live->reduceMotion, isReduced);
        m_capture.capture(2.0, 0.2f);
        m_coordinator->stopRecording();
        ASSERT_TRUE(QTest::qWaitFor([&] { return hasSettledAfter(finished); }, kWaitMs)) << m_lines.join('\n').toStdString();
    }
}

TEST_F(DictationRoadTest, ARealtimeModelsTakesFollowTheGlossaryThroughTheCloudVocabulary)
{
    makeRoad(Defaults::program);
    m_config = openAIConfig(MultimodalProvider::dashscope, QStringLiteral("fun-asr-realtime-2026-02-28"));
    m_funASR.setScript({FakeFunASRScript::Start::answer, {{1, QStringLiteral("Hello."), 500}},
                        FakeFunASRScript::Ending::finished, {}});
    const auto vocabularyOfEachTask = [this] {
        QStringList ids;
        for (const QJsonObject &frame : m_funASR.textFrames()) {
            if (frame.value("header").toObject().value("action") == QLatin1String("run-task"))
                ids.append(frame.value("payload").toObject().value("parameters").toObject().value("vocabulary_id").toString());
        }
        return ids;
    };

    // A term kept without asking the cloud: the next recording's start asks.
    m_prompts->addGlossaryTerm(QStringLiteral("Talvenor"), PromptStore::VocabularySync::skip);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_dashScope.customizationInputs().isEmpty());
    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return m_cloud->vocabulary().status() == FunASRVocabularyStore::Status::ready; }, kWaitMs));
    ASSERT_EQ(m_dashScope.vocabularies().size(), 1);
    const QString id = m_dashScope.vocabularies().firstKey();
    EXPECT_EQ(m_dashScope.vocabularies().first(), QStringList{"Talvenor"});

    // The take after it opens its recognition with the vocabulary.
    ASSERT_NO_FATAL_FAILURE(dictate());
    EXPECT_EQ(vocabularyOfEachTask(), (QStringList{QString(), id}));

    // A glossary saved with the cloud in mind asks at once (the update itself waits its interval).
    m_prompts->addGlossaryTerm(QStringLiteral("Fjordline"), PromptStore::VocabularySync::start);
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return m_cloud->vocabulary().status() == FunASRVocabularyStore::Status::pending; }, kWaitMs));
    EXPECT_TRUE(m_dashScope.violations().isEmpty()) << m_dashScope.violations().join('\n').toStdString();
    EXPECT_TRUE(m_funASR.violations().isEmpty()) << m_funASR.violations().join('\n').toStdString();
}

// Generated orders of takes, dropped starts, cancels of the whole queue, failing answers and
// retries from the failed capsule, each run without waiting for the processing in between:
// whatever the order, every run the queue starts finishes exactly once, the queue and the state
// end idle, and no take is lost or doubled: no take is typed into the field twice or gets two
// history rows (a retry writes over its own), and every take after the last cancel keeps its row.
class DictationRoadOrders : public DictationRoadTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(DictationRoadOrders, EveryTakeFinishesOnceAndNoneIsLost)
{
    // What the user sees of each run: the field's writes and the history rows that appear while
    // it is under way. A cancelled run may still be ending when the next one starts; the two then
    // share what appeared, and only the totals speak for them.
    struct RunRecord {
        QUuid sessionID;
        bool isFirstAttempt = true;
        bool overlaps = false;
        int finishes = 0;
        std::size_t writesAtStart = 0;
        qsizetype rowsAtStart = 0;
        std::size_t writes = 0;
        qsizetype rows = 0;
    };
    std::vector<std::shared_ptr<RunRecord>> runs;
    std::vector<std::shared_ptr<RunRecord>> underWay;
    QObject::connect(&m_dictation->queue(), &DictationQueue::runStarted, [&, this](DictationRun *run) {
        auto record = std::make_shared<RunRecord>();
        record->sessionID = run->sessionID();
        record->isFirstAttempt = run->session().delivery == RecordingSessionDelivery::automatic;
        record->writesAtStart = m_field.writes.size();
        record->rowsAtStart = m_history->recordings().size();
        for (const auto &other : underWay)
            other->overlaps = record->overlaps = true;
        runs.push_back(record);
        underWay.push_back(record);
        QObject::connect(run, &DictationRun::finished, [&, this, record] {
            ++record->finishes;
            record->writes = m_field.writes.size() - record->writesAtStart;
            record->rows = m_history->recordings().size() - record->rowsAtStart;
            std::erase(underWay, record);
        });
    });
    m_openAI.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("Spoken.")}));

    const std::string order = GetParam() + "T"; // a last take that must always land
    int takesAfterLastCancel = 0;
    for (const char step : order) {
        switch (step) {
        case 'F': // the next request fails
            m_openAI.queueAnswer(FakeProviderAnswer::failing(500, R"({"error":{"message":"upstream down"}})"));
            [[fallthrough]];
        case 'T': // a whole take, released to the queue
            ASSERT_NO_FATAL_FAILURE(record());
            ++takesAfterLastCancel;
            break;
        case 'D': // a start the hotkey turns into a combination at once
            m_coordinator->startRecording();
            m_coordinator->cancelForComboKey();
            break;
        case 'C': // the capsule's cancel: the whole queue goes
            m_coordinator->cancelTranscriptionQueue();
            takesAfterLastCancel = 0;
            break;
        case 'R': // the failed capsule's retry, if one is showing
            if (!m_capsule.failed.empty()) {
                auto retry = m_capsule.failed.back().retry;
                m_capsule.failed.clear();
                retry();
            }
            break;
        }
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return m_dictation->queue().state().isIdle() && m_state == AppState::idle()
                   && !m_road->capsulePresenter().activeProcessingSession() && m_road->accelerationSessions().isEmpty();
        },
        kWaitMs))
        << m_lines.join('\n').toStdString();
    QTest::qWait(50); // nothing arrives late

    const auto firstAttempts = std::ranges::count_if(runs, [](const auto &run) { return run->isFirstAttempt; });
    for (const auto &run : runs) {
        SCOPED_TRACE("a run of " + run->sessionID.toString().toStdString());
        EXPECT_EQ(run->finishes, 1);
        if (run->overlaps)
            continue;
        EXPECT_LE(run->writes, 1u) << "a take was typed into the field twice";
        // A cancel may still come between a take's delivery and its row; no take ever has two,
        // and a retry writes over its own.
        EXPECT_LE(run->rows, run->isFirstAttempt ? 1 : 0) << "a take got a second history row";
    }
    EXPECT_LE(std::ptrdiff_t(m_field.writes.size()), firstAttempts) << "more texts typed than takes";
    EXPECT_LE(m_history->recordings().size(), firstAttempts) << "more history rows than takes";
    EXPECT_GE(m_history->recordings().size(), takesAfterLastCancel) << "a take after the last cancel has no row";
    // The takes after the last cancel are the last runs of a first attempt, and each kept its row.
    int kept = 0;
    for (auto run = runs.rbegin(); run != runs.rend() && kept < takesAfterLastCancel; ++run) {
        if ((*run)->isFirstAttempt) {
            if (!(*run)->overlaps) {
                EXPECT_EQ((*run)->rows, 1) << "a take after the last cancel was lost";
            }
            ++kept;
        }
    }
    EXPECT_EQ(kept, takesAfterLastCancel) << "a take after the last cancel never reached the processing";
}

std::vector<std::string> generatedOrders()
{
    const std::string steps = "TFDCR";
    std::vector<std::string> orders;
    for (const char first : steps)
        for (const char second : steps)
            for (const char third : steps)
                orders.push_back({first, second, third});
    return orders;
}

INSTANTIATE_TEST_SUITE_P(Generated, DictationRoadOrders, ::testing::ValuesIn(generatedOrders()),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

} // namespace

namespace {

// What the road shows for what happens: each case drives the road through the controller's
// facts (a start, a release, a cancel, a start that failed or was refused, a microphone lost
// mid-take, a history row opened) and one run's outcome, and the
// capsule and the result panel pass through exactly these looks. A panel look is kept once per
// presentation, as it stands after the presentation's last change.
struct LooksCase {
    enum class Drive {
        delivered,
        notTakenByTheField,
        failedRequest,
        serviceNotSetUp,
        enhancementFailed,
        failedWhileATakeWaits,
        answeredWhileANewerTakeRecords,
        noSpeech,
        cancelledWhileTranscribing,
        cancelledByComboKey,
        microphoneFailedToStart,
        microphoneLostOnShortTake,
        audioPathFailed,
        noSpeechRoute,
        speechRouteDisabled,
        historyRow,
    };
    std::string name;
    Drive drive;
    QStringList capsule;
    QStringList panel;
};

class DictationRoadLooks : public DictationRoadTest, public ::testing::WithParamInterface<LooksCase> {
protected:
    void recordLooks()
    {
        QObject::connect(&m_road->capsulePresenter(), &CapsulePresenter::lookChanged, [this](const CapsuleLook &look) {
            // How many pieces of the answer arrived depends on how the server's bytes were split.
            QString line = describe(look).remove(QRegularExpression(QStringLiteral(" pieces=\\d+")));
            // The failure's wording is the error's own, in the interface language.
            if (look.kind == CapsuleLook::Kind::failed && look.message)
                line = QStringLiteral("failed with its message");
            if (m_capsuleLooks.isEmpty() || m_capsuleLooks.last() != line)
                m_capsuleLooks.append(line);
        });
        QObject::connect(&m_road->resultPresenter(), &ResultPresenter::lookChanged, [this](const ResultPanelLook &look) {
            const bool changesThePresentation = m_lastPanelLook.isShown() && look.isShown()
                                                && look.presentation == m_lastPanelLook.presentation;
            if (changesThePresentation)
                m_panelLooks.removeLast();
            m_panelLooks.append(describe(look));
            m_lastPanelLook = look;
        });
    }

    void drive(LooksCase::Drive drive)
    {
        switch (drive) {
        case LooksCase::Drive::delivered:
            m_openAI.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("Hello "), QStringLiteral("world.")}));
            ASSERT_NO_FATAL_FAILURE(dictate());
            return;
        case LooksCase::Drive::notTakenByTheField:
            m_openAI.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("Not written")}));
            m_field.script = {InsertionResult::notInserted};
            ASSERT_NO_FATAL_FAILURE(dictate());
            return;
        case LooksCase::Drive::failedRequest:
            m_openAI.queueAnswer(FakeProviderAnswer::failing(500, R"({"error":{"message":"upstream down"}})"));
            ASSERT_NO_FATAL_FAILURE(dictate());
            return;
        case LooksCase::Drive::serviceNotSetUp:
            m_openAI.queueAnswer(FakeProviderAnswer::failing(401, R"({"error":{"message":"bad key"}})"));
            ASSERT_NO_FATAL_FAILURE(dictate());
            return;
        case LooksCase::Drive::enhancementFailed:
            // The prompted answer is empty, so the take is sent again without the prompt.
            m_config = geminiConfig();
            setEnhancement(true);
            m_gemini.queueAnswer(FakeProviderAnswer::text({}));
            m_gemini.queueAnswer(FakeProviderAnswer::text({QStringLiteral("plain answer")}));
            ASSERT_NO_FATAL_FAILURE(dictate());
            return;
        case LooksCase::Drive::failedWhileATakeWaits: {
            // The first take's answer comes empty only once a second take waits behind it.
            m_openAI.queueAnswer(FakeProviderAnswer::of(FakeProviderAnswer::Fault::hold));
            m_openAI.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("Second.")}));
            ASSERT_NO_FATAL_FAILURE(record());
            ASSERT_TRUE(QTest::qWaitFor([this] { return !m_openAI.requests().isEmpty(); }, kWaitMs));
            const int finished = m_finished;
            ASSERT_NO_FATAL_FAILURE(record());
            ASSERT_TRUE(QTest::qWaitFor([this] { return m_dictation->hasPendingTakes(); }, kWaitMs));
            m_openAI.releaseHeld();
            ASSERT_TRUE(QTest::qWaitFor([&] { return hasSettledAfter(finished + 1); }, kWaitMs))
                << m_lines.join('\n').toStdString();
            return;
        }
        case LooksCase::Drive::answeredWhileANewerTakeRecords: {
            // The first take's answer streams in while the second take is being recorded.
            m_openAI.queueAnswer(FakeProviderAnswer::delayedText({QStringLiteral("First "), QStringLiteral("take.")},
                                                                 std::chrono::milliseconds(1000)));
            m_openAI.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("Second.")}));
            ASSERT_NO_FATAL_FAILURE(record());
            m_coordinator->startRecording();
            m_capture.finishStart();
            ASSERT_TRUE(QTest::qWaitFor([this] { return m_coordinator->hasAudioRecorder(); }, kWaitMs));
            ASSERT_TRUE(QTest::qWaitFor([this] { return m_finished == 1; }, kWaitMs)) << m_lines.join('\n').toStdString();
            ASSERT_TRUE(m_coordinator->isCaptureInProgress()) << "the first answer came too late to show anything";
            const int finished = m_finished;
            m_capture.capture(3.5, 0.2f);
            QCoreApplication::processEvents();
            m_coordinator->stopRecording();
            ASSERT_TRUE(QTest::qWaitFor([&] { return hasSettledAfter(finished); }, kWaitMs))
                << m_lines.join('\n').toStdString();
            return;
        }
        case LooksCase::Drive::noSpeech:
            ASSERT_NO_FATAL_FAILURE(startCapturing());
            m_capture.capture(0.3, 0.0f);
            QCoreApplication::processEvents();
            m_coordinator->stopRecording();
            QCoreApplication::processEvents();
            return;
        case LooksCase::Drive::cancelledWhileTranscribing:
            m_openAI.setDefaultAnswer(FakeProviderAnswer::of(FakeProviderAnswer::Fault::hold));
            ASSERT_NO_FATAL_FAILURE(record());
            ASSERT_TRUE(QTest::qWaitFor([this] { return !m_openAI.requests().isEmpty(); }, kWaitMs));
            m_coordinator->cancelTranscriptionQueue();
            QCoreApplication::processEvents();
            m_openAI.releaseHeld();
            return;
        case LooksCase::Drive::cancelledByComboKey:
            ASSERT_NO_FATAL_FAILURE(startCapturing());
            m_capture.capture(2.0, 0.2f);
            m_coordinator->cancelForComboKey();
            QCoreApplication::processEvents();
            return;
        case LooksCase::Drive::microphoneFailedToStart:
            m_capture.failStart = true;
            m_coordinator->startRecording();
            m_capture.finishStart();
            ASSERT_TRUE(QTest::qWaitFor([this] { return !m_dictation->isCaptureInProgress(); }, kWaitMs));
            return;
        case LooksCase::Drive::microphoneLostOnShortTake:
            // The hint stays through the pause; the take then turns out too short to keep.
            ASSERT_NO_FATAL_FAILURE(startCapturing());
            m_capture.capture(0.3, 0.0f);
            QCoreApplication::processEvents();
            m_capture.invalidate(AudioCaptureInvalidationKind::routeChanged);
            QCoreApplication::processEvents();
            m_clock.advance(DictationController::kInterruptionHintDuration);
            QCoreApplication::processEvents();
            return;
        case LooksCase::Drive::audioPathFailed:
            ASSERT_NO_FATAL_FAILURE(startCapturing());
            m_capture.capture(2.0, 0.2f);
            QCoreApplication::processEvents();
            m_capture.invalidate(AudioCaptureInvalidationKind::processingFailure);
            QCoreApplication::processEvents();
            return;
        case LooksCase::Drive::noSpeechRoute:
            // What the hotkey's router reports of a press it could not start.
            m_road->capsulePresenter().presentStartRefused(StartRefusal::noSpeechRoute);
            return;
        case LooksCase::Drive::speechRouteDisabled:
            m_road->capsulePresenter().presentStartRefused(StartRefusal::speechRouteDisabled);
            return;
        case LooksCase::Drive::historyRow: {
            Recording row;
            row.id = QUuid::createUuid();
            row.originalText = QStringLiteral("From history");
            m_coordinator->presentHistoryRecording(row);
            QCoreApplication::processEvents();
            return;
        }
        }
    }

    void startCapturing()
    {
        m_coordinator->startRecording();
        m_capture.finishStart();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_coordinator->hasAudioRecorder(); }, kWaitMs));
    }

    QStringList m_capsuleLooks;
    QStringList m_panelLooks;
    ResultPanelLook m_lastPanelLook;
};

TEST_P(DictationRoadLooks, FactsAndOutcomesBecomeTheseLooks)
{
    recordLooks();
    ASSERT_NO_FATAL_FAILURE(drive(GetParam().drive));
    QTest::qWait(20); // nothing arrives late
    EXPECT_EQ(m_capsuleLooks, GetParam().capsule) << m_lines.join('\n').toStdString();
    EXPECT_EQ(m_panelLooks, GetParam().panel);
}

std::vector<LooksCase> looksCases()
{
    using Drive = LooksCase::Drive;
    return {
        {"Delivered", Drive::delivered,
         {"recording", "transcribing waiting", "transcribing streaming", "transcribing finished", "completed opens"},
         {}},
        {"NotTakenByTheField", Drive::notTakenByTheField,
         {"recording", "transcribing waiting", "transcribing streaming", "transcribing finished", "hidden"},
         {"result \"Not written\" writeback for=qt_text_app message=insertion.unavailable activating"}},
        {"FailedRequest", Drive::failedRequest,
         {"recording", "transcribing waiting", "transcribing finished", "failed with its message"},
         {}},
        {"ServiceNotSetUp", Drive::serviceNotSetUp,
         {"recording", "transcribing waiting", "transcribing finished", "hint \"error.reason.key_refused\" 6s"},
         {}},
        {"EnhancementFailed", Drive::enhancementFailed,
         {"recording", "transcribing waiting", "transcribing waiting wait=inserting",
          "transcribing finished wait=inserting", "completed opens", "hint \"prompts.enhancement_failed\" 2s"},
         {}},
        {"FailedWhileATakeWaits", Drive::failedWhileATakeWaits,
         {"recording", "transcribing waiting", "recording", "recording queue=1", "recording", "transcribing waiting",
          "transcribing finished", "hidden", "transcribing waiting", "transcribing streaming", "transcribing finished",
          "completed opens"},
         {}},
        {"AnsweredWhileANewerTakeRecords", Drive::answeredWhileANewerTakeRecords,
         {"recording", "recording queue=1", "recording", "transcribing waiting", "transcribing streaming",
          "transcribing finished", "completed opens"},
         {}},
        {"NoSpeech", Drive::noSpeech, {"recording", "hint \"error.no_valid_speech\" 2s"}, {}},
        {"CancelledWhileTranscribing", Drive::cancelledWhileTranscribing,
         {"recording", "transcribing waiting", "hidden"},
         {}},
        {"CancelledByComboKey", Drive::cancelledByComboKey, {"recording", "hidden"}, {}},
        {"MicrophoneFailedToStart", Drive::microphoneFailedToStart,
         {"recording", "hint \"error.microphone_unavailable\" 2s"},
         {}},
        {"MicrophoneLostOnAShortTake", Drive::microphoneLostOnShortTake,
         {"recording", "hint \"recording.microphone_disconnected\" persistent", "hint \"error.no_valid_speech\" 2s"},
         {}},
        {"AudioPathFailedMidTake", Drive::audioPathFailed,
         {"recording", "hint \"error.microphone_unavailable\" 2s"},
         {}},
        {"NoSpeechRoute", Drive::noSpeechRoute, {"hint \"error.configure_api\" 2s"}, {}},
        {"SpeechRouteSwitchedOff", Drive::speechRouteDisabled, {"hint \"error.api_service_disabled\" 2s"}, {}},
        {"HistoryRowOpened", Drive::historyRow, {},
         {"result \"From history\" copyOnly activating"}},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, DictationRoadLooks, ::testing::ValuesIn(looksCases()),
                         [](const ::testing::TestParamInfo<LooksCase> &info) { return info.param.name; });

} // namespace
