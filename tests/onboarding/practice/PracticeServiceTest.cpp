/*
 * Takes the practice service through its phases with a capture double, while lambdas over fixture
 * fields answer most of its other dependencies. A hotkey start puts a take in starting,
 * finishStart lets it reach recording, and stopAndTranscribe hands its samples to processTake,
 * which here only stores them. The test then plays the processor and answers with the take's
 * generation, by which the service tells a current result from a stale one. With no kind selected
 * the service is on the microphone page, where startCapture leads to monitoring instead. Progress
 * of the capture start-up arrives through the event loop, so tests wait for it.
 */
#include "onboarding/practice/OnboardingPracticeService.h"
#include "onboarding/practice/OnboardingPracticeRecognition.h"
#include "PracticeCaptureDouble.h"
#include "ScriptedRealtimeSession.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace talvenor;
using talvenor::testing::PracticeCaptureDouble;
using ServicePhase = OnboardingPracticePhase;
using HotkeyAction = RecordingHotkeyAction;

namespace {

// Runs the event loop until the condition holds or five seconds have passed, then asks once more,
// so the result can go straight into an assertion.
template<typename Condition>
bool eventually(Condition condition)
{
    QDeadlineTimer deadline(5000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
}

// The lambdas read these fields when they are called, so a test steers the service by changing a
// field before the next action. The service comes last because it is built from the members above
// it and must be destroyed before them.
class PracticeService : public ::testing::Test {
protected:
    talvenor::testing::ManualClock clock;
    PracticeCaptureDouble capture;
    OnboardingPracticeCapsulePresentation capsule{{
        .clock = clock,
        .selectedTheme = [] { return ThemeRecord{}; },
        .builtInDefaultTheme = {},
    }};
    bool permissionsGranted = true;
    bool speechRouteAvailable = true;
    bool languageRouteAvailable = true;
    MultimodalConfig config;
    // The roles whose setup the pages asked to open.
    std::vector<ModelRole> setupRequests;
    AppLanguage language = AppLanguage::en;
    QStringList glossary;
    // The answer the next glossary addition gets. Only accepted also adds the term to the list.
    GlossaryCapacityPolicy::AdditionResult additionResult = GlossaryCapacityPolicy::AdditionResult::accepted;
    int routeMonitorStarts = 0;
    // Takes stay here after the service has handed them over, so a test can look at their samples
    // and finish them whenever it likes.
    std::vector<OnboardingPracticeTake> takes;
    QStringList cancelledProcessing;
    std::vector<std::pair<qint64, double>> statisticsEvents;
    // Takes listen in realtime while this is set.
    std::shared_ptr<talvenor::testing::ScriptedRealtimeSession::Log> realtimeLog;
    // Points at the session made last. The service owns it through the unique_ptr it was given, so
    // this is only for scripting.
    talvenor::testing::ScriptedRealtimeSession *realtimeSession = nullptr;

    // Texts are "localized" to their own key, so error messages below are compared as keys. As
    // processTake only stores the take, the phase stays processing until the test calls
    // completeTake or failTake.
    OnboardingPracticeService service{{
        .capture = capture,
        .capsule = capsule,
        .refreshRequiredPermissions = [this] { return permissionsGranted; },
        .isSpeechRouteAvailable = [this] { return speechRouteAvailable; },
        .isLanguageRouteAvailable = [this] { return languageRouteAvailable; },
        .effectiveConfig = [this] { return config; },
        .isWhisperModeEnabled = [] { return false; },
        .interfaceLanguage = [this] { return language; },
        .loadVoiceCommandSettings = [] { return VoiceCommandSettings{}; },
        .glossaryTerms = [this] { return glossary; },
        .addGlossaryTerm =
            [this](const QString &term) {
                if (additionResult == GlossaryCapacityPolicy::AdditionResult::accepted)
                    glossary.append(term);
                return additionResult;
            },
        .startRouteMonitor = [this] { ++routeMonitorStarts; },
        .stopRouteMonitor = [] {},
        .clearKeycapFeedback = [] {},
        .createRealtimeSession =
            [this](const OnboardingPracticeRequest &) -> std::unique_ptr<RealtimeRecognitionSession> {
            // Null makes an ordinary take, which is judged by its recorded samples alone.
            if (!realtimeLog)
                return nullptr;
            auto session = std::make_unique<talvenor::testing::ScriptedRealtimeSession>(realtimeLog);
            realtimeSession = session.get();
            return session;
        },
        .processTake = [this](OnboardingPracticeTake take) { takes.push_back(std::move(take)); },
        .cancelProcessing = [this](const QUuid &generation) { cancelledProcessing.append(generation.toString()); },
        .recordStatistics = [this](qint64 characters, double seconds) { statisticsEvents.emplace_back(characters, seconds); },
        .localized = [](const QString &key) { return key; },
        .log = [](const QString &) {},
        .openServiceSetup = [this](ModelRole role) { setupRequests.push_back(role); },
    }};

    // Hotkey actions need a practice page; without a selected kind a start is ignored.
    void SetUp() override { service.selectKind(OnboardingPracticeKind::cleanup); }

    // Brings a take to recording from any phase that allows a start, such as idle or failed. A
    // failed ASSERT leaves only this helper, not the test that called it.
    void startRecording()
    {
        service.handleHotkeyAction(HotkeyAction::start);
        ASSERT_EQ(service.phase(), ServicePhase::starting);
        capture.finishStart();
        ASSERT_TRUE(eventually([&] { return service.phase() == ServicePhase::recording; }));
    }
};

} // namespace

// Follows one take through all its phases, with a repeated start in recording and in processing
// that must not reach the capture: its calls stay at one start and one stop.
TEST_F(PracticeService, ATakeGoesFromStartToRecordingToProcessingToReady)
{
    startRecording();
    EXPECT_TRUE(service.completion().hasUsedHotkey);
    EXPECT_TRUE(capsule.isVisible());
    capture.callbacks.onRouteReady(QStringLiteral("USB Microphone"));
    capture.capture(8000);
    // Level readings arrive through the event loop, so the test waits for the first sign of them.
    ASSERT_TRUE(eventually([&] { return service.hasDetectedInput() || service.level() > 0; }));
    EXPECT_EQ(service.activeDeviceName(), QStringLiteral("USB Microphone"));

    service.handleHotkeyAction(HotkeyAction::start); // a second start while recording is ignored
    service.handleHotkeyAction(HotkeyAction::stopAndTranscribe);
    EXPECT_EQ(service.phase(), ServicePhase::processing);
    EXPECT_TRUE(service.completion().hasFinishedRecording);
    EXPECT_EQ(capture.calls, QStringList({"start", "stop"}));
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0].samples.size(), 8000u);
    // The generation travels with the take and is the ticket for completeTake below.
    EXPECT_EQ(takes[0].generation, service.generation());
    EXPECT_EQ(service.level(), 0.0f);
    service.handleHotkeyAction(HotkeyAction::start); // nor during processing
    EXPECT_EQ(capture.calls.size(), 2);

    service.completeTake(takes[0].generation, QStringLiteral("hello there"), QStringLiteral("Hello there."), 0.5);
    EXPECT_EQ(service.phase(), ServicePhase::ready);
    EXPECT_EQ(service.result(), QStringLiteral("Hello there."));
    EXPECT_EQ(service.rawTranscript(), QStringLiteral("hello there"));
    EXPECT_FALSE(capsule.isVisible());
    // One statistics event per take, however often its result arrives.
    service.completeTake(takes[0].generation, QStringLiteral("hello there"), QStringLiteral("Hello there."), 0.5);
    ASSERT_EQ(statisticsEvents.size(), 1u);
    // Twelve is the length of the finished text "Hello there."; the raw transcript has only eleven
    // characters, so the count is taken from the result.
    EXPECT_EQ(statisticsEvents[0], (std::pair<qint64, double>{12, 0.5}));

    // A new take may start from ready.
    service.handleHotkeyAction(HotkeyAction::start);
    EXPECT_EQ(service.phase(), ServicePhase::starting);
    EXPECT_TRUE(service.result().isEmpty());
}

