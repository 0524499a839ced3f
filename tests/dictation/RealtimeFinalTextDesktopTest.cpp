// The realtime road on a real desktop: the dictation road as the program's root builds it, over
// the real insertion service, a realtime model on the fake recognition socket and the Qt helper's
// line, which prints every change of its text. The sentences are written while the take runs; at
// the end the field has been given each character once when the final text equals what live
// typing wrote, and only the changed range when post-processing changed it.
#include "core/DebugLogger.h"
#include "dictation/assembly/CloudServices.h"
#include "dictation/assembly/Dictation.h"
#include "dictation/assembly/DictationRoad.h"
#include "dictation/capture/DictationController.h"
#include "dictation/processing/DictationQueue.h"
#include "dictation/take/DictationRun.h"
#include "fakes/FakeFunASRServer.h"
#include "history/DashboardStatsStore.h"
#include "history/HistoryPlayback.h"
#include "history/HistoryStore.h"
#include "history/PersistenceController.h"
#include "history/support/FakeAudioClipPlayer.h"
#include "insertion/TextDeliveryService.h"
#include "platform/MotionPreferences.h"
#include "prompts/PromptStore.h"
#include "segmentation/AccelerationScheduler.h"
#include "segmentation/AccelerationSettings.h"
#include "segmentation/SegmentationPreferenceKeys.h"
#include "session/SessionFakes.h"
#include "support/CloudServicesOverClient.h"
#include "support/InsertionDesktopFixture.h"
#include "support/TestEnvironment.h"
#include "transports/FunASRRequestProfile.h"
#include "transports/ManagedSpeechRig.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

constexpr int kWaitMs = 15000;

// The texts the line held, in order, as the helper printed them.
QStringList lineTexts(const QByteArray &output)
{
    QStringList texts;
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("line.text="))
            texts << QString::fromUtf8(line.mid(10));
    }
    return texts;
}

