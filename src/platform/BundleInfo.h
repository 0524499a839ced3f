#pragma once

#include <QString>

#include <optional>

namespace talvenor {

class Bundle;

// The bundle-information settings: the program's identifiers and the managed backend's
// address. They come from the bundled "BundleInfo.json"; each backend key can be overridden
// by an environment variable (TALVENOR_BFF_BASE_URL, TALVENOR_BFF_AUDIENCE,
// TALVENOR_BFF_ENVIRONMENT), which is how tests point the program at a local server.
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

    static BundleInfo load(const Bundle &bundle);
    // This build's identifier: the debug identifier in debug builds.
    static QString buildBundleIdentifier();
};

} // namespace talvenor
