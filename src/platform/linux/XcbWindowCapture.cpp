/*
 * Lists the windows of an X11 display and reads their pixels into QImages over an xcb connection
 * of its own. The constructor finds the default screen and interns the atoms; without a screen,
 * listing and capture answer with a system error. With a compositing manager running, a capture
 * reads the off-screen pixmap of the window's top-level frame; otherwise, or where that pixmap
 * cannot be had, it reads the window on screen, provided nothing covers it. Both paths end in the
 * same GetImage step, and the picture is then scaled to the size asked for.
 */
#include "platform/WindowCapture.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace talvenor {

namespace {

template<typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

// Replies from xcb are allocated with malloc and belong to the caller. A null reply may be passed
// in: unique_ptr does not run its deleter for null.
template<typename T>
XcbReply<T> owned(T *reply)
{
    return XcbReply<T>(reply, &std::free);
}

// The Composite extension's two requests used here, sent raw: its client library is not
// part of the base X packages this program builds against.
xcb_extension_t compositeExtension = {"Composite", 0};
constexpr uint8_t kCompositeQueryVersion = 0;
constexpr uint8_t kCompositeNameWindowPixmap = 6;

// Laid out as sent: 12 bytes without padding (1 + 1 + 2 + 4 + 4). Opcodes and length stay 0 here
// because xcb_send_request fills them in.
struct CompositeQueryVersionRequest {
    uint8_t majorOpcode;
    uint8_t minorOpcode;
    uint16_t length;
    uint32_t clientMajorVersion;
    uint32_t clientMinorVersion;
};

struct CompositeNameWindowPixmapRequest {
    uint8_t majorOpcode;
    uint8_t minorOpcode;
    uint16_t length;
    xcb_window_t window;
    xcb_pixmap_t pixmap;
};

// `error` may be null, as when the connection broke before a reply came; the message then carries
// 0. Freeing it stays with the caller.
QString xcbErrorMessage(const char *request, const xcb_generic_error_t *error)
{
    return QStringLiteral("X11 %1 failed (error %2)").arg(QLatin1String(request)).arg(error ? error->error_code : 0);
}

class XcbWindowCapture final : public WindowCapture {
public:
    // xcb_connect returns an object even when it fails, hence the error check in place of a null
    // check. m_screen then stays null, which windows() and captureWindow() test first.
    XcbWindowCapture()
        : m_connection(xcb_connect(nullptr, &m_screenNumber))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        // For display :0.1 the number is 1, so one step is taken. The `rem` test ends the walk if
        // the number is beyond the list, and m_screen stays null.
        for (int index = 0; index < m_screenNumber && screens.rem; ++index)
            xcb_screen_next(&screens);
        if (screens.rem)
            m_screen = screens.data;
        m_clientList = atom("_NET_CLIENT_LIST_STACKING");
        m_pid = atom("_NET_WM_PID");
        m_netName = atom("_NET_WM_NAME");
        m_utf8 = atom("UTF8_STRING");
        // Compositing managers own one selection per screen, named by its number: _NET_WM_CM_S0
        // for screen 0.
        m_compositingSelection = atom("_NET_WM_CM_S" + QByteArray::number(m_screenNumber));
    }
    ~XcbWindowCapture() override { xcb_disconnect(m_connection); }

    // X11 lets every client of the display read any window.
    bool isCaptureAllowed() override { return true; }
    bool requestCaptureAccess() override { return true; }
    double pixelsPerPoint() const override { return 1; }

    WindowListOutcome windows() override
    {
        if (!m_screen)
            return WindowCaptureSystemError{QStringLiteral("X11 display unavailable")};
        xcb_generic_error_t *error = nullptr;
        // The length counts 32-bit units, so at most 4096 windows are read. A root without the
        // property still gives a reply, only without a value, and so an empty list instead of an
        // error.
        auto list = owned(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, m_screen->root, m_clientList, XCB_ATOM_WINDOW, 0, 4096),
            &error));
        if (!list) {
            const QString message = xcbErrorMessage("GetProperty", error);
            std::free(error);
            return WindowCaptureSystemError{message};
        }
        QList<CapturableWindow> result;
        const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(list.get()));
        const int count = xcb_get_property_value_length(list.get()) / int(sizeof(xcb_window_t));
        for (int index = 0; index < count; ++index) {
            // A window may close after the list was read; it then has no frame and is left out. A
            // missing process id or title does not drop it.
            if (std::optional<QRectF> frame = rootFrame(ids[index]))
                result.append({.id = ids[index], .processId = processId(ids[index]), .title = title(ids[index]),
                               .frame = *frame});
        }
        return result;
    }

    WindowImageOutcome captureWindow(quint64 windowId, QSize size) override
    {
        if (!m_screen)
            return WindowCaptureSystemError{QStringLiteral("X11 display unavailable")};
        const auto window = xcb_window_t(windowId);
        // Read again because the window may have moved, changed size or closed since it was
        // listed.
        const std::optional<QRectF> frame = rootFrame(window);
        if (!frame)
            return WindowCaptureSystemError{QStringLiteral("X11 window %1 is gone").arg(windowId)};
        WindowImageOutcome taken = isCompositing() ? fromCompositedPixmap(window, *frame) : fromScreen(window, *frame);
        if (auto *image = std::get_if<QImage>(&taken); image && image->size() != size)
            *image = image->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return taken;
    }

