#include "platform/linux/XTestKeyboardSynthesizer.h"

#include "platform/PlatformLogging.h"
#include "platform/SyntheticKeyEventRecord.h"
#include "platform/linux/X11KeyCodes.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace talvenor {

namespace {
struct ConnectionDeleter {
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};

using SteadyTime = std::chrono::steady_clock::time_point;

// A keycode bound to a keysym for typing must keep that binding until the receiving client
// has read the new keymap and handled the key: clients re-read the keymap when they process
// the mapping notification, which may be after further changes. Unbinding right after the key
// (or rebinding the keycode at once) makes them resolve the key with a later keymap and drop
// the character. So bindings stay, and a spare keycode is rebound only when its last key is
// at least this old.
constexpr std::chrono::milliseconds kRebindAfter{250};

constexpr xcb_keysym_t kNoSymbol = 0;

xcb_keysym_t keysymForCodePoint(char32_t codePoint)
{
    if (codePoint == U'\n' || codePoint == U'\r')
        return 0xff0d; // Return
    if (codePoint == U'\t')
        return 0xff09; // Tab
    if ((codePoint >= 0x20 && codePoint <= 0x7e) || (codePoint >= 0xa0 && codePoint <= 0xff))
        return codePoint; // Latin-1 keysyms are the code points
    return 0x01000000u | codePoint;
}

struct SpareKey {
    xcb_keycode_t keyCode;
    xcb_keysym_t boundKeysym = kNoSymbol;
    SteadyTime lastUsed{};
};
} // namespace

struct XTestKeyboardSynthesizer::Private {
    SyntheticKeyEventRecord *record = nullptr;
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection;

    // Unshifted keysym → keycode, read from the keymap once, at the first text typed.
    std::map<xcb_keysym_t, xcb_keycode_t> plainKeys;
    std::vector<SpareKey> spareKeys;
    bool keymapLoaded = false;

    bool loadKeymap();
    std::optional<xcb_keycode_t> keyFor(xcb_keysym_t keysym);
    bool postNative(xcb_keycode_t keyCode, bool isPress, std::uint32_t userData);
};

bool XTestKeyboardSynthesizer::Private::loadKeymap()
{
    const xcb_setup_t *setup = xcb_get_setup(connection.get());
    const int count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(connection.get(),
                                       xcb_get_keyboard_mapping(connection.get(), setup->min_keycode, uint8_t(count)),
                                       nullptr),
        std::free);
    if (!mapping)
        return false;
    const int perKey = mapping->keysyms_per_keycode;
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    for (int i = 0; i < count; ++i) {
        const auto keyCode = xcb_keycode_t(setup->min_keycode + i);
        const xcb_keysym_t *row = keysyms + std::ptrdiff_t(i) * perKey;
        bool isEmpty = true;
        for (int column = 0; column < perKey; ++column)
            isEmpty = isEmpty && row[column] == kNoSymbol;
        if (isEmpty) {
            spareKeys.push_back({keyCode});
            continue;
        }
        // A key's first symbol is what it types without modifiers; every other symbol is
        // typed through a spare keycode, so no modifier has to be pressed for it.
        if (row[0] != kNoSymbol && !plainKeys.contains(row[0]))
            plainKeys.emplace(row[0], keyCode);
    }
    keymapLoaded = true;
    return !spareKeys.empty();
}

std::optional<xcb_keycode_t> XTestKeyboardSynthesizer::Private::keyFor(xcb_keysym_t keysym)
{
    if (const auto plain = plainKeys.find(keysym); plain != plainKeys.end())
        return plain->second;
    const SteadyTime now = std::chrono::steady_clock::now();
    for (SpareKey &spare : spareKeys) {
        if (spare.boundKeysym == keysym) {
            spare.lastUsed = now;
            return spare.keyCode;
        }
    }
    if (spareKeys.empty())
        return std::nullopt;
    SpareKey *oldest = &spareKeys.front();
    for (SpareKey &spare : spareKeys) {
        if (spare.lastUsed < oldest->lastUsed)
            oldest = &spare;
    }
    const auto age = std::chrono::steady_clock::now() - oldest->lastUsed;
    if (oldest->boundKeysym != kNoSymbol && age < kRebindAfter)
        std::this_thread::sleep_for(kRebindAfter - age);
    const xcb_keysym_t row[2] = {keysym, keysym};
    const xcb_void_cookie_t cookie
        = xcb_change_keyboard_mapping_checked(connection.get(), 1, oldest->keyCode, 2, row);
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(connection.get(), cookie), std::free);
    if (error)
        return std::nullopt;
    oldest->boundKeysym = keysym;
    oldest->lastUsed = std::chrono::steady_clock::now();
    return oldest->keyCode;
}

bool XTestKeyboardSynthesizer::Private::postNative(xcb_keycode_t keyCode, bool isPress, std::uint32_t userData)
{
    record->recordPosted(keyCode, isPress, userData);
    xcb_test_fake_input(connection.get(), isPress ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keyCode, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    return !xcb_connection_has_error(connection.get());
}

XTestKeyboardSynthesizer::XTestKeyboardSynthesizer(std::unique_ptr<Private> d)
    : d(std::move(d))
{
}

XTestKeyboardSynthesizer::~XTestKeyboardSynthesizer() = default;

std::unique_ptr<XTestKeyboardSynthesizer> XTestKeyboardSynthesizer::create(SyntheticKeyEventRecord &record)
{
    auto d = std::make_unique<Private>();
    d->record = &record;
    d->connection.reset(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(d->connection.get())) {
        qCWarning(lcPlatform) << "Keyboard synthesiser: no X display";
        return nullptr;
    }
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(d->connection.get(), &xcb_test_id);
    if (!extension || !extension->present) {
        qCWarning(lcPlatform) << "Keyboard synthesiser: the X server has no XTEST extension";
        return nullptr;
    }
    return std::unique_ptr<XTestKeyboardSynthesizer>(new XTestKeyboardSynthesizer(std::move(d)));
}

bool XTestKeyboardSynthesizer::postKey(std::uint16_t keyCode, bool isPress, std::uint32_t userData)
{
    const auto x11KeyCode = x11keycodes::toX11KeyCode(keyCode);
    if (!x11KeyCode)
        return false;
    d->record->recordPosted(*x11KeyCode, isPress, userData);
    const xcb_void_cookie_t cookie = xcb_test_fake_input_checked(
        d->connection.get(), isPress ? XCB_KEY_PRESS : XCB_KEY_RELEASE, std::uint8_t(*x11KeyCode),
        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_generic_error_t *error = xcb_request_check(d->connection.get(), cookie);
    if (error) {
        qCWarning(lcPlatform) << "Keyboard synthesiser: XTest error" << error->error_code;
        std::free(error);
        return false;
    }
    return !xcb_connection_has_error(d->connection.get());
}

} // namespace talvenor

namespace talvenor {

bool XTestKeyboardSynthesizer::postText(QStringView text, std::uint32_t userData)
{
    if (!d->keymapLoaded && !d->loadKeymap())
        return false;
    for (char32_t codePoint : text.toUcs4()) {
        const std::optional<xcb_keycode_t> keyCode = d->keyFor(keysymForCodePoint(codePoint));
        if (!keyCode || !d->postNative(*keyCode, true, userData) || !d->postNative(*keyCode, false, userData))
            return false;
    }
    // A round trip, so that every key has reached the server when this returns.
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> sync(
        xcb_get_input_focus_reply(d->connection.get(), xcb_get_input_focus(d->connection.get()), nullptr), std::free);
    return sync && !xcb_connection_has_error(d->connection.get());
}

} // namespace talvenor
