#pragma once

#include "session/RecoveryPreviewPanel.h"
#include "session/TextResultPanel.h"

#include <QString>

#include <functional>

namespace talvenor {

class TextEditorPanel;

// The dictation's view of the text editor panel: what the panel's action button does, its
// message, its showing and hiding. The panel has no window of its own yet, so this keeps the
// state the dictation sets and logs each presentation, and its dismissal reaches the panel.
class ResultPanelBridge final : public TextResultPanel, public RecoveryPreviewPanel {
public:
    ResultPanelBridge(std::function<TextEditorPanel *()> panel, std::function<void(const QString &)> log);

    void showResult(const QString &text, bool activating, TextResultPanelActions actions) override;
    void setReplacementSelectionReady(bool isReady) override { m_isSelectionReady = isReady; }
    void setTargetAppName(const std::optional<QString> &name) override { m_targetAppName = name; }
    TextResultAction resultAction() const override { return m_action; }
    void setResultAction(TextResultAction action) override { m_action = action; }
    void setApplying(bool isApplying) override { m_isApplying = isApplying; }
    void setDeliveryMessage(const std::optional<QString> &message) override { m_message = message; }
    void hideAtOnce() override;
    void present(bool activating) override;
    void dismiss() override;

    void showRecovering(const QString &text, std::function<void()> onClose) override;
    void setEditableText(const QString &text) override { m_text = text; }

    bool isApplying() const { return m_isApplying; }
    const std::optional<QString> &deliveryMessage() const { return m_message; }
    const QString &editableText() const { return m_text; }
    const TextResultPanelActions &actions() const { return m_actions; }

private:
    std::function<TextEditorPanel *()> m_panel;
    std::function<void(const QString &)> m_log;
    TextResultAction m_action = TextResultAction::writeback;
    bool m_isApplying = false;
    std::optional<QString> m_message;
    QString m_text;
    TextResultPanelActions m_actions;
    bool m_isSelectionReady = false;
    std::optional<QString> m_targetAppName;
};

} // namespace talvenor
