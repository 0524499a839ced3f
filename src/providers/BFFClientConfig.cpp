/*
 * Turns the bundle's optional backend settings into one configuration, or none.
 */
#include "providers/BFFClientConfig.h"

#include "platform/BundleInfo.h"

namespace talvenor {

std::optional<BFFClientConfig> BFFClientConfig::load(const BundleInfo &info)
{
    // An empty audience or environment is accepted; only an absent one is not.
    if (!info.bffBaseUrl || !info.bffAudience || !info.bffEnvironment || info.bffBaseUrl->isEmpty())
        return std::nullopt;
    return BFFClientConfig{*info.bffBaseUrl, *info.bffAudience, *info.bffEnvironment};
}

} // namespace talvenor
