/*
 * Moves the keyboard's layout group from a separate X connection, at a chosen point in the key
 * presses of another client. The constructor asks the server to report raw key presses and group
 * changes, then starts a thread. That thread counts the presses, sends the switch once when enough
 * have come, and goes on counting those that arrive after the reported change. Callers see its
 * progress through atomics, and stop() has to join it before the connection is closed. The static
 * functions need no such object: they open and close a connection of their own.
 */
#include "support/KeyboardGroupSwitch.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>
// xcb's XKB header names a field `explicit`.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xtest.h>

#include <poll.h>

#include <cstdlib>

namespace talvenor::testing {

namespace {

template<typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

constexpr std::uint8_t kLeftAlt = 64;
constexpr std::uint8_t kLeftShift = 50;
// Serves twice: as the parts of the XKB state to be told about, and as the filter that tells a
// group change from other state changes.
constexpr std::uint16_t kGroupParts = XCB_XKB_STATE_PART_GROUP_STATE | XCB_XKB_STATE_PART_GROUP_LOCK;

// XKB has to be enabled on each connection before its other requests. xcb_connect() does not
// return null on failure, so the error state is asked for, and even a failed connection is handed
// to xcb_disconnect().
xcb_connection_t *connectWithXkb()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    Reply<xcb_xkb_use_extension_reply_t> use(
        xcb_xkb_use_extension_reply(connection, xcb_xkb_use_extension(connection, 1, 0), nullptr), std::free);
    if (xcb_connection_has_error(connection) || !use || !use->supported) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return connection;
}

// The server handles one connection's requests in order, so the reply to this harmless query shows
// that everything sent before it has been carried out. Waiting for it also flushes the output
// buffer.
bool roundTrip(xcb_connection_t *connection)
{
    Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr), std::free);
    return bool(reply);
}

int groupOf(xcb_connection_t *connection)
{
    Reply<xcb_xkb_get_state_reply_t> state(
        xcb_xkb_get_state_reply(connection, xcb_xkb_get_state(connection, XCB_XKB_ID_USE_CORE_KBD), nullptr), std::free);
    return state ? int(state->group) : -1;
}

bool lockGroupOn(xcb_connection_t *connection, int group)
{
    // The lone 1 says that the group lock is to be set; the zeros leave modifier locks and all
    // latches as they are.
    const xcb_void_cookie_t cookie = xcb_xkb_latch_lock_state_checked(connection, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1,
                                                                      std::uint8_t(group), 0, 0, 0);
    Reply<xcb_generic_error_t> error(xcb_request_check(connection, cookie), std::free);
    return !error;
}

} // namespace

struct KeyboardGroupSwitch::Connection {
    xcb_connection_t *connection = nullptr;
    std::uint8_t inputOpcode = 0;
    std::uint8_t xkbEventBase = 0;
    ~Connection()
    {
        if (connection)
            xcb_disconnect(connection);
    }
};

// Each early return leaves m_isListening false and no thread to join, so the object can still be
// stopped and destroyed.
KeyboardGroupSwitch::KeyboardGroupSwitch(Way way, int afterKeyPresses)
    : m_connection(std::make_unique<Connection>())
    , m_way(way)
{
    xcb_connection_t *connection = connectWithXkb();
    if (!connection)
        return;
    m_connection->connection = connection;
    const xcb_query_extension_reply_t *input = xcb_get_extension_data(connection, &xcb_input_id);
    const xcb_query_extension_reply_t *xkb = xcb_get_extension_data(connection, &xcb_xkb_id);
    Reply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr), std::free);
    if (!input || !input->present || !xkb || !xkb->present || !version)
        return;
    m_connection->inputOpcode = input->major_opcode;
    m_connection->xkbEventBase = xkb->first_event;

    // Raw key presses of the master keyboards: each key once, whichever device sent it.
    struct {
        // The length of 1 announces one 32-bit word of mask right behind the head, so `mask` must
        // directly follow it in the struct.
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } rawKeys{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // Both selections are checked, which waits for the server: keys typed once the constructor has
    // returned are already being reported.
    const xcb_void_cookie_t selected = xcb_input_xi_select_events_checked(connection, root, 1, &rawKeys.head);
    Reply<xcb_generic_error_t> selectError(xcb_request_check(connection, selected), std::free);
    xcb_xkb_select_events_details_t details{};
    details.affectState = kGroupParts;
    details.stateDetails = kGroupParts;
    const xcb_void_cookie_t groups = xcb_xkb_select_events_aux_checked(
        connection, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0, 0, 0, &details);
    Reply<xcb_generic_error_t> groupError(xcb_request_check(connection, groups), std::free);
    if (selectError || groupError)
        return;
    // The thread comes last because run() reads the connection and the two extension codes without
    // a lock.
    m_isListening = true;
    m_thread = std::thread([this, afterKeyPresses] { run(afterKeyPresses); });
}

