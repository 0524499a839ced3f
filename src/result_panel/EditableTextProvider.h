#pragma once

#include "insertion/TextResultAction.h"
#include "result_panel/ReplyPanelState.h"

#include <QIcon>
#include <QObject>
#include <QString>

#include <optional>

namespace talvenor {

// What the result panel shows: the text, whether it is still arriving, the delivery message, the
// application the text would go back to, what applying does, and the state of a drafted reply.
// It decides nothing; its writers decide when a field changes and the views how it looks. Every
// setter that changes a value emits `changed`; a change of the text also emits
// `editableTextChanged`, which the streaming view follows. Main thread only.
class EditableTextProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QString &editableText() const { return m_editableText; }
    bool isStreaming() const { return m_isStreaming; }
    const std::optional<QString> &deliveryMessage() const { return m_deliveryMessage; }
    const std::optional<QString> &targetAppName() const { return m_targetAppName; }
    const std::optional<QIcon> &targetAppIcon() const { return m_targetAppIcon; }
    TextResultAction resultAction() const { return m_resultAction; }
    bool isApplying() const { return m_isApplying; }
    const std::optional<ReplyPanelState> &replyState() const { return m_replyState; }
    const std::optional<QString> &loadingMessageOverride() const { return m_loadingMessageOverride; }
    bool replacementSelectionReady() const { return m_replacementSelectionReady; }

    void setEditableText(const QString &text);
    void setStreaming(bool streaming) { assign(m_isStreaming, streaming); }
    void setDeliveryMessage(const std::optional<QString> &message) { assign(m_deliveryMessage, message); }
    void setTargetAppName(const std::optional<QString> &name) { assign(m_targetAppName, name); }
    void setTargetAppIcon(const std::optional<QIcon> &icon);
    void setResultAction(TextResultAction action) { assign(m_resultAction, action); }
    void setApplying(bool applying) { assign(m_isApplying, applying); }
    void setReplyState(const std::optional<ReplyPanelState> &state) { assign(m_replyState, state); }
    void setLoadingMessageOverride(const std::optional<QString> &text) { assign(m_loadingMessageOverride, text); }
    void setReplacementSelectionReady(bool ready) { assign(m_replacementSelectionReady, ready); }

    // What every show operation of the panel starts from: the text and reply state given, no
    // delivery message, no target, `copyOnly`. Whether a write-back is in flight and the loading
    // text's replacement belong to the coordinator and are kept.
    void resetForShow(const QString &text, const std::optional<ReplyPanelState> &replyState);

Q_SIGNALS:
    void changed();
    void editableTextChanged(const QString &text);

private:
    template <typename T>
    void assign(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT changed();
    }

    QString m_editableText;
    bool m_isStreaming = false;
    std::optional<QString> m_deliveryMessage;
    std::optional<QString> m_targetAppName;
    std::optional<QIcon> m_targetAppIcon;
    TextResultAction m_resultAction = TextResultAction::copyOnly;
    bool m_isApplying = false;
    std::optional<ReplyPanelState> m_replyState;
    std::optional<QString> m_loadingMessageOverride;
    bool m_replacementSelectionReady = false;
};

} // namespace talvenor
