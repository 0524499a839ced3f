/*
 * Fills in the keychain names for a bundle identifier; the two labels stay the same for every
 * bundle.
 */
#include "providers/KeychainNamespace.h"

namespace talvenor {

KeychainNamespace KeychainNamespace::forBundle(const QString &bundleIdentifier)
{
    KeychainNamespace names;
    if (!bundleIdentifier.isEmpty())
        names.bundleIdentifier = bundleIdentifier;
    return names;
}

} // namespace talvenor
