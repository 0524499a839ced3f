#include "platform/linux/EwmhWorkspace.h"

#include "platform/PlatformLogging.h"

#include <QFile>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <utility>
#include <unistd.h>
#include <vector>

namespace talvenor {

namespace {

struct ConnectionDeleter {
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
struct FreeDeleter {
    void operator()(void *memory) const { std::free(memory); }
};
template<typename T>
using ReplyPtr = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    ReplyPtr<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The boot time in /proc/stat, in seconds since the epoch: a fixed number, read once.
qint64 bootTimeSeconds()
{
    static const qint64 seconds = [] {
        QFile systemStat(QStringLiteral("/proc/stat"));
        if (!systemStat.open(QIODevice::ReadOnly))
            return qint64(-1);
        for (const QByteArray &line : systemStat.readAll().split('\n')) {
            if (line.startsWith("btime "))
                return line.mid(6).trimmed().toLongLong();
        }
        return qint64(-1);
    }();
    return seconds;
}

// Process start time from /proc/<pid>/stat (field 22, clock ticks after boot), as a date; none
// when the process is gone or its line unreadable. Read on every question about the process,
// so without the file layers of Qt.
std::optional<QDateTime> processStartTime(qint64 pid)
{
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return std::nullopt;
    char line[1024];
    const ssize_t length = ::read(file, line, sizeof line - 1);
    ::close(file);
    if (length <= 0)
        return std::nullopt;
    // The command name (field 2) may hold spaces and parentheses: fields follow the last ')'.
    const QByteArray content = QByteArray::fromRawData(line, qsizetype(length));
    const qsizetype close = content.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = content.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const qulonglong ticks = fields.at(19).toULongLong(&ok); // field 22 overall
    if (!ok)
        return std::nullopt;
    // Counted from a fixed boot time, two readings of one process always agree and a relaunch
    // under the same id never does.
    const qint64 bootSeconds = bootTimeSeconds();
    if (bootSeconds < 0)
        return std::nullopt;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    return QDateTime::fromMSecsSinceEpoch(bootSeconds * 1000 + qint64(ticks) * 1000 / ticksPerSecond, Qt::UTC);
}

} // namespace

// What a client window says of itself: set before the window is mapped, kept until the server
// reports the window destroyed (its id may then be given to a window of another program).
struct WindowFacts {
    qint64 pid = 0;
    QString instance;
    QString windowClass;
};

struct EwmhWorkspace::Private {
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection;
    xcb_window_t root = XCB_NONE;
    xcb_atom_t activeWindow = XCB_NONE;
    xcb_atom_t wmPid = XCB_NONE;
    xcb_atom_t clientList = XCB_NONE;
    std::unique_ptr<QSocketNotifier> notifier;
    qint64 lastActivePid = 0;

    // The root window's properties as last read, kept until the server reports a change of
    // them: a write into a field asks who is in front a dozen times within a few milliseconds,
    // and each reading was a round trip to a server busy delivering the keys.
    std::optional<xcb_window_t> activeClientKept;
    std::optional<QList<xcb_window_t>> clientListKept;
    std::map<xcb_window_t, WindowFacts> factsKept;
    bool isActiveChangeHeard = false;

