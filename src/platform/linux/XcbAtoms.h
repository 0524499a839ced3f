#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace talvenor {

// The atoms of `names`, asked for together and collected in order: one round trip for all of
// them. XCB_ATOM_NONE for one the server did not give.
// Thread contract: on the thread that uses `connection`.
template <std::size_t Count>
std::array<xcb_atom_t, Count> internXcbAtoms(xcb_connection_t *connection, const std::array<const char *, Count> &names)
{
    std::array<xcb_intern_atom_cookie_t, Count> cookies{};
    for (std::size_t i = 0; i < Count; ++i)
        cookies[i] = xcb_intern_atom(connection, 0, uint16_t(std::strlen(names[i])), names[i]);
    std::array<xcb_atom_t, Count> atoms{};
    for (std::size_t i = 0; i < Count; ++i) {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, cookies[i], nullptr), &std::free);
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    return atoms;
}

} // namespace talvenor
