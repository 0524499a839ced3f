/*
 * Passes the calls of the dictation on to the result panel's window and to the model behind it,
 * its text provider. Each method asks the panel function anew and holds the pointer only for that
 * call, and each copes with a null answer: commands then do nothing to a panel, and queries return
 * a neutral value. The bridge keeps no panel state of its own, so what is set while there is no
 * panel is not made up for later. Showing, presenting and the outcomes of a reply also leave a log
 * line.
 */
#include "app/ResultPanelBridge.h"

#include "result_panel/TextEditorPanel.h"

#include <QPixmap>

namespace talvenor {

namespace {

QString resultActionName(TextResultAction action)
{
    switch (action) {
    case TextResultAction::writeback:
        return QStringLiteral("writeback");
    case TextResultAction::copyAndReturn:
        return QStringLiteral("copyAndReturn");
    case TextResultAction::copyOnly:
        return QStringLiteral("copyOnly");
    }
    // Reached only by a value outside the three above; the switch has no default, so compilers
    // that check enum switches can point out a newly added action.
    return {};
}

} // namespace

ResultPanelBridge::ResultPanelBridge(std::function<TextEditorPanel *()> panel, std::function<void(const QString &)> log)
    : m_panel(std::move(panel))
    , m_log(std::move(log))
{
}

TextResultAction ResultPanelBridge::resultAction() const
{
    TextEditorPanel *panel = m_panel();
    // With no panel the answer is copyOnly, whatever action was set before.
    return panel ? panel->textProvider().resultAction() : TextResultAction::copyOnly;
}

void ResultPanelBridge::setResultAction(TextResultAction action)
{
    if (TextEditorPanel *panel = m_panel())
        panel->textProvider().setResultAction(action);
}

void ResultPanelBridge::setApplying(bool isApplying)
{
    if (TextEditorPanel *panel = m_panel())
        panel->textProvider().setApplying(isApplying);
}

void ResultPanelBridge::setDeliveryMessage(const std::optional<QString> &message)
{
    if (TextEditorPanel *panel = m_panel())
        panel->textProvider().setDeliveryMessage(message);
}

void ResultPanelBridge::hideAtOnce()
{
    if (TextEditorPanel *panel = m_panel())
        panel->hideAtOnce();
}

void ResultPanelBridge::present(bool activating)
{
    TextEditorPanel *panel = m_panel();
    if (!panel)
        return;
    // Read before the panel is presented, so the log shows the message as it stood at the call; an
    // absent one is logged as none.
    const auto &message = panel->textProvider().deliveryMessage();
    m_log(QStringLiteral("[ResultPanel] present activating=%1 message=%2")
              .arg(activating ? QStringLiteral("true") : QStringLiteral("false"), message.value_or(QStringLiteral("none"))));
    panel->present(activating);
}

void ResultPanelBridge::showResult(const QString &text, bool activating, TextResultPanelActions actions)
{
    TextEditorPanel *panel = m_panel();
    if (!panel)
        return;
    // Only the length goes into the log, not the dictated text. QString counts UTF-16 units, so
    // one emoji may count as two.
    m_log(QStringLiteral("[ResultPanel] show chars=%1 activating=%2")
              .arg(text.size())
              .arg(activating ? QStringLiteral("true") : QStringLiteral("false")));
    // The callbacks are moved into the panel, so actions must not be used after this line. When
    // there is no panel they are destroyed without being called.
    panel->showResult(text, activating, std::move(actions.close), std::move(actions.copy), std::move(actions.apply));
}

void ResultPanelBridge::setReplacementSelectionReady(bool isReady)
{
    if (TextEditorPanel *panel = m_panel())
        panel->textProvider().setReplacementSelectionReady(isReady);
}

void ResultPanelBridge::setTargetAppName(const std::optional<QString> &name)
{
    if (TextEditorPanel *panel = m_panel())
        panel->textProvider().setTargetAppName(name);
}

void ResultPanelBridge::setTargetAppIcon(const std::optional<QImage> &icon)
{
    // QPixmap belongs to the GUI thread, so this must be called there. A missing icon is passed on
    // as missing, not as an empty QIcon.
    if (TextEditorPanel *panel = m_panel())
        panel->textProvider().setTargetAppIcon(icon ? std::optional<QIcon>(QIcon(QPixmap::fromImage(*icon)))
                                                    : std::nullopt);
}

QString ResultPanelBridge::editableText() const
{
    TextEditorPanel *panel = m_panel();
    // An empty string means either an empty text or no panel; isShown does not tell these apart
    // either, as a panel may exist unshown.
    return panel ? panel->textProvider().editableText() : QString();
}

void ResultPanelBridge::dismiss()
{
    if (TextEditorPanel *panel = m_panel())
        panel->dismiss();
}

bool ResultPanelBridge::isShown() const
{
    const TextEditorPanel *panel = m_panel();
    return panel && panel->isShown();
}

void ResultPanelBridge::showReplyLoading(ReplyPanelActions actions)
{
    TextEditorPanel *panel = m_panel();
    if (!panel)
        return;
    m_log(QStringLiteral("[ResultPanel] reply loading"));
    // Unlike markReplyLoading, which changes only the state in the model, this hands the panel a
    // new set of callbacks.
    panel->showReplyLoading(std::move(actions.close), std::move(actions.retry), std::move(actions.apply));
}

void ResultPanelBridge::markReplyLoading()
{
    if (TextEditorPanel *panel = m_panel())
        panel->textProvider().setReplyState(ReplyPanelState::loading());
}

void ResultPanelBridge::showReplyDraft(const QString &draft)
{
    TextEditorPanel *panel = m_panel();
    if (!panel)
        return;
    m_log(QStringLiteral("[ResultPanel] reply ready chars=%1 action=%2")
              .arg(draft.size())
              .arg(resultActionName(panel->textProvider().resultAction())));
    // The draft goes in first, so that it is already in the model when the state turns ready.
    panel->textProvider().setEditableText(draft);
    panel->textProvider().setReplyState(ReplyPanelState::ready());
}

void ResultPanelBridge::showReplyFailure(const QString &message)
{
    TextEditorPanel *panel = m_panel();
    if (!panel)
        return;
    // The failure message is logged in full, where a draft is logged by its length alone. The
    // editable text is left as it was.
    m_log(QStringLiteral("[ResultPanel] reply failed: ") + message);
    panel->textProvider().setReplyState(ReplyPanelState::failed(message));
}

void ResultPanelBridge::showRecovering(const QString &text, std::function<void()> onClose)
{
    // Logged before the panel is asked for, so the line appears even when there is none; onClose
    // is then dropped without being called.
    m_log(QStringLiteral("[ResultPanel] recovering chars=%1").arg(text.size()));
    if (TextEditorPanel *panel = m_panel())
        panel->showRecovering(text, std::move(onClose));
}

void ResultPanelBridge::setEditableText(const QString &text)
{
    if (TextEditorPanel *panel = m_panel())
        panel->textProvider().setEditableText(text);
}

} // namespace talvenor
