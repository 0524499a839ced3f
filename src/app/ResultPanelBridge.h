#pragma once

#include "session/RecoveryPreviewPanel.h"
#include "session/TextResultPanel.h"

#include <QString>

#include <functional>

namespace talvenor {

class TextEditorPanel;

// The dictation's view of the result panel: its action, applying state, delivery message,
// showing and hiding all reach the panel's window and model. The window is made on first use, so
// the panel is asked for each time.
class ResultPanelBridge final : public TextResultPanel, public RecoveryPreviewPanel {
public:
    ResultPanelBridge(std::function<TextEditorPanel *()> panel, std::function<void(const QString &)> log);

    void showResult(const QString &text, bool activating, TextResultPanelActions actions) override;
    void setReplacementSelectionReady(bool isReady) override;
    void setTargetAppName(const std::optional<QString> &name) override;
    void setTargetAppIcon(const std::optional<QImage> &icon) override;
    QString editableText() const override;
    TextResultAction resultAction() const override;
    void setResultAction(TextResultAction action) override;
    void setApplying(bool isApplying) override;
    void setDeliveryMessage(const std::optional<QString> &message) override;
    void hideAtOnce() override;
    void present(bool activating) override;
    void dismiss() override;
    bool isShown() const override;
    void showReplyLoading(ReplyPanelActions actions) override;
    void markReplyLoading() override;
    void showReplyDraft(const QString &draft) override;
    void showReplyFailure(const QString &message) override;

    void showRecovering(const QString &text, std::function<void()> onClose) override;
    void setEditableText(const QString &text) override;

private:
    std::function<TextEditorPanel *()> m_panel;
    std::function<void(const QString &)> m_log;
};

} // namespace talvenor
