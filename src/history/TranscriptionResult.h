#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace talvenor {

// One later recognition of a stored recording's audio.
struct TranscriptionResult {
    QUuid id;
    QDateTime createdAt;
    std::optional<QString> text;
    std::optional<QString> modelName;
    std::optional<QString> providerName;
    int contextLevel = 0; // raw value of the context level used

    bool operator==(const TranscriptionResult &) const = default;
};

} // namespace talvenor
