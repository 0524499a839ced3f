/*
 * Checks the pure rules around drafting a reply: the fixed prompt, what is accepted from a model's
 * answer, the test picture for vision models, the config for a vision request and the error
 * messages. No request is sent; strings and configs go straight into the replyDrafting functions
 * and the results are compared. The answer cases share one table, in which an empty expectation
 * stands for invalidResponse.
 */
#include "postprocess/ReplyDraftingRules.h"
#include "providers/LocalizationFixture.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

TEST(ReplySystemPrompt, IsTheElevenLinesAskingForOneReplyObject)
{
    const QString &prompt = replyDrafting::replySystemPrompt();
    // Sizes count UTF-16 units, and 11 lines mean 10 line feeds with none at the end. Any edit of
    // the prompt has to update these numbers.
    EXPECT_EQ(prompt.size(), 2208);
    EXPECT_EQ(prompt.split(QLatin1Char('\n')).size(), 11);
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("Draft exactly one message that the current user can send")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("Never output framing such as \"you can reply\", advice")));
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("Return JSON only: {\"reply\":\"...\"}.")));
}

struct ReplyAnswerCase {
    const char *name;
    std::optional<QString> answer;
    std::optional<QString> expected; // nothing: invalidResponse
};

class ReplyAnswerTest : public ::testing::TestWithParam<ReplyAnswerCase> {};

TEST_P(ReplyAnswerTest, OnlyOneNonEmptyReplyWithinTheLimitIsAccepted)
{
    // The result holds either the reply or an error, and std::get throws on the wrong one, so an
    // answer wrongly accepted or refused fails the test either way.
    const auto accepted = replyDrafting::acceptAnswer(GetParam().answer);
    if (GetParam().expected)
        EXPECT_EQ(std::get<QString>(accepted), *GetParam().expected);
    else
        EXPECT_EQ(std::get<ReplyAssistantError>(accepted), ReplyAssistantError::invalidResponse);
}

// The longest reply that is accepted; one more unit makes it invalid.
const QString kLimit(2000, QLatin1Char('a'));
// U+1F600 is two UTF-16 code units.
const QString kEmoji = QString::fromUtf8("😀");

// Inserts the text without JSON escaping, so it suits only replies free of quotes, backslashes and
// control characters.
QString replyObject(const QString &reply)
{
    return QStringLiteral("{\"reply\": \"") + reply + QStringLiteral("\"}");
}

// The limit is counted in UTF-16 units, not in visible characters: 1998 letters and an emoji make
// 1998 + 2 = 2000 and pass, while 1999 letters and an emoji make 2001 and fail. Text around a
// single object is ignored, but two objects are refused instead of the first being taken.
INSTANTIATE_TEST_SUITE_P(
    Answers, ReplyAnswerTest,
    ::testing::Values(
        ReplyAnswerCase{"CodeFenceAndSentences",
                   QStringLiteral("Here you go:\n```json\n{\"reply\": \"See you at 3.\"}\n```\nAnything else?"),
                   QStringLiteral("See you at 3.")},
        ReplyAnswerCase{"TrimmedOfSpacesAndLineFeeds", QStringLiteral("{\"reply\": \"  \\n Sure, Friday works.\\n \"}"),
                   QStringLiteral("Sure, Friday works.")},
        ReplyAnswerCase{"OnlySpaces", QStringLiteral("{\"reply\": \"   \"}"), std::nullopt},
        ReplyAnswerCase{"ExactlyTheLimit", replyObject(kLimit), kLimit},
        ReplyAnswerCase{"OneUnitOver", replyObject(kLimit + QLatin1Char('a')), std::nullopt},
        ReplyAnswerCase{"AnEmojiCountsTwice", replyObject(kLimit.left(1998) + kEmoji), kLimit.left(1998) + kEmoji},
        ReplyAnswerCase{"AnEmojiOverTheLimit", replyObject(kLimit.left(1999) + kEmoji), std::nullopt},
        ReplyAnswerCase{"ClosingBraceBeforeOpening", QStringLiteral("} \"reply\": \"x\" {"), std::nullopt},
        ReplyAnswerCase{"TwoObjects", QStringLiteral("{\"reply\": \"a\"} {\"reply\": \"b\"}"), std::nullopt},
        ReplyAnswerCase{"AReplyThatIsANumber", QStringLiteral("{\"reply\": 42}"), std::nullopt},
        ReplyAnswerCase{"NoReplyMember", QStringLiteral("{\"message\": \"hi\"}"), std::nullopt},
        ReplyAnswerCase{"NoAnswerAtAll", std::nullopt, std::nullopt}),
    [](const ::testing::TestParamInfo<ReplyAnswerCase> &info) { return std::string(info.param.name); });

TEST(VisionVerificationImage, IsATwentyPixelSquareOfOpaqueWhite)
{
    const std::optional<QByteArray> png = replyDrafting::makeVisionVerificationImage();
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith("\x89PNG\r\n\x1a\n"));
    QImage image;
    ASSERT_TRUE(image.loadFromData(*png, "PNG"));
    ASSERT_EQ(image.size(), QSize(20, 20));
    for (int y = 0; y < 20; ++y) {
        // The fatal check ends the test at the first wrong pixel, which keeps a bad picture from
        // reporting up to 400 failures.
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(image.pixel(x, y), qRgba(255, 255, 255, 255)) << x << "," << y;
    }
}

// The vision settings are moved into the speech slot of the returned config, so the endpoint and
// model id are read through the speech members while requestRole still says vision. The speech
// values set here must not show up in the result.
TEST(VisionRequestConfig, SendsTheVisionRoleWithTheIdTheCapabilityCheckRead)
{
    MultimodalConfig config;
    config.speechRecognition = {MultimodalProvider::dashscope, QStringLiteral("https://speech"), QStringLiteral("asr"), {}};
    config.vision = {MultimodalProvider::custom, QStringLiteral("https://vision"), QStringLiteral("picked"),
                     QStringLiteral(" my-vision \n")};
    // Keys are filed by role and provider together, so the key is found afterwards only if both
    // are carried over.
    config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::vision, MultimodalProvider::custom),
                          QStringLiteral("vision-key"));
    const MultimodalConfig request = replyDrafting::visionRequestConfig(config);
    EXPECT_EQ(request.requestRole, ModelRole::vision);
    EXPECT_EQ(request.speechRecognition.endpoint, QStringLiteral("https://vision"));
    EXPECT_EQ(request.effectiveSpeechModelId(), QStringLiteral("my-vision"));
    EXPECT_EQ(request.apiKeyForRequestRole(), QStringLiteral("vision-key"));

    // A custom id that is blank after trimming counts as absent, and the picked model id is used.
    config.vision.customModelId = QStringLiteral("\n");
    EXPECT_EQ(replyDrafting::visionRequestConfig(config).effectiveSpeechModelId(), QStringLiteral("picked"));
}

TEST(ReplyAssistantErrors, EveryCaseHasAMessageInBothLanguages)
{
    for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        talvenor::testing::ScopedLanguage scoped(language);
        for (ReplyAssistantError error : kReplyAssistantErrorKeys.allCases()) {
            const QString key = kReplyAssistantErrorKeys.text(error);
            EXPECT_TRUE(key.startsWith(QStringLiteral("reply.error.")));
            // A description equal to its key would mean that no message was found for it in this
            // language.
            EXPECT_NE(replyAssistantError::description(error), key);
        }
    }
}

} // namespace
