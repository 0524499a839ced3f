/*
 * Decides which interface language the system asks for and converts languages to and from their
 * stored text. Locale variables become hyphenated tags in order of preference, and the first tag
 * that names a supported language wins.
 */
#include "core/AppLanguage.h"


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
    // Searching through rawValue() keeps both directions in step. The match is exact, so "zh-hans"
    // finds nothing, and a language left out of kAllCases could be written but not read back.
    for (AppLanguage language : kAllCases) {
        if (rawValue(language) == raw)
            return language;
    }
    return std::nullopt;
}

AppLanguage preferredBySystem(const QStringList &preferredLanguageTags)
{
    const auto is = [](const QString &tag, const QLatin1String &prefix) {
        // The hyphen keeps whole subtags apart: "en-us" matches "en", "eng" does not. Prefixes
        // must be lower case, as the tag is lowered first.
        return tag == prefix || tag.startsWith(prefix + QLatin1Char('-'));
    };
    for (const QString &original : preferredLanguageTags) {
        const QString tag = original.toLower();
        // Other Chinese tags, such as "zh-tw" or plain "zh", match neither test, and the search
        // moves on to the next preference.
        if (is(tag, QLatin1String("zh-hans")) || is(tag, QLatin1String("zh-cn")) || is(tag, QLatin1String("zh-sg")))
            return AppLanguage::zhHans;
        if (is(tag, QLatin1String("en")))
            return AppLanguage::en;
    }
    return AppLanguage::en;
}

namespace {

// "zh_CN.UTF-8@euro" -> "zh-CN"; the C locale in any of its spellings -> empty.
QString tagOfLocaleName(const QString &name)
{
    QString tag = name.trimmed();
    tag.truncate(tag.indexOf(QLatin1Char('@')) < 0 ? tag.size() : tag.indexOf(QLatin1Char('@')));
    tag.truncate(tag.indexOf(QLatin1Char('.')) < 0 ? tag.size() : tag.indexOf(QLatin1Char('.')));
    // Compared after both cuts, so "C.UTF-8" counts as C too.
    if (tag == QLatin1String("C") || tag == QLatin1String("POSIX"))
        return {};
    return tag.replace(QLatin1Char('_'), QLatin1Char('-'));
}

} // namespace

QStringList localeLanguageTags(const std::function<QString(const char *)> &environmentVariable)
{
    QString messagesLocale;
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        messagesLocale = environmentVariable(name);
        // A variable set to empty text counts as unset, and the next one is tried.
        if (!messagesLocale.isEmpty())
            break;
    }
    const QString localeTag = tagOfLocaleName(messagesLocale);
    if (localeTag.isEmpty())
        return {};

    QStringList tags;
    for (const QString &entry : environmentVariable("LANGUAGE").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString tag = tagOfLocaleName(entry);
        if (!tag.isEmpty())
            tags.append(tag);
    }
    // The locale comes last, as the fallback: LANGUAGE=fr:en with LANG=zh_CN.UTF-8 gives fr, en,
    // zh-CN, and so English.
    tags.append(localeTag);
    return tags;
}

QStringList systemPreferredLanguages()
{
    // Not QLocale::system().uiLanguages(): that reads LANGUAGE even under the C locale, so
    // LANGUAGE=zh_CN with LC_ALL=C gave a Chinese interface where every other program is English.
    return localeLanguageTags([](const char *name) { return qEnvironmentVariable(name); });
}

} // namespace talvenor::appLanguage
