/*
 * A plain switch turns a failure kind into a constant word.
 */
#include "platform/CredentialStore.h"

namespace talvenor {

QString credentialFailureName(CredentialFailure failure)
{
    switch (failure) {
    case CredentialFailure::locked:
        return QStringLiteral("locked");
    case CredentialFailure::unavailable:
        return QStringLiteral("unavailable");
    case CredentialFailure::denied:
        return QStringLiteral("denied");
    case CredentialFailure::timedOut:
        return QStringLiteral("timedOut");
    case CredentialFailure::other:
        // With no default label, the compiler can warn about a newly added kind that has no name
        // here.
        break;
    }
    return QStringLiteral("other");
}

} // namespace talvenor
