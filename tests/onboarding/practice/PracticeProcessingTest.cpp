/*
 * Runs whole practice takes through the take processor against fake servers and checks the
 * transcript, the final result or the kind of failure. A take carries samples, page kind and
 * configuration; the processor obtains a transcript from the managed backend, an OpenAI-compatible
 * server, DashScope or a ready realtime text, and then applies the steps of that page. Tests queue
 * the server's answers before calling finish, which blocks until the take ends. Counting the
 * requests afterwards shows how far a take got, for example that a refusal came before anything
 * was sent.
 */
#include "onboarding/practice/OnboardingPracticeTakeProcessor.h"
#include "platform/AacEncoder.h"
#include "transports/CloudClientFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

FakeHttpAction dashScopeReply(QByteArray body)
{
    return FakeHttpAction::respond(FakeHttpResponse::json(200, std::move(body)));
}

// Builds one server-sent event with the text pasted into the JSON as it is. Texts passed in must
// therefore contain no quotes, backslashes or line breaks, which would make the JSON invalid.
QByteArray managedDelta(const QString &text)
{
    return "event: delta\ndata: {\"text\":\"" + text.toUtf8() + "\"}\n";
}

class PracticeProcessing : public CloudClientFixture {
protected:
    // DashScope's native recognition uploads M4A, encoded by the real encoder.
    std::unique_ptr<AacEncoder> encoder = AacEncoder::create();
    // Made once the servers listen, so that it knows their addresses.
    std::optional<OnboardingPracticeTakeProcessor> processor;

    void SetUp() override
    {
        CloudClientFixture::SetUp();
        // The instruction is a fixed sentence so that a test can look for it in the body of the
        // language model request.
        processor.emplace(OnboardingPracticeTakeProcessor::Dependencies{
            .service = withEncoder(dependencies()),
            .cleanupInstruction = [] { return QStringLiteral("Clean up the dictation."); },
            .glossaryTerms = [] { return QStringList{}; },
        });
    }

    // Takes the dependencies by value and replaces just the M4A encoder. The encoder member is
    // declared ahead of the processor, so it is destroyed after it.
    MultimodalService::Dependencies withEncoder(MultimodalService::Dependencies service)
    {
        service.m4aEncoder = EncodedAudio::m4aEncoder(*encoder);
        return service;
    }

    // By default a language model counts as configured and there are no hotwords, so a test spells
    // out just what it deviates in. Every take gets a fresh generation id.
    OnboardingPracticeTake take(OnboardingPracticeKind kind, MultimodalConfig config, bool languageConfigured = true,
                                qsizetype samples = 16000)
    {
        return {.samples = tone(samples), .kind = kind, .configuration = std::move(config), .hotwords = {},
                .languageConfigured = languageConfigured, .translation = {}, .generation = QUuid::createUuid(), .recognition = {}};
    }

    // Runs the coroutine to its end while events keep being handled, which the fake servers need
    // in order to answer. Without a realtime text the processor has to request recognition itself.
    OnboardingPracticeProcessingResult finish(OnboardingPracticeTake practiceTake,
                                              std::optional<QString> realtimeText = std::nullopt)
    {
        return QCoro::waitFor(processor->finishTake(std::move(practiceTake), std::move(realtimeText)));
    }

};

// Unwraps two nested variants: the result may be an outcome or a failure, and the failure may hold
// a practice error or something else. Empty therefore means either success or a different failure,
// so a test expecting the latter must also check that the result is a failure.
std::optional<OnboardingPracticeError> practiceError(const OnboardingPracticeProcessingResult &result)
{
    const auto *failure = std::get_if<OnboardingPracticeFailure>(&result);
    if (!failure)
        return std::nullopt;
    const auto *error = std::get_if<OnboardingPracticeError>(failure);
    return error ? std::optional(*error) : std::nullopt;
}

} // namespace

