#pragma once

#include <QString>

#include <optional>

namespace talvenor {

class Bundle;

// The bundle-information settings: the program's identifiers, the managed backend's address and
// DashScope's service addresses. They come from the bundled "BundleInfo.json"; each address key
// can be overridden by an environment variable (TALVENOR_BFF_BASE_URL, TALVENOR_BFF_AUDIENCE,
// TALVENOR_BFF_ENVIRONMENT, TALVENOR_DASHSCOPE_SERVICE_URL, TALVENOR_DASHSCOPE_SOCKET_URL),
// which is how tests point the program at local servers.
struct BundleInfo {
    static constexpr auto kReleaseBundleIdentifier = "com.mossgrin.Talvenor";
    static constexpr auto kDebugBundleIdentifier = "com.mossgrin.Talvenor.debug";

    QString bundleIdentifier; // the running build's: release or debug
    QString version;
    // Each is absent when neither the file nor the environment names it, or when the file's
    // value is not a text.
    std::optional<QString> bffBaseUrl;
    std::optional<QString> bffAudience;
    std::optional<QString> bffEnvironment;
    // "https://host" and "wss://host"; absent: DashScope's public service.
    std::optional<QString> dashScopeServiceUrl;
    std::optional<QString> dashScopeSocketUrl;

    static BundleInfo load(const Bundle &bundle);
    // This build's identifier: the debug identifier in debug builds.
    static QString buildBundleIdentifier();
};

} // namespace talvenor
