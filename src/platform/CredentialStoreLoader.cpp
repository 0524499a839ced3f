/*
 * An environment variable, read at each call, decides which backend is built, and the given parent
 * owns the result.
 */
#include "platform/CredentialStoreLoader.h"

#include "platform/InMemoryCredentialStore.h"
#include "platform/linux/SecretServiceCredentialStore.h"

namespace talvenor {

CredentialStore *CredentialStoreLoader::create(QObject *parent)
{
    // The match is exact: "Memory" selects the Secret Service.
    if (qEnvironmentVariable("TALVENOR_CREDENTIAL_STORE") == QLatin1String("memory"))
        return new InMemoryCredentialStore(parent);
    return new SecretServiceCredentialStore(std::chrono::seconds(10), parent);
}

} // namespace talvenor
