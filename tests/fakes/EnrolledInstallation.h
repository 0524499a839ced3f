#pragma once

#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/CredentialStore.h"
#include "platform/CredentialStoreLoader.h"
#include "platform/linux/KeychainSigningKeyStore.h"
#include "providers/KeychainNamespace.h"
#include "providers/ManagedInstallationIdentity.h"
#include "providers/SecureCredentialStore.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <variant>

namespace talvenor::testing {

// Enrols the program's installation with the managed service as the service would know it: the
// installation id and a signing key in the desktop's keyring, where the program reads them.
// Returns the key's public half for the fake service, or none when the keyring refused.
inline std::optional<QByteArray> enrolInstallation(QObject &keyringOwner, const QByteArray &installationId)
{
    CredentialStore *keyring = CredentialStoreLoader::create(&keyringOwner);
    if (!keyring)
        return std::nullopt;
    const SecureCredentialStore credentials(
        KeychainNamespace::forBundle(QString::fromLatin1(BundleInfo::kReleaseBundleIdentifier)), *keyring);
    const CredentialWriteResult saved = QCoro::waitFor(credentials.save(
        installationId, QString::fromLatin1(SecureCredentialStore::kInstallationIdAccount),
        QStringLiteral("Talvenor installation")));
    if (saved.has_value())
        return std::nullopt;
    KeychainSigningKeyStore keys(*keyring);
    ManagedInstallationIdentity identity(credentials, keys, SystemClock::instance());
    const SigningKeyResult key = QCoro::waitFor(identity.signingKey());
    if (!std::holds_alternative<SigningKey>(key))
        return std::nullopt;
    return std::get<SigningKey>(key).publicKeyDer();
}

} // namespace talvenor::testing
