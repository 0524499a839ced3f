#pragma once

#include "core/AppLanguage.h"

#include <QHash>
#include <QObject>
#include <QReadWriteLock>

#include <functional>

namespace talvenor {

class Bundle;
class PreferenceStore;

// The interface language and its string tables. Tables are the JSON files of the folder
// "<raw value>.lproj" among the bundle's resources, each a flat object of dotted keys to
// texts; a key no table has reads as the key itself.
class LanguageManager : public QObject {
    Q_OBJECT
public:
    static constexpr auto kLanguageKey = "Talvenor.language";

    // `sharedPreferences` must outlive the manager. `systemLanguages` gives the system's
    // preferred language tags (injectable for tests).
    LanguageManager(PreferenceStore &sharedPreferences, const Bundle &bundle,
                    std::function<QStringList()> systemLanguages = appLanguage::systemPreferredLanguages,
                    QObject *parent = nullptr);

    // The process-wide manager that localizedString() reads; installed by the composition root.
    static LanguageManager *shared();
    static void setShared(LanguageManager *manager);

    AppLanguage language() const { return m_language; }
    // Stores the choice under "Talvenor.language" (also when it is unchanged) and switches tables.
    void setLanguage(AppLanguage language);

    // The stored choice when it is a raw value, else the system rule; read afresh each call.
    AppLanguage currentLanguage() const;
    // The text of `key` in the current language; the key itself when missing. Any thread.
    QString localizedString(const QString &key) const;
    // The text of `key` in the holder's language (what views show).
    QString localized(const QString &key) const;

Q_SIGNALS:
    void languageChanged(talvenor::AppLanguage language);

private:
    using Table = QHash<QString, QString>;
    const Table &table(AppLanguage language) const;

    PreferenceStore &m_preferences;
    QHash<AppLanguage, Table> m_tables; // loaded once at construction; read-only afterwards
    std::function<QStringList()> m_systemLanguages;
    AppLanguage m_language;
};

// The text of `key` in the current interface language (the key itself when there is none).
QString localizedString(const QString &key);
QString localizedString(const char *key);

} // namespace talvenor
