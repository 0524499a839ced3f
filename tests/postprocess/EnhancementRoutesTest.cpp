/*
 * Sends transcripts through the enhancement processor to fake local servers and checks both the
 * request each route makes and the text or error that comes back. A test queues its answers first,
 * then calls enhance, which picks the route from the configuration, and finally reads the recorded
 * requests. Those records grow through a whole test, so counts and indexes run on from one call to
 * the next. The last tests call the reply cleaning and the prompt building directly, without a
 * server.
 */
#include "postprocess/TranscriptionEnhancementProcessor.h"
#include "transports/CloudClientFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

using Kind = MultimodalServiceError::Kind;
using Mode = VoiceCommandProcessingMode;

class EnhancementRoutesTest : public CloudClientFixture {
protected:
    // Blocks until the coroutine has finished, so a test can look at the recorded requests right
    // after the call. The processor lives only for this one call.
    TextResult enhance(const QString &text, const MultimodalConfig &config, Mode mode,
                       const QString &systemPrompt = QStringLiteral("Keep it short."))
    {
        TranscriptionEnhancementProcessor processor(service());
        return QCoro::waitFor(processor.enhance(text, systemPrompt, config, mode));
    }

    // Gives the managed route a fixed list of answers, which must not be empty. Calling it again
    // replaces the route and starts at the first answer, but requests already recorded stay.
    void answerManaged(QList<FakeManagedBackend::Answer> answers)
    {
        m_backend.setRoute("POST", QStringLiteral("/v1/text/completions"),
                           [answers, index = 0](const FakeHttpRequest &) mutable {
                               // The last answer repeats once the list is used up: with two
                               // answers a third request gets min(2, 1) = 1. An unexpected extra
                               // request therefore still gets an answer, and it is the request
                               // count in the test that reveals it.
                               return answers.at(std::min<qsizetype>(index++, answers.size() - 1));
                           });
    }

    // The index counts every request the backend has received in the test, and at() asserts when
    // it is out of range, so check the count first.
    QJsonObject managedBody(int index) const
    {
        return QJsonDocument::fromJson(m_backend.received().at(index).request.body).object();
    }

    // A configuration whose speech role points nowhere useful, so that only the language role
    // can have served a text request.
    MultimodalConfig withSeparateLanguageRole(MultimodalConfig config) const
    {
        // The configuration was taken by value, so only this copy loses its working speech role.
        config.speechRecognition = role(MultimodalProvider::dashscope, FakeProviderServer::refusedBaseUrl(),
                                        QStringLiteral("qwen3.5-omni-flash"));
        return config;
    }
};

TEST_F(EnhancementRoutesTest, ManagedRouteSendsTheTrimmedTranscriptUnderThePostprocessRoleAndCleansTheAnswer)
{
    // The words around the tags are ones a model may add by itself, and none of them may reach the
    // user.
    answerManaged({{200, R"({"text":"Here it is: <transcription> Hello, world. </transcription> Done."})"}});
    const TextResult result = enhance(QStringLiteral("  hello world \n"), managedConfig(), Mode::speed);
    EXPECT_EQ(std::get<QString>(result), QStringLiteral("Hello, world."));
    ASSERT_EQ(m_backend.received().size(), 1);
    EXPECT_TRUE(m_backend.received().at(0).rejection.isEmpty()) << m_backend.received().at(0).rejection.toStdString();
    // Without a language manager a key reads as itself: the prompt has no role text, so the
    // post-processing role is put in front of it.
    EXPECT_EQ(managedBody(0), (QJsonObject{{"message", "hello world"},
                                           {"systemPrompt", "prompt.postprocess_role\n\nKeep it short."},
                                           {"operation", "postprocess"},
                                           {"processingMode", "speed"}}));
    EXPECT_TRUE(m_backend.violations().isEmpty()) << m_backend.violations().join(u'\n').toStdString();
}

