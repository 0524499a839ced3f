#pragma once

#include "platform/PreferenceStore.h"

#include <QList>

namespace talvenor {

// The program's preference stores. The shared store is the suite named by the release
// identifier, so both builds share it; the standard store is the suite of the running build,
// which in the release build is that same suite and file.
class AppPreferences {
public:
    AppPreferences(QString directory, QString buildBundleIdentifier);

    PreferenceStore &shared();
    PreferenceStore &standard();
    // Where the launch migration looks for older keys, in search order: the shared store, the
    // standard store, the release suite, the debug suite (the same object may appear twice).
    QList<PreferenceStore *> migrationDomains();

private:
    PreferenceSuites m_suites;
};

} // namespace talvenor
