#pragma once

#include <QString>

#include <optional>

namespace talvenor {

// A later recognition offered in place of a row's texts (the history detail view's retry).
struct HistoryRetryCandidate {
    QString text;
    QString modelName;
    QString processingMode;
    std::optional<QString> languageModelName;
    std::optional<int> contextLevel;
    std::optional<QString> systemPrompt;
};

} // namespace talvenor
