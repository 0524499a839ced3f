/*
 * Looks up the text a key gives without modifiers, and whether the keymap has an Fn key, in an
 * xkbcommon keymap that comes from one of two sources. An object built from names compiles its
 * keymap once and keeps it; one built for the display keeps a connection and a device id and
 * fetches a new keymap for each lookup. Whether fixedKeymap is set tells the two apart, so both
 * lookups test it before they touch the connection. The factories return null when their source
 * cannot be set up.
 */
#include "platform/linux/XkbKeyboardLayout.h"

#include "platform/PlatformLogging.h"
#include "platform/linux/X11KeyCodes.h"
#include "platform/linux/XkbHandles.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>

namespace talvenor {

namespace {

using xkbHandles::Context;
using xkbHandles::Keymap;
using xkbHandles::State;

// An empty string stands for every kind of miss: a key code without an X11 counterpart, a key
// without a keysym, a keysym without a character, or unprintable text.
QString characterOf(xkb_keymap *keymap, xkb_layout_index_t layout, std::uint16_t keyCode)
{
    const auto x11KeyCode = x11keycodes::toX11KeyCode(keyCode);
    if (!x11KeyCode)
        return {};
    const xkb_keysym_t *keysyms = nullptr;
    // Level 0 leaves Shift and Caps Lock out of the result. A key with fewer groups than `layout`
    // is no error: xkbcommon brings the index back into the key's own range.
    const int count = xkb_keymap_key_get_syms_by_level(keymap, *x11KeyCode, layout, 0, &keysyms);
    // Tested before keysyms[0] is read, since a key without symbols gives no array to read. Of
    // several keysyms, the first alone is used.
    if (count < 1)
        return {};
    // The returned size includes the closing zero byte; 0 means the keysym has no character, as
    // with Shift or F1, and a negative value that the buffer was too small.
    char buffer[16] = {};
    if (xkb_keysym_to_utf8(keysyms[0], buffer, sizeof buffer) <= 0)
        return {};
    const QString text = QString::fromUtf8(buffer);
    // Return, Tab, Escape and Backspace translate to control characters: no printable label.
    for (const QChar character : text) {
        if (!character.isPrint())
            return {};
    }
    return text;
}

} // namespace

// Holds either fixedKeymap, or connection with deviceId, depending on the factory used; the
// context is needed for both.
struct XkbKeyboardLayout::Private {
    Context context;
    Keymap fixedKeymap;                                 // from names
    xkbHandles::Connection connection;                  // from the display
    std::int32_t deviceId = -1;
};

XkbKeyboardLayout::XkbKeyboardLayout(std::unique_ptr<Private> d)
    : d(std::move(d))
{
}

XkbKeyboardLayout::~XkbKeyboardLayout() = default;

std::unique_ptr<XkbKeyboardLayout> XkbKeyboardLayout::createForDisplay()
{
    auto d = std::make_unique<Private>();
    // xcb_connect returns a connection object even on failure, so the error has to be asked for
    // rather than found by a null test.
    d->connection.reset(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(d->connection.get())) {
        qCWarning(lcPlatform) << "Keyboard layout: no X display";
        return nullptr;
    }
    // Has to succeed before the other xkb_x11 calls on this connection. The null arguments decline
    // the negotiated version and the event and error bases, as no events are read here.
    if (!xkb_x11_setup_xkb_extension(d->connection.get(), XKB_X11_MIN_MAJOR_XKB_VERSION,
                                     XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                     nullptr, nullptr, nullptr, nullptr)) {
        qCWarning(lcPlatform) << "Keyboard layout: the X server has no XKB extension";
        return nullptr;
    }
    d->deviceId = xkb_x11_get_core_keyboard_device_id(d->connection.get());
    d->context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (d->deviceId < 0 || !d->context) {
        qCWarning(lcPlatform) << "Keyboard layout: no core keyboard";
        return nullptr;
    }
    return std::unique_ptr<XkbKeyboardLayout>(new XkbKeyboardLayout(std::move(d)));
}

std::unique_ptr<XkbKeyboardLayout> XkbKeyboardLayout::createFromNames(const QString &layout, const QString &variant)
{
    auto d = std::make_unique<Private>();
    d->context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!d->context)
        return nullptr;
    // `names` only points into these two arrays, so they must stay alive until the keymap is
    // compiled.
    const QByteArray layoutName = layout.toUtf8();
    const QByteArray variantName = variant.toUtf8();
    const xkb_rule_names names{"evdev", "pc105", layoutName.constData(), variantName.constData(), nullptr};
    d->fixedKeymap.reset(xkb_keymap_new_from_names(d->context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!d->fixedKeymap) {
        qCWarning(lcPlatform) << "Keyboard layout: cannot compile layout" << layout;
        return nullptr;
    }
    return std::unique_ptr<XkbKeyboardLayout>(new XkbKeyboardLayout(std::move(d)));
}

QString XkbKeyboardLayout::keyCharacter(std::uint16_t keyCode) const
{
    if (d->fixedKeymap)
        return characterOf(d->fixedKeymap.get(), 0, keyCode);
    Keymap keymap(xkb_x11_keymap_new_from_device(d->context.get(), d->connection.get(), d->deviceId,
                                                 XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap)
        return {};
    State state(xkb_x11_state_new_from_device(keymap.get(), d->connection.get(), d->deviceId));
    if (!state)
        return {};
    // The keymap lists all groups but not the one in force, which the state supplies. The
    // effective group combines the base, latched and locked ones: base 0 with locked 1 gives 1, so
    // the key's second group is read.
    const xkb_layout_index_t group = xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE);
    return characterOf(keymap.get(), group, keyCode);
}

bool XkbKeyboardLayout::hasFnKey() const
{
    // Owns a keymap fetched from the display until the function returns; `keymap` merely borrows
    // from it or from fixedKeymap.
    Keymap deviceKeymap;
    xkb_keymap *keymap = d->fixedKeymap.get();
    if (!keymap) {
        deviceKeymap.reset(xkb_x11_keymap_new_from_device(d->context.get(), d->connection.get(), d->deviceId,
                                                          XKB_KEYMAP_COMPILE_NO_FLAGS));
        keymap = deviceKeymap.get();
    }
    if (!keymap)
        return false;
    constexpr xkb_keysym_t kFnKeysym = 0x100811d0; // XF86Fn
    // X11 delivers key codes up to 255 only; the keymap names keys beyond (Fn among them) that
    // never reach a program.
    constexpr xkb_keycode_t kLastX11KeyCode = 255;
    const xkb_keycode_t last = std::min(xkb_keymap_max_keycode(keymap), kLastX11KeyCode);
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= last; ++key) {
        // A key without symbols has zero layouts and is passed over. Every group is searched, not
        // just the active one, but at level 0 alone.
        for (xkb_layout_index_t layout = 0; layout < xkb_keymap_num_layouts_for_key(keymap, key); ++layout) {
            const xkb_keysym_t *keysyms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap, key, layout, 0, &keysyms);
            for (int i = 0; i < count; ++i) {
                if (keysyms[i] == kFnKeysym)
                    return true;
            }
        }
    }
    return false;
}

} // namespace talvenor
