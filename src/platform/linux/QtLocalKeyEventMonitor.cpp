/*
 * Watches the program's own key presses, releases and mouse clicks through an application event
 * filter and emits those that the mask selects. Keys pass through the translator, whose modifier
 * state also supplies the flags for clicks. The filter returns false on each path, so watching
 * does not keep an event from its receiver.
 */
#include "platform/linux/QtLocalKeyEventMonitor.h"

#include <QCoreApplication>
#include <QMouseEvent>

namespace talvenor {

QtLocalKeyEventMonitor::QtLocalKeyEventMonitor(KeyEventMask mask, QObject *parent)
    : KeyEventMonitor(parent)
    , m_mask(mask)
{
    QCoreApplication::instance()->installEventFilter(this);
}

QtLocalKeyEventMonitor::~QtLocalKeyEventMonitor()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool QtLocalKeyEventMonitor::eventFilter(QObject *watched, QEvent *event)
{
    // Translation comes before the mask test in deliver(), so modifier keys update the flags even
    // when the mask leaves key events out.
    if (const auto keyEvent = m_translator.translate(watched, event)) {
        deliver(*keyEvent);
        return false;
    }
    // Clicks too are taken at the window level only, so each is reported once.
    if (event->type() == QEvent::MouseButtonPress && watched->isWindowType()) {
        const auto button = static_cast<const QMouseEvent *>(event)->button();
        KeyEvent click;
        click.type = button == Qt::LeftButton    ? KeyEventType::LeftMouseDown
                     : button == Qt::RightButton ? KeyEventType::RightMouseDown
                                                 : KeyEventType::OtherMouseDown;
        click.flags = m_translator.flags();
        deliver(click);
    }
    return false;
}

void QtLocalKeyEventMonitor::deliver(const KeyEvent &event)
{
    if (keyEventMaskContains(m_mask, event.type))
        Q_EMIT eventReceived(event);
}

} // namespace talvenor
