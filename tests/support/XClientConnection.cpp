#include "support/XClientConnection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace talvenor::testing {

XClientConnection::XClientConnection()
    : m_connection(xcb_connect(nullptr, nullptr), xcb_disconnect)
{
}

XClientConnection::~XClientConnection()
{
    if (isConnected())
        roundTrip();
}

bool XClientConnection::isConnected() const
{
    return m_connection && !xcb_connection_has_error(m_connection.get());
}

xcb_window_t XClientConnection::root() const
{
    return xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data->root;
}

xcb_atom_t XClientConnection::atom(const char *name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(m_connection.get(), xcb_intern_atom(m_connection.get(), 0, uint16_t(std::strlen(name)), name),
                              nullptr),
        std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool XClientConnection::sendClientMessage(xcb_window_t destination, uint32_t eventMask, xcb_window_t window, const char *type,
                                          const std::array<uint32_t, 5> &data)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(type);
    std::copy(data.begin(), data.end(), event.data.data32);
    const xcb_void_cookie_t cookie = xcb_send_event_checked(m_connection.get(), 0, destination, eventMask,
                                                            reinterpret_cast<const char *>(&event));
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(m_connection.get(), cookie), std::free);
    return !error && isConnected();
}

bool XClientConnection::roundTrip()
{
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> reply(
        xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()), nullptr), std::free);
    return reply != nullptr;
}

} // namespace talvenor::testing
