#pragma once

#include "app/LegacyDataMigration.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace talvenor {

class PreferenceStore;

// A structured setting (JSON data) owned by another subsystem that an existing installation
// gets repaired once: written with the default when absent or unreadable. An unreadable value
// is first copied, unchanged, under a key of its own, and kept aside beside the suite as a value
// the suite cannot decode is (with a log line); when the copy cannot be written the value stays
// as it is.
struct StructuredPreferenceDefault {
    QString key;
    QString unreadableCopyKey;
    std::function<bool(const QByteArray &stored)> isReadable;
    // The value as it may be kept aside (without secrets in the clear); unchanged when empty.
    std::function<QVariant(const QVariant &stored)> keptAsideForm;
    // The encoded default; none when encoding failed (the key is then left as it is).
    std::function<std::optional<QByteArray>()> encodedDefault;
};

// What the bootstrap runs on behalf of other subsystems.
struct PreferenceBootstrapHooks {
    // In order: the prompt configuration, then the provider configuration.
    QList<StructuredPreferenceDefault> structuredDefaults;
    // Every launch: on the standard store, then on the shared store.
    std::function<void(PreferenceStore &)> resetLabFeaturesWhenLabsDisabled;
    // Every launch, on the shared store.
    std::function<void(PreferenceStore &)> migrateThemeSelection;
};

// Runs once per launch, before any window or model reads a preference: decides whether the
// machine ran an earlier version, copies older settings and data once, writes first-launch
// defaults once, drops an obsolete key once, and runs the per-launch migrations of others.
// The data copy is done once it has nothing left to copy, or after its third launch.
class PreferenceBootstrap {
public:
    PreferenceBootstrap(PreferenceStore &shared, PreferenceStore &standard, QList<PreferenceStore *> migrationDomains,
                        LegacyDataMigration::Folders folders, std::function<QStringList()> systemLanguages,
                        PreferenceBootstrapHooks hooks);

    // Launches that try the data stage while its copies keep failing; the last one gives up.
    static constexpr int kMaximumDataMigrationAttempts = 3;

    void run();

    // True when some store holds what only an earlier run leaves behind; current settings
    // alone (a file written before the first start) do not count.
    bool hasExistingPreferences() const;
    bool hasLegacyDataDirectory() const;
    void migrateSharedStorage();
    // False when some file could not be copied but might be at another attempt (see
    // LegacyDataMigration).
    bool migrateLegacyDataDirectories();
    void applyInstallationDefaults(bool isExistingInstallation, const QStringList &preferredLanguages);
    void removeLegacyNumeralNormalizationMode();

private:
    bool flag(const char *key) const;
    // The data stage keeps its own flag, so the settings are copied once however the data fares.
    void runDataStage();

    PreferenceStore &m_shared;
    PreferenceStore &m_standard;
    QList<PreferenceStore *> m_domains;
    LegacyDataMigration::Folders m_folders;
    std::function<QStringList()> m_systemLanguages;
    PreferenceBootstrapHooks m_hooks;
};

} // namespace talvenor
