#pragma once

#include "insertion/TextResultAction.h"

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

namespace talvenor {

// What the panel's buttons do for the text it shows. The panel has already dismissed itself
// before close and copy run, and copy gets the text the panel put on the clipboard.
struct TextResultPanelActions {
    std::function<void()> close;
    std::function<void(const QString &text)> copy;
    std::function<void(const QString &text)> apply;
};

// What the panel's buttons do for a drafted reply: close it, ask for another draft, or write it
// back. Copy puts the draft on the clipboard and closes.
struct ReplyPanelActions {
    std::function<void()> close;
    std::function<void()> retry;
    std::function<void(const QString &text)> apply;
};

// The result panel as the presenter and the write-backs drive it; the composition root supplies the panel behind
// it. Main thread only.
class TextResultPanel {
public:
    virtual ~TextResultPanel() = default;

    // Fills the panel with `text` and shows it; without `activating` it does not take the keyboard
    // focus, so that the target application keeps a prepared selection.
    virtual void showResult(const QString &text, bool activating, TextResultPanelActions actions) = 0;
    // The target's text to replace is selected: applying writes over it.
    virtual void setReplacementSelectionReady(bool isReady) = 0;
    // The application the text was meant for; none without a target.
    virtual void setTargetAppName(const std::optional<QString> &name) = 0;
    virtual void setTargetAppIcon(const std::optional<QImage> &icon) = 0;
    // The text as the user has edited it so far.
    virtual QString editableText() const = 0;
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
    // Whether the panel is on screen.
    virtual bool isShown() const = 0;

    // A reply: shown empty while its draft is requested, with the focus.
    virtual void showReplyLoading(ReplyPanelActions actions) = 0;
    // The shown reply waits for a draft again.
    virtual void markReplyLoading() = 0;
    // The shown reply has its draft, to edit and apply.
    virtual void showReplyDraft(const QString &draft) = 0;
    // The shown reply has no draft, for the reason given.
    virtual void showReplyFailure(const QString &message) = 0;
};

} // namespace talvenor
