/*
 * Tests how a translate or explain voice command becomes a prompt, a request and finally a
 * decision. Prompts are compared with golden files, and model answers are decoded directly from a
 * table of cases. The request tests run the whole processor against local fake servers for the
 * managed backend and the provider routes, then inspect both the outcome and the JSON that was
 * sent. An outcome is a nested variant, either a decision or an error that is the processor's own
 * or a cloud error, and small helpers take it apart.
 */
#include "postprocess/VoiceCommandPostProcessor.h"
#include "postprocess/VoiceCommandPrompts.h"
#include "postprocess/VoiceCommandSettings.h"
#include "support/TestEnvironment.h"
#include "transports/CloudClientFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

using Mode = VoiceCommandProcessingMode;
using Outcome = VoiceCommandPostProcessor::Outcome;
using OwnError = VoiceCommandPostProcessorError;

// A golden file of tests/postprocess/golden, without the line feed that ends the file.
QString golden(const QString &name)
{
    QFile file(QDir(sourceDir()).filePath(QStringLiteral("tests/postprocess/golden/") + name));
    // A missing file yields a text naming it, so the comparison fails with a readable reason and
    // not with an empty expectation.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing golden file %1>").arg(name);
    QString text = QString::fromUtf8(file.readAll());
    // Takes off a single line feed; further ones at the end belong to the prompt and are compared.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

// Unwraps two levels of variant. Nothing is returned both for a decision and for a cloud error, so
// a test comparing with an OwnError fails on either.
std::optional<OwnError> ownError(const Outcome &outcome)
{
    const auto *error = std::get_if<VoiceCommandError>(&outcome);
    if (!error)
        return std::nullopt;
    const auto *own = std::get_if<OwnError>(error);
    return own ? std::optional<OwnError>(*own) : std::nullopt;
}

// The pointer leads into the outcome that was passed in, so callers keep that outcome in a named
// variable while they use it.
const CloudRequestError *cloudError(const Outcome &outcome)
{
    const auto *error = std::get_if<VoiceCommandError>(&outcome);
    return error ? std::get_if<CloudRequestError>(error) : nullptr;
}

TEST(VoiceCommandPromptTest, PromptsMatchTheirGoldenText)
{
    EXPECT_EQ(voiceCommandPrompts::translate(QStringLiteral("French")), golden(QStringLiteral("translate-prompt-french.txt")));
    EXPECT_EQ(voiceCommandPrompts::explain(), golden(QStringLiteral("explain-prompt.txt")));

    // A custom target left blank is translated into English.
    VoiceCommandSettings settings;
    settings.translationTarget = TranslationTargetLanguage::custom;
    settings.customTranslationTarget = QStringLiteral("  ");
    EXPECT_TRUE(voiceCommandPrompts::translate(settings.translationTargetName())
                    .contains(QLatin1String("Otherwise translate into English.\n")));
}

struct AnswerCase {
    const char *name;
    VoiceCommandAction action;
    QString answer;
    Outcome expected;
};

// GoogleTest finds this by argument lookup in the type's own namespace and prints the case name in
// place of the raw bytes of the struct.
void PrintTo(const AnswerCase &c, std::ostream *os)
{
    *os << c.name;
}


class VoiceCommandAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(VoiceCommandAnswerTest, DecodesTheModelsObject)
{
    const AnswerCase &c = GetParam();
    const Outcome outcome = c.action == VoiceCommandAction::translate ? voiceCommandDecision::fromTranslation(c.answer)
                                                                      : voiceCommandDecision::fromExplanation(c.answer);
    if (const auto *decision = std::get_if<PostprocessDecision>(&c.expected)) {
        // The streamed number is the processor's own error code, or -1 when the outcome was some
        // other kind of error.
        ASSERT_TRUE(std::holds_alternative<PostprocessDecision>(outcome)) << int(ownError(outcome).value_or(OwnError(-1)));
        EXPECT_EQ(std::get<PostprocessDecision>(outcome), *decision);
    } else {
        EXPECT_EQ(ownError(outcome), std::get<OwnError>(std::get<VoiceCommandError>(c.expected)));
    }
}

// These builders state the expected outcomes of the table. The last member is true for a
// translation or explanation, in contrast to the reply that is passed through at the end of the
// file.
Outcome translated(const char *text)
{
    return PostprocessDecision{PostprocessAction::translate, QString::fromUtf8(text), true};
}
Outcome explained(const char *text)
{
    return PostprocessDecision{PostprocessAction::explain, QString::fromUtf8(text), true};
}
Outcome failedWith(OwnError error)
{
    return VoiceCommandError(error);
}

constexpr auto kTranslate = VoiceCommandAction::translate;
constexpr auto kExplain = VoiceCommandAction::explain;

// Surrounding prose and fences are dropped and fields are trimmed. A required field that is
// absent, null or blank gives missingRequiredField, while broken JSON or a field of the wrong type
// gives invalidJSONPayload. Question and answer are joined by a line feed; a blank or absent
// question leaves the answer alone, without an empty first line.
INSTANTIATE_TEST_SUITE_P(
    Answers, VoiceCommandAnswerTest,
    ::testing::Values(
        AnswerCase{"FencedWithLeadIn", kTranslate,
                   QStringLiteral("Here you go:\n```json\n{\"translatedText\": \" Bonjour \"}\n```"),
                   translated("Bonjour")},
        AnswerCase{"ExtraKeysIgnored", kTranslate, QStringLiteral(R"({"translatedText":"Hallo","notes":{"a":1}})"),
                   translated("Hallo")},
        AnswerCase{"ClosingBraceOnlyBeforeOpening", kTranslate, QStringLiteral("} then {\"translatedText\":\"x\""),
                   failedWith(OwnError::invalidJSONPayload)},
        AnswerCase{"NoObjectAtAll", kTranslate, QStringLiteral("Hello there"), failedWith(OwnError::invalidJSONPayload)},
        AnswerCase{"ArrayNotObject", kTranslate, QStringLiteral("[\"Hello\"]"), failedWith(OwnError::invalidJSONPayload)},
        AnswerCase{"FieldOfWrongType", kTranslate, QStringLiteral(R"({"translatedText":5})"),
                   failedWith(OwnError::invalidJSONPayload)},
        AnswerCase{"BlankTranslation", kTranslate, QStringLiteral(R"({"translatedText":"  \n"})"),
                   failedWith(OwnError::missingRequiredField)},
        AnswerCase{"NullTranslation", kTranslate, QStringLiteral(R"({"translatedText":null})"),
                   failedWith(OwnError::missingRequiredField)},
        AnswerCase{"QuestionAndAnswer", kExplain,
                   QStringLiteral(R"(```{"questionText":" What is a qubit? ","answerText":" A quantum bit. "}```)"),
                   explained("What is a qubit?\nA quantum bit.")},
        AnswerCase{"BlankQuestion", kExplain, QStringLiteral(R"({"questionText":"   ","answerText":"Because."})"),
                   explained("Because.")},
        AnswerCase{"AnswerWithoutQuestion", kExplain, QStringLiteral(R"({"answerText":"Just this."})"),
                   explained("Just this.")},
        AnswerCase{"QuestionWithoutAnswer", kExplain, QStringLiteral(R"({"questionText":"Why?"})"),
                   failedWith(OwnError::missingRequiredField)},
        AnswerCase{"QuestionOfWrongType", kExplain, QStringLiteral(R"({"questionText":[1],"answerText":"A"})"),
                   failedWith(OwnError::invalidJSONPayload)}),
    [](const ::testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

class VoiceCommandRequestTest : public CloudClientFixture {
protected:
    // Builds a new processor for each call and blocks until its coroutine has finished. The config
    // is handed over by a callback that copies m_config and counts the reads, so a test can change
    // m_config between calls and check that each call reads it once.
    Outcome process(VoiceCommandAction action, const QString &text, std::optional<Mode> mode,
                    const QString &target = QStringLiteral("German"))
    {
        VoiceCommandPostProcessor processor(service(), [this] {
            ++m_configReads;
            return m_config;
        });
        return QCoro::waitFor(processor.process(action, text, target, mode));
    }

    void answerManaged(QByteArray body)
    {
        m_backend.setRoute("POST", QStringLiteral("/v1/text/completions"),
                           [body](const FakeHttpRequest &) { return FakeManagedBackend::Answer{200, body}; });
    }

    // Checking the number of received requests first matters, because at() requires a valid index.
    QJsonObject managedBody(int index) const
    {
        return QJsonDocument::fromJson(m_backend.received().at(index).request.body).object();
    }

    MultimodalConfig m_config;
    int m_configReads = 0;
};

TEST_F(VoiceCommandRequestTest, TranslateSendsTheWholeUtteranceToTheManagedBackend)
{
    m_config = managedConfig();
    // JSON inside JSON: the backend's text member is itself a fenced object, which is why its
    // quotes and line feeds are escaped here.
    answerManaged(R"({"text":"```json\n{\"translatedText\":\"The weather is nice today.\"}\n```"})");
    const QString utterance = QStringLiteral("今天天气很好帮我翻译成英文");
    const Outcome outcome = process(VoiceCommandAction::translate, utterance, std::nullopt, QStringLiteral("English"));
    EXPECT_EQ(std::get<PostprocessDecision>(outcome),
              (PostprocessDecision{PostprocessAction::translate, QStringLiteral("The weather is nice today."), true}));
    ASSERT_EQ(m_backend.received().size(), 1);
    // The whole object is compared, so an extra field fails as well as a missing one. With no mode
    // given, "speed" is sent.
    EXPECT_EQ(managedBody(0), (QJsonObject{{"message", utterance},
                                           {"systemPrompt", voiceCommandPrompts::translate(QStringLiteral("English"))},
                                           {"operation", "translate"},
                                           {"processingMode", "speed"}}));
    // A second read in one call could see changed settings halfway through the work.
    EXPECT_EQ(m_configReads, 1);
    EXPECT_TRUE(m_backend.violations().isEmpty()) << m_backend.violations().join(u'\n').toStdString();
}

TEST_F(VoiceCommandRequestTest, AnUnconfirmedQualityReachesTheCallerWithoutARetry)
{
    m_config = managedConfig();
    // The text alone would decode to the explanation "x", but the answer says nothing about
    // quality having been used. That is what makes the outcome an error.
    answerManaged(R"({"text":"{\"answerText\":\"x\"}"})");
    const Outcome outcome = process(VoiceCommandAction::explain, QStringLiteral("帮我解释熵"), Mode::quality);
    ASSERT_NE(cloudError(outcome), nullptr);
    EXPECT_EQ(std::get<VoiceCommandProcessingError>(*cloudError(outcome)),
              VoiceCommandProcessingError::managedQualityUnavailable);
    // One request in total shows that there was no second try with another mode.
    ASSERT_EQ(m_backend.received().size(), 1);
    EXPECT_EQ(managedBody(0).value("operation"), QStringLiteral("explain"));
    EXPECT_EQ(managedBody(0).value("processingMode"), QStringLiteral("quality"));
}

TEST_F(VoiceCommandRequestTest, ExplainOnAProviderRouteUsesTheLanguageRoleAndTheModeAsAsked)
{
    m_config = openAIConfig(MultimodalProvider::openrouter, QStringLiteral("router/model"));
    // The custom id takes precedence over router/model and is sent without its surrounding spaces.
    m_config.language->customModelId = QStringLiteral(" router/explainer ");
    // Set as the default and not queued, because three requests in this test are answered with it.
    m_openAI.setDefaultAnswer(FakeProviderAnswer::text(
        {QStringLiteral(R"({"questionText":"What is entropy?","answerText":"A measure of disorder."})")}));
    const Outcome outcome = process(VoiceCommandAction::explain, QStringLiteral("帮我解释熵"), Mode::quality);
    EXPECT_EQ(std::get<PostprocessDecision>(outcome),
              (PostprocessDecision{PostprocessAction::explain, QStringLiteral("What is entropy?\nA measure of disorder."),
                                   true}));
    const QJsonObject body = m_openAI.requestJson(0);
    EXPECT_EQ(body.value("model"), QStringLiteral("router/explainer"));
    EXPECT_EQ(body.value("messages"),
              (QJsonArray{QJsonObject{{"role", "system"}, {"content", voiceCommandPrompts::explain()}},
                          QJsonObject{{"role", "user"}, {"content", "帮我解释熵"}}}));
    // Quality turns reasoning on; the speed requests below send the member too, but with false.
    EXPECT_EQ(body.value("reasoning").toObject().value("enabled"), true);

    // No mode and speed send the same request.
    process(VoiceCommandAction::explain, QStringLiteral("帮我解释熵"), std::nullopt);
    process(VoiceCommandAction::explain, QStringLiteral("帮我解释熵"), Mode::speed);
    // Fatal, because the checks after it index the second and third request.
    ASSERT_EQ(m_openAI.requests().size(), 3);
    EXPECT_EQ(m_openAI.requestJson(1).value("reasoning").toObject().value("enabled"), false);
    EXPECT_EQ(m_openAI.requestJson(1), m_openAI.requestJson(2));
    // One read for each of the three calls.
    EXPECT_EQ(m_configReads, 3);
}

TEST_F(VoiceCommandRequestTest, GeminiAnswersAreTrimmedAndABlankOneFails)
{
    m_config = geminiConfig();
    // Trimming leaves nothing, so this fails as completionFailed before any decoding. The text
    // "not json" further down survives trimming and gets as far as the decoder, which reports the
    // other error.
    m_gemini.queueAnswer(FakeProviderAnswer::text({QStringLiteral(" \n ")}));
    EXPECT_EQ(ownError(process(VoiceCommandAction::translate, QStringLiteral("Please translate hi"), Mode::speed)),
              OwnError::completionFailed);
    m_gemini.queueAnswer(FakeProviderAnswer::text({QStringLiteral("not json")}));
    EXPECT_EQ(ownError(process(VoiceCommandAction::translate, QStringLiteral("Please translate hi"), Mode::speed)),
              OwnError::invalidJSONPayload);
    ASSERT_EQ(m_gemini.requests().size(), 2);
    // German is the default target of the process helper, as neither call names one.
    EXPECT_EQ(m_gemini.requestJson(0)
                  .value("systemInstruction").toObject().value("parts").toArray().at(0).toObject().value("text"),
              voiceCommandPrompts::translate(QStringLiteral("German")));
}

TEST_F(VoiceCommandRequestTest, ReplyPassesThroughAndRouteErrorsSendNothing)
{
    m_config = managedConfig();
    const QString text = QStringLiteral("帮我回复 say yes");
    // A reply command is not answered here: the text comes back unchanged with the action none and
    // the last member false, even though quality was asked for.
    EXPECT_EQ(std::get<PostprocessDecision>(process(VoiceCommandAction::reply, text, Mode::quality)),
              (PostprocessDecision{PostprocessAction::none, text, false}));

    m_config = geminiConfig();
    // The rest of the config is the one that works in the test above, so the disabled route alone
    // causes the error.
    m_config.transcriptionRoute = TranscriptionRoute::disabled;
    const Outcome disabled = process(VoiceCommandAction::translate, QStringLiteral("Please translate hi"), std::nullopt);
    ASSERT_NE(cloudError(disabled), nullptr);
    EXPECT_EQ(std::get<MultimodalServiceError>(*cloudError(disabled)).kind, MultimodalServiceError::Kind::serviceDisabled);

    m_config = openAIConfig();
    // Without a language role the provider route has no model for text completion, which is
    // reported before anything is sent.
    m_config.language.reset();
    const Outcome unsupported = process(VoiceCommandAction::explain, QStringLiteral("帮我解释熵"), std::nullopt);
    ASSERT_NE(cloudError(unsupported), nullptr);
    EXPECT_EQ(std::get<MultimodalServiceError>(*cloudError(unsupported)).kind,
              MultimodalServiceError::Kind::textCompletionUnsupported);

    // Checked once at the end for all three fakes, so it covers the reply as well as both route
    // errors.
    EXPECT_TRUE(m_backend.received().isEmpty());
    EXPECT_TRUE(m_gemini.requests().isEmpty());
    EXPECT_TRUE(m_openAI.requests().isEmpty());
}

} // namespace
