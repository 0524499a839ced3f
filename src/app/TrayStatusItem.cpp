#include "app/TrayStatusItem.h"

#include "app/StatusIconPalette.h"
#include "platform/TrayPanelAppearance.h"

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

namespace {

// No event says that a panel changed its colours (a new theme, a dark mode), nor when the icon
// got its place in the tray: the panel is looked at again this often.
constexpr auto kPanelWatchInterval = std::chrono::seconds(2);

} // namespace

TrayStatusItem::TrayStatusItem(std::unique_ptr<TrayPanelAppearance> panel, QObject *parent)
    : StatusItem(parent)
    , m_panel(panel ? std::move(panel) : TrayPanelAppearance::create())
    , m_icon(std::make_unique<QSystemTrayIcon>())
{
    initStatusIcons();
    m_panelWatch.setInterval(kPanelWatchInterval);
    connect(&m_panelWatch, &QTimer::timeout, this, [this] { followPanel(false); });
    m_panelWatch.start();
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            Q_EMIT clicked(Click::primary);
        else if (reason == QSystemTrayIcon::Context)
            Q_EMIT clicked(Click::context);
    });
    // Shown once it has its first symbol (followPanel): Qt warns of a tray icon shown without one.
}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::setSymbol(const QString &symbolName)
{
    m_symbol = symbolName;
    followPanel(true);
}

void TrayStatusItem::followPanel(bool force)
{
    if (m_symbol.isEmpty())
        return;
    const QRect frame = m_icon->isVisible() ? m_icon->geometry() : QRect();
    const QColor glyph = statusIconPalette::glyphColour(m_panel->colours(frame), QGuiApplication::palette());
    if (!force && glyph == m_glyph)
        return;
    m_glyph = glyph;
    // Each symbol is drawn once in each colour: every drawing renders the symbol's image anew,
    // and Qt's pixmap cache keeps those renderings (up to its limit) under new keys each time.
    const QString key = m_symbol + QLatin1Char(' ') + glyph.name(QColor::HexArgb);
    auto drawn = m_drawn.constFind(key);
    if (drawn == m_drawn.cend())
        drawn = m_drawn.insert(key, statusIconPalette::tintedIcon(QStringLiteral(":/status/%1.svg").arg(m_symbol), glyph));
    m_icon->setIcon(*drawn);
    if (!m_icon->isVisible())
        m_icon->show();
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
// Either Shift key: neither starts a recording (no lone Shift can be the hotkey) nor is taken
// by the window manager with a click.
bool TrayStatusItem::isRevealKeyHeld() const
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

bool TrayStatusItem::isControlKeyHeld() const
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

} // namespace talvenor
