#include "app/TrayStatusItem.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

// The icons live in this static library; its resources need registering by hand.
static void initStatusIcons()
{
    Q_INIT_RESOURCE(status_icons);
}

namespace talvenor {

TrayStatusItem::TrayStatusItem(QObject *parent)
    : StatusItem(parent)
    , m_icon(std::make_unique<QSystemTrayIcon>())
{
    initStatusIcons();
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            Q_EMIT clicked(Click::primary);
        else if (reason == QSystemTrayIcon::Context)
            Q_EMIT clicked(Click::context);
    });
    m_icon->show();
}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::setSymbol(const QString &symbolName)
{
    m_icon->setIcon(QIcon(QStringLiteral(":/status/%1.svg").arg(symbolName)));
}

void TrayStatusItem::setToolTip(const QString &text)
{
    m_icon->setToolTip(text);
}

void TrayStatusItem::popUpMenu(QMenu &menu)
{
    // Under an XEmbed tray the icon's geometry comes relative to the tray window, so its
    // horizontal place is taken from the pointer that just clicked it.
    const std::optional<QRect> frame = screenFrame();
    const QPoint pointer = QCursor::pos();
    if (!frame) {
        menu.popup(pointer);
        return;
    }
    // Under the icon, or above it when the tray sits in the lower half of its screen.
    const QScreen *screen = QGuiApplication::screenAt(frame->center());
    const bool isTrayLow = screen && frame->center().y() > screen->geometry().center().y();
    menu.popup(QPoint(pointer.x(), isTrayLow ? frame->top() - 2 - menu.sizeHint().height() : frame->bottom() + 2));
}

std::optional<QRect> TrayStatusItem::screenFrame() const
{
    const QRect geometry = m_icon->geometry();
    if (!m_icon->isVisible() || geometry.isEmpty())
        return std::nullopt;
    return geometry;
}

// queryKeyboardModifiers asks the X server for the current key state, not the last event's.
bool TrayStatusItem::isOptionKeyHeld() const
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
}

bool TrayStatusItem::isControlKeyHeld() const
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

} // namespace talvenor
