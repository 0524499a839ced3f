#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace talvenor {

// The short-term context: what the user dictated in the last hour, as the language model summed
// it up. Every field may be absent, and an empty value is not an absent one.
struct ContextSnapshotData {
    std::optional<QString> topic = std::nullopt;
    std::optional<QString> currentIntent = std::nullopt;
    std::optional<QString> domainFocus = std::nullopt;
    std::optional<QStringList> recentVocabulary = std::nullopt;
    std::optional<QStringList> entityCloud = std::nullopt;

    friend bool operator==(const ContextSnapshotData &, const ContextSnapshotData &) = default;

    // The JSON object keyed by the field names; absent fields are left out, empty ones written.
    QByteArray toJson() const;
    // Nothing unless `json` is one object whose listed keys hold the right types (a missing key or
    // a null leaves the field absent; other keys are ignored).
    static std::optional<ContextSnapshotData> fromJson(const QByteArray &json);
};

} // namespace talvenor
