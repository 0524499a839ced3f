/*
 * Gives the cloud tests a MultimodalService wired to fake servers, an in-memory keychain and a
 * hand-driven clock, with helpers that turn its coroutine results into plain values. SetUp starts
 * the servers and stores an identity; a test then scripts answers, picks a configuration and calls
 * service(), which builds the client on first use. Results come back through drain or
 * QCoro::waitFor and are picked apart with errorAs. Callbacks given to the service write into
 * members that the test reads afterwards. Realtime hooks belong in place before the first
 * service() call, since that is when dependencies() is assembled.
 */
#pragma once

#include "fakes/FakeDashScopeServer.h"
#include "fakes/FakeFunASRServer.h"
#include "fakes/FakeManagedBackend.h"
#include "fakes/FakeProviderServer.h"
#include "platform/InMemoryCredentialStore.h"
#include "platform/linux/KeychainSigningKeyStore.h"
#include "providers/ManagedInstallationIdentity.h"
#include "providers/ManagedUploadFormatCache.h"
#include "support/ManualClock.h"
#include "transports/MultimodalService.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QTimer>

#include <gtest/gtest.h>

namespace talvenor::testing {

// What a consumer saw of one stream.
struct StreamRun {
    QStringList pieces;
    std::optional<CloudRequestError> error;
    std::optional<CloudRequestError> emptyReason;
};

// Blocks the test in a nested event loop, so sockets and timers keep running, until the stream
// sends its closing event. A stream that waits on the ManualClock would hang here, so advance the
// clock before draining.
inline StreamRun drain(TextDeltaStream stream)
{
    // The stream is a by-value parameter, not a capture, so it lives in the coroutine frame for as
    // long as the coroutine does.
    return QCoro::waitFor([](TextDeltaStream s) -> QCoro::Task<StreamRun> {
        StreamRun run;
        for (;;) {
            TextDeltaEvent event = co_await s.next();
            // An event with a piece counts as text alone. The first event without one ends the
            // run, and error and emptyReason are read from that event.
            if (event.piece) {
                run.pieces.append(*event.piece);
                continue;
            }
            run.error = event.error;
            run.emptyReason = event.emptyReason;
            co_return run;
        }
    }(std::move(stream)));
}

// Ten megabytes of garbage JSON under status 200: no line of it is one of the provider's answers.
inline QByteArray tenMegabytesOfGarbage()
{
    // Near misses of several sorts: complete JSON with unrelated members, a data line cut off in
    // the middle of an array, and one without the space after the colon.
    const QByteArray lines = "{\"garbage\": [1, 2, {\"x\": null}], \"more\": \"of it\"}\n"
                             "data: {\"unrelated\": true}\n"
                             "data: [1, 2\n"
                             "data:{\"no\": \"space\"}\n";
    QByteArray garbage;
    // The loop stops after the block that crosses the mark, so one extra block of room avoids
    // reallocating the large buffer.
    garbage.reserve(10 * 1024 * 1024 + lines.size());
    while (garbage.size() < 10 * 1024 * 1024)
        garbage += lines;
    return garbage;
}

inline void spinEventLoop(std::chrono::milliseconds duration = std::chrono::milliseconds(50))
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// The pointer leads into the argument, so it must not outlive it. Null means either no error or an
// error of another type.
template<typename T>
const T *errorAs(const std::optional<CloudRequestError> &error)
{
    return error ? std::get_if<T>(&*error) : nullptr;
}

// Null also when the result is text, so null alone does not prove success.
template<typename T>
const T *errorAs(const TextResult &result)
{
    const auto *error = std::get_if<CloudRequestError>(&result);
    return error ? std::get_if<T>(error) : nullptr;
}

inline MultimodalServiceError::Kind serviceErrorKind(const std::optional<CloudRequestError> &error)
{
    const auto *serviceError = errorAs<MultimodalServiceError>(error);
    // Without a service error the kind is -1, so a comparison with the expected kind fails instead
    // of dereferencing null.
    return serviceError ? serviceError->kind : MultimodalServiceError::Kind(-1);
}

// A cloud client whose every route points at fakes on 127.0.0.1: the managed backend (which
// verifies signatures), a Gemini server and an OpenAI-compatible server.
class CloudClientFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT leaves SetUp at once, and GoogleTest then skips the test body.
        ASSERT_TRUE(m_backend.start());
        ASSERT_TRUE(m_gemini.start());
        ASSERT_TRUE(m_openAI.start());
        ASSERT_TRUE(m_dashScope.start());
        ASSERT_TRUE(m_funASR.start());
        // Must be the same id that the backend is told to expect below.
        m_keychain.putItem(m_names.serviceName(), QStringLiteral("managed.installation-id"), {"INSTALL-1", {}, 1});
        // Stored as an earlier run left it: the identity has looked nothing up yet, so a test
        // may still make the keychain fail its first signing.
        const std::optional<SigningKey> key = SigningKey::generateP256();
        ASSERT_TRUE(key);
        m_keychain.putItem(m_names.signingKeyTag(), QString::fromLatin1(KeychainSigningKeyStore::kPrivateKeyAccount),
                           {key->pkcs8(), {}, 1});
        // The public half of the key just stored, so the backend can check what the client signs
        // with the private half.
        m_backend.setPublicKey(key->publicKeyDer());
        m_backend.setExpectedInstallationId(QStringLiteral("INSTALL-1"));
        // The trailing slash makes the client join the address and the request path without
        // doubling it.
        m_managedConfig = BFFClientConfig{m_backend.baseUrl() + QStringLiteral("/"), QStringLiteral("aud"),
                                          QStringLiteral("staging")};
    }

    // The callbacks read and write the fixture's members when they are called, so a test can clear
    // m_managedConfig or count refreshes without rebuilding the service.
    MultimodalService::Dependencies dependencies()
    {
        return MultimodalService::Dependencies{
            m_network,
            m_clock,
            m_identity,
            m_formatCache,
            [this] { return m_managedConfig; },
            [this] { ++m_refreshCount; },
            {},
            m_realtime,
            dashScopeEndpoint(),
            [this](const QString &line) { m_logLines.append(line); },
        };
    }

    // The managed backend answers every streamed transcription with `body`.
    void answerManagedStream(QByteArray body)
    {
        m_backend.setRoute("POST", QStringLiteral("/v1/audio/transcriptions/stream"),
                           [body](const FakeHttpRequest &) { return FakeManagedBackend::Answer{200, body}; });
    }

    DashScopeEndpoint dashScopeEndpoint() const
    {
        return {QUrl(m_dashScope.baseUrl()), QUrl(m_funASR.baseUrl())};
    }

    MultimodalService &service()
    {
        // After m_service.reset() the next call builds a fresh client over the same fakes, log and
        // clock.
        if (!m_service)
            m_service = std::make_unique<MultimodalService>(dependencies());
        return *m_service;
    }

    static ModelRoleConfiguration role(MultimodalProvider provider, const QString &endpoint, const QString &model)
    {
        return {provider, endpoint, model, {}};
    }

    MultimodalConfig managedConfig() const
    {
        MultimodalConfig config = MultimodalConfig::installationDefault();
        config.transcriptionRoute = TranscriptionRoute::defaultBFF;
        return config;
    }

    MultimodalConfig geminiConfig(const QString &model = QStringLiteral("gemini-2.5-flash")) const
    {
        MultimodalConfig config;
        config.transcriptionRoute = TranscriptionRoute::customProvider;
        // This address ends in a slash as well. All three roles share it, but keys are stored for
        // speech recognition and language, not for vision.
        config.speechRecognition = role(MultimodalProvider::gemini, m_gemini.baseUrl() + QStringLiteral("/v1beta/"), model);
        config.language = config.speechRecognition;
        config.vision = config.speechRecognition;
        // The space, slash, ampersand and equals sign would change the meaning of a URL if the key
        // went into one unescaped.
        config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::speechRecognition, MultimodalProvider::gemini),
                              QStringLiteral("AIza key/with&odd=chars"));
        config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::language, MultimodalProvider::gemini),
                              QStringLiteral("AIza key/with&odd=chars"));
        return config;
    }

    MultimodalConfig openAIConfig(MultimodalProvider provider = MultimodalProvider::custom,
                                  const QString &model = QStringLiteral("whisper-chat")) const
    {
        MultimodalConfig config;
        config.transcriptionRoute = TranscriptionRoute::customProvider;
        // Two trailing slashes, to be tidied before a path is appended.
        config.speechRecognition = role(provider, m_openAI.baseUrl() + QStringLiteral("/v1//"), model);
        config.language = config.speechRecognition;
        config.vision = config.speechRecognition;
        for (ModelRole r : {ModelRole::speechRecognition, ModelRole::language})
            config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(r, provider), QStringLiteral("sk-test"));
        return config;
    }

    static std::vector<float> tone(qsizetype count)
    {
        std::vector<float> samples(static_cast<size_t>(count));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = float((int(i % 200) - 100)) / 200.0f;
        return samples;
    }

    // The lines logged so far, each without the "[MultimodalService] " prefix.
    QStringList logMessages() const
    {
        QStringList messages;
        for (const QString &line : m_logLines)
            messages.append(line.mid(QString::fromLatin1(MultimodalService::kLogPrefix).size()));
        return messages;
    }

    // Runs the event loop until `count` lines begin with `prefix` (at most 10 s). A failure that
    // arrives over a socket takes as long as the machine makes it; a test that moves the clock
    // before the client has taken the failure in moves it past a wait not yet begun.
    void waitForLogLines(const QString &prefix, qsizetype count = 1)
    {
        // Counts over the whole log, so lines from before the call count too. To wait for a second
        // matching line, pass 2.
        const auto matching = [&] {
            qsizetype found = 0;
            for (const QString &message : logMessages())
                found += message.startsWith(prefix) ? 1 : 0;
            return found;
        };
        // Running out of time is not reported here; the caller's own checks must notice the
        // missing lines.
        for (int i = 0; i < 500 && matching() < count; ++i)
            spinEventLoop(std::chrono::milliseconds(20));
    }

    // Members are built in this order and destroyed in reverse. The keychain, key store and clock
    // must come before the identity that is constructed from them.
    KeychainNamespace m_names = KeychainNamespace::forBundle(QStringLiteral("com.example.Test"));
    InMemoryCredentialStore m_keychain;
    KeychainSigningKeyStore m_keys{m_keychain};
    ManualClock m_clock;
    ManagedInstallationIdentity m_identity{SecureCredentialStore(m_names, m_keychain), m_keys, m_clock};
    ManagedUploadFormatCache m_formatCache;
    QNetworkAccessManager m_network;
    FakeManagedBackend m_backend;
    FakeGeminiServer m_gemini;
    FakeOpenAICompatibleServer m_openAI;
    FakeDashScopeServer m_dashScope;
    FakeFunASRServer m_funASR;
    // Empty stands for missing managed settings, which end a managed request with invalidURL.
    std::optional<BFFClientConfig> m_managedConfig;
    RealtimeRecognitionHooks m_realtime;
    int m_refreshCount = 0;
    QStringList m_logLines;
    // Declared last so that it is destroyed first, while the network manager, clock and log its
    // callbacks use still exist.
    std::unique_ptr<MultimodalService> m_service;
};

} // namespace talvenor::testing
