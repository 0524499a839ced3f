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
