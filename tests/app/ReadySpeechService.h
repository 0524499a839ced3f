#pragma once

#include "platform/BundleInfo.h"
#include "platform/CredentialStore.h"
#include "platform/CredentialStoreLoader.h"
#include "platform/PreferenceStore.h"
#include "providers/ApiKeyKeychain.h"
#include "providers/MultimodalConfigCoding.h"
#include "providers/ProviderPreferenceKeys.h"

#include <QCoro/QCoroTask>

#include <initializer_list>

namespace talvenor::testing {

// An OpenAI-compatible speech service at `baseUrl` ("…/v1"), answering for vision too.
inline MultimodalConfig customSpeechService(const QString &baseUrl, MultimodalConfig config = {})
{
    config.transcriptionRoute = TranscriptionRoute::customProvider;
    config.speechRecognition = {MultimodalProvider::custom, baseUrl, QStringLiteral("audio-chat"), {}};
    config.vision = config.speechRecognition;
    return config;
}

// Stores `config` as the program's provider configuration, and `key` in the keyring for each of
// `roles` under the speech provider, as the program's own settings would.
inline bool storeSpeechService(PreferenceStore &shared, QObject &keyringOwner, const MultimodalConfig &config,
                               const QString &key,
                               std::initializer_list<ModelRole> roles = {ModelRole::speechRecognition})
{
    const std::optional<QByteArray> data = MultimodalConfigCoding::encode(config);
    if (!data || !shared.setValue(QString::fromLatin1(providerPreferenceKeys::kMultimodalConfig), *data))
        return false;
    CredentialStore *keyring = CredentialStoreLoader::create(&keyringOwner);
    if (!keyring)
        return false;
    const ApiKeyKeychain keys(SecureCredentialStore(
        KeychainNamespace::forBundle(QString::fromLatin1(BundleInfo::kReleaseBundleIdentifier)), *keyring));
    for (const ModelRole role : roles) {
        if (!QCoro::waitFor(keys.save(key, role, config.speechRecognition.provider)))
            return false;
    }
    return true;
}

// A speech service the program counts as ready, so a hotkey press records instead of showing
// where to set one up; its address on this machine answers nothing. For tests that never wait
// for a take's text.
inline bool storeUnreachableSpeechService(PreferenceStore &shared, QObject &keyringOwner)
{
    return storeSpeechService(
        shared, keyringOwner,
        customSpeechService(QStringLiteral("http://127.0.0.1:1/v1"), MultimodalConfig::installationDefault()),
        QStringLiteral("sk-recording-test"));
}

} // namespace talvenor::testing