TEST(PracticeProcessingMode, FollowsThePageAndTheRoute)
{
    MultimodalConfig managed = MultimodalConfig::installationDefault();
    managed.transcriptionRoute = TranscriptionRoute::defaultBFF;
    MultimodalConfig plain;
    plain.transcriptionRoute = TranscriptionRoute::customProvider;
    plain.speechRecognition = {MultimodalProvider::custom, QStringLiteral("http://127.0.0.1:1/v1/"),
                               QStringLiteral("whisper-chat"), {}};
    using Kind = OnboardingPracticeKind;
    using Mode = RecordingProcessingMode;
    // Holds the configuration by pointer so that the rows share the two objects above instead of
    // copying them.
    struct Case {
        Kind kind;
        const MultimodalConfig *config;
        bool language;
        Mode mode;
    };
    // On the managed route a language model changes the mode for cleanup alone; glossary and
    // translation stay with plain recognition even when one is available. On the custom route,
    // cleanup with a language model uses the same enhanced mode as the managed route, while
    // glossary remains plain multimodal.
    for (const Case &c : {Case{Kind::cleanup, &managed, true, Mode::nativeASRWithLanguageEnhancement},
                          Case{Kind::cleanup, &managed, false, Mode::nativeASR},
                          Case{Kind::glossary, &managed, true, Mode::nativeASR},
                          Case{Kind::translation, &managed, true, Mode::nativeASR},
                          Case{Kind::cleanup, &plain, true, Mode::nativeASRWithLanguageEnhancement},
                          // An OpenAI-compatible speech model takes no instruction: without a
                          // language model, the cleanup page has nothing to clean up with.
                          Case{Kind::cleanup, &plain, false, Mode::plainMultimodal},
                          Case{Kind::glossary, &plain, true, Mode::plainMultimodal}})
        EXPECT_EQ(OnboardingPracticeTakeProcessor::processingMode(c.kind, *c.config, c.language), c.mode)
            << int(c.kind) << " language " << c.language;
}

// The backend does deliver words, so the refusal cannot stem from an empty transcript. It comes
// from the missing language model, which cleanup needs after recognition.
TEST_F(PracticeProcessing, ACleanupTakeOnTheManagedRouteNeedsTheLanguageModel)
{
    answerManagedStream(managedDelta(QStringLiteral("  um so hello  ")));
    const auto refused = finish(take(OnboardingPracticeKind::cleanup, managedConfig(), false));
    EXPECT_EQ(practiceError(refused), OnboardingPracticeError::modelUnavailable);
    // The speech request was made first.
    EXPECT_EQ(m_backend.received().size(), 1);
}

TEST_F(PracticeProcessing, TheManagedRouteRefusesOverlongTakesWithoutARequest)
{
    // One sample above the limit is the smallest take that must be refused. The failure is not a
    // practice error, so the helper returns empty, and the variant check before it rules out a
    // success.
    const auto refused = finish(take(OnboardingPracticeKind::glossary, managedConfig(), true,
                                     MultimodalService::kManagedDurationLimitSamples + 1));
    ASSERT_TRUE(std::holds_alternative<OnboardingPracticeFailure>(refused));
    EXPECT_FALSE(practiceError(refused));
    EXPECT_TRUE(m_backend.received().isEmpty());
}

// Number conversion turns 二十五 into 25, yet 千 inside 蓝云千帆 is a numeral as well. Passing the term as
// a hotword keeps it intact, while the raw transcript keeps the wording from before the
// conversion.
TEST_F(PracticeProcessing, AGlossaryTakeProtectsItsTermFromNumerals)
{
    answerManagedStream(managedDelta(QStringLiteral("蓝云千帆有二十五个用户")));
    auto glossaryTake = take(OnboardingPracticeKind::glossary, managedConfig());
    glossaryTake.hotwords = {QStringLiteral("蓝云千帆")};
    const auto outcome = std::get<OnboardingPracticeOutcome>(finish(glossaryTake));
    EXPECT_EQ(outcome.rawTranscript, QStringLiteral("蓝云千帆有二十五个用户"));
    EXPECT_EQ(outcome.result, QStringLiteral("蓝云千帆有25个用户"));
}

TEST_F(PracticeProcessing, ACleanupTakeOnAnOpenAICompatibleRouteIsEnhancedByTheLanguageModel)
{
    // Both requests go to the same fake server, so the queue order decides which gets which
    // answer. The first answer is the recognition, sent in two pieces that are joined; the second
    // is the language model's, whose transcription tag must be gone from the result.
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("so um "), QStringLiteral("we meet at two")}));
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("<transcription>We meet at 2.</transcription>")}));
    const auto outcome = std::get<OnboardingPracticeOutcome>(finish(take(OnboardingPracticeKind::cleanup, openAIConfig())));
    EXPECT_EQ(outcome.rawTranscript, QStringLiteral("so um we meet at two"));
    EXPECT_EQ(outcome.result, QStringLiteral("We meet at 2."));
    // Asserted because the next line indexes the second request, which would not exist if
    // enhancement had been skipped.
    ASSERT_EQ(m_openAI.requests().size(), 2);
    EXPECT_TRUE(m_openAI.requests()[1].body.contains("Clean up the dictation."));
}