TEST_F(EnhancementRoutesTest, ManagedQualityThatIsNotConfirmedIsAskedOnceMoreInSpeed)
{
    // The first answer does not name a processing mode, so the quality request counts as
    // unconfirmed and a second one follows in speed. The second answer names none either, but in
    // speed no confirmation is needed.
    answerManaged({{200, R"({"text":"deep but unconfirmed"})"}, {200, R"({"text":"fast answer"})"}});
    const TextResult result = enhance(QStringLiteral("raw text"), managedConfig(), Mode::quality);
    EXPECT_EQ(std::get<QString>(result), QStringLiteral("fast answer"));
    // An assertion rather than an expectation, because managedBody(1) below needs the second
    // request to exist.
    ASSERT_EQ(m_backend.received().size(), 2);
    EXPECT_EQ(managedBody(0).value("processingMode"), QStringLiteral("quality"));
    EXPECT_EQ(managedBody(1).value("processingMode"), QStringLiteral("speed"));
    EXPECT_EQ(managedBody(1).value("message"), managedBody(0).value("message"));

    // A confirmed quality answer is used as it is.
    answerManaged({{200, R"({"text":"deep","processingMode":"quality"})"}});
    EXPECT_EQ(std::get<QString>(enhance(QStringLiteral("raw text"), managedConfig(), Mode::quality)),
              QStringLiteral("deep"));
    // Two requests from the first half and one from here: a confirmed answer must not cause a
    // retry.
    EXPECT_EQ(m_backend.received().size(), 3);
}

TEST_F(EnhancementRoutesTest, QualityOnlyWhereTheProviderTakesReasoningOptions)
{
    // A custom provider cannot reason on request: one request, in speed, nothing retried. (In
    // quality a 400 that names reasoning would have been a refusal of the mode, and retried.)
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("custom answer")}));
    EXPECT_EQ(std::get<QString>(enhance(QStringLiteral("raw"), openAIConfig(MultimodalProvider::custom), Mode::quality)),
              QStringLiteral("custom answer"));
    ASSERT_EQ(m_openAI.requests().size(), 1);
    EXPECT_FALSE(m_openAI.requestJson(0).contains("reasoning"));
    EXPECT_EQ(m_openAI.requestJson(0).value("stream"), false);
    // Only one answer is queued, and the error text names reasoning on purpose. It is the wording
    // that makes OpenRouter retry further down, so the total of two requests shows that a custom
    // provider was asked once.
    m_openAI.queueAnswer(FakeProviderAnswer::failing(400, R"({"error":"reasoning is not supported"})"));
    const TextResult customRefusal = enhance(QStringLiteral("raw"), openAIConfig(MultimodalProvider::custom), Mode::quality);
    ASSERT_NE(errorAs<MultimodalServiceError>(customRefusal), nullptr);
    EXPECT_EQ(errorAs<MultimodalServiceError>(customRefusal)->statusCode, 400);
    ASSERT_EQ(m_openAI.requests().size(), 2);

    // OpenRouter asks for reasoning; when the provider refuses it, the speed retry answers.
    m_openAI.queueAnswer(FakeProviderAnswer::failing(400, R"({"error":"reasoning is not supported"})"));
    // Answers are served in the order they were queued: the refusal goes to the quality request
    // and this one to the retry.
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("router answer")}));
    EXPECT_EQ(std::get<QString>(enhance(QStringLiteral("raw"), openAIConfig(MultimodalProvider::openrouter,
                                                                            QStringLiteral("some/model")),
                                        Mode::quality)),
              QStringLiteral("router answer"));
    ASSERT_EQ(m_openAI.requests().size(), 4);
    // Indexes 0 and 1 belong to the custom provider's requests above. The retry switches reasoning
    // off explicitly instead of leaving the option out.
    EXPECT_EQ(m_openAI.requestJson(2).value("reasoning").toObject().value("enabled"), true);
    EXPECT_EQ(m_openAI.requestJson(3).value("reasoning").toObject().value("enabled"), false);

    // In speed a refusal is final.
    m_openAI.queueAnswer(FakeProviderAnswer::failing(400, R"({"error":"reasoning is not supported"})"));
    // The request already asks for no reasoning, so there is no lesser mode to fall back to, and
    // the total grows by just one, from four to five.
    const TextResult refused = enhance(QStringLiteral("raw"), openAIConfig(MultimodalProvider::openrouter,
                                                                          QStringLiteral("some/model")),
                                       Mode::speed);
    EXPECT_NE(errorAs<MultimodalServiceError>(refused), nullptr);
    EXPECT_EQ(m_openAI.requests().size(), 5);
    EXPECT_TRUE(m_openAI.violations().isEmpty()) << m_openAI.violations().join(u'\n').toStdString();
}

