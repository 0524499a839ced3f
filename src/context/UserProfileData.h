#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace talvenor {

// The long-term profile: who the user is and how they write, as the language model keeps it
// up to date about once a day. Every field may be absent, and an empty value is not an absent one.
struct UserProfileData {
    std::optional<QString> identity = std::nullopt;
    std::optional<QStringList> primaryDomains = std::nullopt;
    std::optional<QString> languageHabits = std::nullopt;
    // Entities the user names again and again.
    std::optional<QStringList> fixedEntities = std::nullopt;

    friend bool operator==(const UserProfileData &, const UserProfileData &) = default;

    enum class Layout { compact, indented };

    // The JSON object keyed by the field names; absent fields are left out, empty ones written.
    QByteArray toJson(Layout layout = Layout::compact) const;
    // Nothing unless `json` is one object whose listed keys hold the right types (a missing key or
    // a null leaves the field absent; other keys are ignored).
    static std::optional<UserProfileData> fromJson(const QByteArray &json);
};

} // namespace talvenor