qsizetype sharedPrefix(const QString &a, const QString &b)
{
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

qsizetype sharedSuffix(const QString &a, const QString &b, qsizetype prefix)
{
    qsizetype n = 0;
    while (n < a.size() - prefix && n < b.size() - prefix && a[a.size() - 1 - n] == b[b.size() - 1 - n])
        ++n;
    return n;
}

class RealtimeFinalTextDesktop : public InsertionDesktopFixture {
protected:
    void SetUp() override
    {
        InsertionDesktopFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_rig.start().isEmpty());
        ASSERT_TRUE(m_realtime.start());
        m_delivery = std::make_unique<TextDeliveryService>(*m_service);

        m_field.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_field.start(helperProgram(QStringLiteral("qt_text_app")), {QString(), QStringLiteral("120")});
        ASSERT_TRUE(m_field.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const auto frontmost = m_workspace->frontmostApplication();
            return frontmost && frontmost->processId == m_field.processId();
        }, kReadyWaitMs)) << "the helper never came to the front";
        QTest::qWait(500);
        ASSERT_TRUE(captureWhenReady());

        m_scratch.standard.setValue(QLatin1String(segmentationkeys::kTextDisplayMode), QStringLiteral("whileSpeaking"));
        m_config.transcriptionRoute = TranscriptionRoute::customProvider;
        m_config.speechRecognition = {MultimodalProvider::dashscope,
                                      multimodalProvider::defaultEndpoint(MultimodalProvider::dashscope),
                                      QString::fromLatin1(FunASRRequestProfile::kPrecompiledModel),
                                      {}};
        m_config.language = m_config.speechRecognition;
        m_config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::speechRecognition, MultimodalProvider::dashscope),
                                QStringLiteral("sk-realtime-test"));
        ASSERT_TRUE(m_config.usesFunASRRealtime());
        PromptConfiguration prompting = m_prompts.config();
        prompting.aiEnhancementEnabled = false;
        m_prompts.setConfig(prompting);
        m_capture.clock = &m_clock;

        MultimodalService::Dependencies cloud = m_rig.serviceDependencies();
        // No vocabulary request is made: the glossary is empty.
        cloud.dashScope = DashScopeEndpoint{QUrl(QStringLiteral("http://127.0.0.1:9")), QUrl(m_realtime.baseUrl())};
        m_cloud = talvenor::testing::cloudServicesOver(cloud, m_clock, m_scratch.shared, m_prompts,
                                                       [this] { return m_config; }, DebugLogger::shared());
        m_road = std::make_unique<DictationRoad>(DictationRoad::Services{
            .cloud = *m_cloud,
            .standardStore = m_scratch.standard,
            .sharedStore = m_scratch.shared,
            .clock = m_clock,
            .prompts = m_prompts,
            .history = m_history,
            .settings = m_scratch.settings,
            .effectiveConfig = [this] { return m_config; },
            .segmentation = {m_scheduler, DebugLogger::shared(),
                             [] { return VoiceDetectorCreation(VoiceDetectorError(InferenceError{QStringLiteral("no model")})); },
                             QStringLiteral("test.segmentation")},
            .accelerationSettings = m_accelerationSettings,
            .interactionClock = m_interactions,
            .capture = &m_capture,
            .waveformSamples = m_capsule.waveformSamples(),
            .inserter = *m_delivery,
            .motion = m_motion,
            .captureTarget = [this] { return m_service->captureTarget(); },
            .localized = [](const QString &key) { return key; },
            .log = [this](const QString &line) { m_lines.append(line); }});
        m_capsule.follow(m_road->capsulePresenter());
    }

    void TearDown() override
    {
        m_road.reset();
        m_cloud.reset();
        m_field.kill();
        m_field.waitForFinished();
    }

    QByteArray fieldOutput()
    {
        m_output += m_field.readAllStandardOutput();
        return m_output;
    }
    QString fieldText() { return lineTexts(fieldOutput()).value(lineTexts(fieldOutput()).size() - 1); }

    // One take of two sentences the realtime server recognises while the audio streams; the
    // field's texts from the first live write on, once the take has ended and its row is stored.
    QStringList dictate(const QString &first, const QString &second)
    {
        FakeFunASRScript script{FakeFunASRScript::Start::answer,
                                {{1, first, 1000}, {2, second, 4800}},
                                FakeFunASRScript::Ending::finished,
                                {}};
        script.liveDelay = std::chrono::milliseconds(0);
        m_realtime.setScript(script);
        DictationController &controller = m_road->dictation()->controller();
        controller.startRecording();
        m_capture.finishStart();
        if (!QTest::qWaitFor([&] { return controller.hasAudioRecorder(); }, kWaitMs)) {
            ADD_FAILURE() << "the recording did not start";
            return {};
        }
        m_capture.capture(2.0, 0.2f);
        EXPECT_TRUE(QTest::qWaitFor([&] { return fieldText().contains(first); }, kWaitMs))
            << "field: " << fieldText().toStdString() << "\n" << m_lines.join('\n').toStdString() << log().toStdString();
        m_capture.capture(3.0, 0.2f);
        EXPECT_TRUE(QTest::qWaitFor([&] { return fieldText().contains(second); }, kWaitMs))
            << "the second sentence was not written while the take ran; field: " << fieldText().toStdString();
        EXPECT_TRUE(controller.hasAudioRecorder()) << "the take ended before its sentences were written";
        controller.stopRecording();
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_history.recordings().size() == 1 && m_road->dictation()->queue().state().isIdle(); },
                                    kWaitMs))
            << m_lines.join('\n').toStdString();
        // Kept on disk while it streamed, the take leaves its WAV once it has ended, and nothing else.
        if (m_history.recordings().size() == 1 && m_history.recordings()[0].audioFilePath)
            EXPECT_EQ(QDir(m_persistence.recordingsFolder()).entryList(QDir::Files),
                      QStringList{QFileInfo(*m_history.recordings()[0].audioFilePath).fileName()});
        else
            ADD_FAILURE() << "the take's row has no audio";
        // The field takes in the last writes' changes a moment after they are verified.
        QTest::qWait(500);
        EXPECT_TRUE(m_realtime.violations().isEmpty()) << m_realtime.violations().join('\n').toStdString();
        return lineTexts(fieldOutput());
    }

    ManagedSpeechRig m_rig;
    FakeFunASRServer m_realtime;
    std::unique_ptr<TextDeliveryService> m_delivery;
    QProcess m_field;
    QByteArray m_output;
    SystemClock &m_clock = SystemClock::instance();
    ScratchDictationSettings m_scratch;
    MultimodalConfig m_config = MultimodalConfig::installationDefault();
    AccelerationScheduler m_scheduler{m_clock};
    AccelerationSettings m_accelerationSettings{m_scratch.standard};
    PromptStore m_prompts{PromptStore::Dependencies{m_scratch.shared, m_clock, [this] { return m_config; }}};
    QTemporaryDir m_historyFolder;
    PersistenceController m_persistence{m_historyFolder.path()};
    DashboardStatsStore m_stats{m_scratch.shared, m_clock};
    FakeAudioClipPlayerFactory m_players;
    HistoryPlayback m_playback{m_players, m_clock, [](const QString &key) { return key; }};
    HistoryStore m_history{HistoryStore::Dependencies{m_persistence, m_scratch.standard, m_stats, m_playback, m_clock}};
    FakeCaptureSource m_capture;
    FakeCapsule m_capsule;
    FixedMotionPreferences m_motion{false};
    std::unique_ptr<CloudServices> m_cloud;
    std::unique_ptr<DictationRoad> m_road;
};

