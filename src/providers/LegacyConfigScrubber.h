#pragma once

#include <QList>
#include <QVariant>

namespace talvenor {

class PreferenceStore;

// Older versions kept the provider configuration, API key included, under the unprefixed
// "multimodalConfig"; the launch migration copies it (and "Talvenor.multimodalConfig") into
// the shared store and leaves the originals in every other preference suite it read. Once the
// configuration store has moved the keys into the keychain, this removes every copy that still
// holds a key in the clear. A copy of an unreadable configuration (kept so a later version can
// read it) keeps everything but its keys.
class LegacyConfigScrubber {
public:
    // `suites`: every suite the launch migration read (repeats are fine). `sharedStore`: the
    // store whose "Talvenor.multimodalConfig" is the live configuration; that one is rewritten
    // by the configuration store itself and left alone here. Call only after the keys are safely
    // in the keychain. True when every removal was written.
    static bool removePlaintextCopies(const QList<PreferenceStore *> &suites, const PreferenceStore *sharedStore);

    // Whether a stored configuration value holds an API key in the clear ("apiKey", or any
    // non-empty entry of "apiKeys").
    static bool holdsPlaintextKey(const QVariant &storedValue);
    // The stored value as it may be kept: without its keys in the clear when it holds any (as
    // JSON data), else unchanged.
    static QVariant withoutPlaintextKeys(const QVariant &storedValue);
};

} // namespace talvenor
