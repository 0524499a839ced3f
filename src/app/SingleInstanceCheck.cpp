#include "app/SingleInstanceCheck.h"

#include "platform/BundleInfo.h"

namespace talvenor {

SingleInstanceCheck::SingleInstanceCheck(HolderLookup holderOf, ParentTest isRelaunchParent)
    : m_holderOf(std::move(holderOf))
    , m_isRelaunchParent(std::move(isRelaunchParent))
{
}

QStringList SingleInstanceCheck::bundleIdentifiers()
{
    return {QLatin1String(BundleInfo::kReleaseBundleIdentifier), QLatin1String(BundleInfo::kDebugBundleIdentifier)};
}

std::optional<SingleInstanceCheck::RunningInstance> SingleInstanceCheck::findOtherInstance() const
{
    for (const QString &identifier : bundleIdentifiers()) {
        const std::optional<qint64> holder = m_holderOf(identifier);
        if (!holder || m_isRelaunchParent(*holder))
            continue;
        return RunningInstance{identifier, *holder};
    }
    return std::nullopt;
}

bool SingleInstanceCheck::isHeldByRelaunchParent(const QString &bundleIdentifier) const
{
    const std::optional<qint64> holder = m_holderOf(bundleIdentifier);
    return holder && m_isRelaunchParent(*holder);
}

} // namespace talvenor
