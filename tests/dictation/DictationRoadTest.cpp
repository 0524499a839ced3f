// Whole dictations from the end of a take to what the user sees: the real coordinator, the
// start's configuration capture, the processing, the final delivery and the outcome, over the
// fake providers on 127.0.0.1 and a real history store on a store file of its own. Only the
// microphone, the capsule and the field's writes are scripted.

#include "core/DebugLogger.h"
#include "dictation/AccelerationSessionRegistry.h"
#include "dictation/DictationCapturePreparation.h"
#include "dictation/FinalTextDelivery.h"
#include "dictation/ProcessedSessionOutcome.h"
#include "dictation/QueuedSessionProcessing.h"
#include "dictation/SessionProcessingState.h"
#include "history/DashboardStatsStore.h"
#include "history/HistoryPlayback.h"
#include "history/HistoryStore.h"
#include "history/PersistenceController.h"
#include "history/support/FakeAudioClipPlayer.h"
#include "insertion/DeliveryFixture.h"
#include "insertion/TextInsertionTarget.h"
#include "platform/TextInputInteractionClock.h"
#include "postprocess/TranscriptionEnhancementProcessor.h"
#include "postprocess/VoiceCommandPostProcessor.h"
#include "prompts/PromptStore.h"
#include "providers/ManagedEntitlementStore.h"
#include "segmentation/AccelerationScheduler.h"
#include "segmentation/AccelerationSettings.h"
#include "segmentation/SegmentationPreferenceKeys.h"
#include "session/DictationSessionCoordinator.h"
#include "session/FakeResultPanel.h"
#include "session/ScriptedInserter.h"
#include "session/SessionFakes.h"
#include "transports/CloudClientFixture.h"

#include <QCoreApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

constexpr int kWaitMs = 10000;

class DictationRoad : public CloudClientFixture {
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
        m_entitlements.emplace(m_identity, m_formatCache, m_scratch.shared, m_network, m_clock,
                               [this] { return m_managedConfig; });
        m_voiceCommands.emplace(service(), [this] { return m_config; });
        m_enhancer.emplace(service());
        m_accelerationSettings.emplace(m_scratch.standard);
        m_preparation.emplace(DictationCapturePreparation::Dependencies{
            {m_scheduler, m_clock, m_logger,
             [] { return VoiceDetectorCreation(VoiceDetectorError(InferenceError{QStringLiteral("no model")})); },
             QStringLiteral("test.segmentation"), {}},
            m_registry, *m_accelerationSettings, m_scratch.standard, m_interactions, [this] { return m_config; },
            [this] { return m_prompts->config().aiEnhancementEnabled; }, [] { return QStringList(); },
            [] { return std::optional<ManagedEntitlement>(); }, [] {}, AccelerationSession::transcribeWithService(service())});
        m_delivery.emplace(FinalTextDelivery::Dependencies{m_field, m_clock});

        m_processing = std::make_unique<QueuedSessionProcessing>(QueuedSessionProcessing::Dependencies{
            service(), m_capsule, *m_prompts, *m_entitlements, m_registry, *m_voiceCommands, *m_enhancer,
            m_scratch.shared, m_clock, [](const EnhancementPromptInputs &) { return QStringLiteral("PROMPT"); },
            [this](const QString &text, const QueuedRecordingSession &session, bool noWritableTarget, bool failed,
                   bool segmented) {
                return m_delivery->deliverFinalText(text, session, noWritableTarget, failed, segmented);
            },
            [this](SessionProcessingState state, std::function<bool()> isCancelled) -> QCoro::Task<> {
                co_await m_outcome->conclude(std::move(state), std::move(isCancelled));
                ++m_concluded;
            },
            [this](const QString &line) { m_lines.append(line); }});

