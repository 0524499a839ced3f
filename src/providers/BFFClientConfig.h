#pragma once

#include <QString>

#include <optional>

namespace talvenor {

struct BundleInfo;

// The managed backend's settings.
struct BFFClientConfig {
    QString baseURL;
    QString audience;
    QString environment;

    // Present only when all three settings are texts and the base address is not empty;
    // without them the managed route is unavailable.
    static std::optional<BFFClientConfig> load(const BundleInfo &info);

    friend bool operator==(const BFFClientConfig &, const BFFClientConfig &) = default;
};

} // namespace talvenor
