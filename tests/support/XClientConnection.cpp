/*
 * Talks to the X server over xcb on behalf of a test: it sends close and minimise requests and
 * reads window properties back. Requests to a client end with the server's confirmation, while
 * those to the window manager also wait until the manager has answered a later request. Replies
 * belong to the caller in xcb, so each is held in a pointer that calls free.
 */
#include "support/XClientConnection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <poll.h>

namespace talvenor::testing {

// The null name makes xcb use DISPLAY. A failed connect still returns an object, so failure shows
// only through isConnected().
XClientConnection::XClientConnection()
    : m_connection(xcb_connect(nullptr, nullptr), xcb_disconnect)
{
}

XClientConnection::~XClientConnection()
{
    // The member disconnects after this body has run, so the wait comes while the connection is
    // still open.
    if (isConnected())
        roundTrip();
}

bool XClientConnection::isConnected() const
{
    return m_connection && !xcb_connection_has_error(m_connection.get());
}

// The root of the first screen. Needs a working connection, as xcb has no setup data to give after
// a failure.
xcb_window_t XClientConnection::root() const
{
    return xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data->root;
}

xcb_atom_t XClientConnection::atom(const char *name)
{
    // The 0 asks the server to create the atom if it does not exist yet.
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
    // The checked form makes xcb_request_check wait for the server's verdict, which is the round
    // trip after the send. A broken connection can also yield no error, hence the second test
    // below.
    const xcb_void_cookie_t cookie = xcb_send_event_checked(m_connection.get(), 0, destination, eventMask,
                                                            reinterpret_cast<const char *>(&event));
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(m_connection.get(), cookie), std::free);
    return !error && isConnected();
}

bool XClientConnection::askClientToClose(xcb_window_t window)
{
    return sendClientMessage(window, XCB_EVENT_MASK_NO_EVENT, window, "WM_PROTOCOLS",
                             {atom("WM_DELETE_WINDOW"), XCB_CURRENT_TIME, 0, 0, 0});
}

bool XClientConnection::askWindowManagerToClose(xcb_window_t window)
{
    constexpr uint32_t kFromAPager = 2;
    // Requests to the manager go to the root window under these masks, which a window manager
    // selects there. If the send fails, the wait is skipped.
    return sendClientMessage(root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, window,
                             "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, kFromAPager, 0, 0, 0})
        && waitForWindowManager();
}

bool XClientConnection::askWindowManagerToMinimise(xcb_window_t window)
{
    constexpr uint32_t kIconicState = 3;
    return sendClientMessage(root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, window,
                             "WM_CHANGE_STATE", {kIconicState, 0, 0, 0, 0})
        && waitForWindowManager();
}

std::optional<std::vector<std::string>> XClientConnection::atomNames(xcb_window_t window, const char *property)
{
    xcb_connection_t *connection = m_connection.get();
    // Counted in 32-bit units, so one per atom; a longer list is cut at 64.
    constexpr uint32_t kAtomsAtMost = 64;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, atom(property), XCB_ATOM_ATOM, 0, kAtomsAtMost),
                               nullptr),
        std::free);
    // A missing property has no type and gives none, while one that exists but lists nothing gives
    // an empty vector.
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32)
        return std::nullopt;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
    // All name requests go out before the first reply is awaited, so the list costs about one
    // round trip instead of one per atom.
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_atom_name(connection, atoms[i]));
    std::vector<std::string> names;
    for (const xcb_get_atom_name_cookie_t cookie : cookies) {
        std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> name(xcb_get_atom_name_reply(connection, cookie, nullptr),
                                                                              std::free);
        if (!name)
            return std::nullopt;
        // The name in the reply is not null-terminated, so its length must be passed.
        names.emplace_back(xcb_get_atom_name_name(name.get()), size_t(xcb_get_atom_name_name_length(name.get())));
    }
    return names;
}

bool XClientConnection::isViewable(xcb_window_t window)
{
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(m_connection.get(), xcb_get_window_attributes(m_connection.get(), window), nullptr),
        std::free);
    // A window that no longer exists gives no reply and counts as not viewable.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<std::array<uint32_t, 4>> XClientConnection::frameExtents(xcb_window_t window)
{
    const xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(m_connection.get(),
                               xcb_get_property(m_connection.get(), 0, window, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr),
        std::free);
    // The length is in bytes, so four values make 16.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4 * sizeof(uint32_t))
        return std::nullopt;
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    return std::array<uint32_t, 4>{values[0], values[1], values[2], values[3]};
}

bool XClientConnection::roundTrip()
{
    // Any request with a reply would do; this one changes nothing.
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> reply(
        xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()), nullptr), std::free);
    return reply != nullptr;
}

bool XClientConnection::waitForWindowManager(std::chrono::milliseconds bound)
{
    xcb_connection_t *connection = m_connection.get();
    const xcb_window_t probe = xcb_generate_id(connection);
    // Selected when the window is created, before the manager is asked, so its answer cannot be
    // missed. The probe is never mapped.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    const xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
    const bool asked = sendClientMessage(root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, probe,
                                         "_NET_REQUEST_FRAME_EXTENTS", {0, 0, 0, 0, 0});
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (asked && !answered && isConnected() && std::chrono::steady_clock::now() < deadline) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            // The mask strips the bit that marks events sent by another client. Events other than
            // the awaited one are read and dropped, so a caller cannot expect them afterwards.
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto *change = reinterpret_cast<xcb_property_notify_event_t *>(event);
                answered |= change->window == probe && change->atom == extents;
            }
            std::free(event);
        }
        if (!answered) {
            // Sleeps until data arrives, but at most 50 ms, so that the deadline is tested again
            // even if nothing comes.
            pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&descriptor, 1, 50);
        }
    }
    xcb_destroy_window(connection, probe);
    return answered && roundTrip();
}

} // namespace talvenor::testing
