// Every route that hands on a server's error body or message, against fakes on 127.0.0.1 that
// repeat the key (or the installation's identity) they were sent: no error text the user may
// see and no log line carries it.
#include "CloudClientFixture.h"

#include "net/SecretRedaction.h"
#include "providers/LocalizationFixture.h"
#include "platform/PreferenceStore.h"
#include "providers/ManagedEntitlementStore.h"
#include "support/KeySpellings.h"
#include "support/SystemLogCapture.h"
#include "transports/FunASRRealtimeSession.h"
#include "transports/FunASRVocabularyService.h"

#include <QTemporaryDir>

#include <functional>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// Reads the key back out of the request, so the echo repeats what the client really sent and not a
// constant of the test.
QString bearerKey(const FakeHttpRequest &request)
{
    return QString::fromUtf8(request.header("Authorization")).remove(QStringLiteral("Bearer "));
}

// A managed backend's refusal naming what identified the installation.
FakeManagedBackend::Answer managedEcho(const FakeHttpRequest &request)
{
    // Built when the request arrives, because the signature to repeat is taken from that request's
    // own headers.
    const QByteArray message = "installation " + request.header("X-Installation-Id") + " with signature "
                               + request.header("X-Signature") + " is not allowed";
    return {403, R"({"error":"FORBIDDEN","message":")" + message + R"("})"};
}

// The texts the user and the log may get of one error.
QStringList errorTexts(const std::optional<CloudRequestError> &error)
{
    if (!error)
        return {};
    // The order matters: the tests look for the placeholder in the first text, which is the
    // description.
    return {cloudRequestError::description(*error), cloudRequestError::debugDescription(*error)};
}

// A result that isn't an error becomes nullopt and then an empty list in errorTexts(), so a route
// that unexpectedly succeeds is reported as "no error".
std::optional<CloudRequestError> errorOf(const TextResult &result)
{
    if (const auto *error = std::get_if<CloudRequestError>(&result))
        return *error;
    return std::nullopt;
}

// Adds to the cloud client fixture a capture of the system log and helpers for the routes that
// don't run through service(): the realtime session, the vocabulary service and the entitlement
// store. Each of these helpers makes one request fail and returns what came of it, so the tables
// of both tests can treat all routes alike.
class KeyEchoTest : public CloudClientFixture {
protected:
    static constexpr auto kRealtimeKey = "sk-realtime-echoed";
    static constexpr auto kVocabularyKey = "sk-vocabulary-echoed";

    void SetUp() override
    {
        CloudClientFixture::SetUp();
        // Starts after the base class is set up, so the capture covers the test's own work and not
        // the preparation.
        m_systemLog.emplace();
    }
    void TearDown() override { m_systemLog.reset(); }

    // Optional so that the capture can begin in SetUp() and end in TearDown(), before the
    // fixture's members are destroyed.
    std::optional<SystemLogCapture> m_systemLog;

    StreamRun stream(MultimodalConfig config)
    {
        return drain(service().transcriptionStream(tone(1600), {}, {}, std::move(config), {}));
    }

    MultimodalConfig dashScopeNativeConfig() const
    {
        return openAIConfig(MultimodalProvider::dashscope, QStringLiteral("qwen-audio-3.0-asr-flash"));
    }

    // Every key and identity any route of the table sent.
    QStringList sentSecrets() const
    {
        // "AIza" and "odd" are parts of the Gemini key without characters that need escaping. They
        // are found in the raw form `AIza key/with&odd=chars` as well as in
        // `AIza%20key%2Fwith%26odd%3Dchars`, where a search for the whole raw key would find
        // nothing.
        QStringList secrets{QStringLiteral("AIza"), QStringLiteral("odd"), QStringLiteral("sk-test"),
                            QStringLiteral("INSTALL-1"), QString::fromLatin1(kRealtimeKey),
                            QString::fromLatin1(kVocabularyKey)};
        // The signatures are known only from the requests the backend received, so the list has to
        // be fetched after the route has run; one fetched earlier would lack that route's
        // signature.
        for (const FakeManagedBackend::Received &received : m_backend.received())
            secrets.append(QString::fromLatin1(received.request.header("X-Signature")));
        return secrets;
    }