TEST_F(PracticeProcessing, DashScopeRecognitionFeedsTheTranslationChecks)
{
    const MultimodalConfig native = openAIConfig(MultimodalProvider::dashscope, QStringLiteral("qwen-audio-3.0-asr-flash"));
    // Each take gets its own capture with the stage under test and a copy of the take's
    // generation, so the two match as they would for one recording.
    auto translationTake = [&](OnboardingTranslationPracticeState::Stage stage) {
        auto t = take(OnboardingPracticeKind::translation, native);
        VoiceCommandSettings settings;
        settings.translateTrigger = QStringLiteral("Please translate");
        t.translation = OnboardingTranslationPracticeState::Capture{.stage = stage, .generation = t.generation,
                                                                    .settings = settings};
        return t;
    };
    // The trigger phrase alone, with nothing to translate after it, is reported as a missing
    // trigger at the default target stage.
    m_dashScope.queueRecognitionAnswer(dashScopeReply(R"({"output":{"text":"Please translate"}})"));
    EXPECT_EQ(practiceError(finish(translationTake(OnboardingTranslationPracticeState::Stage::defaultTarget))),
              OnboardingPracticeError::translationTriggerMissing);

    // Trigger and text are both present this time, but the explicit stage also needs a spoken
    // target language, and the sentence names none.
    m_dashScope.queueRecognitionAnswer(dashScopeReply(R"({"output":{"text":"Please translate see you tomorrow"}})"));
    EXPECT_EQ(practiceError(finish(translationTake(OnboardingTranslationPracticeState::Stage::explicitTarget))),
              OnboardingPracticeError::translationTargetMissing);

    // Trigger and text satisfy the default stage, so the check that remains is the language model,
    // which is switched off here.
    auto withoutLanguage = translationTake(OnboardingTranslationPracticeState::Stage::defaultTarget);
    withoutLanguage.languageConfigured = false;
    m_dashScope.queueRecognitionAnswer(dashScopeReply(R"({"output":{"text":"Please translate see you"}})"));
    EXPECT_EQ(practiceError(finish(withoutLanguage)), OnboardingPracticeError::modelUnavailable);
    // Three recognitions and no language model request show that each take failed on its
    // transcript or its configuration before any translation was attempted.
    EXPECT_EQ(m_dashScope.recognitionRequests().size(), 3);
    EXPECT_TRUE(m_openAI.requests().isEmpty());
}

// The realtime text replaces recognition, so the backend sees no request for either take. It is
// trimmed first: " Blinkr works " loses its outer spaces, and a text of just a line break and a
// space ends up empty and is reported as such.
TEST_F(PracticeProcessing, ARealtimeTranscriptNeedsNoRequestAndABlankOneFails)
{
    const auto outcome = std::get<OnboardingPracticeOutcome>(
        finish(take(OnboardingPracticeKind::glossary, managedConfig()), QStringLiteral(" Blinkr works ")));
    EXPECT_EQ(outcome.rawTranscript, QStringLiteral("Blinkr works"));
    EXPECT_EQ(practiceError(finish(take(OnboardingPracticeKind::glossary, managedConfig()), QStringLiteral("\n "))),
              OnboardingPracticeError::emptyResult);
    EXPECT_TRUE(m_backend.received().isEmpty());
}

TEST_F(PracticeProcessing, ACancelledTakeAbortsItsSpeechRequest)
{
    // The route holds its answer back, so the take cannot finish by itself and the outcome depends
    // on the cancellation.
    m_backend.setRoute("POST", QStringLiteral("/v1/audio/transcriptions/stream"), [](const FakeHttpRequest &) {
        return FakeManagedBackend::Answer{200, managedDelta(QStringLiteral("too late")), FakeManagedBackend::Answer::Fault::hold};
    });
    const auto cancellation = std::make_shared<CancellationFlag>();
    auto pending = processor->finishTake(take(OnboardingPracticeKind::glossary, managedConfig()), std::nullopt, cancellation);
    // Cancelling has to wait until the request has reached the backend; any sooner, the test would
    // cover a take stopped before it sent anything. The deadline keeps a request that never
    // arrives from blocking the run.
    QDeadlineTimer deadline(5000);
    while (m_backend.received().isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(m_backend.received().size(), 1);

    // The held answer never comes; the cancellation alone ends the take.
    cancellation->cancel();
    const OnboardingPracticeProcessingResult result = QCoro::waitFor(std::move(pending));
    ASSERT_TRUE(std::holds_alternative<OnboardingPracticeFailure>(result));
    // Released only after the result is in, so that the held answer cannot be what ended the take.
    m_backend.releaseHeld();
}
