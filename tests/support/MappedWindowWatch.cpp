/*
 * Records the top-level windows that get mapped on the X server, with title, type, size and owner,
 * so that short-lived ones are not missed. A thread reads the root window's events on m_connection
 * and fills the lists under m_mutex. The test's side talks to that thread by client messages
 * carrying numbers, called marks: one makes it end, the others show how far it has read. Calling
 * catchUp() before mappedWindowsOf() makes sure that earlier maps are in the list.
 */
#include "support/MappedWindowWatch.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

namespace talvenor::testing {
namespace {

// The mark that tells the watching thread to end.
constexpr uint32_t kStopMark = 0;
// The type of the client messages that carry marks to the watching thread.
constexpr const char *kMarkType = "_TALVENOR_TEST_MAPPED_WINDOW_WATCH_MARK";

template<typename Reply>
using OwnedReply = std::unique_ptr<Reply, decltype(&std::free)>;

template<typename Reply>
OwnedReply<Reply> ownedReply(Reply *reply)
{
    return OwnedReply<Reply>(reply, std::free);
}

QString propertyText(const xcb_get_property_reply_t *reply)
{
    // A property that is not set comes back with format 0, so it too ends as an empty text.
    if (!reply || reply->format != 8)
        return {};
    return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
}

std::optional<uint32_t> firstValue(const xcb_get_property_reply_t *reply)
{
    // The length is in bytes: 4 is one 32-bit value.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply) < 4)
        return std::nullopt;
    return *static_cast<const uint32_t *>(xcb_get_property_value(reply));
}

} // namespace

// Each early return leaves m_thread unstarted, which is what isWatching() reports. The ids and
// atoms are all set before the thread starts, so it reads them without the lock.
MappedWindowWatch::MappedWindowWatch()
{
    if (!m_connection.isConnected())
        return;
    xcb_connection_t *connection = m_connection.get();
    m_root = m_connection.root();
    m_markType = m_connection.atom(kMarkType);
    m_netWmName = m_connection.atom("_NET_WM_NAME");
    m_utf8String = m_connection.atom("UTF8_STRING");
    m_windowType = m_connection.atom("_NET_WM_WINDOW_TYPE");
    m_processId = m_connection.atom("_NET_WM_PID");
    m_markWindow = xcb_generate_id(connection);
    // Never mapped here: the window is only an address for marks. An event sent with an empty mask
    // goes to the client that created the window, which is this connection.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_markWindow, m_root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    // Reports creation, mapping, reparenting, unmapping and destruction of the root's children.
    // The request is checked, so windows made after the constructor returns are covered.
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (ownedReply(xcb_request_check(connection,
                                     xcb_change_window_attributes_checked(connection, m_root, XCB_CW_EVENT_MASK, &events))))
        return;
    m_thread = std::thread([this] { watch(); });
}

MappedWindowWatch::~MappedWindowWatch()
{
    if (!m_thread.joinable())
        return;
    // A connection that failed ends the thread's wait by itself.
    sendMark(kStopMark);
    // The thread uses the members, so it has to be over before they are destroyed.
    m_thread.join();
}

bool MappedWindowWatch::isWatching() const
{
    // A thread that ended because the connection broke is still joinable, so the connection is
    // asked as well.
    return m_thread.joinable() && m_connection.isConnected();
}

bool MappedWindowWatch::sendMark(uint32_t mark)
{
    // Checked, so the server has it (and the watch will read it) once this returns.
    return m_connection.sendClientMessage(m_markWindow, XCB_EVENT_MASK_NO_EVENT, m_markWindow, kMarkType,
                                          {mark, 0, 0, 0, 0});
}

// Works in two steps whose order matters: first the window manager finishes the maps it was asked
// for, then a mark is sent behind the events these caused. False means the list may be incomplete.
bool MappedWindowWatch::catchUp()
{
    if (!isWatching())
        return false;
    // The manager frames and maps a window it was asked to map before it answers a later request.
    if (!XClientConnection().waitForWindowManager())
        return false;
    uint32_t mark = 0;
    {
        const std::lock_guard lock(m_mutex);
        // Counted up before use: from a counter at 0 the first mark is 1, which leaves kStopMark
        // to the destructor.
        mark = ++m_lastMarkSent;
    }
    if (!sendMark(mark))
        return false;
    // The server reports in order: once the mark is heard, so is every map before it.
    std::unique_lock lock(m_mutex);
    // The condition is tested before sleeping too, so a mark heard before this line is not waited
    // for in vain.
    return m_markHeard.wait_for(lock, std::chrono::seconds(10), [&] { return m_lastMarkHeard >= mark; });
}

QList<MappedWindow> MappedWindowWatch::mappedWindowsOf(qint64 processId) const
{
    const std::lock_guard lock(m_mutex);
    // Not every window names its process. One that does not is still counted if any window known
    // from the same X client bears the process id.
    QSet<uint32_t> clients;
    for (const Made &made : m_made) {
        if (made.processId == processId)
            clients.insert(made.client);
    }
    QList<MappedWindow> windows;
    for (const MappedWindow &window : m_mapped) {
        if (window.processId == processId || clients.contains(window.client))
            windows.append(window);
    }
    return windows;
}

void MappedWindowWatch::clear()
{
    const std::lock_guard lock(m_mutex);
    // Empties only the list of results. What is known of windows, frames and clients stays, since
    // a window made earlier may be mapped later.
    m_mapped.clear();
}

void MappedWindowWatch::watch()
{
    // Blocks until an event comes; null means that the connection has failed, and ends the thread.
    while (xcb_generic_event_t *event = xcb_wait_for_event(m_connection.get())) {
        const auto owned = ownedReply(event);
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto &message = *reinterpret_cast<const xcb_client_message_event_t *>(event);
            if (message.window != m_markWindow || message.type != m_markType)
                continue;
            if (message.data.data32[0] == kStopMark)
                return;
            {
                // Changed under the mutex that catchUp() waits with, so the wake-up cannot slip in
                // between its test and its sleep.
                const std::lock_guard lock(m_mutex);
                m_lastMarkHeard = message.data.data32[0];
            }
            m_markHeard.notify_all();
            continue;
        }
        handle(*event);
    }
}