// Pins the limit from both sides: 1600 samples are a tenth of a second at 16 kHz and are
// processed, while 1599 fail as too short and never reach processTake.
TEST_F(PracticeService, ATakeNeedsATenthOfASecond)
{
    for (const auto &[samples, processed] : {std::pair{std::size_t{1599}, false}, std::pair{std::size_t{1600}, true}}) {
        startRecording();
        capture.capture(samples);
        service.handleHotkeyAction(HotkeyAction::stopAndTranscribe);
        EXPECT_EQ(service.phase(), processed ? ServicePhase::processing : ServicePhase::failed) << samples;
        if (!processed) {
            EXPECT_EQ(service.errorMessage(), QStringLiteral("onboarding.practice.too_short"));
        }
        // Ends the round whatever its phase, so that the next one does not start on top of it.
        service.stopCapture();
    }
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0].samples.size(), 1600u);
}

// A stop during start-up is remembered and not acted on at once. The phase stays starting until
// the capture is ready, then goes to processing with the 3200 samples that came in meanwhile.
TEST_F(PracticeService, ReleasingTheHotkeyWhileStartingEndsTheTakeOnceReady)
{
    service.handleHotkeyAction(HotkeyAction::start);
    capture.capture(3200);
    service.handleHotkeyAction(HotkeyAction::stopAndTranscribe);
    EXPECT_EQ(service.phase(), ServicePhase::starting);
    capture.finishStart();
    ASSERT_TRUE(eventually([&] { return service.phase() == ServicePhase::processing; }));
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0].samples.size(), 3200u);
}

