/*
 * Reserves a key combination on the X root window through a separate xcb connection, once for each
 * state of Caps Lock and Num Lock. create succeeds only if the server grants all four grabs;
 * otherwise it gives back those it got and returns null. After that a socket notifier drives
 * drainEvents, which ends the active keyboard grab a press has started while the passive grabs
 * stay in place. Destroying the object releases them.
 */
#include "platform/linux/X11KeyCombinationGrab.h"

#include "platform/KeyEvent.h"
#include "platform/PlatformLogging.h"
#include "platform/linux/X11KeyCodes.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace talvenor {

namespace {

// xcb_connect returns an object even when connecting fails, and that too has to go through
// xcb_disconnect.
struct GrabConnectionDeleter {
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};

// The X11 modifier mask of the program's modifier classes: Alt is Mod1 and Super is Mod4 in
// every keymap X11 desktops ship.
std::uint16_t x11Modifiers(std::uint64_t classFlags)
{
    // Flags outside these four classes are dropped; with none of them set the mask is 0, which
    // means the key without modifiers.
    std::uint16_t mask = 0;
    if (classFlags & keyflags::kShift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (classFlags & keyflags::kControl)
        mask |= XCB_MOD_MASK_CONTROL;
    if (classFlags & keyflags::kOption)
        mask |= XCB_MOD_MASK_1;
    if (classFlags & keyflags::kCommand)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// Caps Lock's lock and Num Lock's (Mod2 in those keymaps), in each combination.
constexpr std::array<std::uint16_t, 4> kLockVariants{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                     XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

} // namespace

struct X11KeyCombinationGrab::Private {
    std::unique_ptr<xcb_connection_t, GrabConnectionDeleter> connection;
    xcb_window_t root = XCB_NONE;
    xcb_keycode_t keyCode = 0;
    std::vector<std::uint16_t> grabbedModifiers;
    // Declared after the connection so that it is destroyed first and stops watching the
    // descriptor before the descriptor is closed.
    std::unique_ptr<QSocketNotifier> notifier;

    // A press that brought the grab into force lets go of the keyboard again at once.
    void drainEvents()
    {
        bool isPressed = false;
        // Reads until the queue is empty: xcb may take several events off the socket at once, and
        // the notifier would not fire for those already in memory.
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection.get())) {
            // The mask strips the bit that marks events sent by another client.
            isPressed = isPressed || (event->response_type & 0x7f) == XCB_KEY_PRESS;
            std::free(event);
        }
        if (isPressed) {
            xcb_ungrab_keyboard(connection.get(), XCB_CURRENT_TIME);
            xcb_flush(connection.get());
        }
        // A broken connection can leave its descriptor readable, and the notifier would then fire
        // without end.
        if (xcb_connection_has_error(connection.get()))
            notifier->setEnabled(false);
    }
};

X11KeyCombinationGrab::X11KeyCombinationGrab(std::unique_ptr<Private> d)
    : d(std::move(d))
{
}

X11KeyCombinationGrab::~X11KeyCombinationGrab()
{
    for (const std::uint16_t modifiers : d->grabbedModifiers)
        xcb_ungrab_key(d->connection.get(), d->keyCode, d->root, modifiers);
    xcb_flush(d->connection.get());
}

std::unique_ptr<X11KeyCombinationGrab> X11KeyCombinationGrab::create(std::uint16_t keyCode, std::uint64_t classFlags)
{
    const std::optional<std::uint32_t> x11KeyCode = x11keycodes::toX11KeyCode(keyCode);
    if (!x11KeyCode)
        return nullptr;
    auto d = std::make_unique<Private>();
    d->connection.reset(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(d->connection.get())) {
        qCWarning(lcPlatform) << "Hotkey grab: no X display";
        return nullptr;
    }
    d->root = xcb_setup_roots_iterator(xcb_get_setup(d->connection.get())).data->root;
    // The narrowing to 8 bits loses nothing: the largest X11 keycode in the table is 190 + 8 =
    // 198.
    d->keyCode = xcb_keycode_t(*x11KeyCode);
    const std::uint16_t modifiers = x11Modifiers(classFlags);
    std::vector<xcb_void_cookie_t> cookies;
    // The server matches modifiers exactly, so each lock state needs its own grab. Shift and
    // Control give mask 5, and the four grabs use 5, 7, 21 and 23.
    for (const std::uint16_t lock : kLockVariants)
        cookies.push_back(xcb_grab_key_checked(d->connection.get(), 0, d->root, modifiers | lock, d->keyCode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    // Cookies are in the order of kLockVariants, so the same index finds the mask to record for
    // release.
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
            xcb_request_check(d->connection.get(), cookies[i]), std::free);
        if (!error)
            d->grabbedModifiers.push_back(modifiers | kLockVariants[i]);
    }
    if (d->grabbedModifiers.size() != kLockVariants.size()) {
        // Another program holds the combination (or part of it): it keeps it, and the hotkey
        // is only listened to.
        qCWarning(lcPlatform) << "Hotkey grab: another program holds the combination";
        for (const std::uint16_t grabbed : d->grabbedModifiers)
            xcb_ungrab_key(d->connection.get(), d->keyCode, d->root, grabbed);
        xcb_flush(d->connection.get());
        return nullptr;
    }
    Private *raw = d.get();
    d->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(d->connection.get()),
                                                    QSocketNotifier::Read);
    // The lambda may keep the raw pointer: moving the unique_ptr leaves Private where it is, and
    // the notifier it hangs on belongs to that Private.
    QObject::connect(d->notifier.get(), &QSocketNotifier::activated, d->notifier.get(), [raw] { raw->drainEvents(); });
    return std::unique_ptr<X11KeyCombinationGrab>(new X11KeyCombinationGrab(std::move(d)));
}

} // namespace talvenor
