#include "platform/linux/QtLocalKeyEventMonitor.h"

#include "platform/linux/X11KeyCodes.h"

#include <QCoreApplication>
#include <QKeyEvent>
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
    // The application sees each event once per receiver it propagates through; only the
    // window-level delivery is taken, so a key is reported once.
    if (!watched->isWindowType())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto *keyEvent = static_cast<const QKeyEvent *>(event);
        const bool isPress = event->type() == QEvent::KeyPress;
        if (!isPress && keyEvent->isAutoRepeat())
            break;
        const auto keyCode = x11keycodes::toKeyCode(keyEvent->nativeScanCode());
        if (!keyCode)
            break;
        if (m_modifiers.apply(*keyCode, isPress))
            deliver(KeyEventType::FlagsChanged, *keyCode);
        else
            deliver(isPress ? KeyEventType::KeyDown : KeyEventType::KeyUp, *keyCode);
        break;
    }
    case QEvent::MouseButtonPress: {
        const auto button = static_cast<const QMouseEvent *>(event)->button();
        deliver(button == Qt::LeftButton ? KeyEventType::LeftMouseDown
                : button == Qt::RightButton ? KeyEventType::RightMouseDown
                                            : KeyEventType::OtherMouseDown,
                0);
        break;
    }
    default:
        break;
    }
    return false;
}

void QtLocalKeyEventMonitor::deliver(KeyEventType type, std::uint16_t keyCode)
{
    if (!keyEventMaskContains(m_mask, type))
        return;
    KeyEvent event;
    event.type = type;
    event.keyCode = keyCode;
    event.flags = m_modifiers.flags();
    Q_EMIT eventReceived(event);
}

} // namespace talvenor
