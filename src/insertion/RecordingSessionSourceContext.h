#pragma once

#include <QString>

#include <optional>

namespace talvenor {

// The application that had the focus when a recording started, as observed then: its name,
// desktop identifier, window title and document path (absent when not observed).
struct RecordingSessionSourceContext {
    std::optional<QString> appName;
    std::optional<QString> bundleID;
    std::optional<QString> windowTitle;
    std::optional<QString> documentPath;

    bool operator==(const RecordingSessionSourceContext &) const = default;
    bool isEmpty() const;
};

} // namespace talvenor
