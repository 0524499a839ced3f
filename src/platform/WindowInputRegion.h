#pragma once

#include <QRegion>

class QWindow;

namespace talvenor::windowInputRegion {

// Limits where the window takes the pointer to `region` (window coordinates): elsewhere clicks
// and the pointer reach the windows beneath, whatever is drawn there. An empty region gives the
// whole window back. Does nothing off X11 or before the native window exists. Main thread only.
void set(QWindow *window, const QRegion &region);

} // namespace talvenor::windowInputRegion
