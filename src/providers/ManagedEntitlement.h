#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <variant>

namespace talvenor {

// Why an entitlement answer did not decode: the key at fault and what was wrong with it.
struct EntitlementDecodingError {
    QString detail;

    QString errorDescription() const;
    friend bool operator==(const EntitlementDecodingError &, const EntitlementDecodingError &) = default;
};

// The managed backend's answer about this installation's allowance and capabilities.
struct ManagedEntitlement {
    std::optional<QString> installationId;
    double totalSeconds = 0;
    double usedSeconds = 0;
    double remainingSeconds = 0;
    QString serviceStatus; // "quota_exhausted" and "capacity_paused" are told apart by the screens
    std::optional<QString> asrModel;
    std::optional<bool> supportsSegmentedASR;
    std::optional<bool> supportsPromptedAudioEnhancement;
    std::optional<int> maxConcurrentRequests;
    std::optional<QString> preferredAudioFormat; // "m4a" asks for M4A uploads

    friend bool operator==(const ManagedEntitlement &, const ManagedEntitlement &) = default;

    // Required keys always, optional ones only when present, in the answer's key order.
    nlohmann::ordered_json toJson() const;
    // Fails when a required key is missing or of the wrong type, or an optional key that is
    // present and not null has the wrong type. Unknown keys are ignored; numbers are taken as sent.
    static std::variant<ManagedEntitlement, EntitlementDecodingError> decode(const QByteArray &json);
};

} // namespace talvenor
