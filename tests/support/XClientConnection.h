#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace talvenor::testing {

// A connection of the test's own to the X server, for what a program under test gets from other
// clients: a window manager's close, a pager's request, a panel's property, an XTest key.
//
// Sent is not done: the server may drop the requests of a client that hangs up before it has read
// them (seen on the test desktop's Xvfb while a program animates a window, where a close sent just
// before the disconnect was lost about two times in three). So every request this connection sends
// is followed by a round trip before it reports success, and the connection waits for one more
// before it goes. Once `roundTrip()` has returned, the server has carried out everything sent
// before it and written the events it caused to their clients.
//
// One thread at a time; the connection lives as long as the object.
class XClientConnection {
public:
    XClientConnection();
    ~XClientConnection();
    XClientConnection(const XClientConnection &) = delete;
    XClientConnection &operator=(const XClientConnection &) = delete;

    bool isConnected() const;
    xcb_connection_t *get() const { return m_connection.get(); }
    xcb_window_t root() const;

    // The atom of `name`, interned; XCB_ATOM_NONE when the server did not answer.
    xcb_atom_t atom(const char *name);

    // Sends a 32-bit client message of `type` about `window` to `destination` for the clients
    // that select `eventMask` on it (none: the window's own client); true once the server took it.
    bool sendClientMessage(xcb_window_t destination, uint32_t eventMask, xcb_window_t window, const char *type,
                           const std::array<uint32_t, 5> &data);

    // Asks the client of `window` to close it, as a window manager's close button and its close
    // key do (WM_DELETE_WINDOW); true once the server has delivered the request.
    bool askClientToClose(xcb_window_t window);

    // Asks the window manager to close `window`, as a pager or a task bar does
    // (_NET_CLOSE_WINDOW); true once the manager has handled the request.
    bool askWindowManagerToClose(xcb_window_t window);

    // Asks the window manager to minimise `window` as a client asks it for one of its own
    // windows (ICCCM WM_CHANGE_STATE to IconicState, what `xdotool windowminimize` sends); true
    // once the manager has handled the request, whether or not it carried it out.
    bool askWindowManagerToMinimise(xcb_window_t window);

    // The names of the atoms a property of `window` lists (_NET_WM_ALLOWED_ACTIONS,
    // _NET_WM_STATE); none when the window has no such property.
    std::optional<std::vector<std::string>> atomNames(xcb_window_t window, const char *property);

    // Whether `window` and all its ancestors are mapped: the window is on screen.
    bool isViewable(xcb_window_t window);

    // The frame the window manager draws around `window`, as it publishes it: left, right, top
    // and bottom, in pixels; none before the manager has framed the window.
    std::optional<std::array<uint32_t, 4>> frameExtents(xcb_window_t window);

    // Waits for the server's answer to a request sent after everything before it; false when
    // the connection has failed.
    bool roundTrip();

    // Waits until the window manager has handled every request this connection sent it before:
    // the manager handles its requests in order, so once it has answered one more (the frame
    // extents of a window of this connection's own, which it writes as a property) it has handled
    // them all. False when it did not answer within `bound`.
    bool waitForWindowManager(std::chrono::milliseconds bound = std::chrono::seconds(10));

private:
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> m_connection;
};

} // namespace talvenor::testing
