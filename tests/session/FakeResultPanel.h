#pragma once

#include "session/TextResultPanel.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace talvenor::testing {

// The result panel: its model's fields, and what was done to it in order ("hide" is the
// immediate hide before a write, "present" and "present(activating)" a presentation again,
// "dismiss" the fade-out).
class FakeResultPanel final : public TextResultPanel {
public:
    TextResultAction action = TextResultAction::writeback;
    bool isApplying = false;
    std::optional<QString> message;
    QStringList calls;
    // Whether the panel was marked applying when it was hidden for a write.
    std::vector<bool> applyingWhenHidden;

    QString text;
    bool selectionReady = false;
    std::optional<QString> targetAppName;
    std::optional<QImage> targetAppIcon;
    TextResultPanelActions actions;

    void showResult(const QString &shownText, bool activating, TextResultPanelActions shownActions) override
    {
        text = shownText;
        actions = std::move(shownActions);
        calls.append(activating ? "show(activating)" : "show");
    }
    void setReplacementSelectionReady(bool isReady) override { selectionReady = isReady; }
    void setTargetAppName(const std::optional<QString> &name) override { targetAppName = name; }
    void setTargetAppIcon(const std::optional<QImage> &icon) override { targetAppIcon = icon; }
    // The user's edits go straight into `text`.
    QString editableText() const override { return text; }
    TextResultAction resultAction() const override { return action; }
    void setResultAction(TextResultAction newAction) override { action = newAction; }
    void setApplying(bool applying) override { isApplying = applying; }
    void setDeliveryMessage(const std::optional<QString> &newMessage) override { message = newMessage; }
    void hideAtOnce() override
    {
        calls.append("hide");
        applyingWhenHidden.push_back(isApplying);
    }
    void present(bool activating) override { calls.append(activating ? "present(activating)" : "present"); }
    void dismiss() override { calls.append("dismiss"); }

    bool shown = false;
    ReplyPanelActions replyActions;
    // "loading", "ready" or "failed: <message>"; empty for a plain result.
    QString replyState;
    bool isShown() const override { return shown; }
    void showReplyLoading(ReplyPanelActions actions) override
    {
        replyActions = std::move(actions);
        text.clear();
        replyState = QStringLiteral("loading");
        calls.append("replyLoading");
    }
    void markReplyLoading() override { replyState = QStringLiteral("loading"); }
    void showReplyDraft(const QString &draft) override
    {
        text = draft;
        replyState = QStringLiteral("ready");
    }
    void showReplyFailure(const QString &message) override { replyState = QStringLiteral("failed: ") + message; }
};

} // namespace talvenor::testing