        DictationSessionCoordinator::Dependencies coordinator{m_capture, m_clock, m_capsule, *m_processing,
                                                             m_scratch.settings};
        coordinator.captureTarget = [this] {
            m_target = m_application.m_service.captureTarget();
            return m_target;
        };
        coordinator.resultPanel.emplace(TextResultWriteBack::Dependencies{m_application.m_delivery, m_panel, *m_history});
        coordinator.preparation = &*m_preparation;
        coordinator.log = [this](const QString &line) { m_lines.append(line); };
        coordinator.liveInserter = &m_field;
        m_capture.clock = &m_clock;
        RecordingSessionCoordinator::Callbacks callbacks;
        callbacks.currentState = [this] { return m_state; };
        callbacks.onStateChanged = [this](const AppState &state) { m_state = state; };
        m_coordinator = std::make_unique<DictationSessionCoordinator>(std::move(coordinator), std::move(callbacks));
        m_processing->setCoordinator(m_coordinator.get());
        m_outcome.emplace(ProcessedSessionOutcome::Dependencies{*m_coordinator, *m_history, m_capsule,
                                                                [](const QString &) {}, [] { return 500.0; }});
    }

    void TearDown() override
    {
        m_processing.reset();
        m_coordinator.reset();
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
        const int concluded = m_concluded;
        ASSERT_NO_FATAL_FAILURE(record());
        ASSERT_TRUE(QTest::qWaitFor([&] { return hasSettledAfter(concluded); }, kWaitMs)) << m_lines.join('\n').toStdString();
    }

    // The outcome step ran once more and the queue has ended its task.
    bool hasSettledAfter(int concluded) const
    {
        return m_concluded > concluded && m_coordinator->recordingQueue().isIdle()
               && m_state.kind == AppState::Kind::idle;
    }

    // Runs the failed capsule's retry to its outcome.
    void retry()
    {
        const int concluded = m_concluded;
        ASSERT_FALSE(m_capsule.failed.empty());
        m_capsule.failed.back().retry();
        ASSERT_TRUE(QTest::qWaitFor([&] { return hasSettledAfter(concluded); }, kWaitMs)) << m_lines.join('\n').toStdString();
    }

    const std::vector<RecordingTextResult> &pending() const { return m_coordinator->textResults().pending.pending; }
    const std::vector<RecordingTextResult> &quiet() const { return m_coordinator->textResults().quiet.pending; }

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
    AccelerationSessionRegistry m_registry;
    std::optional<PromptStore> m_prompts;
    std::optional<ManagedEntitlementStore> m_entitlements;
    std::optional<VoiceCommandPostProcessor> m_voiceCommands;
    std::optional<TranscriptionEnhancementProcessor> m_enhancer;
    std::optional<AccelerationSettings> m_accelerationSettings;
    std::optional<DictationCapturePreparation> m_preparation;
    ScriptedInserter m_field{m_clock};
    std::optional<FinalTextDelivery> m_delivery;
    FakeCaptureSource m_capture;
    FakeCapsule m_capsule;
    std::unique_ptr<QueuedSessionProcessing> m_processing;
    std::unique_ptr<DictationSessionCoordinator> m_coordinator;
    std::optional<ProcessedSessionOutcome> m_outcome;
    AppState m_state;
    int m_concluded = 0;
    QStringList m_lines;
};

TEST_F(DictationRoad, AVerifiedDeliveryEndsQuietlyInTheCompletedCapsuleWithItsHistoryRow)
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

TEST_F(DictationRoad, TheRecordingLookComesBeforeTheFocusedFieldIsRead)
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
    EXPECT_FALSE(m_target->isCapturePending());
    EXPECT_EQ(m_target->element, m_application.m_field);
    m_capture.capture(3.5, 0.2f);
    m_coordinator->stopRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasSettledAfter(0); }, kWaitMs)) << m_lines.join('\n').toStdString();
    EXPECT_EQ(m_field.texts(), QStringList{"Hello."});
}

TEST_F(DictationRoad, AStartCancelledAtOnceDropsItsCaptureUnlooked)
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

TEST_F(DictationRoad, AFieldTheCaptureCannotFindLeavesTheTakeRecordedButNotTyped)
{
    const struct {
        const char *name;
        // Run right after the start, before the capture looks at the application.
        std::function<void(DeliveryFixture &)> arrange;
        bool keepsTarget;
    } cases[] = {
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
        const int concluded = m_concluded;
        m_coordinator->startRecording();
        c.arrange(m_application);
        m_capture.finishStart();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_coordinator->hasAudioRecorder(); }, kWaitMs));
        m_capture.capture(3.5, 0.2f);
        m_coordinator->stopRecording();
        ASSERT_TRUE(QTest::qWaitFor([&] { return hasSettledAfter(concluded); }, kWaitMs)) << m_lines.join('\n').toStdString();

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

