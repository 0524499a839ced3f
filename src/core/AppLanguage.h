#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace talvenor {

enum class AppLanguage { zhHans, en };

namespace appLanguage {

inline constexpr std::array<AppLanguage, 2> kAllCases{AppLanguage::zhHans, AppLanguage::en};

QString rawValue(AppLanguage language);
std::optional<AppLanguage> fromRawValue(const QString &rawValue);
// The first preferred tag that names simplified Chinese or English decides; otherwise English.
AppLanguage preferredBySystem(const QStringList &preferredLanguageTags);
// The system's preferred language tags, most preferred first.
QStringList systemPreferredLanguages();

} // namespace appLanguage
} // namespace talvenor
