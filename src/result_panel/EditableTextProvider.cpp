/*
 * Holds the setters that need more than a plain compare-and-assign, and the reset that goes
 * through them field by field.
 */
#include "result_panel/EditableTextProvider.h"

namespace talvenor {

void EditableTextProvider::setEditableText(const QString &text)
{
    if (m_editableText == text)
        return;
    // Stored before either signal, so a slot that reads the model back sees the new text.
    m_editableText = text;
    Q_EMIT editableTextChanged(m_editableText);
    Q_EMIT changed();
}

// QIcon has no value equality; an icon set is always a change.
void EditableTextProvider::setTargetAppIcon(const std::optional<QIcon> &icon)
{
    if (!icon && !m_targetAppIcon)
        return;
    m_targetAppIcon = icon;
    Q_EMIT changed();
}

void EditableTextProvider::resetForShow(const QString &text, const std::optional<ReplyPanelState> &replyState)
{
    // Withdrawn first, so that no slot run by the later signals finds the new text with the old
    // readiness.
    setReplacementSelectionReady(false);
    setEditableText(text);
    setStreaming(false);
    setReplyState(replyState);
    setDeliveryMessage(std::nullopt);
    setResultAction(TextResultAction::copyOnly);
    setTargetAppName(std::nullopt);
    setTargetAppIcon(std::nullopt);
}

} // namespace talvenor
