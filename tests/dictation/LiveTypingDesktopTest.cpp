// Live typing on a real desktop: speech played into the virtual microphone is captured by the
// dictation, cut by the real voice-activity model, recognised segment by segment by the fake
// managed backend, and typed into the Qt helper's field while the take is still running.
#include "core/DebugLogger.h"
#include "dictation/TestPresenters.h"
#include "dictation/assembly/Dictation.h"
#include "dictation/capture/DictationCapturePreparation.h"
#include "dictation/capture/DictationController.h"
#include "dictation/processing/AccelerationSessionRegistry.h"
#include "insertion/TextDeliveryService.h"
#include "platform/Bundle.h"
#include "segmentation/AccelerationScheduler.h"
#include "segmentation/AccelerationSettings.h"
#include "segmentation/SegmentationPreferenceKeys.h"
#include "segmentation/SileroVoiceDetector.h"
#include "session/LiveTranscriptionDeliveryState.h"
#include "session/RecorderPoolCaptureSource.h"
#include "session/SessionFakes.h"
#include "support/InsertionDesktopFixture.h"
#include "support/PacedMicFeeder.h"
#include "support/PulseCaptureRig.h"
#include "support/SpokenCaptureSetUp.h"
#include "support/SpokenSpeech.h"
#include "support/TestEnvironment.h"
#include "transports/ManagedSpeechRig.h"
#include "transports/MultimodalService.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// A double so that products with fractional seconds stay exact: 48000 × 1.5 gives 72000 samples,
// and a tenth of a second gives 4800 frames.
constexpr double kMicRate = 48000;
constexpr double kPauseSeconds = 1.5;

// The order is part of the test: the backend answers the first distinct clip with the first
// phrase, and the field is expected to hold both joined by one space.
const QStringList kPhrases = {
    QStringLiteral("The quick brown fox jumps over the lazy dog"),
    QStringLiteral("We will meet again tomorrow morning"),
};

class LiveTypingDesktop : public InsertionDesktopFixture, protected PulseCaptureRig {
protected:
    void SetUp() override
    {
        InsertionDesktopFixture::SetUp();
        // A skip or fatal failure in a called set-up function returns only from that function, so
        // it has to be checked here before going on. The same holds after setUpSpokenCapture().
        if (IsSkipped() || HasFatalFailure())
            return;
        setUpSpokenCapture([this] { return build(); });
        if (IsSkipped() || HasFatalFailure())
            return;
        // An empty string means the backend started; otherwise the text is the reason and becomes
        // the failure message.
        const QString started = m_managed.start();
        ASSERT_TRUE(started.isEmpty()) << started.toStdString();
        // Each distinct clip is answered with the next phrase, in the order the clips arrive.
        m_managed.backend.setRoute("POST", QStringLiteral("/v1/audio/transcriptions"), [this](const FakeHttpRequest &request) {
            // The clip number counts from zero and indexes kPhrases. A third distinct clip, number
            // 2, would get an empty text instead of reading past the list.
            const qsizetype clip = m_managed.clipNumber(request);
            QJsonObject text;
            text.insert(QStringLiteral("text"), clip < kPhrases.size() ? kPhrases[clip] : QString());
            return FakeManagedBackend::Answer{200, QJsonDocument(text).toJson(QJsonDocument::Compact)};
        });
    }

    void TearDown() override
    {
        // The helper is started with a long run time, so it is normally still running here.
        // Waiting after the kill lets the process end before QProcess is destroyed.
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished();
        }
    }

    ManagedSpeechRig m_managed;
    QProcess m_app;
};

