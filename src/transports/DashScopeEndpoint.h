#pragma once

#include <QUrl>

namespace talvenor {

struct BundleInfo;

// Where DashScope's own requests go (native recognition, vocabulary customisation, the realtime
// socket). This is a fixed service address, not the endpoint stored in the provider
// configuration; tests point it at fakes on 127.0.0.1.
struct DashScopeEndpoint {
    static constexpr auto kNativeRecognitionPath = "/api/v1/services/aigc/multimodal-generation/generation";
    static constexpr auto kCustomizationPath = "/api/v1/services/audio/asr/customization";
    static constexpr auto kRealtimePath = "/api-ws/v1/inference";

    QUrl serviceBase; // "https://host"
    QUrl socketBase;  // "wss://host"

    // The public service.
    static const DashScopeEndpoint &standard();
    // The public service, with each address the bundle information names in its place.
    static DashScopeEndpoint forBundle(const BundleInfo &info);

    QUrl nativeRecognitionUrl() const;
    QUrl customizationUrl() const;
    QUrl realtimeUrl() const;
};

} // namespace talvenor
