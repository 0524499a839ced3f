#pragma once

#include "fakes/FakeManagedBackend.h"
#include "platform/Clock.h"
#include "platform/InMemoryCredentialStore.h"
#include "platform/linux/KeychainSigningKeyStore.h"
#include "providers/ManagedInstallationIdentity.h"
#include "providers/ManagedUploadFormatCache.h"
#include "transports/MultimodalService.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

namespace talvenor::testing {

// The managed backend on 127.0.0.1 with an installation that signs its requests, for tests that
// send real recordings through the cloud client on the real clock.
class ManagedSpeechRig {
public:
    // Starts the backend and enrols the installation's key; empty on success, else why not.
    QString start()
    {
        if (!backend.start())
            return QStringLiteral("the fake managed backend did not start");
        keychain.putItem(names.serviceName(), QStringLiteral("managed.installation-id"), {"INSTALL-1", {}, 1});
        const SigningKeyResult key = QCoro::waitFor(identity.signingKey());
        if (!std::holds_alternative<SigningKey>(key))
            return QStringLiteral("no signing key");
        backend.setPublicKey(std::get<SigningKey>(key).publicKeyDer());
        managedConfig = BFFClientConfig{backend.baseUrl() + QStringLiteral("/"), QStringLiteral("aud"),
                                        QStringLiteral("staging")};
        return {};
    }

    MultimodalService::Dependencies serviceDependencies()
    {
        return {network, SystemClock::instance(), identity, formatCache, [this] { return managedConfig; }, [] {}, {}, {},
                DashScopeEndpoint::standard(), {}};
    }

    // Tells the uploaded clips of a transcription request apart by their audio.
    static QByteArray audioFingerprint(const FakeHttpRequest &request)
    {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        return QCryptographicHash::hash(body.value(QStringLiteral("audioBase64")).toString().toLatin1(),
                                        QCryptographicHash::Sha256);
    }

    // The number of the request's clip: 0 for the first distinct audio seen, 1 for the next...
    qsizetype clipNumber(const FakeHttpRequest &request)
    {
        const QByteArray audio = audioFingerprint(request);
        qsizetype clip = m_clips.indexOf(audio);
        if (clip < 0) {
            m_clips.append(audio);
            clip = m_clips.size() - 1;
        }
        return clip;
    }

    KeychainNamespace names = KeychainNamespace::forBundle(QStringLiteral("com.example.Test"));
    InMemoryCredentialStore keychain;
    KeychainSigningKeyStore keys{keychain};
    ManagedInstallationIdentity identity{SecureCredentialStore(names, keychain), keys, SystemClock::instance()};
    ManagedUploadFormatCache formatCache;
    QNetworkAccessManager network;
    FakeManagedBackend backend;
    std::optional<BFFClientConfig> managedConfig;

private:
    QList<QByteArray> m_clips;
};

} // namespace talvenor::testing
