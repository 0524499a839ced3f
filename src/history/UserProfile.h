#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace talvenor {

// One generation of the long-term profile; at most one is active. The two lists are kept as
// the UTF-8 text of a JSON array of strings.
struct UserProfile {
    QUuid id;
    QDateTime createdAt;
    std::optional<QString> identity;
    std::optional<QString> languageHabits;
    std::optional<QString> primaryDomains;
    std::optional<QString> fixedEntities;
    std::optional<QString> rawJSON;
    bool isActive = false;

    bool operator==(const UserProfile &) const = default;
};

} // namespace talvenor
