#include "net/SecretRedaction.h"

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

} // namespace