TEST_F(DictationRoad, ATextTheFieldDidNotTakeIsOfferedForReview)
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
}

TEST_F(DictationRoad, AnEmptyPromptedAnswerIsSentAgainWithoutThePromptAndRecordedAsPlain)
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

TEST_F(DictationRoad, AnHttpFailureShowsTheFailedCapsuleAndItsRetryRewritesTheSameRow)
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
    EXPECT_TRUE(m_field.writes.empty()) << "a retry goes to the result panel";
    ASSERT_EQ(pending().size(), 1u);
    EXPECT_EQ(pending()[0].text, QStringLiteral("second try"));
    EXPECT_FALSE(pending()[0].target) << "a retry's text goes to the panel only";
}

TEST_F(DictationRoad, CancellingTheQueueStopsTheSegmentRequestsOfEveryTake)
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
    ASSERT_EQ(m_coordinator->recordingQueue().pendingSessions.size(), 1u);

    ASSERT_TRUE(m_capsule.cancel);
    m_capsule.cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return provider.openHeldCount() == 0 && m_registry.isEmpty(); }, kWaitMs))
        << "open segment requests: " << provider.openHeldCount();
    QTest::qWait(50);
    EXPECT_EQ(provider.requests().size(), 2) << "no take is sent again";
    EXPECT_TRUE(m_coordinator->recordingQueue().isIdle());
    EXPECT_EQ(m_state, AppState::idle());
    EXPECT_EQ(m_concluded, 0);
    EXPECT_TRUE(m_field.writes.empty());
    EXPECT_EQ(m_history->recordings().size(), 0);
}

TEST_F(DictationRoad, NumeralWordsReachTheFieldAsDigits)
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

TEST_F(DictationRoad, ATextOfferedForReviewIsCopiedAndTheUserReturnedToTheApplication)
{
    struct Case {
        const char *name;
        std::function<void(DeliveryFixture &)> arrange;
        std::optional<QString> capsuleMessage;
        std::optional<QString> panelMessage;
    };
    const std::vector<Case> cases{
        {"returned", nullptr, QStringLiteral("overlay.copied"), std::nullopt},
        {"application quit", [](DeliveryFixture &world) { world.m_backend.m_running.erase(DeliveryFixture::kPid); },
         std::nullopt, QStringLiteral("insertion.return_failed")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_capsule.completed.clear();
        m_panel = FakeResultPanel{};
        m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("Review me")}));
        m_field.script = {InsertionResult::notInserted};
        ASSERT_NO_FATAL_FAILURE(dictate());
        ASSERT_FALSE(pending().empty());
        const RecordingTextResult shown = pending().back();
        ASSERT_TRUE(shown.target);

        if (c.arrange)
            c.arrange(m_application);
        m_application.drive([](QCoro::Task<> copying) -> QCoro::Task<bool> {
            co_await std::move(copying);
            co_return true;
        }(m_coordinator->copyResultAndReturn(shown.text, shown.target, false)));

        const auto &clipboard = m_application.m_backend.m_clipboard.m_items;
        ASSERT_FALSE(clipboard.empty());
        EXPECT_EQ(clipboard.back().second, QByteArray("Review me"));
        if (c.capsuleMessage) {
            ASSERT_EQ(m_capsule.completed.size(), 1u);
            EXPECT_EQ(m_capsule.completed[0].message, c.capsuleMessage);
            EXPECT_EQ(m_panel.calls.back(), "dismiss");
        } else {
            EXPECT_TRUE(m_capsule.completed.empty());
            EXPECT_EQ(m_panel.message, c.panelMessage);
            EXPECT_EQ(m_panel.calls.back(), "present(activating)");
        }
        // The next case starts with the application in front again.
        m_application.m_backend.m_running[DeliveryFixture::kPid] = m_application.m_application;
    }
}

} // namespace
