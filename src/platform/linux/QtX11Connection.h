#pragma once

#include <QGuiApplication>

#include <xcb/xcb.h>

namespace talvenor {

// Qt's own connection to the X server, or null without an application or on another platform.
// Thread contract: only on the GUI thread, as Qt's connection is.
inline xcb_connection_t *qtX11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace talvenor