TEST_F(EnhancementRoutesTest, GeminiServesTheLanguageRoleWithItsKeyAndTheTrimmedCustomModel)
{
    MultimodalConfig config = withSeparateLanguageRole(geminiConfig());
    // Both model fields are set so that the request path shows which one wins: the custom id,
    // without its surrounding space and line break.
    config.language->selectedModelId = QStringLiteral("gemini-2.0-flash");
    config.language->customModelId = QStringLiteral(" gemini-2.5-flash \n");
    // The key is stored under the language role together with the provider, and it has to turn up
    // in the request's query.
    config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::language, MultimodalProvider::gemini),
                          QStringLiteral("language-key"));
    m_gemini.queueAnswer(FakeProviderAnswer::text({QStringLiteral("<transcription>Gemini text</transcription>")}));

    EXPECT_EQ(std::get<QString>(enhance(QStringLiteral("raw"), config, Mode::quality)), QStringLiteral("Gemini text"));
    ASSERT_EQ(m_gemini.requests().size(), 1);
    const FakeHttpRequest &request = m_gemini.requests().at(0);
    EXPECT_TRUE(request.decodedPath().endsWith(QLatin1String("/models/gemini-2.5-flash:generateContent")))
        << request.decodedPath().toStdString();
    EXPECT_TRUE(request.target.contains("key=language-key")) << request.target.toStdString();
    const QJsonObject body = m_gemini.requestJson(0);
    // The instructions and the transcript travel in separate fields, so the spoken text is not
    // mixed into the system prompt.
    EXPECT_EQ(body.value("systemInstruction").toObject().value("parts").toArray().at(0).toObject().value("text"),
              QStringLiteral("prompt.postprocess_role\n\nKeep it short."));
    EXPECT_EQ(body.value("contents").toArray().at(0).toObject().value("parts").toArray().at(0).toObject().value("text"),
              QStringLiteral("raw"));
    // Quality becomes a thinking budget here. Unlike the managed route, the answer is taken
    // without any confirmation of the mode, which is why a single request was enough.
    EXPECT_EQ(body.value("generationConfig").toObject().value("thinkingConfig").toObject().value("thinkingBudget"), 1024);
    EXPECT_TRUE(m_gemini.violations().isEmpty()) << m_gemini.violations().join(u'\n').toStdString();
}

TEST_F(EnhancementRoutesTest, RouteErrorsComeBeforeAnyRequestAndABlankTranscriptNeedsNone)
{
    // Starts from a complete Gemini configuration, so that the disabled route is the only reason
    // left for the error.
    MultimodalConfig disabled = geminiConfig();
    disabled.transcriptionRoute = TranscriptionRoute::disabled;
    EXPECT_EQ(errorAs<MultimodalServiceError>(enhance(QStringLiteral("text"), disabled, Mode::speed))->kind,
              Kind::serviceDisabled);

    // The speech role stays in place, which shows that it does not step in for a missing language
    // role.
    MultimodalConfig withoutLanguage = openAIConfig();
    withoutLanguage.language.reset();
    EXPECT_EQ(errorAs<MultimodalServiceError>(enhance(QStringLiteral("text"), withoutLanguage, Mode::quality))->kind,
              Kind::textCompletionUnsupported);

    const QString blank = QStringLiteral("  \n ");
    // The blank check comes before the route check: with the same disabled configuration a real
    // text gave serviceDisabled above. The blank text comes back exactly as it was, spaces
    // included.
    EXPECT_EQ(std::get<QString>(enhance(blank, disabled, Mode::speed)), blank);
    EXPECT_EQ(std::get<QString>(enhance(blank, managedConfig(), Mode::speed)), blank);

    EXPECT_TRUE(m_gemini.requests().isEmpty());
    EXPECT_TRUE(m_openAI.requests().isEmpty());
    EXPECT_TRUE(m_backend.received().isEmpty());
}

TEST_F(EnhancementRoutesTest, AnEmptyAnswerGivesBackTheTranscriptUntrimmed)
{
    // The outer spaces tell the two versions apart: the request carries the trimmed text, but the
    // fallback must be the caller's own string.
    const QString input = QStringLiteral(" keep me ");
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("  \n ")}));
    // Tags with nothing between them count as an empty answer, just like pure whitespace, so the
    // user never loses the transcript to either.
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("<transcription></transcription>")}));
    EXPECT_EQ(std::get<QString>(enhance(input, openAIConfig(), Mode::speed)), input);
    EXPECT_EQ(std::get<QString>(enhance(input, openAIConfig(), Mode::speed)), input);
}