// Stopping while a take is processed cancels that processing by generation and returns to idle.
// Whatever still arrives for the old take, from the capture or from the processor, must leave no
// trace.
TEST_F(PracticeService, LateCallbacksOfAnEndedCaptureChangeNothing)
{
    startRecording();
    // Copied while the capture is live, so that they can be called after it has ended.
    const auto onLevel = capture.callbacks.onLevel;
    const auto onRouteReady = capture.callbacks.onRouteReady;
    capture.capture(3200);
    service.handleHotkeyAction(HotkeyAction::stopAndTranscribe);
    const QUuid processed = takes.at(0).generation;
    service.stopCapture();
    EXPECT_EQ(cancelledProcessing, QStringList{processed.toString()});
    EXPECT_EQ(service.phase(), ServicePhase::idle);

    onLevel(0.5f);
    onRouteReady(QStringLiteral("Old microphone"));
    service.completeTake(processed, QStringLiteral("too late"), QStringLiteral("too late"), 1);
    service.setRawTranscript(processed, QStringLiteral("too late"));
    service.failTake(OnboardingPracticeError::emptyResult, processed);
    // Lets anything the late calls may have queued arrive before the checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(service.level(), 0.0f);
    EXPECT_FALSE(service.activeDeviceName());
    EXPECT_TRUE(service.result().isEmpty());
    EXPECT_TRUE(service.rawTranscript().isEmpty());
    EXPECT_EQ(service.phase(), ServicePhase::idle);
    EXPECT_FALSE(service.errorMessage());
    EXPECT_TRUE(statisticsEvents.empty());
}

