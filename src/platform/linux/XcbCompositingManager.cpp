#include "platform/CompositingManager.h"
#include "platform/linux/QtX11Connection.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace talvenor {

namespace {

// How often the owner of the selection is asked for: a manager that starts or stops is noticed
// within this time.
constexpr auto kPollInterval = std::chrono::seconds(1);

// The screen number of DISPLAY (":0.1" is screen 1); Qt's connection uses that screen.
int defaultScreenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    if (colon < 0 || dot < 0)
        return 0;
    bool ok = false;
    const int screen = display.mid(dot + 1).toInt(&ok);
    return ok && screen >= 0 ? screen : 0;
}

// An EWMH compositing manager owns the selection "_NET_WM_CM_S<screen>" while it runs.
// Thread contract: uses Qt's own X connection, so only on the GUI thread.
class XcbCompositingManager final : public CompositingManager {
public:
    explicit XcbCompositingManager(xcb_connection_t *connection)
        : m_connection(connection)
    {
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(defaultScreenNumber());
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_connection,
                                  xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData()), nullptr),
            &std::free);
        m_selection = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        m_isRunning = queryOwner();
        m_poll.setInterval(kPollInterval);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            const bool running = queryOwner();
            if (running == m_isRunning)
                return;
            m_isRunning = running;
            Q_EMIT runningChanged(running);
        });
        m_poll.start();
    }

    bool isRunning() const override { return m_isRunning; }

private:
    bool queryOwner() const
    {
        if (m_selection == XCB_ATOM_NONE)
            return false;
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr),
            &std::free);
        return reply && reply->owner != XCB_WINDOW_NONE;
    }

    xcb_connection_t *m_connection;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    bool m_isRunning = false;
    QTimer m_poll;
};

// Off X11 the platform composes every window itself.
class AlwaysCompositing final : public CompositingManager {
public:
    bool isRunning() const override { return true; }
};

} // namespace

CompositingManager &CompositingManager::current()
{
    // Owned by the application, so that its timer stops before the connection goes; made again
    // for a later application.
    static QPointer<CompositingManager> manager;
    if (!manager) {
        if (xcb_connection_t *connection = qtX11Connection())
            manager = new XcbCompositingManager(connection);
        else
            manager = new AlwaysCompositing;
        manager->setParent(qGuiApp);
    }
    return *manager;
}

} // namespace talvenor