    // Takes in the events the server has sent so far, without waiting for more: every change
    // made before now has been reported once its notification is here, so what is kept and
    // not reported changed is what a reading would give.
    void takeEvents()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection.get())) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
                if (notify->window == root && notify->atom == activeWindow) {
                    activeClientKept.reset();
                    isActiveChangeHeard = true;
                } else if (notify->window == root && notify->atom == clientList) {
                    clientListKept.reset();
                }
            } else if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY) {
                factsKept.erase(reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window);
            }
            std::free(event);
        }
    }

    bool isConnected() const { return !xcb_connection_has_error(connection.get()); }

    QList<xcb_window_t> readWindowList(xcb_atom_t property)
    {
        ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection.get(), xcb_get_property(connection.get(), 0, root, property, XCB_ATOM_WINDOW, 0, 4096), nullptr));
        if (!reply || reply->type != XCB_ATOM_WINDOW)
            return {};
        const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
        QList<xcb_window_t> list;
        for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i)
            list.append(windows[i]);
        return list;
    }

    xcb_window_t activeClient()
    {
        takeEvents();
        if (!activeClientKept || !isConnected()) {
            const QList<xcb_window_t> windows = readWindowList(activeWindow);
            activeClientKept = windows.isEmpty() ? xcb_window_t(XCB_NONE) : windows.front();
        }
        return *activeClientKept;
    }

    QList<xcb_window_t> clients()
    {
        takeEvents();
        if (!clientListKept || !isConnected()) {
            clientListKept = readWindowList(clientList);
        }
        return *clientListKept;
    }

    // The property requests below are sent first and answered later, so that several go in one
    // round trip.
    xcb_get_property_cookie_t requestPid(xcb_window_t window)
    {
        return xcb_get_property(connection.get(), 0, window, wmPid, XCB_ATOM_CARDINAL, 0, 1);
    }

    std::optional<qint64> pidFrom(xcb_get_property_cookie_t cookie)
    {
        ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection.get(), cookie, nullptr));
        if (!reply || xcb_get_property_value_length(reply.get()) != 4)
            return std::nullopt;
        return qint64(*static_cast<const uint32_t *>(xcb_get_property_value(reply.get())));
    }

    xcb_get_property_cookie_t requestClass(xcb_window_t window)
    {
        return xcb_get_property(connection.get(), 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    }

    // WM_CLASS holds "instance\0class\0".
    std::pair<QString, QString> classFrom(xcb_get_property_cookie_t cookie)
    {
        ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection.get(), cookie, nullptr));
        if (!reply)
            return {};
        const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply.get())),
                               xcb_get_property_value_length(reply.get()));
        const QList<QByteArray> parts = value.split('\0');
        return {QString::fromLocal8Bit(parts.value(0)), QString::fromLocal8Bit(parts.value(1))};
    }

    // The facts of each window, read in one round trip for those not kept; a window that
    // names no process is asked again next time. Its destruction is asked to be reported before
    // its properties are read, and the facts are kept only when that request took: a window id
    // that named no window then (one just destroyed, its id soon another program's) is read
    // again next time.
    std::vector<std::optional<WindowFacts>> factsOf(const QList<xcb_window_t> &windows)
    {
        struct Request {
            xcb_void_cookie_t watch;
            xcb_get_property_cookie_t pid;
            xcb_get_property_cookie_t windowClass;
        };
        std::vector<std::optional<Request>> requests(std::size_t(windows.size()));
        for (qsizetype i = 0; i < windows.size(); ++i) {
            if (windows[i] == XCB_NONE || factsKept.contains(windows[i]))
                continue;
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            requests[std::size_t(i)] = Request{
                xcb_change_window_attributes_checked(connection.get(), windows[i], XCB_CW_EVENT_MASK, &mask),
                requestPid(windows[i]), requestClass(windows[i])};
        }
        std::vector<std::optional<WindowFacts>> facts;
        facts.reserve(requests.size());
        for (qsizetype i = 0; i < windows.size(); ++i) {
            const xcb_window_t window = windows[i];
            const std::optional<Request> &request = requests[std::size_t(i)];
            if (!request) {
                const auto kept = factsKept.find(window);
                facts.push_back(kept != factsKept.end() ? std::optional(kept->second) : std::nullopt);
                continue;
            }
            const std::optional<qint64> pid = pidFrom(request->pid);
            auto [instance, windowClass] = classFrom(request->windowClass);
            // Answered already: the replies read above came after it.
            const ReplyPtr<xcb_generic_error_t> watchError(xcb_request_check(connection.get(), request->watch));
            if (!pid) {
                facts.push_back(std::nullopt);
                continue;
            }
            WindowFacts read{*pid, instance, windowClass};
            if (!watchError)
                factsKept.insert_or_assign(window, read);
            facts.push_back(std::move(read));
        }
        return facts;
    }

    std::optional<WindowFacts> factsOf(xcb_window_t window) { return factsOf(QList<xcb_window_t>{window}).front(); }

    // The process is looked up afresh each time: it may have quit, or its id be another's now.
    static std::optional<RunningApplication> applicationOf(const WindowFacts &facts)
    {
        std::optional<QDateTime> launchTime = processStartTime(facts.pid);
        if (!launchTime && !QFile::exists(QStringLiteral("/proc/%1").arg(facts.pid)))
            return std::nullopt;
        RunningApplication application;
        application.processId = facts.pid;
        if (!facts.windowClass.isEmpty())
            application.identifier = facts.windowClass;
        application.localizedName = facts.windowClass.isEmpty() ? facts.instance : facts.windowClass;
        application.launchTime = std::move(launchTime);
        return application;
    }
};

EwmhWorkspace::EwmhWorkspace(std::unique_ptr<Private> d, QObject *parent)
    : Workspace(parent)
    , d(std::move(d))
{
    this->d->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(this->d->connection.get()),
                                                          QSocketNotifier::Read);
    connect(this->d->notifier.get(), &QSocketNotifier::activated, this, &EwmhWorkspace::drainEvents);
    const std::optional<WindowFacts> active = this->d->factsOf(this->d->activeClient());
    this->d->lastActivePid = active ? active->pid : 0;
}

EwmhWorkspace::~EwmhWorkspace() = default;

