#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace talvenor {

// One row of the dictation history: what was heard, what the language model made of it, and
// what the user changed afterwards.
struct Recording {
    QUuid id;
    QDateTime createdAt;
    double durationSeconds = 0;
    // The bundle identifier, or the name, of the application that had the focus.
    std::optional<QString> sourceApp;
    std::optional<QString> originalText;
    std::optional<QString> enhancedText;
    std::optional<QString> userEditedText;

    // The text a user means when they copy the row: their own edit first, then the rewrite,
    // then the transcript; empty when there is none.
    QString preferredText() const;

    bool operator==(const Recording &) const = default;
};

} // namespace talvenor