TEST_F(LiveTypingDesktop, SpeechAppearsInTheFocusedFieldWhileTheTakeIsStillRunning)
{
    // Each phrase is followed by a pause, so the last one is cut while the take still runs.
    std::vector<float> phrases = spokenPhrases(dir.path(), kPhrases, int(kMicRate), kPauseSeconds);
    ASSERT_FALSE(phrases.empty()) << "espeak-ng and sox made no speech";
    // Adds 72000 zero samples, so the voice-activity model hears silence after the final phrase
    // and can close that segment without the recording being stopped.
    phrases.insert(phrases.end(), std::size_t(kMicRate * kPauseSeconds), 0.0f);
    SpeechCue speech(std::move(phrases));
    // The feeder starts before the recording does; the cue holds the phrases back until play() is
    // called below.
    PacedMicFeeder feeder(qEnvironmentVariable("WD_MIC_FIFO"), speech.source());

    startProgram(m_app, helperProgram("qt_text_app"), {"", "120"});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(captureWhenReady()) << "the field never reached the accessibility bus";

    // The program's wiring of a dictation, over the real capture, segmentation and insertion.
    store.setValue(QLatin1String(segmentationkeys::kTextDisplayMode), QStringLiteral("whileSpeaking"));
    // These locals are used by reference further down. Destruction runs in reverse order, so the
    // dictation goes first and the scheduler, registry and service outlive whatever uses them.
    AccelerationScheduler scheduler(SystemClock::instance());
    AccelerationSessionRegistry registry;
    AccelerationSettings accelerationSettings(store);
    MultimodalService service(m_managed.serviceDependencies());
    TextDeliveryService delivery(*m_service);
    const Bundle bundle = Bundle::fromEnvironment();
    MultimodalConfig config = MultimodalConfig::installationDefault();
    config.transcriptionRoute = TranscriptionRoute::defaultBFF;
    ManagedEntitlement entitlement;
    // Segments are recognised on their own only if the entitlement allows it, and the limit of 2
    // matches the two phrases.
    entitlement.supportsSegmentedASR = true;
    entitlement.maxConcurrentRequests = 2;
    QStringList log;
    // The entries are matched by position, and two of them are the same lambda returning false, so
    // a swap could compile unnoticed. Config, entitlement and log are captured by reference and
    // must stay declared above.
    DictationCapturePreparation preparation({
        {scheduler, SystemClock::instance(), DebugLogger::shared(),
         [&bundle] { return SileroVoiceDetector::create(bundle); }, QStringLiteral("test.segmentation"), {}},
        registry,
        accelerationSettings,
        store,
        m_interactions,
        [&] { return config; },
        [] { return false; },
        [] { return QStringList(); },
        [&] { return std::optional(entitlement); },
        [] {},
        AccelerationSession::transcribeWithService(service),
        [] { return false; },
        [&](const QString &line) { log.append(line); },
    });
    // Here settings still means the fixture's member. The local of the same name declared below
    // hides it from then on, so this line has to stay above that one.
    RecorderPoolCaptureSource capture(*pool, *settings, SystemClock::instance());
    FakeCapsule capsule;
    FakeProcessor processor;
    ScratchDictationSettings settings;
    talvenor::testing::TestPresenters presenters(
        {.capsule = capsule, .clock = SystemClock::instance(), .capture = capture});
    Dictation::Dependencies dependencies{capture,   SystemClock::instance(), presenters.capsule, presenters.results,
                                         processor, settings.settings};
    dependencies.captureTarget = [this] { return m_service->captureTarget(); };
    dependencies.log = [&](const QString &line) { log.append(line); };
    dependencies.preparation = &preparation;
    dependencies.liveInserter = &delivery;
    Dictation dictation(std::move(dependencies));
    DictationController &coordinator = dictation.controller();

    coordinator.startRecording();
    // Recording starts asynchronously. qWaitFor keeps the event loop running, and the collected
    // log explains a timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator.hasAudioRecorder(); }, 10000)) << log.join('\n').toStdString();
    const std::shared_ptr<LiveTranscriptionDeliveryState> live = coordinator.captureLiveDelivery();
    ASSERT_NE(live, nullptr) << "no live typing was started";
    // The field is read back through this element, so without it the checks below could not run.
    ASSERT_TRUE(live->target->element);
    // Starts the phrases 4800 frames beyond what has already been written, a tenth of a second
    // ahead, so the recorder is running before the first word and its beginning is not cut off.
    speech.play(feeder.framesWritten() + qint64(kMicRate / 10));

    // Read back over the accessibility bus while the microphone still records.
    const QString expected = kPhrases.join(QLatin1Char(' '));
    // The result is kept rather than asserted at once, so that the check that the take is still
    // recording is made right after the wait and both outcomes are reported.
    const bool typedWhileSpeaking = QTest::qWaitFor(
        [&] { return live->target->element->value().value == expected; }, 60000);
    EXPECT_TRUE(coordinator.hasAudioRecorder()) << "the take ended before the text appeared";
    EXPECT_TRUE(typedWhileSpeaking) << "field: "
                                    << live->target->element->value().value.value_or("<unreadable>").toStdString()
                                    << "\n" << log.join('\n').toStdString() << "\n" << this->log().toStdString();
    EXPECT_EQ(live->deliveredText, expected);
    EXPECT_EQ(live->insertionState, LiveTranscriptionDeliveryState::InsertionState::verified);

    coordinator.stopRecording();
    // The stopped take reaches the processor later, through the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return processor.sessions.size() == 1; }, 10000));
    // Compares pointers: the processor must receive the very state that was typed from, so it
    // knows what is already in the field.
    EXPECT_EQ(processor.sessions[0].liveDelivery, live);
    EXPECT_TRUE(live->captureFinished);
    // Asserted because the optional is dereferenced on the next line and again in the cancel.
    ASSERT_TRUE(processor.sessions[0].accelerationID.has_value());
    EXPECT_NE(registry.find(*processor.sessions[0].accelerationID), nullptr);
    EXPECT_TRUE(m_managed.backend.violations().isEmpty()) << m_managed.backend.violations().join('\n').toStdString();
    // Ends the take's acceleration session by its id while the scheduler, registry and service it
    // works with still exist.
    preparation.cancel(processor.sessions[0].accelerationID, std::nullopt);
}

} // namespace
