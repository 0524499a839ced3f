#pragma once

#include <QString>

namespace talvenor {

// Names of the program's keychain items, derived from the bundle identifier.
struct KeychainNamespace {
    QString bundleIdentifier = QStringLiteral("com.mossgrin.Talvenor");
    QString managedInstallationLabel = QStringLiteral("Talvenor Managed Service Identity");
    QString managedSigningKeyLabel = QStringLiteral("Talvenor Managed Request Signing Key");

    // The release identifier stands in for an empty one.
    static KeychainNamespace forBundle(const QString &bundleIdentifier);

    // The service of every generic-password item: "<bundle identifier>.credentials.v1".
    QString serviceName() const { return bundleIdentifier + QStringLiteral(".credentials.v1"); }
    // The tag of the managed request-signing key.
    QString signingKeyTag() const { return bundleIdentifier + QStringLiteral(".managed-signing-key.v1"); }

    friend bool operator==(const KeychainNamespace &, const KeychainNamespace &) = default;
};

} // namespace talvenor
