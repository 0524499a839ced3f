/*
 * Pins down how cloud failures are classified and worded: stable codes, whether a retry is
 * worthwhile, the text shown in English and Chinese, and what must never leak into that text.
 * Errors are built directly or through the mapping functions from an HTTP status and body or a Qt
 * network error, then compared with tables of expected results. No server or event loop takes
 * part. Texts depend on the interface language, so the tests that compare translated wording set
 * it first through ScopedLanguage.
 */
#include "providers/LocalizationFixture.h"
#include "transports/ManagedErrorMapping.h"
#include "transports/NetworkFailureText.h"

#include <gtest/gtest.h>

using namespace talvenor;
using Kind = MultimodalServiceError::Kind;

namespace {

// The message expected when a managed error body offers no usable text of its own. It is the
// English wording, so tests that use it must run with the language set to English.
constexpr auto kRequestFailed = "The request to the included service failed.";

struct ErrorCaseRow {
    Kind kind;
    const char *code;
    // Filled for noSpeechRecognized, which reports 400 although it is not an httpError; the other
    // rows expect no status.
    std::optional<int> status;
    bool isRetryWorthwhile;
    const char *message;
};

TEST(MultimodalServiceErrorTable, CodesRetriesAndMessages)
{
    talvenor::testing::ScopedLanguage language(AppLanguage::en);
    const ErrorCaseRow rows[] = {
        {Kind::noSpeechRecognized, "no_speech_recognized", 400, true, "No speech was recognised in the recording."},
        {Kind::serviceDisabled, "service_disabled", std::nullopt, false, "Speech recognition is switched off. Choose a service on the External API page."},
        {Kind::invalidURL, "invalid_url", std::nullopt, false, "The service address is not valid."},
        {Kind::invalidResponse, "invalid_response", std::nullopt, true, "The service sent an answer that could not be read."},
        {Kind::audioDurationExceeded, "audio_duration_exceeded", std::nullopt, false, "The recording is longer than this service accepts."},
        {Kind::audioSizeExceeded, "audio_size_exceeded", std::nullopt, false, "The recording is larger than this service accepts."},
        {Kind::textCompletionUnsupported, "text_completion_unsupported", std::nullopt, false, "The selected language model cannot complete text."},
        {Kind::verificationAudioMissing, "verification_audio_missing", std::nullopt, false, "The test recording for the connection check is missing."},
        {Kind::managedQuotaExhausted, "quota_exhausted", std::nullopt, false, "Your included speech time is used up."},
        {Kind::managedCapacityPaused, "capacity_paused", std::nullopt, false, "The included service is paused for now. Please try again later."},
    };
    for (const ErrorCaseRow &row : rows) {
        // This kind has its own factory because it carries a text. The description expected for it
        // does not contain that text, here "silence".
        const MultimodalServiceError error =
            row.kind == Kind::noSpeechRecognized ? MultimodalServiceError::noSpeechRecognized(QStringLiteral("silence"))
                                                 : MultimodalServiceError::of(row.kind);
        EXPECT_EQ(error.fallbackCode(), (MultimodalServiceError::FallbackCode{QString::fromLatin1(row.code), row.status}));
        EXPECT_EQ(error.isWholeRecordingRetryWorthwhile(), row.isRetryWorthwhile) << row.code;
        EXPECT_EQ(error.errorDescription(), QString::fromUtf8(row.message)) << row.code;
    }

    // The %1 is part of the server's message and must come out as it went in. A description that
    // filled placeholders after inserting the message would replace it.
    const MultimodalServiceError http = MultimodalServiceError::httpError(503, QStringLiteral("busy %1"));
    EXPECT_EQ(http.fallbackCode(), (MultimodalServiceError::FallbackCode{QStringLiteral("http_error"), 503}));
    EXPECT_EQ(http.errorDescription(), QStringLiteral("The service answered with HTTP 503: busy %1"));
    // 500 and 599 are the two ends of the range worth retrying, and 408, 425 and 429 are the
    // client errors that pass with time.
    for (int status : {408, 425, 429, 500, 599})
        EXPECT_TRUE(MultimodalServiceError::httpError(status, {}).isWholeRecordingRetryWorthwhile()) << status;
    // 499 and 600 lie just outside that range, so a boundary moved by one fails here.
    for (int status : {400, 401, 404, 499, 600})
        EXPECT_FALSE(MultimodalServiceError::httpError(status, {}).isWholeRecordingRetryWorthwhile()) << status;

    // The error was made while the language was English, yet it now answers in Chinese: the text
    // is built when asked for, not stored in the error.
    language.set(AppLanguage::zhHans);
    EXPECT_EQ(http.errorDescription(), QStringLiteral("服务返回 HTTP 503：busy %1"));
}

// What a failed take tells the user: a short reason in the interface language, never a body a
// server sent, and for a refused key where to fix it.
TEST(CloudRequestErrorText, TheReasonOfAFailedTakeIsShortActionableAndCarriesNothingTheServerSent)
{
    // Holds a brace on purpose. None of the expected reasons has one, so a brace in a reason shows
    // that server text got through.
    const QString body = QStringLiteral("{\"error\":{\"message\":\"boom\"}}");
    struct ReasonCase {
        const char *name;
        CloudRequestError error;
        const char *english;
        const char *chinese;
    };
    // The Qt error is the same for each code, so the reason must come from the NetworkErrorCode.
    // The library text carries braces too, to reveal a leak.
    const auto network = [](NetworkErrorCode code) {
        return NetworkRequestError{code, QNetworkReply::UnknownNetworkError, QStringLiteral("Connection refused {x}")};
    };
    // A 599 without a network cause reads as no connection. With timedOut as its cause, the same
    // status and message must read as a service that did not answer in time, so the cause decides
    // between the two.
    MultimodalServiceError silentTwice = MultimodalServiceError::httpError(599, QStringLiteral("当前为自定义通道"));
    silentTwice.networkCause = NetworkErrorCode::timedOut;
    const ReasonCase cases[] = {
        {"refused key", MultimodalServiceError::httpError(401, body),
         "The service refused the key. Check it on the External API page.", "服务拒绝了密钥，请在“外部 API”页面检查。"},
        {"forbidden", MultimodalServiceError::httpError(403, body),
         "The service refused the key. Check it on the External API page.", "服务拒绝了密钥，请在“外部 API”页面检查。"},
        {"server fault", MultimodalServiceError::httpError(500, body), "The service failed (HTTP 500). Try again later.",
         "服务出错（HTTP 500），请稍后重试。"},
        {"gateway time-out", MultimodalServiceError::httpError(504, body), "The service did not answer in time.",
         "服务没有及时响应。"},
        {"too many requests", MultimodalServiceError::httpError(429, body), "The service is busy. Try again in a moment.",
         "服务繁忙，请稍后重试。"},
        {"bad request", MultimodalServiceError::httpError(400, body), "The service refused the request (HTTP 400).",
         "服务拒绝了请求（HTTP 400）。"},
        {"connection refused", network(NetworkErrorCode::cannotConnectToHost), "No connection to the service.",
         "无法连接到服务。"},
        {"own provider unreachable twice", MultimodalServiceError::httpError(599, QStringLiteral("当前为自定义通道")),
         "No connection to the service.", "无法连接到服务。"},
        {"own provider silent twice", silentTwice, "The service did not answer in time.", "服务没有及时响应。"},
        {"no host", network(NetworkErrorCode::cannotFindHost), "No connection to the service.", "无法连接到服务。"},
        {"timed out", network(NetworkErrorCode::timedOut), "The service did not answer in time.", "服务没有及时响应。"},
        {"answer that is not JSON", JsonCodingError{body}, "The service sent an answer this program cannot read.",
         "服务返回了本程序无法读取的内容。"},
        {"answer without its members", MultimodalServiceError::of(MultimodalServiceError::Kind::invalidResponse),
         "The service sent an answer this program cannot read.", "服务返回了本程序无法读取的内容。"},
        {"realtime task", FunASRRealtimeError{FunASRRealtimeError::Kind::taskFailed, body},
         "The service failed. Try again later.", "服务出错，请稍后重试。"},
    };
    talvenor::testing::ScopedLanguage language(AppLanguage::en);
    // The same error objects are used in both passes; only the language changes between them.
    for (const bool chinese : {false, true}) {
        language.set(chinese ? AppLanguage::zhHans : AppLanguage::en);
        for (const ReasonCase &reasonCase : cases) {
            SCOPED_TRACE(reasonCase.name);
            const QString reason = cloudRequestError::userReason(reasonCase.error);
            EXPECT_EQ(reason, QString::fromUtf8(chinese ? reasonCase.chinese : reasonCase.english));
            // Guards the table as well: an expected text edited to include a raw body would pass
            // the comparison above but fail here.
            EXPECT_FALSE(reason.contains(QLatin1Char('{')));
        }
    }
}

TEST(CloudRequestErrorText, ATimeOutSaysSoInTheInterfaceLanguageWhateverTheNetworkLibrarySaid)
{
    talvenor::testing::ScopedLanguage language(AppLanguage::en);
    // Our own time-out aborts the reply, which the library reports as cancelled.
    const CloudRequestError ours = networkRequestError::make(QNetworkReply::OperationCanceledError, true,
                                                             QStringLiteral("Operation canceled"), {});
    // Here the library itself reports the time-out, so the flag is not needed. Both routes must
    // end in the same sentence, and neither library text may show.
    const CloudRequestError theirs = networkRequestError::make(QNetworkReply::TimeoutError, false,
                                                               QStringLiteral("Socket operation timed out"), {});
    EXPECT_EQ(cloudRequestError::description(ours), QStringLiteral("The service did not answer in time."));
    EXPECT_EQ(cloudRequestError::description(theirs), QStringLiteral("The service did not answer in time."));
    language.set(AppLanguage::zhHans);
    EXPECT_EQ(cloudRequestError::description(ours), QStringLiteral("服务没有及时响应。"));
    // Other transport failures keep the library's own words.
    const CloudRequestError refused = networkRequestError::make(QNetworkReply::ConnectionRefusedError, false,
                                                                QStringLiteral("Connection refused"), {});
    EXPECT_EQ(cloudRequestError::description(refused), QStringLiteral("Connection refused"));
}

// One answer of the managed backend and the error it must become. The name turns into part of the
// test's name, so it has to be unique and made of letters, digits and underscores.
struct MappingCase {
    const char *name;
    int status;
    QByteArray body;
    ManagedRequestError expected;
};

class ManagedErrorMappingTest : public ::testing::TestWithParam<MappingCase> {
protected:
    // As a member it is constructed before each test body, so the fallback message is produced in
    // English.
    talvenor::testing::ScopedLanguage m_language{AppLanguage::en};
};

TEST_P(ManagedErrorMappingTest, Maps)
{
    EXPECT_EQ(managedErrorMapping::mapManagedError(GetParam().status, GetParam().body, {}), GetParam().expected);
}

// A known code in the "error" member decides the result whatever the status: QUOTA_EXHAUSTED gives
// the same error under 402 and 403. Otherwise the status is kept, with the "message" text if there
// is one. Codes are case-sensitive, so quota_exhausted yields httpError(402, "spent"). HTML, an
// empty body, an array, a bare string or members of the wrong type yield the fallback message,
// even when the code appears inside them. A message of 1000 characters is cut to 300.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ManagedErrorMappingTest,
    ::testing::Values(
        MappingCase{"Quota", 402, R"({"error":"QUOTA_EXHAUSTED","message":"spent"})",
                    MultimodalServiceError::of(Kind::managedQuotaExhausted)},
        MappingCase{"QuotaUnderAnyStatus", 403, R"({"error":"QUOTA_EXHAUSTED"})",
                    MultimodalServiceError::of(Kind::managedQuotaExhausted)},
        MappingCase{"TextQuota", 402, R"({"error":"TEXT_QUOTA_EXHAUSTED"})",
                    MultimodalServiceError::of(Kind::managedQuotaExhausted)},
        MappingCase{"PilotBudget", 402, R"({"error":"PILOT_BUDGET_EXHAUSTED"})",
                    MultimodalServiceError::of(Kind::managedCapacityPaused)},
        MappingCase{"Reasoning", 503, R"({"error":"REASONING_MODEL_UNAVAILABLE","message":"x"})",
                    VoiceCommandProcessingError::reasoningUnavailable},
        MappingCase{"LowerCaseCodeDoesNotMatch", 402, R"({"error":"quota_exhausted","message":"spent"})",
                    MultimodalServiceError::httpError(402, QStringLiteral("spent"))},
        MappingCase{"HtmlPage", 500, "<html><body>Internal error</body></html>",
                    MultimodalServiceError::httpError(500, QString::fromLatin1(kRequestFailed))},
        MappingCase{"EmptyBody", 502, "", MultimodalServiceError::httpError(502, QString::fromLatin1(kRequestFailed))},
        MappingCase{"ArrayBody", 400, R"(["QUOTA_EXHAUSTED"])",
                    MultimodalServiceError::httpError(400, QString::fromLatin1(kRequestFailed))},
        MappingCase{"StringBody", 400, R"("QUOTA_EXHAUSTED")",
                    MultimodalServiceError::httpError(400, QString::fromLatin1(kRequestFailed))},
        MappingCase{"NonTextMembers", 400, R"({"error":1,"message":{"a":1}})",
                    MultimodalServiceError::httpError(400, QString::fromLatin1(kRequestFailed))},
        MappingCase{"LongMessageCut", 400,
                    QByteArray(R"({"message":")") + QByteArray(1000, 'm') + R"("})",
                    MultimodalServiceError::httpError(400, QString(300, QLatin1Char('m')))}),
    [](const ::testing::TestParamInfo<MappingCase> &info) { return std::string(info.param.name); });

TEST(ManagedErrorMapping, CutCountsUserPerceivedCharacters)
{
    // A thumbs-up with a skin tone is four UTF-16 units and one character; "e" with a
    // combining accent is two units and one character.
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");
    const QString accented = QStringLiteral("e\u0301");
    // 300 characters followed by a tail, in UTF-16 units 299 × 4 + 2 = 1198 before the tail. A cut
    // by units would stop after 75 thumbs, and a cut by code points after 150.
    const QString text = thumb.repeated(299) + accented + QStringLiteral("tail");
    // The limit falls just after the accented letter, so the cut must keep the combining accent
    // with its "e" and drop "tail".
    const QString cut = managedErrorMapping::cutToCharacters(text, 300);
    EXPECT_EQ(cut, thumb.repeated(299) + accented);
    // Text shorter than the limit comes back whole, with nothing added.
    EXPECT_EQ(managedErrorMapping::cutToCharacters(QStringLiteral("short"), 300), QStringLiteral("short"));
    // QString compares null and empty as equal, so this accepts either for null input.
    EXPECT_EQ(managedErrorMapping::cutToCharacters(QString(), 300), QString());
}

// A Qt error, whether the caller's own timer caused it, and the log class and kind of advice
// expected from the pair.
struct NetworkCase {
    const char *name;
    QNetworkReply::NetworkError qtError;
    bool timedOutByCaller;
    const char *expectedClass;
    // True for the text that suggests checking the network connection and trying again, false for
    // the one that points to the network configuration.
    bool isReconnectText;
};

class NetworkFailureTest : public ::testing::TestWithParam<NetworkCase> {};

TEST_P(NetworkFailureTest, ClassAndUserText)
{
    const NetworkCase &c = GetParam();
    // Both checks below use this one error, so class and advice are tested on the same conversion.
    const CloudRequestError error = networkRequestError::make(c.qtError, c.timedOutByCaller, QStringLiteral("text"));
    EXPECT_EQ(networkFailureText::networkErrorClass(error), QString::fromLatin1(c.expectedClass));
    // The two texts share their beginning and differ only after the word for network, so the whole
    // string has to be compared.
    EXPECT_EQ(networkFailureText::customProviderFailureText(error),
              c.isReconnectText ? QStringLiteral("当前为自定义通道，请检查 endpoint/model/key/网络连接后重试。")
                                : QStringLiteral("当前为自定义通道，请检查 endpoint/model/key/网络配置。"));
}

// OperationCanceledError appears twice: with the caller's flag it is "timeout" and suggests a
// retry, without it "network_-999" and does not. The class does not settle the advice on its own:
// "offline" has a name of its own like "dns", yet gets the configuration text, while -1004 and
// -1005 get the reconnect text.
INSTANTIATE_TEST_SUITE_P(
    QtErrors, NetworkFailureTest,
    ::testing::Values(NetworkCase{"TimeoutError", QNetworkReply::TimeoutError, false, "timeout", true},
                      NetworkCase{"OwnTimeout", QNetworkReply::OperationCanceledError, true, "timeout", true},
                      NetworkCase{"HostNotFound", QNetworkReply::HostNotFoundError, false, "dns", true},
                      NetworkCase{"Offline", QNetworkReply::NetworkSessionFailedError, false, "offline", false},
                      NetworkCase{"Refused", QNetworkReply::ConnectionRefusedError, false, "network_-1004", true},
                      NetworkCase{"Lost", QNetworkReply::RemoteHostClosedError, false, "network_-1005", true},
                      NetworkCase{"Cancelled", QNetworkReply::OperationCanceledError, false, "network_-999", false},
                      NetworkCase{"Tls", QNetworkReply::SslHandshakeFailedError, false, "network_-1200", false},
                      NetworkCase{"Unknown", QNetworkReply::UnknownNetworkError, false, "network_-1", false}),
    [](const ::testing::TestParamInfo<NetworkCase> &info) { return std::string(info.param.name); });

// These errors never came from the network library. RequestCancelled is among them and must be
// "unknown", unlike a cancellation reported by Qt, which has a numbered class.
TEST(NetworkFailure, ErrorsThatAreNotNetworkErrors)
{
    for (const CloudRequestError &error :
         {CloudRequestError(RequestCancelled{}), CloudRequestError(MultimodalServiceError::of(Kind::invalidResponse)),
          CloudRequestError(VoiceCommandProcessingError::reasoningUnavailable)}) {
        EXPECT_EQ(networkFailureText::networkErrorClass(error), QStringLiteral("unknown"));
        EXPECT_EQ(networkFailureText::customProviderFailureText(error),
                  QStringLiteral("当前为自定义通道，请检查 endpoint/model/key/网络配置。"));
    }
}

} // namespace

namespace {

// Puts a recognisable word where a key would stand, once as a URL query value and once after
// Bearer in a header, and looks for it in the output.
TEST(CloudRequestErrorText, EveryDescriptionRedactsWhatLooksSecret)
{
    const CloudRequestError errors[] = {
        JsonCodingError{QStringLiteral("at https://h.example/v1?key=AIzaSECRET&alt=sse")},
        MultimodalServiceError::httpError(401, QStringLiteral("sent Authorization: Bearer sk-SECRET")),
    };
    for (const CloudRequestError &error : errors) {
        // The debug text is held to the same rule as the one shown to users, since both are built
        // from the same unredacted error.
        for (const QString &text : {cloudRequestError::description(error), cloudRequestError::debugDescription(error)})
            EXPECT_FALSE(text.contains(QLatin1String("SECRET"))) << text.toStdString();
    }
}

} // namespace