TEST_F(EnhancementRoutesTest, ProviderErrorsPassThroughWithTheirShownTextCut)
{
    // Longer than the limit of 300 characters, so the cut shows on both routes, whether the text
    // is the raw body or the message field of a JSON error.
    const QByteArray longText(1000, 'x');
    m_openAI.queueAnswer(FakeProviderAnswer::failing(500, longText));
    const TextResult direct = enhance(QStringLiteral("text"), openAIConfig(), Mode::speed);
    ASSERT_NE(errorAs<MultimodalServiceError>(direct), nullptr);
    EXPECT_EQ(errorAs<MultimodalServiceError>(direct)->statusCode, 500);
    EXPECT_EQ(errorAs<MultimodalServiceError>(direct)->message, QString(300, u'x'));

    answerManaged({{503, R"({"error":"UPSTREAM","message":")" + longText + R"("})"}});
    const TextResult managed = enhance(QStringLiteral("text"), managedConfig(), Mode::speed);
    ASSERT_NE(errorAs<MultimodalServiceError>(managed), nullptr);
    EXPECT_EQ(errorAs<MultimodalServiceError>(managed)->message, QString(300, u'x'));

    // A rate limit is the caller's to retry; the enhancement does not swallow it.
    m_openAI.queueAnswer(FakeProviderAnswer::failing(429, "{}", {{"Retry-After", "7"}}));
    const TextResult limited = enhance(QStringLiteral("text"), openAIConfig(), Mode::quality);
    ASSERT_NE(errorAs<AccelerationRateLimit>(limited), nullptr);
    EXPECT_EQ(errorAs<AccelerationRateLimit>(limited)->retryAfterSeconds, 7.0);
    // One request for the error 500 and one for the rate limit; the managed one went to another
    // server. Although the mode was quality, a 429 does not lead to a retry in speed.
    EXPECT_EQ(m_openAI.requests().size(), 2);
}

struct CleaningCase {
    const char *name;
    QString reply;
    QString expected;
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay beside
// CleaningCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const CleaningCase &c, std::ostream *os)
{
    *os << c.name;
}


class AnswerCleaningTest : public ::testing::TestWithParam<CleaningCase> {};

// The second argument is the fallback for an empty result. Its outer spaces show that it is
// returned untrimmed, while a cleaned reply is trimmed.
TEST_P(AnswerCleaningTest, KeepsWhatTheTagsFrame)
{
    EXPECT_EQ(TranscriptionEnhancementProcessor::cleanedReply(GetParam().reply, QStringLiteral(" input ")),
              GetParam().expected);
}

// Without an opening tag, the text is kept up to the last closing one, so
// a</transcription>b</transcription>c gives a</transcription>b. Tags are matched by exact case,
// and an unmatched spelling stays in the text. The case names become parts of the test names, so
// they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Replies, AnswerCleaningTest,
    ::testing::Values(
        CleaningCase{"LeadInAndClosingWord", QStringLiteral("Sure: <transcription> One sentence. </transcription> Bye"),
                     QStringLiteral("One sentence.")},
        CleaningCase{"OpeningOnly", QStringLiteral("x <transcription> rest of it \n"), QStringLiteral("rest of it")},
        CleaningCase{"TwoClosingNoOpening", QStringLiteral("a</transcription>b</transcription>c"),
                     QStringLiteral("a</transcription>b")},
        CleaningCase{"NoTags", QStringLiteral("\n plain answer \n"), QStringLiteral("plain answer")},
        CleaningCase{"TagsDifferInCase", QStringLiteral("<Transcription>kept</Transcription>"),
                     QStringLiteral("<Transcription>kept</Transcription>")},
        CleaningCase{"OnlyWhitespace", QStringLiteral(" \n\t "), QStringLiteral(" input ")},
        CleaningCase{"EmptyBetweenTags", QStringLiteral("<transcription> </transcription>"), QStringLiteral(" input ")}),
    [](const ::testing::TestParamInfo<CleaningCase> &info) { return std::string(info.param.name); });

// A prompt that already holds the generic role gets each occurrence swapped and nothing put in
// front, or the model would be given two roles.
TEST(EnhancementPromptTest, TheGenericRoleIsReplacedEverywhereElseThePostprocessRoleLeads)
{
    // Without a language manager each key reads as itself.
    EXPECT_EQ(TranscriptionEnhancementProcessor::systemPromptWithRole(
                  QStringLiteral("prompt.role\n\nStyle\n\nprompt.role again")),
              QStringLiteral("prompt.postprocess_role\n\nStyle\n\nprompt.postprocess_role again"));
    EXPECT_EQ(TranscriptionEnhancementProcessor::systemPromptWithRole(QStringLiteral("Style only")),
              QStringLiteral("prompt.postprocess_role\n\nStyle only"));
    // Even an empty prompt yields the role and the blank line after it, so the model is never left
    // without a role.
    EXPECT_EQ(TranscriptionEnhancementProcessor::systemPromptWithRole(QString()),
              QStringLiteral("prompt.postprocess_role\n\n"));
}

} // namespace