TEST_F(PracticeService, ARealtimeTakeShowsItsLiveTranscriptAndFailsWithItsSession)
{
    // Must be set before the start, because the service asks for its session while a take begins.
    realtimeLog = std::make_shared<talvenor::testing::ScriptedRealtimeSession::Log>();
    startRecording();
    ASSERT_TRUE(realtimeSession);
    EXPECT_TRUE(realtimeLog->opened);
    capture.capture(3200);
    // The samples pass through the recognition's audio bridge and reach the session by way of the
    // event loop.
    ASSERT_TRUE(eventually([&] { return realtimeLog->samples == 3200; }));
    realtimeSession->sentence(1, QStringLiteral("hello"));
    EXPECT_EQ(service.rawTranscript(), QStringLiteral("hello"));

    service.handleHotkeyAction(HotkeyAction::stopAndTranscribe);
    ASSERT_EQ(takes.size(), 1u);
    // The take carries its recognition along, so the processor can wait for the final transcript.
    EXPECT_TRUE(takes[0].recognition);

    // A session failure while the take is processed fails it, with the text heard so far kept.
    realtimeSession->complete(CloudRequestError{NetworkRequestError{}});
    ASSERT_TRUE(eventually([&] { return service.phase() == ServicePhase::failed; }));
    EXPECT_EQ(service.rawTranscript(), QStringLiteral("hello"));
    // The failure ends the recognition too, as seen through the take that still holds it.
    EXPECT_FALSE(takes[0].recognition->isActive());
}

// A result of nothing but spaces and line breaks counts as empty, even though the raw transcript
// has text.
TEST_F(PracticeService, ABlankResultFailsTheTakeAndCountsNothing)
{
    startRecording();
    capture.capture(1600);
    service.handleHotkeyAction(HotkeyAction::stopAndTranscribe);
    service.completeTake(takes.at(0).generation, QStringLiteral("something"), QStringLiteral(" \n "), 0.1);
    EXPECT_EQ(service.phase(), ServicePhase::failed);
    EXPECT_EQ(service.errorMessage(), QStringLiteral("onboarding.practice.empty"));
    EXPECT_TRUE(statisticsEvents.empty());
}

// The two phases end differently. During start-up only the pending start is cancelled, so the
// capture sees no further call; once recording, the capture itself gets a cancel. Either way the
// take fails with the same message, and a new one may start from there.
TEST_F(PracticeService, AMicrophoneChangeFailsATakeWhileStartingOrRecording)
{
    service.handleHotkeyAction(HotkeyAction::start);
    service.handleInputRouteChange();
    EXPECT_EQ(service.phase(), ServicePhase::failed);
    EXPECT_EQ(service.errorMessage(), QStringLiteral("onboarding.microphone.device_unavailable"));
    EXPECT_EQ(capture.calls, QStringList{"start"}); // the start-up itself was cancelled
    EXPECT_TRUE(capture.startup->isCancelled());

    startRecording();
    service.handleInputRouteChange();
    EXPECT_EQ(service.phase(), ServicePhase::failed);
    EXPECT_EQ(capture.calls.last(), QStringLiteral("cancel"));
    // Failure keeps the page's progress.
    EXPECT_TRUE(service.completion().hasUsedHotkey);
}

// Unlike a take, the check does not fail when the microphone changes. It cancels the capture and
// starts again under a new generation, so callbacks of the old capture no longer match.
TEST_F(PracticeService, AMicrophoneChangeRestartsTheMicrophoneCheck)
{
    service.selectKind(std::nullopt);
    service.startCapture(true);
    capture.finishStart();
    ASSERT_TRUE(eventually([&] { return service.phase() == ServicePhase::monitoring; }));
    EXPECT_FALSE(capsule.isVisible());
    const auto checkGeneration = service.generation();

    service.handleInputRouteChange();
    EXPECT_EQ(service.phase(), ServicePhase::starting);
    EXPECT_NE(service.generation(), checkGeneration);
    EXPECT_EQ(capture.calls, QStringList({"start", "cancel", "start"}));
    capture.finishStart();
    EXPECT_TRUE(eventually([&] { return service.phase() == ServicePhase::monitoring; }));
}

