/*
 * Loads the string tables of every language at construction and looks texts up in them. Two
 * notions of the current language exist side by side: the one held by the manager, which changes
 * through setLanguage(), and the one read from the preferences at each call. The free functions
 * use the second, through the shared manager.
 */
#include "core/LanguageManager.h"

#include "platform/Bundle.h"
#include "platform/PreferenceStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

namespace talvenor {

namespace {

// Not owned: whoever installs a manager must keep it alive while lookups can still reach it.
std::atomic<LanguageManager *> g_shared{nullptr};

QHash<QString, QString> loadTables(const Bundle &bundle, AppLanguage language)
{
    QHash<QString, QString> table;
    const QString folder = appLanguage::rawValue(language) + QStringLiteral(".lproj");
    // Every root's folder contributes; an earlier root wins for a key both have.
    const QStringList roots = bundle.roots();
    // Walked from last to first because insert() overwrites, which leaves the earliest root's text
    // in place. Within one folder the file later in name order wins.
    for (auto root = roots.rbegin(); root != roots.rend(); ++root) {
        const QDir dir(QDir(*root).filePath(folder));
        for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // Text that does not parse gives an empty object, so such a file adds nothing.
            const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
            for (auto it = object.begin(); it != object.end(); ++it) {
                if (it.value().isString())
                    table.insert(it.key(), it.value().toString());
            }
        }
    }
    return table;
}

} // namespace

LanguageManager::LanguageManager(PreferenceStore &sharedPreferences, const Bundle &bundle,
                                 std::function<QStringList()> systemLanguages, QObject *parent)
    : QObject(parent)
    , m_preferences(sharedPreferences)
    , m_systemLanguages(std::move(systemLanguages))
{
    for (AppLanguage language : appLanguage::kAllCases)
        m_tables.insert(language, loadTables(bundle, language));
    // Set last, as it needs the preferences and the system's languages already in place.
    m_language = currentLanguage();
}

LanguageManager *LanguageManager::shared()
{
    return g_shared.load();
}

void LanguageManager::setShared(LanguageManager *manager)
{
    g_shared.store(manager);
}

void LanguageManager::setLanguage(AppLanguage language)
{
    // Stored before the signal goes out, so a slot that reads the preference afresh finds the new
    // choice.
    m_preferences.setValue(QLatin1String(kLanguageKey), appLanguage::rawValue(language));
    const bool changed = m_language != language;
    m_language = language;
    if (changed)
        Q_EMIT languageChanged(language);
}

AppLanguage LanguageManager::currentLanguage() const
{
    const QVariant stored = m_preferences.value(QLatin1String(kLanguageKey));
    // Text that is no known language falls through to the system rule, just like an absent value.
    if (stored.typeId() == QMetaType::QString) {
        if (auto language = appLanguage::fromRawValue(stored.toString()))
            return *language;
    }
    return appLanguage::preferredBySystem(m_systemLanguages());
}

const LanguageManager::Table &LanguageManager::table(AppLanguage language) const
{
    // Relies on the constructor having inserted a table for each language in kAllCases; the result
    // is not checked.
    return *m_tables.find(language);
}

QString LanguageManager::localizedString(const QString &key) const
{
    return table(currentLanguage()).value(key, key);
}

QString LanguageManager::localized(const QString &key) const
{
    return table(m_language).value(key, key);
}

QString localizedString(const QString &key)
{
    const LanguageManager *manager = LanguageManager::shared();
    // Until a manager is installed, texts read as their keys.
    return manager ? manager->localizedString(key) : key;
}

QString localizedString(const char *key)
{
    return localizedString(QString::fromLatin1(key));
}

} // namespace talvenor