    std::optional<CloudRequestError> realtimeFailure()
    {
        // The scripted message holds no key, yet the test demands the placeholder in the error, so
        // the echo relies on the fake adding the key it was sent. The spelling test writes the key
        // into the message itself and passes false as the last value.
        m_funASR.setScript({FakeFunASRScript::Start::answer, {}, FakeFunASRScript::Ending::failed,
                            QStringLiteral("Invalid API-key provided:"), true});
        FunASRRealtimeSession session(QString::fromLatin1(kRealtimeKey), FunASRRequestProfile::precompiled({}),
                                      dashScopeEndpoint(), m_clock);
        // No audio is sent between these calls: the script alone decides that the task fails, and
        // finalText() waits for that outcome.
        session.openSocket();
        session.finishCapture();
        return errorOf(QCoro::waitFor(session.finalText()));
    }

    // A reply cut off inside a string: the JSON reader's error quotes what it last read.
    std::optional<CloudRequestError> vocabularyFailure()
    {
        // The status is 200, so the failure has to come from parsing the body and not from the
        // status. The key is the last thing before the cut, right where the parser's error quotes
        // from.
        m_dashScope.queueCustomizationAnswer([](const FakeHttpRequest &request) {
            return FakeHttpAction::respond(
                FakeHttpResponse::json(200, R"({"message":"Invalid API-key provided: )" + bearerKey(request).toUtf8()));
        });
        FunASRVocabularyService vocabulary(m_network, m_clock, dashScopeEndpoint());
        const auto created = QCoro::waitFor(
            vocabulary.createOrUpdateVocabulary({QStringLiteral("Talvenor")}, std::nullopt, QString::fromLatin1(kVocabularyKey)));
        if (const auto *error = std::get_if<CloudRequestError>(&created))
            return *error;
        return std::nullopt;
    }

    // The store shows its failure and logs it as "[Managed] Entitlement refresh failed: ...".
    // The caller sets the backend's answer.
    QStringList entitlementFailure()
    {
        // Declared before the preferences and the store, so it is destroyed after them and its
        // file's directory exists for as long as they do. A new directory for each call also keeps
        // one run's preferences from reaching the next.
        QTemporaryDir directory;
        PreferenceStore preferences(directory.filePath(QStringLiteral("shared.json")));
        ManagedEntitlementStore store(m_identity, m_formatCache, preferences, m_network, m_clock,
                                      [this] { return m_managedConfig; });
        QCoro::waitFor(store.refresh());
        // The list has one entry even when the message is empty. A refresh that didn't fail is
        // therefore noticed by the placeholder check in the tests and not by their check for an
        // empty list.
        return {store.errorMessageText()};
    }

    // Holds English while the fixture lives, so the error texts don't depend on the language of
    // the machine.
    ScopedLanguage m_language{AppLanguage::en};
};

// Runs the routes one after another and checks each route's error texts at once. The logs gather
// lines from all routes, so they are checked once, after the last route has run.
TEST_F(KeyEchoTest, NoErrorTextOrLogLineOfAnyRouteCarriesTheKeyItsServerEchoed)
{
    // Gemini repeats the address (the key in its query) or the key itself; an OpenAI-compatible
    // server and DashScope name the key they refused.
    const QByteArray geminiBody =
        R"({"error":{"code":400,"message":"API key not valid: key=AIza key/with&odd=chars","url":")" +
        m_gemini.baseUrl().toUtf8() + R"(/v1beta/models/m:generateContent?key=AIza%20key%2Fwith%26odd%3Dchars"}})";
    const QByteArray openAIBody = R"({"error":{"message":"Incorrect API key provided: sk-test. You can find your key at ..."}})";
    // The managed answers are set once for all cases, while the other fakes get their answer
    // inside each case, just before its request.
    m_backend.setRoute("POST", QString::fromLatin1(ManagedRequests::kStreamPath), managedEcho);
    m_backend.setRoute("POST", QString::fromLatin1(ManagedRequests::kCompletionPath), managedEcho);
    m_backend.setRoute("GET", QStringLiteral("/v1/entitlement"), managedEcho);

    // Nothing runs while the table is built. Each lambda captures by reference and is called
    // further down, while the bodies and the fixture it uses still exist.
    const std::pair<const char *, std::function<QStringList()>> cases[] = {
        {"Gemini stream",
         [&] {
             m_gemini.queueAnswer(FakeProviderAnswer::failing(400, geminiBody));
             return errorTexts(stream(geminiConfig()).error);
         }},
        {"Gemini one-shot",
         [&] {
             m_gemini.queueAnswer(FakeProviderAnswer::failing(400, geminiBody));
             return errorTexts(errorOf(QCoro::waitFor(service().transcribe(tone(160), {}, {}, geminiConfig(), {}))));
         }},
        {"OpenAI-compatible stream",
         [&] {
             m_openAI.queueAnswer(FakeProviderAnswer::failing(401, openAIBody));
             return errorTexts(stream(openAIConfig()).error);
         }},
        {"OpenAI-compatible completion",
         [&] {
             m_openAI.queueAnswer(FakeProviderAnswer::failing(401, openAIBody));
             return errorTexts(errorOf(QCoro::waitFor(service().completeText(
                 QStringLiteral("m"), QStringLiteral("s"), openAIConfig().forRequestRole(ModelRole::language),
                 VoiceCommandProcessingMode::quality, QStringLiteral("postprocess"), {}))));
         }},
        {"managed stream", [&] { return errorTexts(stream(managedConfig()).error); }},
        {"managed completion",
         [&] {
             return errorTexts(errorOf(QCoro::waitFor(service().completeText(
                 QStringLiteral("m"), QStringLiteral("s"), managedConfig(), std::nullopt, QStringLiteral("postprocess"), {}))));
         }},
        {"DashScope native recognition",
         [&] {
             m_dashScope.queueRecognitionAnswer([](const FakeHttpRequest &request) {
                 return FakeHttpAction::respond(FakeHttpResponse::json(
                     401, R"({"code":"InvalidApiKey","message":"Invalid API-key provided: )" + bearerKey(request).toUtf8() + R"("})"));
             });
             return errorTexts(stream(dashScopeNativeConfig()).error);
         }},
        {"realtime task-failed", [&] { return errorTexts(realtimeFailure()); }},
        {"vocabulary", [&] { return errorTexts(vocabularyFailure()); }},
        {"entitlement", [&] { return entitlementFailure(); }},
    };
    for (const auto &[name, run] : cases) {
        const QStringList texts = run();
        ASSERT_FALSE(texts.isEmpty()) << name << ": no error";
        // Without this check the test could pass for the wrong reason: a text that never held the
        // echo has no key in it either. The placeholder shows that the echo arrived and was
        // replaced.
        EXPECT_TRUE(texts.first().contains(QLatin1String(secretRedaction::kPlaceholder)))
            << name << ": the echo never reached the error: " << texts.first().toStdString();
        for (const QString &text : texts) {
            // Fetched again for each text, so that the signatures of the route that has just run
            // are among the secrets.
            for (const QString &secret : sentSecrets())
                EXPECT_FALSE(text.contains(secret)) << name << ": " << text.toStdString();
        }
    }

    // Finding no secret in an empty log would prove nothing, so lines known to come from failing
    // routes must be there before the logs are searched.
    EXPECT_TRUE(logMessages().contains(QStringLiteral("HTTP response: 401")));
    ASSERT_TRUE(std::any_of(m_logLines.begin(), m_logLines.end(),
                            [](const QString &line) { return line.contains(QLatin1String("DashScope Native ASR error: ")); }));
    QStringList systemLogLines = m_systemLog->lines();
    ASSERT_TRUE(std::any_of(systemLogLines.begin(), systemLogLines.end(), [](const QString &line) {
        return line.contains(QLatin1String("[Managed] Entitlement refresh failed:"));
    }));
    // The client's log and the system log are captured separately, and a secret could reach
    // either, so both are searched for the secrets of all routes.
    for (const QStringList *lines : {&m_logLines, &systemLogLines}) {
        for (const QString &line : *lines) {
            for (const QString &secret : sentSecrets())
                EXPECT_FALSE(line.contains(secret)) << line.toStdString();
        }
    }
}

