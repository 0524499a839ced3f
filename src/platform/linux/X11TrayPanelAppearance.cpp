#include "platform/TrayPanelAppearance.h"
#include "platform/linux/QtX11Connection.h"

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace talvenor {

namespace {

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

// The most common colour of the one-pixel ring just outside `frame`: the panel around the icon.
std::optional<QColor> ringColour(const QRect &frame)
{
    QScreen *screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        return std::nullopt;
    // Window 0 is the root window: the screen as it is shown, panel and all.
    const QRect ring = frame.adjusted(-1, -1, 1, 1);
    const QPoint origin = ring.topLeft() - screen->geometry().topLeft();
    const QImage image = screen->grabWindow(0, origin.x(), origin.y(), ring.width(), ring.height()).toImage();
    if (image.size() != ring.size())
        return std::nullopt;
    QHash<QRgb, int> counts;
    for (int x = 0; x < image.width(); ++x) {
        ++counts[image.pixel(x, 0)];
        ++counts[image.pixel(x, image.height() - 1)];
    }
    for (int y = 1; y < image.height() - 1; ++y) {
        ++counts[image.pixel(0, y)];
        ++counts[image.pixel(image.width() - 1, y)];
    }
    QRgb commonest = counts.cbegin().key();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(commonest))
            commonest = it.key();
    }
    return QColor::fromRgb(commonest);
}

// The tray manager window's "_NET_SYSTEM_TRAY_COLORS" (a freedesktop.org tray property): twelve
// CARDINALs, the foreground, error, warning and success colours as 16-bit red, green, blue.
// Thread contract: uses Qt's own X connection, so only on the GUI thread.
class X11TrayPanelAppearance final : public TrayPanelAppearance {
public:
    // The atoms are named once: they hold for the display's lifetime, and the panel is read
    // again every few seconds.
    explicit X11TrayPanelAppearance(xcb_connection_t *connection)
        : m_connection(connection)
        , m_trayAtom(atom("_NET_SYSTEM_TRAY_S0"))
        , m_coloursAtom(atom("_NET_SYSTEM_TRAY_COLORS"))
    {
    }

    TrayPanelColours colours(const QRect &iconFrame) const override
    {
        TrayPanelColours colours;
        colours.symbolicForeground = symbolicForeground();
        if (!iconFrame.isEmpty())
            colours.background = ringColour(iconFrame);
        return colours;
    }

private:
    xcb_atom_t atom(const QByteArray &name) const
    {
        XcbReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData()),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    std::optional<QColor> symbolicForeground() const
    {
        const xcb_atom_t selection = m_trayAtom;
        const xcb_atom_t property = m_coloursAtom;
        if (selection == XCB_ATOM_NONE || property == XCB_ATOM_NONE)
            return std::nullopt;
        XcbReply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection), nullptr),
            &std::free);
        if (!owner || owner->owner == XCB_WINDOW_NONE)
            return std::nullopt;
        XcbReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(
                m_connection, xcb_get_property(m_connection, 0, owner->owner, property, XCB_ATOM_CARDINAL, 0, 12), nullptr),
            &std::free);
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < int(3 * sizeof(uint32_t)))
            return std::nullopt;
        const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
        return QColor::fromRgba64(quint16(values[0]), quint16(values[1]), quint16(values[2]));
    }

    xcb_connection_t *m_connection;
    const xcb_atom_t m_trayAtom;
    const xcb_atom_t m_coloursAtom;
};

class UnknownTrayPanel final : public TrayPanelAppearance {
public:
    TrayPanelColours colours(const QRect &) const override { return {}; }
};

} // namespace

std::unique_ptr<TrayPanelAppearance> TrayPanelAppearance::create()
{
    if (xcb_connection_t *connection = qtX11Connection())
        return std::make_unique<X11TrayPanelAppearance>(connection);
    return std::make_unique<UnknownTrayPanel>();
}

} // namespace talvenor
