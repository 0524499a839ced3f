#include "platform/linux/XkbLayoutTracker.h"

#include "platform/PlatformLogging.h"
#include "platform/linux/XkbHandles.h"

#include <xcb/xcb.h>
// xcb's XKB header names a field `explicit`.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>

namespace talvenor {

namespace {

constexpr std::uint16_t kReportedEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY
    | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
constexpr std::uint16_t kMapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS
    | XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS
    | XCB_XKB_MAP_PART_KEY_BEHAVIORS | XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
// What decides the character of a key; held modifiers are left out, since every key press would
// be reported and they are lifted before typing anyway.
constexpr std::uint16_t kStateParts = XCB_XKB_STATE_PART_GROUP_STATE | XCB_XKB_STATE_PART_GROUP_BASE
    | XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK | XCB_XKB_STATE_PART_MODIFIER_LATCH
    | XCB_XKB_STATE_PART_MODIFIER_LOCK;

constexpr std::size_t kKeptChangeSequences = 16;

template<typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

} // namespace

struct XkbLayoutTracker::Private {
    xcb_connection_t *connection = nullptr;
    std::int32_t deviceId = -1;
    std::uint8_t xkbEventBase = 0;
    bool isReported = false;
    xkbHandles::Context context;
    xkbHandles::Keymap keymap;
    // What the keymap's keys type, to tell a new keyboard the server announces from the same
    // keys again.
    std::vector<std::uint32_t> keymapKeys;
    XkbKeyboardState state;
    bool isKeymapStale = true;
    // The sequence number of the first report since the keymap was last read that may have
    // changed it.
    std::optional<std::uint32_t> staleSince;
    std::vector<std::uint8_t> unbound;
    bool isUnboundFound = false;
    // Made from the keymap and state on first use after a change.
    std::unique_ptr<XkbKeyStrokes> strokes;
    std::uint64_t changeCount = 0;
    // The sequence numbers of the latest changes, the one counted `changeCount` last.
    std::deque<std::uint32_t> changeSequences;

    bool selectReports()
    {
        xcb_xkb_select_events_details_t details{};
        details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
        details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
        details.affectState = kStateParts;
        details.stateDetails = kStateParts;
        const xcb_void_cookie_t cookie = xcb_xkb_select_events_aux_checked(
            connection, xcb_xkb_device_spec_t(deviceId), kReportedEvents, 0, 0, kMapParts, kMapParts, &details);
        Reply<xcb_generic_error_t> error(xcb_request_check(connection, cookie), std::free);
        return !error;
    }

    bool readState()
    {
        const xcb_xkb_get_state_cookie_t cookie = xcb_xkb_get_state(connection, xcb_xkb_device_spec_t(deviceId));
        Reply<xcb_xkb_get_state_reply_t> reply(xcb_xkb_get_state_reply(connection, cookie, nullptr), std::free);
        if (!reply)
            return false;
        state = {reply->baseGroup, reply->latchedGroup, reply->lockedGroup, reply->latchedMods, reply->lockedMods};
        return true;
    }

    bool readKeymap()
    {
        xkbHandles::Keymap fresh(
            xkb_x11_keymap_new_from_device(context.get(), connection, deviceId, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (!fresh)
            return false;
        if (!isUnboundFound) {
            const xkb_keycode_t last = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(fresh.get()), 255);
            for (xkb_keycode_t keyCode = xkb_keymap_min_keycode(fresh.get()); keyCode <= last; ++keyCode) {
                if (xkb_keymap_num_layouts_for_key(fresh.get(), keyCode) == 0)
                    unbound.push_back(std::uint8_t(keyCode));
            }
            isUnboundFound = true;
        }
        std::vector<std::uint32_t> freshKeys = keysOf(fresh.get());
        const bool isChanged = !keymap || freshKeys != keymapKeys;
        keymap = std::move(fresh);
        keymapKeys = std::move(freshKeys);
        if (isChanged && staleSince)
            noteChange(*staleSince);
        return true;
    }

    // Every keysym of every key but those bound for a while, with the modifiers of its level.
    std::vector<std::uint32_t> keysOf(xkb_keymap *keys) const
    {
        std::vector<std::uint32_t> listed;
        const xkb_keycode_t last = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keys), 255);
        for (xkb_keycode_t keyCode = xkb_keymap_min_keycode(keys); keyCode <= last; ++keyCode) {
            if (std::find(unbound.begin(), unbound.end(), keyCode) != unbound.end())
                continue;
            const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keys, keyCode);
            listed.push_back(keyCode << 8 | layouts);
            for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
                const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keys, keyCode, layout);
                for (xkb_level_index_t level = 0; level < levels; ++level) {
                    const xkb_keysym_t *keysyms = nullptr;
                    const int count = xkb_keymap_key_get_syms_by_level(keys, keyCode, layout, level, &keysyms);
                    listed.insert(listed.end(), keysyms, keysyms + std::max(count, 0));
                    xkb_mod_mask_t masks[8] = {};
                    const std::size_t maskCount
                        = xkb_keymap_key_get_mods_for_level(keys, keyCode, layout, level, masks, 8);
                    listed.insert(listed.end(), masks, masks + maskCount);
                }
            }
        }
        return listed;
    }

    bool isUnbound(std::uint32_t first, std::uint32_t count) const
    {
        for (std::uint32_t keyCode = first; keyCode < first + count; ++keyCode) {
            if (std::find(unbound.begin(), unbound.end(), keyCode) == unbound.end())
                return false;
        }
        return true;
    }

    // A change of the keys that held no symbol, and of nothing else: the bindings of whoever
    // types through this connection.
    bool isBindingOfUnboundKeys(const xcb_xkb_map_notify_event_t &notify) const
    {
        return notify.nTypes == 0 && !(notify.changed & (XCB_XKB_MAP_PART_VIRTUAL_MODS))
            && isUnbound(notify.firstKeySym, notify.nKeySyms) && isUnbound(notify.firstKeyAct, notify.nKeyActs)
            && isUnbound(notify.firstKeyBehavior, notify.nKeyBehavior)
            && isUnbound(notify.firstKeyExplicit, notify.nKeyExplicit)
            && isUnbound(notify.firstModMapKey, notify.nModMapKeys)
            && isUnbound(notify.firstVModMapKey, notify.nVModMapKeys);
    }

    // The group in force and the latched and locked modifiers of a state in this keymap.
    std::array<std::uint32_t, 3> effectiveOf(const XkbKeyboardState &of) const
    {
        if (!keymap)
            return {};
        xkbHandles::State scratch(xkb_state_new(keymap.get()));
        if (!scratch)
            return {};
        xkb_state_update_mask(scratch.get(), 0, of.latchedModifiers, of.lockedModifiers,
                              xkb_layout_index_t(of.baseGroup), xkb_layout_index_t(of.latchedGroup),
                              xkb_layout_index_t(of.lockedGroup));
        return {xkb_state_serialize_layout(scratch.get(), XKB_STATE_LAYOUT_EFFECTIVE),
                xkb_state_serialize_mods(scratch.get(), XKB_STATE_MODS_LATCHED),
                xkb_state_serialize_mods(scratch.get(), XKB_STATE_MODS_LOCKED)};
    }

    void noteChange(std::uint32_t sequence)
    {
        strokes.reset();
        ++changeCount;
        changeSequences.push_back(sequence);
        if (changeSequences.size() > kKeptChangeSequences)
            changeSequences.pop_front();
    }

    void markKeymapStale(const xcb_generic_event_t &event)
    {
        isKeymapStale = true;
        if (!staleSince)
            staleSince = event.full_sequence;
    }
};

