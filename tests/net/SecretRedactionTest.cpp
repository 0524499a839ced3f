#include "net/SecretRedaction.h"
#include "support/KeySpellings.h"

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

struct RedactionCase {
    const char *name;
    const char *text;
    const char *expected;
};

class RedactionTest : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(RedactionTest, NoSecretSurvives)
{
    EXPECT_EQ(secretRedaction::redact(QString::fromUtf8(GetParam().text)), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RedactionTest,
    ::testing::Values(
        RedactionCase{"KeyInQuery",
                      "Error transferring https://generativelanguage.example/v1beta/models/m:streamGenerateContent"
                      "?alt=sse&key=AIzaSyABC-123_x - server replied: Bad Request",
                      "Error transferring https://generativelanguage.example/v1beta/models/m:streamGenerateContent"
                      "?alt=sse&key=<redacted> - server replied: Bad Request"},
        RedactionCase{"KeyFirstAndUpperCase", "https://h/x?KEY=abc&Api_Key=def#top", "https://h/x?KEY=<redacted>&Api_Key=<redacted>#top"},
        RedactionCase{"OtherParametersKept", "https://h/x?monkey=1&keyword=2", "https://h/x?monkey=1&keyword=2"},
        RedactionCase{"AccessTokenQuoted", "url=\"https://h/ws?access_token=tok.en\"", "url=\"https://h/ws?access_token=<redacted>\""},
        RedactionCase{"UserInfoPassword", "proxy http://bob:hunter2@proxy:8080/ failed", "proxy http://bob:<redacted>@proxy:8080/ failed"},
        RedactionCase{"BearerToken", "Authorization: Bearer sk-live-9f8e7d", "Authorization: Bearer <redacted>"},
        RedactionCase{"SignatureHeader", "X-Signature: MEUCIQD+/abc==", "X-Signature: <redacted>"},
        RedactionCase{"NothingToHide", "Connection refused", "Connection refused"}),
    [](const ::testing::TestParamInfo<RedactionCase> &info) { return std::string(info.param.name); });

TEST(Redaction, KnownSecretsAnywhereAlsoPercentEncoded)
{
    const QString key = QStringLiteral("sk-a/b+c=");
    const QString text = QStringLiteral("bad key sk-a/b+c= in https://h/x?k=%1 and %2")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(key)), key);
    const QString redacted = secretRedaction::redact(text, {key, QStringLiteral("  "), QString()});
    EXPECT_FALSE(redacted.contains(QStringLiteral("sk-a"))) << redacted.toStdString();
    EXPECT_EQ(redacted.count(QStringLiteral("<redacted>")), 3);
}

TEST(Redaction, UrlsAsTheyMayBeLogged)
{
    EXPECT_EQ(secretRedaction::redactedUrl(QUrl(QStringLiteral("https://h/v1/models?key=AIza123&pageSize=5"))),
              QStringLiteral("https://h/v1/models?key=<redacted>&pageSize=5"));
    EXPECT_EQ(secretRedaction::redactedUrl(QUrl(QStringLiteral("https://u:p4ss@h/x"))), QStringLiteral("https://u:<redacted>@h/x"));
}


// Each spelling a server may repeat a key in, at the places a body puts it.
class KeySpellingRedactionTest : public ::testing::TestWithParam<talvenor::testing::KeySpelling> {};

TEST_P(KeySpellingRedactionTest, NoPieceOfTheKeySurvivesAndTheTextAroundItStays)
{
    const QString &key = talvenor::testing::kEchoedKey;
    const QString spelled = GetParam().spell(key);
    const QString contexts[] = {
        QStringLiteral(R"({"error":{"message":"Incorrect API key provided: %1. See the docs."}})"),
        QStringLiteral("<p>Invalid key &quot;%1&quot;</p>"),
        QStringLiteral("GET https://gw.example/v1?key=%1&page=2 refused"),
        QStringLiteral("%1"),
    };
    for (const QString &context : contexts) {
        const QString text = context.arg(spelled);
        const QString redacted = secretRedaction::redact(text, {key});
        EXPECT_EQ(talvenor::testing::leakedPieces(redacted, key), QStringList()) << redacted.toStdString();
        EXPECT_TRUE(redacted.contains(QLatin1String(secretRedaction::kPlaceholder))) << redacted.toStdString();
        // What stood before and after the key is still there.
        const QStringList around = context.split(QStringLiteral("%1"));
        EXPECT_TRUE(redacted.startsWith(around.first()) && redacted.endsWith(around.last())) << redacted.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Spellings, KeySpellingRedactionTest, ::testing::ValuesIn(talvenor::testing::keySpellings()),
                         [](const ::testing::TestParamInfo<talvenor::testing::KeySpelling> &info) { return std::string(info.param.name); });

TEST(Redaction, EscapesAndLineBreaksWithoutAKeyStayAsTheyAre)
{
    const QString text = QStringLiteral("line one\nline two\\n %2F%2f &amp; &#47; \\u0041 <br> a+b sk-e2e/Other");
    EXPECT_EQ(secretRedaction::redact(text, {talvenor::testing::kEchoedKey}), text);
}

TEST(Redaction, AKeyCutBetweenEscapesAndARawLineBreakIsReplacedWholeButTheBreaksAroundItStay)
{
    const QString key = QStringLiteral("gw-AbC/dEf+GhI=jKl");
    const QString text = QStringLiteral("first\ngw-AbC\\/d\r\n    Ef%2bGhI&#61;jKl\nlast");
    EXPECT_EQ(secretRedaction::redact(text, {key}), QStringLiteral("first\n<redacted>\nlast"));
}

TEST(Redaction, ShortKeysOnlyWholeAndMidLengthKeysByHalves)
{
    // A key of 8 characters or fewer is no fragment source: a common prefix stays readable.
    EXPECT_EQ(secretRedaction::redact(QStringLiteral("use sk-proj- keys"), {QStringLiteral("sk-proj-")}),
              QStringLiteral("use <redacted> keys"));
    EXPECT_EQ(secretRedaction::redact(QStringLiteral("use sk-proj keys"), {QStringLiteral("sk-proj-")}),
              QStringLiteral("use sk-proj keys"));
    // Ten characters: each half of five is a fragment.
    EXPECT_EQ(secretRedaction::redact(QStringLiteral("starts abcde, ends fghij"), {QStringLiteral("abcdefghij")}),
              QStringLiteral("starts <redacted>, ends <redacted>"));
}

} // namespace
