// Speech with pauses played into the headless desktop's virtual microphone, captured for real,
// cut by the real voice-activity model and transcribed segment by segment by the fake managed
// backend, which rate-limits one segment and fails another.
#include "audio/AudioCaptureStartup.h"
#include "audio/AudioRecorderService.h"
#include "core/DebugLogger.h"
#include "fakes/FakeManagedBackend.h"
#include "platform/Bundle.h"
#include "segmentation/AccelerationScheduler.h"
#include "segmentation/AccelerationSession.h"
#include "segmentation/SileroVoiceDetector.h"
#include "support/SpokenSpeech.h"
#include "segmentation/TextDisplay.h"
#include "support/CaptureWaits.h"
#include "support/PacedMicFeeder.h"
#include "support/PulseCaptureRig.h"
#include "support/SpokenCaptureSetUp.h"
#include "transports/ManagedSpeechRig.h"
#include "transports/MultimodalService.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

constexpr double kMicRate = 48000;
constexpr double kPauseSeconds = 1.5;

const QStringList kPhrases = {
    QStringLiteral("The quick brown fox jumps over the lazy dog"),
    QStringLiteral("Please send the quarterly report to the office"),
    QStringLiteral("We will meet again tomorrow morning"),
};

// The backend's side of the recording: it tells the uploaded clips apart by their audio and
// answers each attempt from a script. The first clip is rate-limited once, the third fails once
// with 503; every other attempt gets the clip's phrase.
class ScriptedTranscriptions {
public:
    FakeManagedBackend::Answer answer(qsizetype clip)
    {
        const int attempt = ++m_attempts[clip];
        attempts.append(QStringLiteral("clip%1#%2").arg(clip + 1).arg(attempt));
        if (clip == 0 && attempt == 1)
            return {429, R"({"error":"RATE_LIMITED","message":"slow down"})", FakeManagedBackend::Answer::Fault::none,
                    {{"Retry-After", "1"}}};
        if (clip == 2 && attempt == 1)
            return {503, R"({"error":"UNAVAILABLE","message":"busy"})"};
        if (clip >= kPhrases.size())
            return {500, R"({"error":"UNEXPECTED","message":"an unknown clip"})"};
        QJsonObject text;
        text.insert(QStringLiteral("text"), kPhrases[clip]);
        return {200, QJsonDocument(text).toJson(QJsonDocument::Compact)};
    }

    QStringList attempts;

private:
    QHash<qsizetype, int> m_attempts;
};

class SegmentedMicrophone : public ::testing::Test, protected PulseCaptureRig {
protected:
    void SetUp() override
    {
        setUpSpokenCapture([this] { return build(); });
        if (IsSkipped() || HasFatalFailure())
            return;
        const QString started = managed.start();
        ASSERT_TRUE(started.isEmpty()) << started.toStdString();
        managed.backend.setRoute("POST", QStringLiteral("/v1/audio/transcriptions"),
                                 [this](const FakeHttpRequest &request) { return transcriptions.answer(managed.clipNumber(request)); });
    }

    ManagedSpeechRig managed;
    ScriptedTranscriptions transcriptions;
};

