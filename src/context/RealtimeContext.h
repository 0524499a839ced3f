#pragma once

#include "insertion/RecordingSessionSourceContext.h"

#include <QString>

#include <optional>

namespace talvenor {

// The application the user was working in when a dictation started, as a prompt tells the
// language model about it.
struct RealtimeContext {
    std::optional<QString> appName = std::nullopt;
    std::optional<QString> bundleId = std::nullopt; // never shown to the model
    std::optional<QString> windowTitle = std::nullopt;
    std::optional<QString> documentPath = std::nullopt;

    friend bool operator==(const RealtimeContext &, const RealtimeContext &) = default;

    static RealtimeContext from(const RecordingSessionSourceContext &source);

    // No field a prompt shows has a value (an empty value counts as one).
    bool describesNothing() const { return !appName && !windowTitle && !documentPath; }

    // The environment paragraph: one labelled line for each field that has a value (an empty
    // value too), joined by the list separator; "prompt.env_none" when there is none.
    QString promptText() const;
};

} // namespace talvenor
