#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace talvenor {

// A top-level window of the desktop, as a picture of it can be asked for.
struct CapturableWindow {
    quint64 id = 0;
    std::optional<qint64> processId{};
    std::optional<QString> title{};
    QRectF frame{}; // screen coordinates in points
};

// The windowing system failed a request; its message is passed on as it is.
struct WindowCaptureSystemError {
    QString message;
};

// The window's own pixels cannot be had: the screen shows another window over part of it and
// nothing keeps an off-screen copy of its content.
struct WindowCaptureRefused {};

using WindowListOutcome = std::variant<QList<CapturableWindow>, WindowCaptureSystemError>;
using WindowImageOutcome = std::variant<QImage, WindowCaptureRefused, WindowCaptureSystemError>;

// Pictures of single windows of other applications. Main thread only.
class WindowCapture {
public:
    virtual ~WindowCapture() = default;

    // Whether the system lets this program see other windows' pixels, and asking for it.
    virtual bool isCaptureAllowed() = 0;
    virtual bool requestCaptureAccess() = 0;
    // Pixels the display has per point: a picture is never taken finer than this.
    virtual double pixelsPerPoint() const = 0;
    // The managed windows, shown or not, bottom to top.
    virtual WindowListOutcome windows() = 0;
    // Only the window's own pixels, scaled to `size`; never what another window shows over it.
    virtual WindowImageOutcome captureWindow(quint64 windowId, QSize size) = 0;
};

namespace windowCaptureBackends {
// X11: a composited window's off-screen pixmap, else the screen's pixels of a window nothing
// covers.
std::unique_ptr<WindowCapture> create();
} // namespace windowCaptureBackends

} // namespace talvenor
