#pragma once

#include "prompts/InstalledAppScanner.h"

#include <QIcon>
#include <QString>

#include <optional>

namespace talvenor {

// The name and icon a history card shows for the application a recording was made in, found
// among the installed applications by the id the text insertion recorded (the window class).
struct HistoryApplicationLabel {
    std::optional<QString> name;
    QIcon icon; // null when the application has none we can find

    // None of either when the recording names no application or it is not installed.
    static HistoryApplicationLabel resolve(const std::optional<QString> &sourceApp, const QList<InstalledApp> &apps);
    // The icon a desktop entry names ("Icon="): a theme icon name or an absolute file path.
    static QIcon desktopEntryIcon(const QString &desktopEntryPath);
};

} // namespace talvenor
