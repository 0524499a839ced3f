#include "platform/WindowManagerActions.h"
#include "platform/linux/QtX11Connection.h"
#include "platform/linux/XcbAtoms.h"

#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace talvenor::windowManagerActions {

namespace {

// The Motif window manager hints: five 32-bit fields, of which the first says which of the
// others count.
constexpr int kMotifHintsFields = 5;
constexpr std::uint32_t kMotifFunctionsField = 1u << 0;
constexpr std::uint32_t kMotifFunctionMove = 1u << 2;

template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

struct Atoms {
    xcb_atom_t motifHints = XCB_ATOM_NONE;
    xcb_atom_t windowType = XCB_ATOM_NONE;
    xcb_atom_t toolbarType = XCB_ATOM_NONE;
    bool isComplete() const
    {
        return motifHints != XCB_ATOM_NONE && windowType != XCB_ATOM_NONE && toolbarType != XCB_ATOM_NONE;
    }
};

Atoms internAtoms(xcb_connection_t *connection)
{
    const auto found =
        internXcbAtoms<3>(connection, {"_MOTIF_WM_HINTS", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_TOOLBAR"});
    return Atoms{.motifHints = found[0], .windowType = found[1], .toolbarType = found[2]};
}

// The Motif hints on the window as Qt left them (its decorations among them); all fields unset
// when there are none.
std::array<std::uint32_t, kMotifHintsFields> currentMotifHints(xcb_connection_t *connection, xcb_window_t window,
                                                               xcb_atom_t motifHints)
{
    std::array<std::uint32_t, kMotifHintsFields> hints{};
    ReplyPointer<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, motifHints, motifHints, 0, kMotifHintsFields),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32)
        return hints;
    const int length = std::min(xcb_get_property_value_length(reply.get()) / int(sizeof(std::uint32_t)), kMotifHintsFields);
    std::memcpy(hints.data(), xcb_get_property_value(reply.get()), std::size_t(length) * sizeof(std::uint32_t));
    return hints;
}

} // namespace

// Thread contract: uses Qt's own X connection, so only on the GUI thread.
void offerOnlyMove(QWindow *window)
{
    if (!window || !window->handle())
        return;
    xcb_connection_t *connection = qtX11Connection();
    if (!connection)
        return;
    const Atoms atoms = internAtoms(connection);
    if (!atoms.isComplete())
        return;
    const auto id = xcb_window_t(window->winId());

    std::array<std::uint32_t, kMotifHintsFields> hints = currentMotifHints(connection, id, atoms.motifHints);
    hints[0] |= kMotifFunctionsField;
    hints[1] = kMotifFunctionMove;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atoms.motifHints, atoms.motifHints, 32, kMotifHintsFields,
                        hints.data());
    // Openbox, for one, keeps offering to minimise a window whose Motif functions leave it out,
    // but never a toolbar.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atoms.windowType, XCB_ATOM_ATOM, 32, 1, &atoms.toolbarType);
    xcb_flush(connection);
}

} // namespace talvenor::windowManagerActions