KeyboardGroupSwitch::~KeyboardGroupSwitch()
{
    stop();
}

void KeyboardGroupSwitch::stop()
{
    // The flag must be raised before the join. The thread sees it after at most one 20 ms poll
    // when no events come. A second call finds nothing to join.
    m_isStopping = true;
    if (m_thread.joinable())
        m_thread.join();
}

void KeyboardGroupSwitch::run(int afterKeyPresses)
{
    xcb_connection_t *connection = m_connection->connection;
    int presses = 0;
    bool isSwitchSent = false;
    pollfd socket{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (!m_isStopping && !xcb_connection_has_error(connection)) {
        // Empties xcb's own queue before polling: events already read from the socket would not
        // make it readable again.
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_GE_GENERIC) {
                const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
                if (generic->extension == m_connection->inputOpcode && generic->event_type == XCB_INPUT_RAW_KEY_PRESS) {
                    ++presses;
                    // The order of the reports decides. With afterKeyPresses 3, if presses 4 and 5
                    // are reported before the group change and press 6 after it,
                    // m_pressesAfterSwitch becomes 1.
                    if (m_hasSwitched)
                        ++m_pressesAfterSwitch;
                }
            } else if (type == m_connection->xkbEventBase && event->pad0 == XCB_XKB_STATE_NOTIFY && isSwitchSent) {
                // All XKB events share one event code; their kind is in the byte that the generic
                // event calls pad0. Changes before the switch was sent are not counted as its
                // effect.
                const auto *notify = reinterpret_cast<const xcb_xkb_state_notify_event_t *>(event);
                if (notify->changed & kGroupParts)
                    m_hasSwitched = true;
            }
            std::free(event);
        }
        // Several presses may have been drained in one go, hence >=. With 0 the switch goes out on
        // the first pass, before any key.
        if (!isSwitchSent && presses >= afterKeyPresses) {
            isSwitchSent = true;
            if (m_way == Way::lockGroup) {
                // Group 0 gives 1 and group 1 gives 0; a failed query (-1) also gives 0.
                lockGroupOn(connection, (groupOf(connection) + 1) % 2);
            } else {
                xcb_grab_server(connection);
                xcb_test_fake_input(connection, XCB_KEY_PRESS, kLeftAlt, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                xcb_test_fake_input(connection, XCB_KEY_PRESS, kLeftShift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                xcb_test_fake_input(connection, XCB_KEY_RELEASE, kLeftShift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                xcb_test_fake_input(connection, XCB_KEY_RELEASE, kLeftAlt, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                xcb_ungrab_server(connection);
            }
            // Pushes out the buffered requests and waits until the server has carried them out,
            // the release of the grab included.
            roundTrip(connection);
            // Skips the poll, since waiting for replies may have moved events from the socket into
            // xcb's queue.
            continue;
        }
        ::poll(&socket, 1, 20);
    }
}

int KeyboardGroupSwitch::currentGroup()
{
    xcb_connection_t *connection = connectWithXkb();
    if (!connection)
        return -1;
    const int group = groupOf(connection);
    xcb_disconnect(connection);
    return group;
}

bool KeyboardGroupSwitch::lockGroup(int group)
{
    xcb_connection_t *connection = connectWithXkb();
    if (!connection)
        return false;
    // xcb_request_check() gives null on a broken connection as it does on success; the round trip
    // tells the two apart.
    const bool locked = lockGroupOn(connection, group) && roundTrip(connection);
    xcb_disconnect(connection);
    return locked;
}

} // namespace talvenor::testing