private:
    // The 0 tells the server to create an atom it does not know yet, so NONE comes back only when
    // the request fails.
    xcb_atom_t atom(const QByteArray &name)
    {
        auto reply = owned(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData()), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // GetGeometry places a window relative to its parent, which may be a window manager's frame,
    // so the position comes from translating the window's own (0, 0) to the root. If either query
    // fails, there is no frame.
    std::optional<QRectF> rootFrame(xcb_window_t window)
    {
        auto geometry = owned(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
        auto origin = owned(xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, m_screen->root, 0, 0), nullptr));
        if (!geometry || !origin)
            return std::nullopt;
        return QRectF(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    }

    std::optional<qint64> processId(xcb_window_t window)
    {
        auto reply = owned(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_pid, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (!reply || xcb_get_property_value_length(reply.get()) < 4)
            return std::nullopt;
        return qint64(*static_cast<const uint32_t *>(xcb_get_property_value(reply.get())));
    }

    std::optional<QString> title(xcb_window_t window)
    {
        // The UTF-8 name is tried first, then the Latin-1 one. A reply of type NONE means the
        // window lacks that property.
        for (auto [property, type] : {std::pair{m_netName, m_utf8}, std::pair{xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(XCB_ATOM_STRING)}}) {
            auto reply = owned(xcb_get_property_reply(
                m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, 1024), nullptr));
            if (reply && reply->type != XCB_ATOM_NONE) {
                const auto *bytes = static_cast<const char *>(xcb_get_property_value(reply.get()));
                const int length = xcb_get_property_value_length(reply.get());
                return type == m_utf8 ? QString::fromUtf8(bytes, length) : QString::fromLatin1(bytes, length);
            }
        }
        return std::nullopt;
    }

    bool isCompositing()
    {
        auto owner = owned(xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, m_compositingSelection), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

    // The child of the root that holds `window`: the frame a reparenting window manager made.
    xcb_window_t topLevel(xcb_window_t window)
    {
        // Climbs one parent at a time: from a client inside a frame it stops at the frame, and a
        // window directly under the root is returned itself. If a query fails, the last window
        // reached is the answer.
        for (;;) {
            auto tree = owned(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
            if (!tree || tree->parent == XCB_WINDOW_NONE || tree->parent == tree->root)
                return window;
            window = tree->parent;
        }
    }

    bool isViewable(xcb_window_t window)
    {
        auto attributes = owned(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // Whether the screen shows the whole window: it is on the screen and no window stacked
    // above its frame overlaps it.
    bool isFullyShown(xcb_window_t window, const QRectF &frame)
    {
        if (!QRectF(0, 0, m_screen->width_in_pixels, m_screen->height_in_pixels).contains(frame))
            return false;
        const xcb_window_t frameWindow = topLevel(window);
        auto tree = owned(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_screen->root), nullptr));
        if (!tree)
            return false;
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        bool above = false;
        // QueryTree lists children from bottom to top, so only those after the frame can cover it,
        // and of these only the viewable ones.
        for (int index = 0; index < count; ++index) {
            if (children[index] == frameWindow) {
                above = true;
                continue;
            }
            if (!above || !isViewable(children[index]))
                continue;
            auto geometry = owned(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, children[index]), nullptr));
            if (!geometry)
                continue;
            const int border = geometry->border_width;
            // The position is the outer corner of the border but the size leaves the border out,
            // so it is added on both sides: 100 wide with a border of 2 covers 104.
            const QRectF covering(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
            if (covering.intersects(frame))
                return false;
        }
        // False if the frame was not among the children, since nothing is then known about what
        // lies over it.
        return above;
    }

    // GetImage on a window fails when it is unmapped or reaches off the screen, and gives
    // undefined content where another window covers it. Such a window is refused up front.
    WindowImageOutcome fromScreen(xcb_window_t window, const QRectF &frame)
    {
        if (!isViewable(window) || !isFullyShown(window, frame))
            return WindowCaptureRefused{};
        return image(window, 0, 0, frame.size().toSize());
    }

    WindowImageOutcome fromCompositedPixmap(xcb_window_t window, const QRectF &frame)
    {
        const xcb_query_extension_reply_t *composite = xcb_get_extension_data(m_connection, &compositeExtension);
        if (!composite || !composite->present)
            return fromScreen(window, frame);
        negotiateCompositeVersion();
        const xcb_window_t frameWindow = topLevel(window);
        // The pixmap holds the whole frame, decorations included. With a title bar 24 high and a
        // left edge 4 wide, the window's own pixels start at (4, 24).
        auto offset = owned(xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, frameWindow, 0, 0), nullptr));
        if (!offset)
            return WindowCaptureSystemError{QStringLiteral("X11 window %1 is gone").arg(window)};

        const xcb_pixmap_t pixmap = xcb_generate_id(m_connection);
        CompositeNameWindowPixmapRequest request{0, 0, 0, frameWindow, pixmap};
        // xcb_send_request uses the two entries before the pointer it is given, so the data starts
        // at index 2 and `parts + 2` is passed. The empty last part is the padding, not needed for
        // 12 bytes.
        struct iovec parts[4];
        parts[2] = {&request, sizeof(request)};
        parts[3] = {nullptr, 0};
        const xcb_protocol_request_t protocol{2, &compositeExtension, kCompositeNameWindowPixmap, 1};
        const xcb_void_cookie_t cookie{xcb_send_request(m_connection, XCB_REQUEST_CHECKED, parts + 2, &protocol)};
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            std::free(error);
            // A window the manager does not redirect (it unmapped it) has no pixmap.
            return fromScreen(window, frame);
        }
        WindowImageOutcome taken = image(pixmap, offset->dst_x, offset->dst_y, frame.size().toSize());
        // Until it is freed, the name keeps the pixmap alive in the server. The flush sends the
        // request now instead of with the next capture.
        xcb_free_pixmap(m_connection, pixmap);
        xcb_flush(m_connection);
        return taken;
    }

    // Composite expects a client to state its version before other requests. The flag is set
    // before sending, so this happens once per connection whatever the answer; reply and error are
    // only collected and freed.
    void negotiateCompositeVersion()
    {
        if (m_compositeNegotiated)
            return;
        m_compositeNegotiated = true;
        CompositeQueryVersionRequest request{0, 0, 0, 0, 4};
        struct iovec parts[4];
        parts[2] = {&request, sizeof(request)};
        parts[3] = {nullptr, 0};
        const xcb_protocol_request_t protocol{2, &compositeExtension, kCompositeQueryVersion, 0};
        const unsigned int sequence = xcb_send_request(m_connection, XCB_REQUEST_CHECKED, parts + 2, &protocol);
        xcb_generic_error_t *error = nullptr;
        std::free(xcb_wait_for_reply(m_connection, sequence, &error));
        std::free(error);
    }

    WindowImageOutcome image(xcb_drawable_t drawable, int x, int y, QSize size)
    {
        xcb_generic_error_t *error = nullptr;
        auto reply = owned(xcb_get_image_reply(
            m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(x), int16_t(y),
                          uint16_t(size.width()), uint16_t(size.height()), ~0u),
            &error));
        if (!reply) {
            const QString message = xcbErrorMessage("GetImage", error);
            std::free(error);
            return WindowCaptureSystemError{message};
        }
        if (reply->depth != 24 && reply->depth != 32)
            return QImage(); // a depth this program does not decode; the caller reports a failed capture
        const int length = xcb_get_image_data_length(reply.get());
        // The row length is taken from the data: 100 x 50 pixels in 20000 bytes give 400 per row,
        // just 4 per pixel. Less than that does not fit the 32-bit formats below and yields a null
        // image.
        const qsizetype stride = size.height() > 0 ? length / size.height() : 0;
        if (stride < qsizetype(size.width()) * 4)
            return QImage();
        QImage pixels(xcb_get_image_data(reply.get()), size.width(), size.height(), stride,
                      reply->depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        // `pixels` only wraps the buffer of `reply`, which is freed on return, so the caller needs
        // a deep copy.
        return pixels.copy();
    }

    // Must stay declared before m_connection: members are initialised in this order, and
    // xcb_connect writes the screen number, which a later default would reset to 0.
    int m_screenNumber = 0;
    xcb_connection_t *m_connection;
    xcb_screen_t *m_screen = nullptr;
    xcb_atom_t m_clientList = XCB_ATOM_NONE;
    xcb_atom_t m_pid = XCB_ATOM_NONE;
    xcb_atom_t m_netName = XCB_ATOM_NONE;
    xcb_atom_t m_utf8 = XCB_ATOM_NONE;
    xcb_atom_t m_compositingSelection = XCB_ATOM_NONE;
    bool m_compositeNegotiated = false;
};

} // namespace

std::unique_ptr<WindowCapture> windowCaptureBackends::create()
{
    return std::make_unique<XcbWindowCapture>();
}

} // namespace talvenor