void MappedWindowWatch::handle(const xcb_generic_event_t &event)
{
    switch (event.response_type & 0x7f) {
    case XCB_CREATE_NOTIFY: {
        const auto &created = reinterpret_cast<const xcb_create_notify_event_t &>(event);
        // An early reading, in case the window is gone before a later one. Properties are often
        // set after creation, so they are read again when the window is reparented or shown.
        if (created.parent == m_root)
            readProperties(created.window);
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        // A client window leaving the root for the frame the manager shows it in.
        const auto &reparented = reinterpret_cast<const xcb_reparent_notify_event_t &>(event);
        if (reparented.event == m_root && reparented.parent != m_root) {
            {
                const std::lock_guard lock(m_mutex);
                // The manager maps the frame, so the later map event on the root names the frame;
                // this entry leads back to the client's window.
                m_clientOfFrame.insert(reparented.parent, reparented.window);
            }
            readProperties(reparented.window);
        }
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto &mapped = reinterpret_cast<const xcb_map_notify_event_t &>(event);
        if (mapped.event != m_root)
            break;
        std::optional<xcb_window_t> client;
        {
            const std::lock_guard lock(m_mutex);
            if (const auto found = m_clientOfFrame.constFind(mapped.window); found != m_clientOfFrame.cend())
                client = *found;
        }
        // A framed window is recorded under the client's own id. Without a known frame, the mapped
        // window stands for itself, as menus and tooltips that bypass the manager do.
        if (client)
            recordShown(*client, false);
        else
            recordShown(mapped.window, mapped.override_redirect);
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        // Sent by a client to the root, as it withdraws a window it had asked to map.
        const auto &unmapped = reinterpret_cast<const xcb_unmap_notify_event_t &>(event);
        // The top bit marks an event sent by a client; the server's own unmap events are left out.
        if ((event.response_type & 0x80) && unmapped.event == m_root)
            recordWithdrawn(unmapped.window);
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto &destroyed = reinterpret_cast<const xcb_destroy_notify_event_t &>(event);
        const std::lock_guard lock(m_mutex);
        // X ids can be used again: a stale entry would credit a new window to the old frame's
        // client.
        m_clientOfFrame.remove(destroyed.window);
        break;
    }
    default:
        break;
    }
}