// The service has two signals, so that a moving meter does not refresh the whole page:
// levelChanged for the level, and changed for the rest, here the moment input counts as heard.
TEST_F(PracticeService, TheMicrophoneCheckWakesThePageOnlyForWhatMoved)
{
    service.selectKind(std::nullopt);
    service.startCapture(true);
    capture.finishStart();
    ASSERT_TRUE(eventually([&] { return service.phase() == ServicePhase::monitoring; }));
    QSignalSpy changes(&service, &OnboardingPracticeService::changed);
    QSignalSpy levelMoves(&service, &OnboardingPracticeService::levelChanged);
    // Waits three gathering intervals, long enough for a gathered reading to be passed on if there
    // were one. Without the wait, the zero counts would prove nothing.
    const auto settle = [] { QTest::qWait(3 * int(OnboardingPracticeService::kLevelGathering.count())); };

    // Silence, below the input level, moves nothing at all.
    capture.capture(16000, 0.0f);
    // Not quite silent, but still too quiet to move the level.
    capture.capture(16000, 0.0019f);
    settle();
    EXPECT_EQ(levelMoves.count(), 0);
    EXPECT_EQ(changes.count(), 0);

    // Speech moves the level alone until it was held long enough to count as heard.
    capture.capture(1600, 0.05f);
    ASSERT_TRUE(eventually([&] { return service.level() == 0.05f; }));
    EXPECT_GE(levelMoves.count(), 1);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(service.hasDetectedInput());
    // How long speech has been held is measured by the capture's own uptime, which stands still
    // until the test moves it. The first block therefore cannot count as heard, and the second,
    // 0.3 later, does.
    capture.uptime += 0.3;
    capture.capture(1600, 0.05f);
    ASSERT_TRUE(eventually([&] { return service.hasDetectedInput(); }));
    EXPECT_EQ(changes.count(), 1);

    // Back in silence the level falls to zero, even though quiet readings after the first are
    // not passed on, and then nothing moves any more.
    capture.capture(16000, 0.0f);
    ASSERT_TRUE(eventually([&] { return service.level() == 0.0f; }));
    settle();
    // Forgets the moves made while the level fell, so only those caused by further silence are
    // counted.
    levelMoves.clear();
    capture.capture(16000, 0.0f);
    settle();
    EXPECT_EQ(levelMoves.count(), 0);
    // Still the single change from above: silence neither takes back the detected input nor
    // announces anything.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(service.hasDetectedInput());
}

// A running check is ended with stop, where a microphone change would use cancel. A check that is
// still starting has only its start-up cancelled, so the capture sees nothing after the start.
TEST_F(PracticeService, LeavingTheMicrophoneCheckParksARunningCheckAndCancelsAStartUp)
{
    service.selectKind(std::nullopt);
    service.startCapture(true);
    capture.finishStart();
    ASSERT_TRUE(eventually([&] { return service.phase() == ServicePhase::monitoring; }));
    service.leaveMicrophoneCheck();
    EXPECT_EQ(service.phase(), ServicePhase::idle);
    EXPECT_EQ(capture.calls, QStringList({"start", "stop"}));

    capture.calls.clear();
    // Left without finishStart on purpose, so that leaving meets a pending start-up.
    service.startCapture(true);
    service.leaveMicrophoneCheck();
    EXPECT_EQ(service.phase(), ServicePhase::idle);
    EXPECT_EQ(capture.calls, QStringList{"start"});
    EXPECT_TRUE(capture.startup->isCancelled());

    // A practice page's capture is not the microphone page's to end.
    service.selectKind(OnboardingPracticeKind::cleanup);
    capture.calls.clear();
    service.handleHotkeyAction(HotkeyAction::start);
    service.leaveMicrophoneCheck();
    EXPECT_EQ(service.phase(), ServicePhase::starting);
}