TEST_F(SegmentedMicrophone, EverySegmentArrivesOnceAndInOrderDespiteARateLimitAndAServerError)
{
    // Phrase, pause, phrase, pause, phrase, at 48 kHz; a faint tone fills the rest.
    SpeechCue speech(spokenPhrases(dir.path(), kPhrases, int(kMicRate), kPauseSeconds));
    ASSERT_GT(speech.size(), 0u) << "espeak-ng and sox made no speech";
    PacedMicFeeder feeder(qEnvironmentVariable("WD_MIC_FIFO"), speech.source());

    AccelerationScheduler scheduler(SystemClock::instance());
    MultimodalService service(managed.serviceDependencies());
    const Bundle bundle = Bundle::fromEnvironment();
    AccelerationSession::Settings settings;
    settings.configuration = AccelerationConfiguration{}.applyingTextDisplay(TextDisplayMode::whileSpeaking,
                                                                             TextDisplayFrequency::normal);
    settings.speechConfiguration = MultimodalConfig::installationDefault();
    settings.speechConfiguration.transcriptionRoute = TranscriptionRoute::defaultBFF;
    settings.entitlement = ManagedEntitlement{};
    settings.entitlement->supportsSegmentedASR = true;
    settings.entitlement->maxConcurrentRequests = 2;
    settings.longPauseOverride = true;
    settings.transcribe = AccelerationSession::transcribeWithService(service);
    std::unique_ptr<AccelerationSession> session = AccelerationSession::start(
        {scheduler, SystemClock::instance(), DebugLogger::shared(),
         [&bundle] { return SileroVoiceDetector::create(bundle); }, QStringLiteral("test.segmentation"), {}},
        std::move(settings));
    ASSERT_TRUE(session->supportsLiveSegmentation());

    // Live typing as the coordinator does it: the text of every completed segment, and how far
    // into the recording it reaches.
    QString typed;
    std::int64_t typedSamples = 0;
    bool isLiveEnded = false;
    [](AccelerationLiveSegmentStream &live, QString &text, std::int64_t &samples, bool &ended) -> QCoro::Task<> {
        while (auto event = co_await live.next()) {
            if (event->kind == AccelerationLiveSegmentEvent::Kind::completed) {
                text = accelerationTranscript::joined(event->text, text);
                samples = event->segment.end;
            }
        }
        ended = true;
    }(session->liveSegments(), typed, typedSamples, isLiveEnded);

    // The owner's copy of the audio and the session's feed stop at the same block.
    std::mutex feedMutex;
    std::vector<float> recording;
    bool isReleased = false;
    auto recorder = pool->leaseSharedRecorder(AudioCaptureProcessingMode::standard, AudioInputRouteMode::configured);
    auto startup = std::make_shared<AudioCaptureStartup>();
    startup->samples().setConsumer([&](const std::vector<float> &block) {
        std::lock_guard lock(feedMutex);
        if (isReleased)
            return;
        recording.insert(recording.end(), block.begin(), block.end());
        session->append(block);
    });
    ASSERT_EQ(startCaptureAndWait(*recorder, startup), nullptr);
    const qint64 start = feeder.framesWritten() + qint64(kMicRate / 10);
    speech.play(start);
    // Stopped before the last phrase could be followed by a pause: it belongs to the tail.
    const qint64 end = start + qint64(speech.size()) + qint64(kMicRate * 0.3);
    ASSERT_TRUE(spinUntil([&] { return feeder.framesWritten() >= end; }, 60000));
    recorder->stopCapture();
    {
        std::lock_guard lock(feedMutex);
        isReleased = true;
    }
    session->release();
    ASSERT_TRUE(spinUntil([&] { return isLiveEnded; }, 30000));

    std::vector<float> samples;
    {
        std::lock_guard lock(feedMutex);
        samples = recording;
    }
    const AccelerationTranscriptResult result = QCoro::waitFor(session->transcript(samples, typed, typedSamples));
    session->close();

    ASSERT_TRUE(std::holds_alternative<AccelerationTranscriptOutcome>(result))
        << cloudRequestError::debugDescription(std::get<CloudRequestError>(result)).toStdString() << " after "
        << transcriptions.attempts.join(' ').toStdString();
    EXPECT_EQ(std::get<AccelerationTranscriptOutcome>(result).text, kPhrases.join(' '));
    EXPECT_EQ(typed, kPhrases[0] + ' ' + kPhrases[1]) << "the live text stops at the failed segment";
    QStringList attempts = transcriptions.attempts;
    attempts.sort();
    EXPECT_EQ(attempts, (QStringList{"clip1#1", "clip1#2", "clip2#1", "clip3#1", "clip3#2"}))
        << "the last segment's audio went once more, as the remainder: " << transcriptions.attempts.join(' ').toStdString();
    EXPECT_TRUE(managed.backend.violations().isEmpty()) << managed.backend.violations().join('\n').toStdString();
}

} // namespace
