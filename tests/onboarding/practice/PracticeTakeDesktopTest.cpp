// A practice take through the real capture of the headless desktop's virtual microphone and the
// product's cloud road to the fake managed backend: its result and one statistics event.
#include "history/DashboardStatsStore.h"
#include "onboarding/practice/OnboardingPracticeService.h"
#include "onboarding/practice/OnboardingPracticeTakeProcessor.h"
#include "onboarding/practice/RecorderPoolPracticeCaptureSource.h"
#include "platform/Clock.h"
#include "support/CaptureWaits.h"
#include "support/PacedMicFeeder.h"
#include "support/PulseCaptureRig.h"
#include "support/TestEnvironment.h"
#include "transports/ManagedSpeechRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// Builds the capture rig and the fake cloud before each test. Both report trouble as a text, where
// empty means success, so the text itself becomes the assertion message.
class PracticeTakeDesktop : public ::testing::Test, protected PulseCaptureRig {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so outside the headless desktop
        // nothing touches a microphone that is not there.
        if (!insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        const QString failure = build();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        const QString cloudFailure = cloud.start();
        ASSERT_TRUE(cloudFailure.isEmpty()) << cloudFailure.toStdString();
        // Answers with a finished event stream of two deltas, each closed by a blank line. Joined
        // they read "Blinkr works"; the space between the words belongs to the first delta.
        cloud.backend.setRoute("POST", QStringLiteral("/v1/audio/transcriptions/stream"), [](const FakeHttpRequest &) {
            return FakeManagedBackend::Answer{200, "event: delta\ndata: {\"text\":\"Blinkr \"}\n\n"
                                                   "event: delta\ndata: {\"text\":\"works\"}\n\n"};
        });
    }

    ManagedSpeechRig cloud;
};

// Only the backend and the microphone signal are made up; capture, service, processor and
// statistics store are the real ones, on the system clock.
TEST_F(PracticeTakeDesktop, AStartAndStopProducesItsResultAndOneStatisticsEvent)
{
    // A steady tone at the virtual microphone's 48 kHz, loud enough to count as input.
    PacedMicFeeder feeder(qEnvironmentVariable("WD_MIC_FIFO"), [](qint64 frame) {
        // A 300 Hz sine at a tenth of full scale, computed from the frame number, so one period
        // takes 160 frames and the tone has no breaks between writes.
        return 0.1f * float(std::sin(2.0 * M_PI * 300.0 * double(frame) / 48000.0));
    });

    Clock &clock = SystemClock::instance();
    DashboardStatsStore statistics(store, clock);
    RecorderPoolPracticeCaptureSource capture(*pool, clock);
    OnboardingPracticeCapsulePresentation capsule({
        .clock = clock,
        .selectedTheme = [] { return ThemeRecord{}; },
        .builtInDefaultTheme = {},
    });
    MultimodalConfig managed = MultimodalConfig::installationDefault();
    // Sends the transcription over the managed route, where the fake backend answers it.
    managed.transcriptionRoute = TranscriptionRoute::defaultBFF;
    OnboardingPracticeTakeProcessor processor({
        .service = cloud.serviceDependencies(),
        .cleanupInstruction = [] { return QStringLiteral("Clean up."); },
        .glossaryTerms = [] { return QStringList{QStringLiteral("Blinkr")}; },
    });
    // Declared empty first because processTake below needs to name it: the lambda holds a
    // reference to this pointer and follows it only when a take arrives, by which time the service
    // exists.
    std::unique_ptr<OnboardingPracticeService> service;
    // No realtime session is offered, so the recorded samples are uploaded after the stop. The
    // glossary already holds the sample term, without which this page would refuse to start.
    service = std::make_unique<OnboardingPracticeService>(OnboardingPracticeService::Dependencies{
        .capture = capture,
        .capsule = capsule,
        .refreshRequiredPermissions = [] { return true; },
        .isSpeechRouteAvailable = [] { return true; },
        .isLanguageRouteAvailable = [] { return false; },
        .effectiveConfig = [managed] { return managed; },
        .isWhisperModeEnabled = [] { return false; },
        .interfaceLanguage = [] { return AppLanguage::en; },
        .loadVoiceCommandSettings = [] { return VoiceCommandSettings{}; },
        .glossaryTerms = [] { return QStringList{QStringLiteral("Blinkr")}; },
        .addGlossaryTerm = [](const QString &) { return GlossaryCapacityPolicy::AdditionResult::emptyOrDuplicate; },
        .startRouteMonitor = [] {},
        .stopRouteMonitor = [] {},
        .clearKeycapFeedback = [] {},
        .createRealtimeSession = [](const OnboardingPracticeRequest &) { return std::unique_ptr<RealtimeRecognitionSession>(); },
        .processTake = [&](OnboardingPracticeTake take) { processor.process(*service, std::move(take)); },
        .cancelProcessing = [](const QUuid &) {},
        .recordStatistics =
            [&](qint64 characters, double seconds) { statistics.recordEvent(clock.wallNow(), characters, seconds); },
        .localized = [](const QString &key) { return key; },
        .log = [](const QString &) {},
    });
    // The glossary page can run on speech recognition alone, which fits the language route
    // reported as unavailable above.
    service->selectKind(OnboardingPracticeKind::glossary);

    service->handleHotkeyAction(RecordingHotkeyAction::start);
    ASSERT_TRUE(spinUntil([&] { return service->phase() == OnboardingPracticePhase::recording; }, 15000))
        << "phase " << int(service->phase()) << " " << service->errorMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(service->activeDeviceName().has_value());
    // The feeder has been writing since before the recording, so the goal is counted from now:
    // 48000 * 6 / 10 = 28800 more frames, or 0.6 seconds of tone. That is well over the tenth of a
    // second a take needs.
    const qint64 until = feeder.framesWritten() + 48000 * 6 / 10;
    ASSERT_TRUE(spinUntil([&] { return feeder.framesWritten() >= until; }, 10000));
    EXPECT_TRUE(spinUntil([&] { return service->hasDetectedInput(); }, 2000));
    service->handleHotkeyAction(RecordingHotkeyAction::stopAndTranscribe);
    ASSERT_EQ(service->phase(), OnboardingPracticePhase::processing)
        << service->errorMessage().value_or(QString()).toStdString();

    // Waits for the phase to leave processing, not for ready, so a failed take ends the wait at
    // once and its message shows up in the next assertion.
    ASSERT_TRUE(spinUntil([&] { return service->phase() != OnboardingPracticePhase::processing; }, 20000));
    ASSERT_EQ(service->phase(), OnboardingPracticePhase::ready)
        << service->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(service->result(), QStringLiteral("Blinkr works"));
    EXPECT_EQ(service->rawTranscript(), QStringLiteral("Blinkr works"));
    // One request in all: the text is not sent to the backend a second time for cleanup.
    EXPECT_EQ(cloud.backend.received().size(), 1);

    const DashboardStatsPayload &payload = statistics.payload();
    ASSERT_EQ(payload.events.size(), 1);
    // The length of "Blinkr works": six letters, a space and five letters.
    EXPECT_EQ(payload.events[0].charCount, 12);
    // Set well below the 0.6 seconds of tone, since a real capture does not begin and end on exact
    // frames.
    EXPECT_GT(payload.events[0].durationSec, 0.3);
    EXPECT_EQ(payload.lifetimeAggregate.recordingCount, 1);
    // Destroys the service while the capture, capsule, processor and statistics it refers to are
    // all still alive.
    service.reset();
}

} // namespace