TEST_F(PracticeService, HotkeyActionsOnTheMicrophonePageAndWhileIdleDoNothing)
{
    service.handleHotkeyAction(HotkeyAction::stopAndTranscribe);
    EXPECT_EQ(service.phase(), ServicePhase::idle);
    service.selectKind(std::nullopt);
    service.handleHotkeyAction(HotkeyAction::start);
    EXPECT_EQ(service.phase(), ServicePhase::idle);
    EXPECT_TRUE(capture.calls.isEmpty());
}

// Permissions are asked for again at each start. When they are gone the service goes to idle, not
// to failed, and the capture is never touched.
TEST_F(PracticeService, LostPermissionsTurnAStartIntoAFullStop)
{
    permissionsGranted = false;
    service.handleHotkeyAction(HotkeyAction::start);
    EXPECT_EQ(service.phase(), ServicePhase::idle);
    EXPECT_TRUE(capture.calls.isEmpty());
}

// Three sources of failure: a start-up that fails passes on the text of its own error, a capture
// whose route changed gives the device message, and a missing speech route fails the take before
// any capture.
TEST_F(PracticeService, FailuresOfTheCaptureReportTheirCause)
{
    capture.failStart = true;
    service.handleHotkeyAction(HotkeyAction::start);
    capture.finishStart();
    ASSERT_TRUE(eventually([&] { return service.phase() == ServicePhase::failed; }));
    EXPECT_TRUE(service.errorMessage()->contains(QStringLiteral("no signal from the microphone")));

    capture.failStart = false;
    startRecording();
    capture.callbacks.onInvalidated({AudioCaptureInvalidationKind::routeChanged, nullptr});
    // Checked without waiting, since an invalidated capture takes effect within the callback.
    EXPECT_EQ(service.errorMessage(), QStringLiteral("onboarding.microphone.device_unavailable"));

    speechRouteAvailable = false;
    service.handleHotkeyAction(HotkeyAction::start);
    EXPECT_EQ(service.phase(), ServicePhase::failed);
    EXPECT_EQ(service.errorMessage(), QStringLiteral("onboarding.practice.speech_unavailable"));
}

// With no language route, a page may start only if speech recognition can do its whole job.
// Cleanup can when the model takes the instruction along with the audio, the glossary page can
// with a plain model, and translation cannot even with a prompted one.
TEST_F(PracticeService, WithSpeechOnlyOnlyThePagesThatNeedNoLanguageModelStartATake)
{
    languageRouteAvailable = false;
    // Already holds the sample term, so the glossary case is decided by the models and not by a
    // missing term.
    glossary = {service.sampleGlossaryTerm()};
    MultimodalConfig plain;
    plain.speechRecognition = {MultimodalProvider::custom, QStringLiteral("http://127.0.0.1:1/v1/"),
                               QStringLiteral("whisper-chat"), {}};
    MultimodalConfig prompted;
    prompted.speechRecognition =
        ModelRoleConfiguration::providerDefault(ModelRole::speechRecognition, MultimodalProvider::gemini, {});
    // Makes sure this config really can take an instruction, since the second case rests on it.
    ASSERT_TRUE(prompted.supportsPromptedAudioTranscription(false));
    struct Case {
        const char *name;
        OnboardingPracticeKind kind;
        const MultimodalConfig *config;
        bool starts;
    };
    for (const Case &c : {Case{"cleanup on a plain speech model", OnboardingPracticeKind::cleanup, &plain, false},
                          Case{"cleanup with the instruction in the audio request", OnboardingPracticeKind::cleanup,
                               &prompted, true},
                          Case{"translation", OnboardingPracticeKind::translation, &prompted, false},
                          Case{"glossary", OnboardingPracticeKind::glossary, &plain, true}}) {
        // Set before the page is selected, because the service reads the config through its
        // lambda.
        config = *c.config;
        service.selectKind(c.kind);
        capture.calls.clear();
        service.handleHotkeyAction(HotkeyAction::start);
        EXPECT_EQ(service.phase() == ServicePhase::starting, c.starts) << c.name;
        EXPECT_EQ(capture.calls.isEmpty(), !c.starts) << c.name;
        // A refused start names the language role as the one to set up; a start that goes ahead
        // leaves this empty.
        EXPECT_EQ(service.missingService(), c.starts ? std::nullopt : std::optional(ModelRole::language)) << c.name;
        if (!c.starts) {
            EXPECT_EQ(service.errorMessage(), QStringLiteral("onboarding.practice.model_unavailable")) << c.name;
        }
        // Ends a take that did start, so the next case is not ignored as a second start.
        service.stopCapture();
    }
}

