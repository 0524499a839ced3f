/*
 * Gives each error kind its text for display, looking localised texts up at the time of the call.
 */
#include "providers/ManagedBFFError.h"

#include "core/LanguageManager.h"

namespace talvenor {

QString ManagedBFFError::errorDescription() const
{
    switch (kind) {
    case Kind::server:
        return message;
    case Kind::missingConfiguration:
        return localizedString(QStringLiteral("managed.error.configuration"));
    case Kind::invalidResponse:
        return localizedString(QStringLiteral("error.invalid_response"));
    case Kind::signing:
        return localizedString(QStringLiteral("managed.error.signing"));
    }
    // A new kind needs its own case above: reaching this point is undefined behaviour.
    Q_UNREACHABLE();
}

} // namespace talvenor
