#pragma once

#include <QString>

#include <functional>

namespace talvenor {

// The result panel as live typing uses it: when writes into the field keep failing, it shows
// the recognised text without taking the focus, so the user sees what could not be typed.
// Main thread only.
class RecoveryPreviewPanel {
public:
    virtual ~RecoveryPreviewPanel() = default;

    // Shows `text` as streaming, with the recovering message; `onClose` runs when the user
    // closes the panel.
    virtual void showRecovering(const QString &text, std::function<void()> onClose) = 0;
    // Replaces the text shown.
    virtual void setEditableText(const QString &text) = 0;
    // Hides the panel at once, without its fade, and makes any pending presentation stale.
    virtual void hideAtOnce() = 0;
};

} // namespace talvenor
