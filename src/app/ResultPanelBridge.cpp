#include "app/ResultPanelBridge.h"

#include "result_panel/TextEditorPanel.h"

namespace talvenor {

ResultPanelBridge::ResultPanelBridge(std::function<TextEditorPanel *()> panel, std::function<void(const QString &)> log)
    : m_panel(std::move(panel))
    , m_log(std::move(log))
{
}

void ResultPanelBridge::hideAtOnce()
{
    if (TextEditorPanel *panel = m_panel())
        panel->dismiss();
}

void ResultPanelBridge::present(bool activating)
{
    m_log(QStringLiteral("[ResultPanel] present activating=%1 message=%2")
              .arg(activating ? QStringLiteral("true") : QStringLiteral("false"), m_message.value_or(QStringLiteral("none"))));
}

void ResultPanelBridge::showResult(const QString &text, bool activating, TextResultPanelActions actions)
{
    m_text = text;
    m_actions = std::move(actions);
    m_log(QStringLiteral("[ResultPanel] show chars=%1 target=%2 selection_ready=%3")
              .arg(text.size())
              .arg(m_targetAppName.value_or(QStringLiteral("none")),
                   m_isSelectionReady ? QStringLiteral("true") : QStringLiteral("false")));
    present(activating);
}

void ResultPanelBridge::dismiss()
{
    if (TextEditorPanel *panel = m_panel())
        panel->dismiss();
}

// Without a window there is no close button, so `onClose` never runs.
void ResultPanelBridge::showRecovering(const QString &text, std::function<void()>)
{
    m_text = text;
    m_log(QStringLiteral("[ResultPanel] recovering chars=%1").arg(text.size()));
}

} // namespace talvenor
