#pragma once

#include "core/LanguageManager.h"
#include "platform/Bundle.h"
#include "platform/PreferenceStore.h"

#include <QStringList>
#include <QTemporaryDir>

namespace talvenor::bench {

// The program's English texts for as long as it lives, so that what a benchmark draws is what a
// user sees rather than string keys and "Argument missing" warnings.
class EnglishTexts {
public:
    EnglishTexts()
        : m_preferences(m_folder.filePath(QStringLiteral("preferences.json")))
        , m_language(m_preferences,
                     Bundle({qEnvironmentVariable("TALVENOR_SOURCE_DIR", QStringLiteral(".")) +
                             QStringLiteral("/resources")}),
                     [] { return QStringList{QStringLiteral("en")}; })
    {
        m_language.setLanguage(AppLanguage::en);
        LanguageManager::setShared(&m_language);
    }
    ~EnglishTexts() { LanguageManager::setShared(nullptr); }
    EnglishTexts(const EnglishTexts &) = delete;
    EnglishTexts &operator=(const EnglishTexts &) = delete;

private:
    QTemporaryDir m_folder;
    PreferenceStore m_preferences;
    LanguageManager m_language;
};

} // namespace talvenor::bench
