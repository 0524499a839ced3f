/*
 * Prepares the shared preference store at launch: copies settings from older stores, moves older
 * data folders, fills in defaults and removes one obsolete key. run fixes the order and decides
 * first whether an earlier installation was there, since the defaults depend on it. The stages
 * record flags in the shared store and are skipped once these are set; the data stage also gives
 * up after a limited number of failed attempts. The hooks at the end, where given, have no such
 * flag and run each time.
 */
#include "app/PreferenceBootstrap.h"

#include "app/AppLogging.h"
#include "core/AppLanguage.h"
#include "core/AppPreferenceKeys.h"
#include "onboarding/practice/OnboardingPreferenceKeys.h"
#include "platform/PreferenceStore.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <utility>

namespace talvenor {

namespace {

// Older settings copied into the shared store: (source, target), in this order. Table A maps
// the sibling's and the predecessor's keys; table B gathers current keys from every store;
// table C prefixes older unprefixed keys. A filled target is skipped, so earlier rows win.
const QList<std::pair<QString, QString>> &migrationPairs()
{
    // The order is the priority: with both Pemvorth.widgetVisible and Brevilark.widgetVisible
    // present, the first fills Talvenor.widgetVisible and the later row finds it taken.
    static const QList<std::pair<QString, QString>> pairs = [] {
        QList<std::pair<QString, QString>> list{
            {"Pemvorth.language", "Talvenor.language"},
            {"Pemvorth.widgetVisible", "Talvenor.widgetVisible"},
            {"Pemvorth.widgetPositionX", "Talvenor.widgetPositionX"},
            {"Pemvorth.widgetPositionY", "Talvenor.widgetPositionY"},
            {"Pemvorth.rimeDirectory", "Talvenor.rimeDirectory"},
            {"Brevilark.widgetVisible", "Talvenor.widgetVisible"},
            {"Brevilark.widgetPositionX", "Talvenor.widgetPositionX"},
            {"Brevilark.widgetPositionY", "Talvenor.widgetPositionY"},
        };
        // Source and target are the same here, so such a row brings a key from another store into
        // the shared one under its own name.
        for (const char *key : {"Talvenor.labsEnabled", "Talvenor.language", "Talvenor.widgetVisible",
                                "Talvenor.widgetPositionX", "Talvenor.widgetPositionY", "Talvenor.rimeDirectory",
                                "Talvenor.multimodalConfig", "Talvenor.promptConfiguration",
                                "Talvenor.glossarySortMode", "Talvenor.glossarySortModeChosen", "customHotkey",
                                "contextProfile.utteranceCount", "contextProfile.charCount",
                                "contextProfile.lastSnapshotDate", "contextProfile.lastProfileDate"})
            list.append({QString::fromLatin1(key), QString::fromLatin1(key)});
        // Placed last, so that a value under the prefixed name, from whichever store, is preferred
        // to the unprefixed one.
        list.append(std::pair<QString, QString>("multimodalConfig", "Talvenor.multimodalConfig"));
        list.append(std::pair<QString, QString>("promptConfiguration", "Talvenor.promptConfiguration"));
        list.append(std::pair<QString, QString>("glossarySortMode", "Talvenor.glossarySortMode"));
        list.append(std::pair<QString, QString>("glossarySortModeChosen", "Talvenor.glossarySortModeChosen"));
        return list;
    }();
    return pairs;
}

// Keys only an earlier run leaves behind: the older products' settings, the context counters
// (written after dictations), and the older unprefixed names.
const QStringList kMarkerPrefixes{"Pemvorth.", "Brevilark.", "contextProfile."};
const QStringList kMarkerKeys{"customHotkey",     "multimodalConfig", "promptConfiguration", "glossarySortMode",
                              "selectedSkinID",   "Pemvorth.language", "Brevilark.widgetVisible"};

// A setting under the current prefix proves nothing on its own: a preferences file can be written
// before the first start (a provider, a microphone, a hotkey set up in advance), and taking it for
// an upgrade would bring a new user up in Chinese and hold mode. What the program itself records
// once it ran does: its onboarding progress and its one-time migration flags.
bool isRunRecord(const QString &key)
{
    static const QString kPrefix = QStringLiteral("Talvenor.");
    if (!key.startsWith(kPrefix))
        return false;
    // The suffix stands for the one-time flags as a group, so a new one that keeps the prefix and
    // ends in Done is recognised without a change here.
    return key.endsWith(QLatin1String("Done")) || key == QLatin1String(onboardingkeys::kCurrentStep)
        || key == QLatin1String(onboardingkeys::kCompleted);
}

QString storedString(const PreferenceStore &store, const char *key)
{
    const QVariant value = store.value(QLatin1String(key));
    // A value of another type is not converted: a number under the key gives an empty string,
    // which the callers treat like a missing setting.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

PreferenceBootstrap::PreferenceBootstrap(PreferenceStore &shared, PreferenceStore &standard,
                                         QList<PreferenceStore *> migrationDomains, LegacyDataMigration::Folders folders,
                                         std::function<QStringList()> systemLanguages, PreferenceBootstrapHooks hooks)
    : m_shared(shared)
    , m_standard(standard)
    , m_domains(std::move(migrationDomains))
    , m_folders(std::move(folders))
    , m_systemLanguages(std::move(systemLanguages))
    , m_hooks(std::move(hooks))
{
}

bool PreferenceBootstrap::flag(const char *key) const
{
    const QVariant value = m_shared.value(QLatin1String(key));
    // Only a real bool counts. The text "true" or the number 1 reads as false, and the stage
    // behind the flag runs again.
    return value.typeId() == QMetaType::Bool && value.toBool();
}

void PreferenceBootstrap::run()
{
    // Decided before the stages write anything, because keys they set, such as a copied
    // customHotkey, can themselves pass for traces of an earlier run.
    const bool isExistingInstallation = hasExistingPreferences() || hasLegacyDataDirectory();

    // Three cases follow while the data stage is not marked done. Flag unset: the settings are
    // copied and the data stage runs. Flag set with attempts on record: only the data stage is
    // tried again. Flag set without attempts: neither runs.
    const bool hasCopiedSettings = flag(appkeys::kSharedStorageMigrationDone);
    if (!hasCopiedSettings)
        migrateSharedStorage();
    // The settings flag used to be written only once the data was in place too: a set flag
    // without a record of attempts means the data stage finished under that rule.
    if (!flag(appkeys::kLegacyDataMigrationDone)
        && (!hasCopiedSettings || m_shared.contains(QLatin1String(appkeys::kLegacyDataMigrationAttempts))))
        runDataStage();
    // Comes after the copying, so that the defaults fill only what the older stores left open.
    applyInstallationDefaults(isExistingInstallation, m_systemLanguages());
    removeLegacyNumeralNormalizationMode();
    // Written after the stages: if the program stops earlier, the next launch copies again and
    // passes over the targets already filled.
    if (!hasCopiedSettings)
        m_shared.setValue(QLatin1String(appkeys::kSharedStorageMigrationDone), true);

    if (m_hooks.resetLabFeaturesWhenLabsDisabled) {
        m_hooks.resetLabFeaturesWhenLabsDisabled(m_standard);
        m_hooks.resetLabFeaturesWhenLabsDisabled(m_shared);
    }
    if (m_hooks.migrateThemeSelection)
        m_hooks.migrateThemeSelection(m_shared);
}

bool PreferenceBootstrap::hasExistingPreferences() const
{
    for (const PreferenceStore *domain : m_domains) {
        for (const QString &key : domain->keys()) {
            // A single matching key in a single store settles it; its value is not looked at.
            if (kMarkerKeys.contains(key) || isRunRecord(key))
                return true;
            for (const QString &prefix : kMarkerPrefixes) {
                if (key.startsWith(prefix))
                    return true;
            }
        }
    }
    return false;
}

bool PreferenceBootstrap::hasLegacyDataDirectory() const
{
    // An empty path would make QDir stand for the current directory. The answer is then no,
    // without a look into the home folder either.
    if (m_folders.applicationSupport.isEmpty())
        return false;
    const QDir support(m_folders.applicationSupport);
    for (const char *name : {"com.mossgrin.Talvenor", "com.mossgrin.Talvenor.debug", "im.pemvorth"}) {
        // A plain file of that name does not count, only a directory.
        if (QFileInfo(support.filePath(QLatin1String(name))).isDir())
            return true;
    }
    return !m_folders.home.isEmpty() && QFileInfo(QDir(m_folders.home).filePath(QStringLiteral(".qarnelo.Brevilark"))).isDir();
}

void PreferenceBootstrap::migrateSharedStorage()
{
    for (const auto &[source, target] : migrationPairs()) {
        // A target that is present stays as it is, whatever it holds and whether it was there
        // before or an earlier row has just filled it.
        if (m_shared.contains(target))
            continue;
        // The stores are tried in list order and the first one holding the source supplies the
        // value; later ones are not consulted.
        for (const PreferenceStore *domain : m_domains) {
            if (domain->contains(source)) {
                m_shared.setValue(target, domain->value(source));
                break;
            }
        }
    }
}

bool PreferenceBootstrap::migrateLegacyDataDirectories()
{
    return LegacyDataMigration(m_folders).run();
}

void PreferenceBootstrap::runDataStage()
{
    const QString attemptsKey = QLatin1String(appkeys::kLegacyDataMigrationAttempts);
    // The present try is counted in, so with nothing stored this is 1.
    const qint64 attempts = m_shared.value(attemptsKey, qint64(0)).toLongLong() + 1;
    const bool isComplete = migrateLegacyDataDirectories();
    // With a limit of N, the first N - 1 failures are recorded for another try, and failure N
    // falls through and closes the stage.
    if (!isComplete && attempts < kMaximumDataMigrationAttempts) {
        qCWarning(lcApp).noquote() << QStringLiteral("[Migration] data migration incomplete; attempt %1 of %2, retried at the next launch")
                                          .arg(attempts)
                                          .arg(kMaximumDataMigrationAttempts);
        // This record is what brings the stage back: run sets the settings flag in the same pass,
        // and with that flag set it retries only if a count exists.
        m_shared.setValue(attemptsKey, attempts);
        return;
    }
    if (!isComplete)
        qCWarning(lcApp).noquote() << QStringLiteral("[Migration] data migration incomplete after %1 attempts; not tried again")
                                          .arg(attempts);
    // Reached on success and on giving up alike, so the flag means that the stage is over, not
    // that all data was moved. The count has no further use.
    m_shared.setValue(QLatin1String(appkeys::kLegacyDataMigrationDone), true);
    m_shared.remove(attemptsKey);
}

void PreferenceBootstrap::applyInstallationDefaults(bool isExistingInstallation, const QStringList &preferredLanguages)
{
    if (flag(appkeys::kInstallationDefaultsDone))
        return;

    // A stored value that is not a known language is replaced in the same way as a missing one.
    if (!appLanguage::fromRawValue(storedString(m_shared, appkeys::kLanguage))) {
        // An earlier installation gets zhHans whatever the system prefers; only a new one goes by
        // the system's languages.
        const AppLanguage language = isExistingInstallation ? AppLanguage::zhHans
                                                            : appLanguage::preferredBySystem(preferredLanguages);
        m_shared.setValue(QLatin1String(appkeys::kLanguage), appLanguage::rawValue(language));
    }

    const QString mode = storedString(m_shared, appkeys::kRecordingHotkeyInteractionMode);
    // Anything but the two exact words is overwritten: "Hold" becomes "hold" on an earlier
    // installation and "toggle" on a new one.
    if (mode != QLatin1String("hold") && mode != QLatin1String("toggle"))
        m_shared.setValue(QLatin1String(appkeys::kRecordingHotkeyInteractionMode),
                          isExistingInstallation ? QStringLiteral("hold") : QStringLiteral("toggle"));

    // Presence is enough here: a stored false stays false even on an earlier installation.
    if (!m_shared.contains(QLatin1String(appkeys::kLabsEnabled)))
        m_shared.setValue(QLatin1String(appkeys::kLabsEnabled), isExistingInstallation);
    m_shared.setValue(QLatin1String(appkeys::kLabsEnabledMigrationDone), true);

    // A new installation gets no structured entries written at this point.
    if (isExistingInstallation) {
        for (const StructuredPreferenceDefault &entry : std::as_const(m_hooks.structuredDefaults)) {
            const QVariant stored = m_shared.value(entry.key);
            // The value has to be a byte array and pass the entry's own check. A missing value
            // fails the first test and is given the default below.
            const bool readable = stored.typeId() == QMetaType::QByteArray && entry.isReadable(stored.toByteArray());
            if (readable)
                continue;
            // The order protects the old value: a default must be at hand, then the copy under
            // unreadableCopyKey must be stored, and only then is the key overwritten. If either
            // fails, the entry stays as it is; a missing value needs no copy.
            const std::optional<QByteArray> encoded = entry.encodedDefault();
            if (!encoded)
                continue;
            // The user's glossary or providers may be in there, readable by a later version.
            if (stored.isValid() && !m_shared.setValue(entry.unreadableCopyKey, stored))
                continue;
            if (stored.isValid()) {
                // An additional keeping, in the entry's own form if it has one. Should it yield
                // nothing, only the message changes, because the copy above is already stored.
                const std::optional<QString> aside =
                    m_shared.keepAside(entry.key, entry.keptAsideForm ? entry.keptAsideForm(stored) : stored);
                const QString kept = aside ? QStringLiteral("kept aside in ") + *aside
                                           : QStringLiteral("copied to ") + entry.unreadableCopyKey;
                qCWarning(lcApp).noquote()
                    << QStringLiteral("[Migration] %1 cannot be read; %2, the default replaces it").arg(entry.key, kept);
            }
            m_shared.setValue(entry.key, *encoded);
        }
    }

    // Set at the end, so that an interrupted pass is repeated; usable values it had already
    // written are found and kept.
    m_shared.setValue(QLatin1String(appkeys::kInstallationDefaultsDone), true);
}

void PreferenceBootstrap::removeLegacyNumeralNormalizationMode()
{
    if (flag(appkeys::kNumeralNormalizationModeCleanupDone))
        return;
    const QVariant legacy = m_shared.value(QLatin1String(appkeys::kLegacyNumeralNormalizationMode));
    // Only a text value is logged. The key is removed whatever its type, and the flag is set even
    // when there was nothing to remove.
    if (legacy.typeId() == QMetaType::QString)
        qInfo().noquote() << QStringLiteral("[Migration] Removing legacy numeralNormalizationMode value: %1").arg(legacy.toString());
    m_shared.remove(QLatin1String(appkeys::kLegacyNumeralNormalizationMode));
    m_shared.setValue(QLatin1String(appkeys::kNumeralNormalizationModeCleanupDone), true);
}

} // namespace talvenor
