/*
 * Names the program's preference stores by build identifier and leaves finding them to a single
 * suites object, which the constructor gives the directory and the running build's identifier;
 * each call asks that object again.
 */
#include "app/AppPreferences.h"

#include "platform/BundleInfo.h"

namespace talvenor {

AppPreferences::AppPreferences(QString directory, QString buildBundleIdentifier)
    : m_suites(std::move(directory), std::move(buildBundleIdentifier))
{
}

PreferenceStore &AppPreferences::shared()
{
    return m_suites.suite(QLatin1String(BundleInfo::kReleaseBundleIdentifier));
}

PreferenceStore &AppPreferences::standard()
{
    return m_suites.standard();
}

QList<PreferenceStore *> AppPreferences::migrationDomains()
{
    return {&shared(), &standard(), &m_suites.suite(QLatin1String(BundleInfo::kReleaseBundleIdentifier)),
            &m_suites.suite(QLatin1String(BundleInfo::kDebugBundleIdentifier))};
}

} // namespace talvenor
