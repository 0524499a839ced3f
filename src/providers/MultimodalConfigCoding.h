#pragma once

#include "providers/MultimodalConfig.h"

#include <QByteArray>

#include <optional>

namespace talvenor {

// The stored JSON form of the provider configuration.
//
// Written: {"transcriptionRoute", "speechRecognition", "language" (only when present),
// "vision", "apiKeys"} in that order, each role as {"provider", "endpoint", "selectedModelId",
// "customModelId"}, compact. requestRole is never written.
//
// Read: every older form too. No version number is stored; the forms differ by their keys:
// the speech role under "audio" (an earlier name), or the oldest flat form with "provider",
// "endpoint", "selectedModelId", "customModelId" and one "apiKey". Missing vision and language
// roles are derived from the speech model. A JSON null counts as an absent key; an unknown
// route or provider, a role object missing one of its keys, or a value of the wrong type under
// a key that is read fails the whole reading.
class MultimodalConfigCoding {
public:
    static std::optional<MultimodalConfig> decode(const QByteArray &data);
    // Absent when the value cannot be encoded; then nothing should be written.
    static std::optional<QByteArray> encode(const MultimodalConfig &config);

    // For the launch bootstrap: whether stored bytes decode, and the bytes to write instead.
    static bool isDecodable(const QByteArray &data) { return decode(data).has_value(); }
    static QByteArray installationDefaultData();
    static QByteArray storeDefaultData();
};

} // namespace talvenor
