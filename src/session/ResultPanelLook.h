#pragma once

#include "insertion/TextResultAction.h"

#include <QImage>
#include <QString>

#include <optional>

namespace talvenor {

// What the result panel shows, as one value. A view applies it; a new `presentation` number
// fills the panel afresh with `text` (the user's edits of the one before are gone), while a
// change within a presentation keeps what the user typed. Main thread only, like the panel.
struct ResultPanelLook {
    enum class Kind {
        hidden,
        result,       // a text to review, copy or apply
        replyLoading, // a reply whose draft is requested
        replyDraft,   // a reply with its draft, to edit and apply
        replyFailure, // a reply without a draft, for the reason given
        recoveryPreview, // live typing's text that could not be typed, shown without the focus
    };

    Kind kind = Kind::hidden;
    int presentation = 0;
    // Hidden: gone at once, without the fade-out, so that another application can take the focus.
    bool hidesAtOnce = false;
    // Shown as the active window; otherwise the target application keeps the focus (and a prepared
    // selection).
    bool isActivating = false;

    QString text = {};
    // The application the text was meant for; none without a target.
    std::optional<QString> targetAppName = {};
    std::optional<QImage> targetAppIcon = {};
    // What the apply button does (and names).
    TextResultAction action = TextResultAction::copyOnly;
    // The explanation shown above the text; none hides it.
    std::optional<QString> deliveryMessage = {};
    // The target's text to replace is selected: applying writes over it.
    bool isSelectionReady = false;
    // A write-back runs: close and copy wait.
    bool isApplying = false;
    // Reply failure: why there is no draft.
    QString failureMessage = {};

    bool operator==(const ResultPanelLook &) const = default;

    bool isShown() const { return kind != Kind::hidden; }
    bool isReply() const
    {
        return kind == Kind::replyLoading || kind == Kind::replyDraft || kind == Kind::replyFailure;
    }
};

// One line naming the look and its payload, for diagnostics and test messages; the presentation
// number and the icon are left out.
QString describe(const ResultPanelLook &look);

} // namespace talvenor
