#include "core/AppLanguage.h"

#include <QLocale>

namespace talvenor::appLanguage {

QString rawValue(AppLanguage language)
{
    switch (language) {
    case AppLanguage::zhHans:
        return QStringLiteral("zh-Hans");
    case AppLanguage::en:
        return QStringLiteral("en");
    }
    return QStringLiteral("en");
}

std::optional<AppLanguage> fromRawValue(const QString &raw)
{
    for (AppLanguage language : kAllCases) {
        if (rawValue(language) == raw)
            return language;
    }
    return std::nullopt;
}

AppLanguage preferredBySystem(const QStringList &preferredLanguageTags)
{
    const auto is = [](const QString &tag, const QLatin1String &prefix) {
        return tag == prefix || tag.startsWith(prefix + QLatin1Char('-'));
    };
    for (const QString &original : preferredLanguageTags) {
        const QString tag = original.toLower();
        if (is(tag, QLatin1String("zh-hans")) || is(tag, QLatin1String("zh-cn")) || is(tag, QLatin1String("zh-sg")))
            return AppLanguage::zhHans;
        if (is(tag, QLatin1String("en")))
            return AppLanguage::en;
    }
    return AppLanguage::en;
}

QStringList systemPreferredLanguages()
{
    // QLocale gives BCP-47 tags ("zh-Hans-CN", "en-US") from LANGUAGE / LC_* / LANG.
    return QLocale::system().uiLanguages();
}

} // namespace talvenor::appLanguage
