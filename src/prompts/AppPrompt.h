#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace talvenor {

// The prompt lines kept for one application; read by enhancement, never edited by a screen.
struct AppPrompt {
    QUuid id;
    QString appName;                   // display name
    std::optional<QString> appBundleId; // the application's identifier, when known
    QStringList prompts;

    friend bool operator==(const AppPrompt &, const AppPrompt &) = default;
};

} // namespace talvenor