std::unique_ptr<EwmhWorkspace> EwmhWorkspace::create(QObject *parent)
{
    auto d = std::make_unique<Private>();
    d->connection.reset(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(d->connection.get())) {
        qCWarning(lcPlatform) << "Workspace: no X display";
        return nullptr;
    }
    d->root = xcb_setup_roots_iterator(xcb_get_setup(d->connection.get())).data->root;
    d->activeWindow = internAtom(d->connection.get(), "_NET_ACTIVE_WINDOW");
    d->wmPid = internAtom(d->connection.get(), "_NET_WM_PID");
    d->clientList = internAtom(d->connection.get(), "_NET_CLIENT_LIST");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(d->connection.get(), d->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(d->connection.get());
    return std::unique_ptr<EwmhWorkspace>(new EwmhWorkspace(std::move(d), parent));
}

// Reading a reply can pull pending events off the socket into xcb's queue, where the socket
// notifier never sees them: every synchronous request is followed by a queued drain.
void EwmhWorkspace::scheduleDrain()
{
    if (m_isDrainScheduled)
        return;
    m_isDrainScheduled = true;
    QMetaObject::invokeMethod(this, &EwmhWorkspace::drainEvents, Qt::QueuedConnection);
}

std::optional<RunningApplication> EwmhWorkspace::frontmostApplication()
{
    scheduleDrain();
    const std::optional<WindowFacts> facts = d->factsOf(d->activeClient());
    return facts ? Private::applicationOf(*facts) : std::nullopt;
}

std::optional<RunningApplication> EwmhWorkspace::runningApplication(qint64 processId)
{
    scheduleDrain();
    for (const std::optional<WindowFacts> &facts : d->factsOf(d->clients())) {
        if (facts && facts->pid == processId)
            return Private::applicationOf(*facts);
    }
    return std::nullopt;
}

bool EwmhWorkspace::activate(qint64 processId)
{
    scheduleDrain();
    const QList<xcb_window_t> windows = d->clients();
    const std::vector<std::optional<WindowFacts>> facts = d->factsOf(windows);
    for (qsizetype i = 0; i < windows.size(); ++i) {
        if (!facts[std::size_t(i)] || facts[std::size_t(i)]->pid != processId)
            continue;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = windows[i];
        event.type = d->activeWindow;
        event.data.data32[0] = 2; // source: a pager, so the window manager does not refuse it
        event.data.data32[1] = XCB_CURRENT_TIME;
        const xcb_void_cookie_t cookie = xcb_send_event_checked(
            d->connection.get(), 0, d->root,
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char *>(&event));
        ReplyPtr<xcb_generic_error_t> error(xcb_request_check(d->connection.get(), cookie));
        return !error;
    }
    return false;
}

QStringList EwmhWorkspace::runningWindowClasses()
{
    scheduleDrain();
    QStringList classes;
    for (const std::optional<WindowFacts> &facts : d->factsOf(d->clients())) {
        if (facts && !facts->windowClass.isEmpty() && !classes.contains(facts->windowClass))
            classes.append(facts->windowClass);
    }
    return classes;
}

std::optional<QRect> EwmhWorkspace::activeWindowFrame()
{
    scheduleDrain();
    const xcb_window_t window = d->activeClient();
    if (window == XCB_NONE)
        return std::nullopt;
    xcb_connection_t *connection = d->connection.get();
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection, window);
    const xcb_translate_coordinates_cookie_t originCookie = xcb_translate_coordinates(connection, window, d->root, 0, 0);
    ReplyPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, geometryCookie, nullptr));
    ReplyPtr<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(connection, originCookie, nullptr));
    if (!geometry || !origin)
        return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

void EwmhWorkspace::drainEvents()
{
    m_isDrainScheduled = false;
    d->takeEvents();
    if (!d->isConnected()) {
        d->notifier->setEnabled(false);
        qCWarning(lcPlatform) << "Workspace: X connection lost";
        return;
    }
    if (!std::exchange(d->isActiveChangeHeard, false))
        return;
    // The window manager passes through "no active window" on every switch; only a new
    // owner counts as an activation.
    const std::optional<WindowFacts> active = d->factsOf(d->activeClient());
    if (!active || active->pid == d->lastActivePid)
        return;
    d->lastActivePid = active->pid;
    Q_EMIT applicationActivated(active->pid);
}

namespace {
class NullWorkspace final : public Workspace {
public:
    using Workspace::Workspace;
    std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
    std::optional<RunningApplication> runningApplication(qint64) override { return std::nullopt; }
    bool activate(qint64) override { return false; }
};
} // namespace

namespace workspaceBackends {
std::unique_ptr<Workspace> create(QObject *parent)
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        if (auto workspace = EwmhWorkspace::create(parent))
            return workspace;
    }
    return std::make_unique<NullWorkspace>(parent);
}
} // namespace workspaceBackends

} // namespace talvenor
