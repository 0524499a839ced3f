#include "ui/PanelTranslucency.h"

#include "platform/CompositingManager.h"

#include <QBitmap>
#include <QPainter>
#include <QWidget>

namespace talvenor {

PanelTranslucency::PanelTranslucency(QWidget &panel, std::function<QPainterPath()> outline,
                                     CompositingManager &manager)
    : QObject(&panel)
    , m_panel(&panel)
    , m_outline(std::move(outline))
    , m_manager(manager)
{
    connect(&m_manager, &CompositingManager::runningChanged, this, &PanelTranslucency::refresh);
    refresh();
}

bool PanelTranslucency::animatesOpacity() const
{
    return m_manager.isRunning();
}

void PanelTranslucency::refresh()
{
    if (!m_panel)
        return;
    if (m_manager.isRunning()) {
        m_panel->clearMask();
        return;
    }
    // Fades would leave the panel half-shown with nothing to apply them: show it whole.
    m_panel->setWindowOpacity(1.0);
    const QSize size = m_panel->size();
    if (size.isEmpty())
        return;
    // Without antialiasing: a pixel is either the panel's or the desktop's.
    QBitmap mask(size);
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    painter.fillPath(m_outline(), Qt::color1);
    painter.end();
    m_panel->setMask(mask);
}

} // namespace talvenor
