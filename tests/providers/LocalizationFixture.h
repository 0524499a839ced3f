#pragma once

#include "core/LanguageManager.h"
#include "platform/Bundle.h"
#include "platform/PreferenceStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace talvenor::testing {

// Installs a language manager over the real string tables for one test; without one,
// localizedString() answers the key itself.
class ScopedLanguage {
public:
    explicit ScopedLanguage(AppLanguage language)
        : m_preferences(m_folder.filePath(QStringLiteral("prefs.json")))
        , m_manager(m_preferences, Bundle({QDir(sourceDir()).filePath(QStringLiteral("resources"))}),
                    [] { return QStringList{QStringLiteral("en")}; })
    {
        m_manager.setLanguage(language);
        LanguageManager::setShared(&m_manager);
    }
    ~ScopedLanguage() { LanguageManager::setShared(nullptr); }

    void set(AppLanguage language) { m_manager.setLanguage(language); }

private:
    QTemporaryDir m_folder;
    PreferenceStore m_preferences;
    LanguageManager m_manager;
};

} // namespace talvenor::testing
