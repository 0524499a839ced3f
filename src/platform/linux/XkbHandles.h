/*
 * Gives xkbcommon contexts, keymaps and states, and X connections, owners that release them when
 * they go out of scope.
 */
#pragma once

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace talvenor::xkbHandles {

// Owners of xkbcommon objects and of an X connection.
struct ContextDeleter {
    void operator()(xkb_context *context) const { xkb_context_unref(context); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap *keymap) const { xkb_keymap_unref(keymap); }
};
struct StateDeleter {
    void operator()(xkb_state *state) const { xkb_state_unref(state); }
};
// Unlike the xkbcommon deleters, which drop one reference, this closes the connection for good, so
// nothing may use the pointer afterwards.
struct ConnectionDeleter {
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};

using Context = std::unique_ptr<xkb_context, ContextDeleter>;
using Keymap = std::unique_ptr<xkb_keymap, KeymapDeleter>;
using State = std::unique_ptr<xkb_state, StateDeleter>;
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

} // namespace talvenor::xkbHandles
