#include "platform/FloatingWindowPinning.h"
#include "platform/linux/QtX11Connection.h"
#include "platform/linux/XcbAtoms.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdint>

namespace talvenor::floatingWindowPinning {

namespace {

constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
constexpr std::uint32_t kStateAdd = 1;
constexpr std::uint32_t kSourceApplication = 1;

struct PinningAtoms {
    xcb_atom_t desktop = XCB_ATOM_NONE;
    xcb_atom_t state = XCB_ATOM_NONE;
    xcb_atom_t sticky = XCB_ATOM_NONE;
    bool isComplete() const { return desktop != XCB_ATOM_NONE && state != XCB_ATOM_NONE && sticky != XCB_ATOM_NONE; }
};

// The three atoms, asked for together and kept for the connection: a capsule shows on every
// key-down, and each round trip to the X server comes before its first frame.
const PinningAtoms &pinningAtoms(xcb_connection_t *connection)
{
    static xcb_connection_t *known = nullptr;
    static PinningAtoms atoms;
    if (known == connection && atoms.isComplete())
        return atoms;
    const auto found = internXcbAtoms<3>(connection, {"_NET_WM_DESKTOP", "_NET_WM_STATE", "_NET_WM_STATE_STICKY"});
    known = connection;
    atoms = PinningAtoms{.desktop = found[0], .state = found[1], .sticky = found[2]};
    return atoms;
}

void sendToRoot(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                std::uint32_t data0, std::uint32_t data1, std::uint32_t data2)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = data0;
    event.data.data32[1] = data1;
    event.data.data32[2] = data2;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
}

} // namespace

// Thread contract: uses Qt's own X connection, so only on the GUI thread.
void pinToAllDesktops(QWindow *window)
{
    if (!window)
        return;
    xcb_connection_t *connection = qtX11Connection();
    if (!connection)
        return;
    const auto id = xcb_window_t(window->winId());
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return;
    const PinningAtoms &atoms = pinningAtoms(connection);
    if (!atoms.isComplete())
        return;
    // The property covers a window that is not mapped yet; the messages one that already is.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atoms.desktop, XCB_ATOM_CARDINAL, 32, 1, &kAllDesktops);
    sendToRoot(connection, screen->root, id, atoms.desktop, kAllDesktops, kSourceApplication, 0);
    sendToRoot(connection, screen->root, id, atoms.state, kStateAdd, atoms.sticky, 0);
    xcb_flush(connection);
}

} // namespace talvenor::floatingWindowPinning
