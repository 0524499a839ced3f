#pragma once

// The route a user's takes go down in the real program, and the clouds behind it as fakes on
// 127.0.0.1, for the benchmarks that start bin/talvenor on the headless desktop.
#include "fakes/EnrolledInstallation.h"
#include "fakes/FakeManagedBackend.h"
#include "fakes/FakeProviderServer.h"
#include "hotkey/HotkeyConfig.h"
#include "platform/BundleInfo.h"
#include "platform/CredentialStore.h"
#include "platform/CredentialStoreLoader.h"
#include "platform/PreferenceStore.h"
#include "providers/ApiKeyKeychain.h"
#include "providers/MultimodalConfigCoding.h"
#include "providers/ProviderPreferenceKeys.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace talvenor::bench {

enum class Route {
    managed = 0,     // the installation default: the managed service, takes cut at pauses
    ownProvider = 1, // an OpenAI-compatible provider of the user's own, takes sent whole
};

// The managed service with this installation enrolled in the desktop's keyring, and a provider
// of the user's own. Every transcription is answered with `heard`; the managed service's language
// model (enhancement is on by default) answers with `enhanced` after `thinking`.
struct ProgramClouds {
    testing::FakeManagedBackend managed;
    testing::FakeOpenAICompatibleServer provider;
    QString heard = QStringLiteral("Dictated");
    QString enhanced = QStringLiteral("Dictated.");
    std::chrono::milliseconds thinking{0};

    // Empty on success, else why not.
    QString start()
    {
        if (!managed.start() || !provider.start())
            return QStringLiteral("the fake clouds did not start");
        provider.setDefaultAnswer(testing::FakeProviderAnswer::text({heard}));
        const auto answer = [](const QString &text, std::chrono::milliseconds delay = {}) {
            QJsonObject body;
            body.insert(QStringLiteral("text"), text);
            testing::FakeManagedBackend::Answer reply{200, QJsonDocument(body).toJson(QJsonDocument::Compact)};
            reply.delay = delay;
            return reply;
        };
        managed.setRoute("POST", QStringLiteral("/v1/audio/transcriptions"),
                         [this, answer](const testing::FakeHttpRequest &) { return answer(heard); });
        managed.setRoute("POST", QStringLiteral("/v1/audio/transcriptions/stream"), [this](const testing::FakeHttpRequest &) {
            QJsonObject delta;
            delta.insert(QStringLiteral("text"), heard);
            return testing::FakeManagedBackend::Answer{
                200, "event: delta\ndata: " + QJsonDocument(delta).toJson(QJsonDocument::Compact) + "\n\n"};
        });
        managed.setRoute("POST", QStringLiteral("/v1/text/completions"),
                         [this, answer](const testing::FakeHttpRequest &) { return answer(enhanced, thinking); });
        const std::optional<QByteArray> publicKey = testing::enrolInstallation(m_keyringOwner, QByteArrayLiteral("INSTALL-BENCH"));
        if (!publicKey)
            return QStringLiteral("the keyring refused the installation");
        managed.setPublicKey(*publicKey);
        // The program finds the managed service where its bundle would name it.
        qputenv("TALVENOR_BFF_BASE_URL", (managed.baseUrl() + QStringLiteral("/")).toUtf8());
        qputenv("TALVENOR_BFF_AUDIENCE", "aud");
        qputenv("TALVENOR_BFF_ENVIRONMENT", "staging");
        return {};
    }

    ~ProgramClouds()
    {
        qunsetenv("TALVENOR_BFF_BASE_URL");
        qunsetenv("TALVENOR_BFF_AUDIENCE");
        qunsetenv("TALVENOR_BFF_ENVIRONMENT");
    }

private:
    QObject m_keyringOwner;
};

// The preferences a user leaves after onboarding with the hold hotkey (left Alt alone, which
// XTest can press) and the route of `route`; an own provider's key goes into the keyring. Empty
// on success, else why not.
inline QString configureProgram(Route route, const QString &providerUrl)
{
    PreferenceStore shared(
        QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Talvenor/com.mossgrin.Talvenor.json")));
    shared.setValue(QStringLiteral("Talvenor.onboardingCompletedV2"), true);
    shared.setValue(QStringLiteral("Talvenor.startHidden"), true);
    shared.setValue(QStringLiteral("Talvenor.recordingHotkeyInteractionMode"), QStringLiteral("hold"));
    HotkeyConfig::save(HotkeyConfig::defaultConfig(), shared);
    const QString configKey = QString::fromLatin1(providerPreferenceKeys::kMultimodalConfig);
    if (route == Route::managed) {
        shared.setValue(configKey, MultimodalConfigCoding::installationDefaultData());
        return {};
    }
    MultimodalConfig config;
    config.transcriptionRoute = TranscriptionRoute::customProvider;
    config.speechRecognition = {MultimodalProvider::custom, providerUrl + QStringLiteral("/v1"),
                                QStringLiteral("audio-chat"), {}};
    config.vision = config.speechRecognition;
    const std::optional<QByteArray> data = MultimodalConfigCoding::encode(config);
    if (!data)
        return QStringLiteral("the provider configuration did not encode");
    shared.setValue(configKey, *data);

    QObject keyringOwner;
    CredentialStore *keyring = CredentialStoreLoader::create(&keyringOwner);
    if (!keyring)
        return QStringLiteral("no keyring");
    const ApiKeyKeychain keys(SecureCredentialStore(
        KeychainNamespace::forBundle(QString::fromLatin1(BundleInfo::kReleaseBundleIdentifier)), *keyring));
    if (!QCoro::waitFor(keys.save(QStringLiteral("sk-bench"), ModelRole::speechRecognition, MultimodalProvider::custom)))
        return QStringLiteral("the key was not saved");
    return {};
}

} // namespace talvenor::bench
