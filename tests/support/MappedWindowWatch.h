#pragma once

#include "support/XClientConnection.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace talvenor::testing {

// A window a client mapped: one the window manager framed and showed, an override-redirect window
// mapped straight onto the root, or one its client withdrew again (as a client hides a window it
// asked to map) before the window manager had come to show it.
struct MappedWindow {
    xcb_window_t window = XCB_WINDOW_NONE;
    QString title;      // _NET_WM_NAME, else WM_NAME, as last read before it came up
    QString windowType; // the first _NET_WM_WINDOW_TYPE, as "_NET_WM_WINDOW_TYPE_NORMAL"
    QSize size;         // of the client window, without the frame; invalid when it had gone
    bool overrideRedirect = false;
    qint64 processId = 0; // _NET_WM_PID; 0 when the window went before it could be read
    uint32_t client = 0;  // the X client that made it: the window id without its resource bits
    bool reachedTheScreen = true; // false when it was withdrawn before it was shown
};

// Watches the X server, from its construction on, for every top-level window that comes onto the
// screen, however briefly. A thread of its own hears the server's notifications as they come and
// reads each window when it is made and again when it comes up, whatever the test's thread is
// waiting for meanwhile.
class MappedWindowWatch {
public:
    MappedWindowWatch();
    ~MappedWindowWatch();
    MappedWindowWatch(const MappedWindowWatch &) = delete;
    MappedWindowWatch &operator=(const MappedWindowWatch &) = delete;

    bool isWatching() const;

    // Waits until the window manager has handled every request made before the call, then until
    // the watch has heard everything the server reported up to a message the watch sends itself:
    // every window mapped by then is listed. False when either did not answer.
    bool catchUp();

    // The windows of the process `processId` (found by their _NET_WM_PID, or made by the same X
    // client as one that bears it) mapped since the watch began or was last cleared, in order, as
    // far as the watch has caught up.
    QList<MappedWindow> mappedWindowsOf(qint64 processId) const;

    // Forgets the windows mapped so far.
    void clear();

private:
    struct Made {
        uint32_t client = 0;
        qint64 processId = 0;
        QString title;
        QString windowType;
    };

    bool sendMark(uint32_t mark);
    void watch();
    void handle(const xcb_generic_event_t &event);
    void readProperties(xcb_window_t window);
    void recordShown(xcb_window_t window, bool overrideRedirect);
    void recordWithdrawn(xcb_window_t window);
    MappedWindow describe(xcb_window_t window);

    XClientConnection m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    // A window of the watch's own, never shown, that receives its marks.
    xcb_window_t m_markWindow = XCB_WINDOW_NONE;
    xcb_atom_t m_markType = XCB_ATOM_NONE;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
    xcb_atom_t m_utf8String = XCB_ATOM_NONE;
    xcb_atom_t m_windowType = XCB_ATOM_NONE;
    xcb_atom_t m_processId = XCB_ATOM_NONE;
    std::thread m_thread;

    // Below, shared with the thread.
    mutable std::mutex m_mutex;
    std::condition_variable m_markHeard;
    uint32_t m_lastMarkHeard = 0;
    uint32_t m_lastMarkSent = 0;
    QHash<xcb_window_t, Made> m_made;
    QHash<xcb_window_t, xcb_window_t> m_clientOfFrame;
    QSet<xcb_window_t> m_everShown;
    QList<MappedWindow> m_mapped;
};

} // namespace talvenor::testing