// The match respects case: "blinkr" does not stand in for the sample term. A start without the
// term only gives a hint and stays idle, which is not a failure.
TEST_F(PracticeService, TheGlossaryPageStartsOnlyWithItsSampleTerm)
{
    service.selectKind(OnboardingPracticeKind::glossary);
    glossary = {QStringLiteral("blinkr")};
    service.handleHotkeyAction(HotkeyAction::start);
    EXPECT_EQ(service.preparationFeedbackKey(), QStringLiteral("onboarding.glossary.add_first"));
    EXPECT_EQ(service.phase(), ServicePhase::idle);

    additionResult = GlossaryCapacityPolicy::AdditionResult::overLimit;
    service.addSampleGlossaryTerm();
    EXPECT_EQ(service.preparationFeedbackKey(), QStringLiteral("onboarding.glossary.limit"));
    // The focus request is a counter, so asking twice in a row can still be noticed. Over the
    // limit the term is not there, and focus must not move on.
    EXPECT_EQ(service.focusRequest(), 0);

    additionResult = GlossaryCapacityPolicy::AdditionResult::accepted;
    service.addSampleGlossaryTerm();
    EXPECT_EQ(service.focusRequest(), 1);
    // A duplicate means the term is already in the glossary, which is as good as adding it: the
    // counter goes from 1 to 2.
    additionResult = GlossaryCapacityPolicy::AdditionResult::emptyOrDuplicate;
    service.addSampleGlossaryTerm();
    EXPECT_EQ(service.focusRequest(), 2);

    service.handleHotkeyAction(HotkeyAction::start);
    // A start that goes ahead also clears the earlier hint.
    EXPECT_FALSE(service.preparationFeedbackKey());
    EXPECT_EQ(service.phase(), ServicePhase::starting);
}

// Selecting the same page again keeps its progress; selecting it after the interface language
// changed begins anew. The new language is picked up by selectKind, not at the moment it changes.
TEST_F(PracticeService, TheSamePageKeepsItsProgressUntilPageOrLanguageChange)
{
    service.selectKind(OnboardingPracticeKind::translation);
    service.advanceTranslationProgress({.completedDefaultTarget = true});
    service.selectKind(OnboardingPracticeKind::translation);
    EXPECT_TRUE(service.translationProgress().completedDefaultTarget);

    language = AppLanguage::zhHans;
    service.selectKind(OnboardingPracticeKind::translation);
    EXPECT_FALSE(service.translationProgress().completedDefaultTarget);
    EXPECT_EQ(service.practiceLanguage(), AppLanguage::zhHans);

    // A translation take fixes its stage and the language's own trigger when it starts.
    startRecording();
    capture.capture(1600);
    service.handleHotkeyAction(HotkeyAction::stopAndTranscribe);
    ASSERT_EQ(takes.size(), 1u);
    ASSERT_TRUE(takes[0].translation);
    // Back at the first stage, because the language change dropped the completed default target.
    EXPECT_EQ(takes[0].translation->stage, OnboardingTranslationPracticeState::Stage::defaultTarget);
    EXPECT_EQ(takes[0].translation->settings.translateTrigger, QStringLiteral("帮我翻译"));
}
