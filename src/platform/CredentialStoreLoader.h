#pragma once

#include <QObject>

namespace talvenor {

class CredentialStore;

// Picks the keychain backend: the desktop's Secret Service, or, when the environment variable
// TALVENOR_CREDENTIAL_STORE is "memory", a keychain in memory (tests and demos).
class CredentialStoreLoader {
public:
    static CredentialStore *create(QObject *parent);
};

} // namespace talvenor