// Every route again, with a server that repeats the key (or the installation's identity) in one
// spelling: not one piece of it may reach an error text or a log line.
class KeyEchoSpellingTest : public KeyEchoTest, public ::testing::WithParamInterface<KeySpelling> {
protected:
    // Only the echo is respelled. The client sends the plain key and gets it back in the form the
    // parameter gives, so the redaction has to recognise a text that may differ from the one it
    // knows.
    QByteArray spelled(const QString &secret) const { return GetParam().spell(secret).toUtf8(); }

    // A body in JSON with the spelling as it stands (each spelling is valid in a JSON string).
    QByteArray refusal(const QString &secret) const
    {
        return R"({"error":{"code":401,"message":"Incorrect API key provided: )" + spelled(secret)
               + R"(. You can find your key at https://example.com."}})";
    }

    FakeManagedBackend::Answer managedRefusal(const FakeHttpRequest &request) const
    {
        // Installation and signature are respelled separately, as leaks() also looks for the
        // pieces of each on its own.
        const QByteArray message = "installation " + spelled(QString::fromLatin1(request.header("X-Installation-Id")))
                                   + " with signature " + spelled(QString::fromLatin1(request.header("X-Signature")))
                                   + " is not allowed";
        return {403, R"({"error":"FORBIDDEN","message":")" + message + R"("})"};
    }

    // Works on its own copy and leaves the caller's config as it was. Every entry of the map gets
    // the same key, so the route sends kEchoedKey whichever provider's entry it uses.
    template<typename Config>
    static Config withEchoedKey(Config config)
    {
        for (auto it = config.apiKeys.begin(); it != config.apiKeys.end(); ++it)
            it.value() = kEchoedKey;
        return config;
    }

    // The secrets each route sent: the key, the installation and the signatures.
    QStringList secrets() const
    {
        // One key stands for all the routes that send a key here, unlike sentSecrets(), which
        // lists one for each kind of route. The signatures are again read from the requests
        // received so far.
        QStringList sent{kEchoedKey, QStringLiteral("INSTALL-1")};
        for (const FakeManagedBackend::Received &received : m_backend.received())
            sent.append(QString::fromLatin1(received.request.header("X-Signature")));
        return sent;
    }

    // Collects the pieces of all secrets instead of stopping at the first. Comparing the result
    // with an empty list makes a failed test print exactly which pieces came through.
    QStringList leaks(const QString &text) const
    {
        QStringList leaked;
        for (const QString &secret : secrets())
            leaked += leakedPieces(text, secret);
        return leaked;
    }
};

