#pragma once

#include <QObject>

namespace talvenor {

// Whether a compositing manager blends the windows of the display. Without one the X server
// cannot show translucent pixels: they come out black, and window opacity does nothing.
class CompositingManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isRunning() const = 0;

    // The display's own watcher, made on first use and kept for the life of the application. On
    // a platform that always composes (offscreen, Wayland) it reports a running manager. The
    // composition root asks once and hands the watcher to every panel; panels never ask here.
    // Main thread only.
    static CompositingManager &current();

Q_SIGNALS:
    // A manager started or stopped.
    void runningChanged(bool running);
};

} // namespace talvenor
