#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace talvenor {

enum class AppLanguage { zhHans, en };

namespace appLanguage {

inline constexpr std::array<AppLanguage, 2> kAllCases{AppLanguage::zhHans, AppLanguage::en};

QString rawValue(AppLanguage language);
std::optional<AppLanguage> fromRawValue(const QString &rawValue);
// The first preferred tag that names simplified Chinese or English decides; otherwise English.
AppLanguage preferredBySystem(const QStringList &preferredLanguageTags);
// The language tags the user's locale environment asks for, most preferred first ("zh-CN",
// "en-US"), read as the C library reads them: the messages locale is the first set of LC_ALL,
// LC_MESSAGES and LANG; LANGUAGE's list counts only when that locale is neither unset nor
// C/POSIX, which yield no tag (and so English).
QStringList localeLanguageTags(const std::function<QString(const char *)> &environmentVariable);
// The system's preferred language tags, most preferred first.
QStringList systemPreferredLanguages();

} // namespace appLanguage
} // namespace talvenor