// What a window bears now; a window already gone keeps what was read of it before.
void MappedWindowWatch::readProperties(xcb_window_t window)
{
    xcb_connection_t *connection = m_connection.get();
    const auto property = [&](xcb_atom_t name, xcb_atom_t type) {
        // The limit counts 32-bit units, so up to 4096 bytes are read.
        return xcb_get_property(connection, 0, window, name, type, 0, 1024);
    };
    // All four requests go out before the first reply is awaited, which costs one round trip
    // instead of four.
    const xcb_get_property_cookie_t netName = property(m_netWmName, m_utf8String);
    const xcb_get_property_cookie_t name = property(XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
    const xcb_get_property_cookie_t type = property(m_windowType, XCB_ATOM_ATOM);
    const xcb_get_property_cookie_t processId = property(m_processId, XCB_ATOM_CARDINAL);
    const QString netTitle = propertyText(ownedReply(xcb_get_property_reply(connection, netName, nullptr)).get());
    const QString title = propertyText(ownedReply(xcb_get_property_reply(connection, name, nullptr)).get());
    QString typeName;
    if (const std::optional<uint32_t> first = firstValue(ownedReply(xcb_get_property_reply(connection, type, nullptr)).get())) {
        if (const auto atomName = ownedReply(xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, *first), nullptr)))
            typeName = QString::fromLatin1(xcb_get_atom_name_name(atomName.get()), xcb_get_atom_name_name_length(atomName.get()));
    }
    const std::optional<uint32_t> pid = firstValue(ownedReply(xcb_get_property_reply(connection, processId, nullptr)).get());

    // Taken only after the last reply, so callers on other threads are not held up by the server.
    const std::lock_guard lock(m_mutex);
    Made &made = m_made[window];
    // Clears the bits a client may choose for itself, leaving its base. With a mask of 0x1fffff,
    // windows 0x1200003 and 0x1200007 both give 0x1200000.
    made.client = window & ~xcb_get_setup(connection)->resource_id_mask;
    // Empty answers overwrite nothing. Where both titles are set, the UTF-8 one wins.
    if (!netTitle.isEmpty() || !title.isEmpty())
        made.title = netTitle.isEmpty() ? title : netTitle;
    if (!typeName.isEmpty())
        made.windowType = typeName;
    if (pid)
        made.processId = *pid;
}

MappedWindow MappedWindowWatch::describe(xcb_window_t window)
{
    readProperties(window);
    xcb_connection_t *connection = m_connection.get();
    // Stays invalid if the window is already gone when its geometry is asked for.
    QSize size;
    if (const auto geometry = ownedReply(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr)))
        size = QSize(geometry->width, geometry->height);
    const std::lock_guard lock(m_mutex);
    const Made &made = m_made[window];
    return MappedWindow{.window = window,
                        .title = made.title,
                        .windowType = made.windowType,
                        .size = size,
                        .overrideRedirect = false,
                        .processId = made.processId,
                        .client = made.client};
}

void MappedWindowWatch::recordShown(xcb_window_t window, bool overrideRedirect)
{
    // Done before locking, because describe() takes m_mutex itself.
    MappedWindow shown = describe(window);
    shown.overrideRedirect = overrideRedirect;
    const std::lock_guard lock(m_mutex);
    // Remembered even across clear(), so that recordWithdrawn() can tell a window being hidden
    // from one that never appeared.
    m_everShown.insert(window);
    // Withdrawn while the manager was still on its way to show it: shown all the same.
    for (MappedWindow &listed : m_mapped) {
        if (listed.window == window && !listed.reachedTheScreen) {
            // The earlier entry is replaced in place, so the window is not listed twice and keeps
            // its position.
            listed = shown;
            return;
        }
    }
    m_mapped.append(shown);
}

void MappedWindowWatch::recordWithdrawn(xcb_window_t window)
{
    {
        const std::lock_guard lock(m_mutex);
        // A window that was shown before is merely being hidden, which adds nothing to the list.
        if (m_everShown.contains(window))
            return;
    }
    MappedWindow withdrawn = describe(window);
    // Marks the entry as asked for but not seen; recordShown() looks for this flag if the map
    // still arrives.
    withdrawn.reachedTheScreen = false;
    const std::lock_guard lock(m_mutex);
    m_mapped.append(withdrawn);
}

} // namespace talvenor::testing
