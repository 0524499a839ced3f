/*
 * Offers theme package import in two forms: one that refuses every package, and one that forwards
 * to ThemeStore and translates its outcomes. The record from read() carries the checked package
 * along, and install() passes that same package back to the store.
 */
#include "app/ThemePackageLibrary.h"

#include "core/LanguageManager.h"
#include "theme/ThemeStore.h"


namespace talvenor {

void UnavailableThemePackageLibrary::read(const QUrl &, Done done)
{
    // The callback runs before read() returns, so callers must be ready for an immediate answer.
    done({std::nullopt, localizedString(QStringLiteral("theme.import.unavailable"))});
}

void UnavailableThemePackageLibrary::install(const ThemePackageRecord &, bool, Done done)
{
    done({std::nullopt, localizedString(QStringLiteral("theme.import.unavailable"))});
}

namespace {

ThemePackageResult resultOf(const ThemePackageOutcome &outcome)
{
    if (!outcome.record)
        return {std::nullopt, outcome.error};
    // The outcome is only borrowed from the store's callback, so the record is copied into shared
    // ownership and can be kept until install().
    const ThemeRecord &record = *outcome.record;
    return {ThemePackageRecord{record.id(), record.definition.name, record.definition.version,
                               std::make_shared<const ThemeRecord>(record)},
            {}};
}

} // namespace

void StoreThemePackageLibrary::read(const QUrl &package, Done done)
{
    m_store.readPackage(package.toLocalFile(),
                        [done = std::move(done)](const ThemePackageOutcome &outcome) { done(resultOf(outcome)); });
}

bool StoreThemePackageLibrary::containsTheme(const QString &themeID) const
{
    return m_store.containsTheme(themeID);
}

void StoreThemePackageLibrary::install(const ThemePackageRecord &record, bool replacing, Done done)
{
    // A record that did not come from a successful read may hold no package. It is answered
    // through the callback, as dereferencing the null pointer would be undefined.
    if (!record.package) {
        done({std::nullopt, QStringLiteral("Theme package was not read.")});
        return;
    }
    m_store.installPackage(*record.package, replacing,
                           [done = std::move(done)](const ThemePackageOutcome &outcome) { done(resultOf(outcome)); });
}

void StoreThemePackageLibrary::reload()
{
    m_store.reload();
}

} // namespace talvenor