XkbLayoutTracker::XkbLayoutTracker(std::unique_ptr<Private> d)
    : d(std::move(d))
{
}

XkbLayoutTracker::~XkbLayoutTracker() = default;

std::unique_ptr<XkbLayoutTracker> XkbLayoutTracker::create(xcb_connection_t *connection, std::int32_t deviceId,
                                                           std::uint8_t xkbEventBase)
{
    auto d = std::make_unique<Private>();
    d->connection = connection;
    d->deviceId = deviceId;
    d->xkbEventBase = xkbEventBase;
    d->context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!d->context)
        return nullptr;
    // Selected before the first reading, so that no change after it goes unreported.
    d->isReported = d->selectReports();
    if (!d->isReported)
        qCInfo(lcPlatform) << "Keyboard layout: the server does not report keymap changes; the layout is read at "
                              "every look";
    if (!d->readKeymap() || !d->readState())
        return nullptr;
    d->isKeymapStale = false;
    return std::unique_ptr<XkbLayoutTracker>(new XkbLayoutTracker(std::move(d)));
}

bool XkbLayoutTracker::takeEvent(const xcb_generic_event_t &event)
{
    if ((event.response_type & 0x7f) != d->xkbEventBase)
        return false;
    // The event's second byte names the kind of XKB report.
    switch (event.pad0) {
    case XCB_XKB_STATE_NOTIFY: {
        const auto &notify = reinterpret_cast<const xcb_xkb_state_notify_event_t &>(event);
        const XkbKeyboardState reported{notify.baseGroup, notify.latchedGroup, notify.lockedGroup, notify.latchedMods,
                                        notify.lockedMods};
        // Only what a key types counts: a locked group the keymap has no room for, say, is
        // the group before it.
        const bool isChanged = d->effectiveOf(reported) != d->effectiveOf(d->state);
        d->state = reported;
        if (isChanged)
            d->noteChange(event.full_sequence);
        return true;
    }
    case XCB_XKB_MAP_NOTIFY:
        if (!d->isBindingOfUnboundKeys(reinterpret_cast<const xcb_xkb_map_notify_event_t &>(event)))
            d->markKeymapStale(event);
        return true;
    case XCB_XKB_NEW_KEYBOARD_NOTIFY:
        // Also sent when the core keyboard takes its keys from another device (the keys typed
        // now come from another one than before), with the same keymap as before: the keymap is
        // read again and compared.
        d->markKeymapStale(event);
        return true;
    default:
        return true;
    }
}

bool XkbLayoutTracker::isCurrent()
{
    if (!d->isReported) {
        const XkbKeyboardState before = d->state;
        if (!d->readState())
            return false;
        if (d->state != before)
            d->noteChange(0);
        d->isKeymapStale = true;
    }
    if (d->isKeymapStale) {
        if (!d->readKeymap())
            return false;
        d->isKeymapStale = false;
        d->staleSince.reset();
    }
    return true;
}

std::optional<LayoutKeyStroke> XkbLayoutTracker::strokeFor(char32_t character)
{
    if (!d->keymap)
        return std::nullopt;
    if (!d->strokes)
        d->strokes = std::make_unique<XkbKeyStrokes>(d->keymap.get(), d->state, d->unbound);
    return d->strokes->strokeFor(character);
}

std::uint64_t XkbLayoutTracker::changeCount() const
{
    return d->changeCount;
}

std::optional<std::uint32_t> XkbLayoutTracker::changeSequence(std::uint64_t count) const
{
    const std::uint64_t kept = d->changeSequences.size();
    if (count < 1 || count > d->changeCount || d->changeCount - count >= kept)
        return std::nullopt;
    return d->changeSequences[std::size_t(kept - 1 - (d->changeCount - count))];
}

const std::vector<std::uint8_t> &XkbLayoutTracker::unboundKeyCodes() const
{
    return d->unbound;
}

} // namespace talvenor
