#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace talvenor {

// One generation of the short-term context. The two lists are kept as the UTF-8 text of a
// JSON array of strings.
struct ContextSnapshot {
    QUuid id;
    QDateTime createdAt;
    std::optional<QString> topic;
    std::optional<QString> currentIntent;
    std::optional<QString> domainFocus;
    std::optional<QString> recentVocabulary;
    std::optional<QString> entityCloud;
    std::optional<QString> rawJSON;

    bool operator==(const ContextSnapshot &) const = default;
};

} // namespace talvenor
