#pragma once

#include "platform/BundleInfo.h"
#include "platform/CredentialStore.h"
#include "platform/CredentialStoreLoader.h"
#include "platform/PreferenceStore.h"
#include "providers/ApiKeyKeychain.h"
#include "providers/MultimodalConfigCoding.h"
#include "providers/ProviderPreferenceKeys.h"

#include <QCoro/QCoroTask>

namespace talvenor::testing {

// Stores a speech service the program counts as ready, so a hotkey press records instead of
// showing where to set one up: an OpenAI-compatible provider whose address on this machine
// answers nothing, with a key in the keyring. For tests that never wait for a take's text.
inline bool storeUnreachableSpeechService(PreferenceStore &shared, QObject &keyringOwner)
{
    MultimodalConfig config = MultimodalConfig::installationDefault();
    config.transcriptionRoute = TranscriptionRoute::customProvider;
    config.speechRecognition = {MultimodalProvider::custom, QStringLiteral("http://127.0.0.1:1/v1"),
                                QStringLiteral("audio-chat"), {}};
    const std::optional<QByteArray> data = MultimodalConfigCoding::encode(config);
    if (!data || !shared.setValue(QString::fromLatin1(providerPreferenceKeys::kMultimodalConfig), *data))
        return false;
    CredentialStore *keyring = CredentialStoreLoader::create(&keyringOwner);
    if (!keyring)
        return false;
    const ApiKeyKeychain keys(SecureCredentialStore(
        KeychainNamespace::forBundle(QString::fromLatin1(BundleInfo::kReleaseBundleIdentifier)), *keyring));
    return QCoro::waitFor(keys.save(QStringLiteral("sk-recording-test"), ModelRole::speechRecognition,
                                    MultimodalProvider::custom));
}

} // namespace talvenor::testing