// The final text is what live typing wrote: the field's text only ever grows, so no character is
// taken away and typed again, and it ends as the final text the history holds.
TEST_F(RealtimeFinalTextDesktop, AFinalTextEqualToTheLiveTextIsNotWrittenAgain)
{
    const QStringList texts = dictate(QStringLiteral("Hello there."), QStringLiteral("How are you?"));
    ASSERT_FALSE(texts.isEmpty());
    for (qsizetype i = 1; i < texts.size(); ++i)
        EXPECT_TRUE(texts[i].startsWith(texts[i - 1])) << "text taken away: \"" << texts[i - 1].toStdString() << "\" became \""
                                                       << texts[i].toStdString() << "\"";
    ASSERT_EQ(m_history.recordings().size(), 1);
    EXPECT_EQ(texts.last(), m_history.recordings()[0].preferredText());
    EXPECT_TRUE(texts.last().contains(QStringLiteral("Hello there.")) && texts.last().contains(QStringLiteral("How are you?")))
        << texts.last().toStdString();
}

// Post-processing writes the spoken number as digits: from the moment live typing had written
// the whole take, every change keeps what the final text shares with it at both ends; only the
// range between is rewritten.
TEST_F(RealtimeFinalTextDesktop, APostProcessingChangeRewritesOnlyTheChangedRange)
{
    const QStringList texts = dictate(QStringLiteral("Hello there."), QStringLiteral("I got twenty percent off."));
    ASSERT_FALSE(texts.isEmpty());
    ASSERT_EQ(m_history.recordings().size(), 1);
    const QString finalText = texts.last();
    EXPECT_TRUE(finalText.contains(QStringLiteral("I got 20 percent off."))) << finalText.toStdString() << "\n"
                                                                         << m_lines.join('\n').toStdString();
    const qsizetype liveDone = texts.indexOf(QRegularExpression(QStringLiteral(".*twenty percent off\\.$")));
    ASSERT_GE(liveDone, 0) << "the live text never held the whole take: " << texts.join(" | ").toStdString();
    const QString live = texts[liveDone];
    const qsizetype prefix = sharedPrefix(live, finalText);
    const qsizetype suffix = sharedSuffix(live, finalText, prefix);
    EXPECT_GE(prefix, QStringLiteral("Hello there. I got ").size());
    for (qsizetype i = liveDone; i < texts.size(); ++i) {
        EXPECT_TRUE(texts[i].startsWith(live.left(prefix)) && texts[i].endsWith(live.right(suffix)))
            << "more than the changed range was rewritten: \"" << texts[i].toStdString() << "\"";
    }
    for (qsizetype i = 1; i <= liveDone; ++i)
        EXPECT_TRUE(texts[i].startsWith(texts[i - 1])) << "live text taken away: \"" << texts[i].toStdString() << "\"";
}

} // namespace
