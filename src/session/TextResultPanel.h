#pragma once

#include "insertion/TextResultAction.h"

#include <QString>

#include <optional>

namespace talvenor {

// The result panel as the write-backs drive it; the composition root supplies the panel behind
// it. Main thread only.
class TextResultPanel {
public:
    virtual ~TextResultPanel() = default;

    // What the panel's apply button does (and names).
    virtual TextResultAction resultAction() const = 0;
    virtual void setResultAction(TextResultAction action) = 0;
    // While set the panel ignores its close and copy buttons.
    virtual void setApplying(bool isApplying) = 0;
    // The explanation shown above the text; none hides it.
    virtual void setDeliveryMessage(const std::optional<QString> &message) = 0;
    // Gone at once, without the fade-out, so that another application can take the focus; a
    // late end of this presentation can no longer hide the next one.
    virtual void hideAtOnce() = 0;
    // Shown again with its present text, as the key window when `activating`.
    virtual void present(bool activating) = 0;
    // Fades out.
    virtual void dismiss() = 0;
};

} // namespace talvenor
