#pragma once

class QWindow;

namespace talvenor::floatingWindowPinning {

// Asks the window manager to show the window on every virtual desktop (EWMH sticky state and
// desktop 0xFFFFFFFF). Call it after each show: window managers only honour the request for a
// mapped window. Does nothing off X11. Main thread only.
void pinToAllDesktops(QWindow *window);

} // namespace talvenor::floatingWindowPinning
