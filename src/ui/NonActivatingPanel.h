#pragma once

#include <Qt>

class QWidget;

namespace talvenor::nonActivatingPanel {

// The window flags every floating panel shares (floating widget, warm-up hint, history popover,
// recording overlay): Tool, no taskbar entry; Frameless, the panel draws its own shape;
// WindowStaysOnTopHint, it floats above the window the user is typing in;
// WindowDoesNotAcceptFocus, it never takes the keyboard focus from that window.
Qt::WindowFlags windowFlags();

// Showing the panel must not activate it either.
void showWithoutActivating(QWidget &panel);

} // namespace talvenor::nonActivatingPanel