// Follows the same routes as the test above, but a plain contains() for the key would miss a
// respelled or partly replaced echo. The texts and log lines are therefore searched piece by piece
// through leaks().
TEST_P(KeyEchoSpellingTest, NoPieceOfAnEchoedKeyReachesAnErrorTextOrALogLine)
{
    const auto managed = [this](const FakeHttpRequest &request) { return managedRefusal(request); };
    m_backend.setRoute("POST", QString::fromLatin1(ManagedRequests::kStreamPath), managed);
    m_backend.setRoute("POST", QString::fromLatin1(ManagedRequests::kCompletionPath), managed);
    m_backend.setRoute("GET", QStringLiteral("/v1/entitlement"), managed);
    // The managed routes below keep their config unchanged, because their refusal repeats the
    // installation and the signature and not an API key.
    const MultimodalConfig gemini = withEchoedKey(geminiConfig());
    const MultimodalConfig openAI = withEchoedKey(openAIConfig());

    const std::pair<const char *, std::function<QStringList()>> routes[] = {
        {"Gemini stream",
         [&] {
             m_gemini.queueAnswer(FakeProviderAnswer::failing(400, refusal(kEchoedKey)));
             return errorTexts(stream(gemini).error);
         }},
        {"Gemini one-shot",
         [&] {
             m_gemini.queueAnswer(FakeProviderAnswer::failing(400, refusal(kEchoedKey)));
             return errorTexts(errorOf(QCoro::waitFor(service().transcribe(tone(160), {}, {}, gemini, {}))));
         }},
        {"OpenAI-compatible stream",
         [&] {
             m_openAI.queueAnswer(FakeProviderAnswer::failing(401, refusal(kEchoedKey)));
             return errorTexts(stream(openAI).error);
         }},
        {"OpenAI-compatible completion",
         [&] {
             m_openAI.queueAnswer(FakeProviderAnswer::failing(401, refusal(kEchoedKey)));
             return errorTexts(errorOf(QCoro::waitFor(service().completeText(
                 QStringLiteral("m"), QStringLiteral("s"), openAI.forRequestRole(ModelRole::language),
                 VoiceCommandProcessingMode::quality, QStringLiteral("postprocess"), {}))));
         }},
        {"managed stream", [&] { return errorTexts(stream(managedConfig()).error); }},
        {"managed completion",
         [&] {
             return errorTexts(errorOf(QCoro::waitFor(service().completeText(
                 QStringLiteral("m"), QStringLiteral("s"), managedConfig(), std::nullopt, QStringLiteral("postprocess"), {}))));
         }},
        {"DashScope native recognition",
         [&] {
             // The echo is made from the received header, so the test also depends on the request
             // having carried the key.
             m_dashScope.queueRecognitionAnswer([this](const FakeHttpRequest &request) {
                 return FakeHttpAction::respond(FakeHttpResponse::json(401, refusal(bearerKey(request))));
             });
             return errorTexts(stream(withEchoedKey(dashScopeNativeConfig())).error);
         }},
        {"realtime task-failed",
         [&] {
             // The respelled key is already part of the message, so the last value is false here,
             // unlike in realtimeFailure().
             m_funASR.setScript({FakeFunASRScript::Start::answer, {}, FakeFunASRScript::Ending::failed,
                                 QStringLiteral("Invalid API-key provided: ") + GetParam().spell(kEchoedKey), false});
             FunASRRealtimeSession session(kEchoedKey, FunASRRequestProfile::precompiled({}), dashScopeEndpoint(), m_clock);
             session.openSocket();
             session.finishCapture();
             return errorTexts(errorOf(QCoro::waitFor(session.finalText())));
         }},
        {"vocabulary",
         [&] {
             // The string and the object are left open after the key, so parsing fails with the
             // respelled key as the last text read.
             m_dashScope.queueCustomizationAnswer([this](const FakeHttpRequest &request) {
                 return FakeHttpAction::respond(
                     FakeHttpResponse::json(200, R"({"message":"Invalid API-key provided: )" + spelled(bearerKey(request))));
             });
             FunASRVocabularyService vocabulary(m_network, m_clock, dashScopeEndpoint());
             const auto created = QCoro::waitFor(
                 vocabulary.createOrUpdateVocabulary({QStringLiteral("Talvenor")}, std::nullopt, kEchoedKey));
             const auto *error = std::get_if<CloudRequestError>(&created);
             return error ? errorTexts(*error) : QStringList();
         }},
        {"entitlement", [&] { return entitlementFailure(); }},
    };
    for (const auto &[name, run] : routes) {
        const QStringList texts = run();
        ASSERT_FALSE(texts.isEmpty()) << name << ": no error";
        // Looks at the description alone, while the loop below searches the debug description too
        // where the route gives one.
        EXPECT_TRUE(texts.first().contains(QLatin1String(secretRedaction::kPlaceholder)))
            << name << ": the echo never reached the error: " << texts.first().toStdString();
        for (const QString &text : texts)
            EXPECT_EQ(leaks(text), QStringList()) << name << ": " << text.toStdString();
    }

    // Joined after the last route, so every line is checked against the signatures of all managed
    // requests and not just those sent before it was logged.
    QStringList lines = m_logLines + m_systemLog->lines();
    ASSERT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const QString &line) { return line.contains(QLatin1String("DashScope Native ASR error: ")); }));
    for (const QString &line : lines)
        EXPECT_EQ(leaks(line), QStringList()) << line.toStdString();
}

// Each spelling runs the whole table in a fixture of its own, so the requests and log lines of one
// spelling don't mix with those of another. The names must be unique and valid in a test name.
INSTANTIATE_TEST_SUITE_P(Spellings, KeyEchoSpellingTest, ::testing::ValuesIn(keySpellings()),
                         [](const ::testing::TestParamInfo<KeySpelling> &info) { return std::string(info.param.name); });

} // namespace
