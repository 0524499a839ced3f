#include "platform/WindowInputRegion.h"
#include "platform/linux/QtX11Connection.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <vector>

namespace talvenor::windowInputRegion {

// Thread contract: uses Qt's own X connection, so only on the GUI thread.
void set(QWindow *window, const QRegion &region)
{
    if (!window || !window->handle())
        return;
    xcb_connection_t *connection = qtX11Connection();
    if (!connection)
        return;
    const auto id = xcb_window_t(window->winId());
    if (region.isEmpty()) {
        // No source: the input shape follows the window's bounding shape again.
        xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_NONE);
        return;
    }
    std::vector<xcb_rectangle_t> rectangles;
    for (const QRect &rect : region)
        rectangles.push_back({int16_t(rect.x()), int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height())});
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                         uint32_t(rectangles.size()), rectangles.data());
}

} // namespace talvenor::windowInputRegion
