#include "platform/linux/XTestKeyboardSynthesizer.h"

#include "platform/ModifierFlagState.h"
#include "platform/PlatformLogging.h"
#include "platform/SyntheticKeyEventRecord.h"
#include "platform/linux/X11KeyCodes.h"
#include "platform/linux/XkbHandles.h"
#include "platform/linux/XkbLayoutTracker.h"

#include <xcb/xcb.h>
// xcb's XKB header names a field `explicit`.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <poll.h>

#include <QCoro/QCoroTimer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace talvenor {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// A keycode bound to a keysym for typing must keep that binding until the receiving client
// has read the new keymap and handled the key: clients re-read the keymap when they process
// the mapping notification, which may be after further changes. Unbinding right after the key
// (or rebinding the keycode at once) makes them resolve the key with a later keymap and take
// the wrong character or drop it; a GTK client then also drops keys of the active group typed
// after it. So a spare keycode is rebound within a text only once the receiver has handled its
// last key. The proof is a ping: a client that lists _NET_WM_PING among its window's protocols
// sends the message back to the root window when it handles it, and it handles its events in
// order, so the answer means every key and every mapping notification sent before the ping is
// behind it, however loaded the machine. A receiver that does not take pings (or does not
// answer within kPingTimeout) falls back to a guess: its spare keycode is rebound when its last
// key is at least kRebindAfter old (the price of texts with more unusual characters than spare
// keycodes). Bindings are released kReleaseAfter after the last text, and only once the
// receivers that take pings have answered one (a program that read its keys 600 ms late lost
// them all to a 250 ms release); so too when the synthesiser ends.
constexpr std::chrono::milliseconds kRebindAfter{250};
constexpr std::chrono::milliseconds kReleaseAfter{2000};
constexpr std::chrono::milliseconds kPingTimeout{3000};
// Answers are read when the connection has data; one that a reply wait of this connection has
// already moved into its queue wakes nobody, so the queue is looked at again this often.
constexpr std::chrono::milliseconds kAnswerRecheck{50};
// A modifier pressed again for the user is looked at once more this much later: a release the
// user made while the text was typed may reach the tap only after the press.
constexpr std::chrono::milliseconds kRestoredModifierCheck{150};
constexpr std::chrono::milliseconds kRestoreAfter{60};

constexpr xcb_keysym_t kNoSymbol = 0;

// The keysym a spare keycode is bound to for a character the layout lacks.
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
    // The window that took the last key and answers pings (none: the time rule applies), the
    // number of the last ping sent before that key, and whether the window has answered a
    // later ping, that is handled the key.
    xcb_window_t receiver = XCB_NONE;
    std::uint32_t pingBefore = 0;
    bool isHandled = false;
};

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr),
        std::free);
    return reply ? reply->atom : XCB_NONE;
}

// The sequence number of the request that pressed a character's key, and how many UTF-16 units
// of the text were typed with it.
struct SentKey {
    std::uint32_t sequence;
    qsizetype typedUnits;
};

// What one run of keys, sent while the server was held, came to.
struct KeyRun {
    qsizetype next = 0;       // the first character not sent
    qsizetype typedUnits = 0; // UTF-16 units whose keys met the layout they were chosen for
    bool isFailed = false;    // a key could not be sent, or the layout changed under the run
    // The spare keycode the next character waits for, when the run stopped to wait.
    std::optional<std::size_t> waitingSpare;
};
} // namespace

struct XTestKeyboardSynthesizer::Private : std::enable_shared_from_this<XTestKeyboardSynthesizer::Private> {
    SyntheticKeyEventRecord *record = nullptr;
    xkbHandles::Connection connection;
    std::int32_t deviceId = -1;

    // The layout in force, followed through the server's reports on this connection.
    std::unique_ptr<XkbLayoutTracker> layout;
    // Keycodes without any symbol in the user's keymap.
    std::vector<SpareKey> spareKeys;
    QTimer releaseTimer;
    xcb_window_t root = XCB_NONE;
    xcb_atom_t wmProtocols = XCB_NONE;
    xcb_atom_t netWmPing = XCB_NONE;
    xcb_atom_t netWmPid = XCB_NONE;
    // The top-level window that takes the keys of the text being typed, when it answers pings;
    // looked up at the text's first spare keycode (a text the layout types needs no pings).
    xcb_window_t receiver = XCB_NONE;
    bool isReceiverFound = false;
    // Number of the last ping sent; the first is random, so that the answers to ours are not
    // taken for those of the window manager's pings, which count server time.
    std::uint32_t lastPing = 0;
    // The pings not answered yet, and the window each went to.
    std::map<std::uint32_t, xcb_window_t> unansweredPings;
    int answerWatchers = 0;
    // Reads the events as they come in (the layout's reports, and answers while they are
    // watched for, which wake the waiters through answerWake).
    std::unique_ptr<QSocketNotifier> eventNotifier;
    QTimer answerWake;
    // Counts the texts begun, so that a release waiting for answers sees a text come between.
    std::uint64_t textCount = 0;
    bool isTyping = false;
    // The synthesiser is gone; a text still being typed stops at its next suspension.
    bool isClosed = false;

    // The layout as the server has it now; to be asked while the server is held, after a round
    // trip, when every change made before the hold has been reported.
    bool isLayoutCurrent();
    // The key that types the character without changing the keymap: one of the layout in force,
    // or a spare keycode already bound to it.
    std::optional<LayoutKeyStroke> keyFor(char32_t codePoint);
    SpareKey *leastRecentSpare();
    std::chrono::milliseconds rebindWait(const SpareKey &spare) const;
    void markUsed(SpareKey &spare);
    // The top-level window around the keyboard focus that lists _NET_WM_PING, if any.
    xcb_window_t findPingReceiver();
    bool listsPing(xcb_window_t window);
    // Answers sent back to the root window reach this connection only while it is watched.
    void watchAnswers(bool watch);
    // Reads the events that have come in; true when an awaited answer was among them.
    bool readAnswers();
    // Sends `window` a ping, awaited from then on; none when the window is gone.
    std::optional<std::uint32_t> sendPing(xcb_window_t window);
    // Suspends until `window` has handled every event sent to it before now; false when it
    // could not be asked or did not answer within kPingTimeout.
    QCoro::Task<bool> awaitHandled(xcb_window_t window);
    // Reads the answers that have come in: how long to wait before `ping` is looked for again;
    // none once it is answered, the connection is broken or `deadline` has passed.
    std::optional<std::chrono::milliseconds> nextLookFor(std::uint32_t ping, SteadyTime deadline);
    // The same, blocking: for the synthesiser's end, when no event loop runs on.
    bool waitUntilHandled(xcb_window_t window);
    // The windows that take pings and have not handled the last key typed through a spare keycode.
    std::vector<xcb_window_t> receiversOfUnhandledKeys() const;
    void stopPinging(xcb_window_t window);
    std::optional<LayoutKeyStroke> bindSpare(SpareKey &spare, xcb_keysym_t keysym);
    std::chrono::milliseconds releaseWait() const;
    bool hasBindings() const;
    bool bind(xcb_keycode_t keyCode, xcb_keysym_t keysym);
    void releaseBindings();
    // Releases the bindings once every receiver that takes pings has handled its last key.
    QCoro::Task<> releaseWhenHandled();
    bool postNative(xcb_keycode_t keyCode, bool isPress, std::uint32_t userData);
    std::uint64_t heldModifierFlags();
    // The X11 keycodes of the modifier keys down now.
    std::vector<xcb_keycode_t> heldModifierKeys();
    // Lifts the modifier keys down now, as the program's own events, so that the keys posted
    // next arrive without them; returns the keys lifted.
    std::vector<xcb_keycode_t> liftHeldModifiers(std::uint32_t userData);
    // Presses again those of `lifted` the user still holds (one let go meanwhile stays up), and
    // makes sure a little later that none of them is left down once the user has let it go.
    void restoreModifiers(const std::vector<xcb_keycode_t> &lifted, std::uint32_t userData);
    // Presses and releases the key with its modifier keys around it; the sequence number of the
    // key's press, none when not every event could be sent.
    std::optional<std::uint32_t> postStroke(const LayoutKeyStroke &stroke, std::uint32_t userData);
    bool sync();
    std::optional<KeyboardFocus> keyboardFocus();
    // Holds the server, after a round trip; with `window`, only when the keyboard focus is on it
    // (false, and not held, otherwise).
    bool holdServer(std::optional<xcb_window_t> window);
    void releaseServer();
    // Sends the keys of the characters from `from` on while the server is held, until every one
    // is sent or the next needs a spare keycode that must wait; then sees, after a round trip,
    // whether the layout changed under them.
    KeyRun typeRun(const QList<uint> &codePoints, qsizetype from, std::uint32_t userData);
    // Suspends until the spare keycode may take another character; false when the synthesiser
    // closed meanwhile.
    QCoro::Task<bool> awaitSpare(std::size_t spare);
    // Types the text into whatever has the focus, or with `into` only while `into` has it.
    static QCoro::Task<TypedText> type(std::shared_ptr<Private> state, QString text, std::uint32_t userData,
                                       std::optional<xcb_window_t> into);
};

bool XTestKeyboardSynthesizer::Private::isLayoutCurrent()
{
    readAnswers();
    return layout->isCurrent();
}

bool XTestKeyboardSynthesizer::Private::bind(xcb_keycode_t keyCode, xcb_keysym_t keysym)
{
    const xcb_keysym_t row[2] = {keysym, keysym};
    const xcb_void_cookie_t cookie = xcb_change_keyboard_mapping_checked(connection.get(), 1, keyCode, 2, row);
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(connection.get(), cookie), std::free);
    return !error;
}

void XTestKeyboardSynthesizer::Private::releaseBindings()
{
    releaseTimer.stop();
    for (SpareKey &spare : spareKeys) {
        if (spare.boundKeysym != kNoSymbol && bind(spare.keyCode, kNoSymbol))
            spare.boundKeysym = kNoSymbol;
    }
}

std::optional<LayoutKeyStroke> XTestKeyboardSynthesizer::Private::keyFor(char32_t codePoint)
{
    if (std::optional<LayoutKeyStroke> stroke = layout->strokeFor(codePoint))
        return stroke;
    const xcb_keysym_t keysym = keysymForCodePoint(codePoint);
    for (SpareKey &spare : spareKeys) {
        if (spare.boundKeysym == keysym) {
            markUsed(spare);
            return LayoutKeyStroke{spare.keyCode, {}};
        }
    }
    return std::nullopt;
}

SpareKey *XTestKeyboardSynthesizer::Private::leastRecentSpare()
{
    const auto oldest = std::min_element(spareKeys.begin(), spareKeys.end(), [](const SpareKey &a, const SpareKey &b) {
        return a.lastUsed < b.lastUsed;
    });
    return oldest == spareKeys.end() ? nullptr : &*oldest;
}

void XTestKeyboardSynthesizer::Private::markUsed(SpareKey &spare)
{
    if (!isReceiverFound) {
        receiver = findPingReceiver();
        isReceiverFound = true;
    }
    spare.lastUsed = std::chrono::steady_clock::now();
    spare.receiver = receiver;
    spare.pingBefore = lastPing;
    spare.isHandled = false;
}

// How long the spare keycode must still keep its binding before it may take another.
std::chrono::milliseconds XTestKeyboardSynthesizer::Private::rebindWait(const SpareKey &spare) const
{
    if (spare.boundKeysym == kNoSymbol || spare.isHandled)
        return std::chrono::milliseconds(0);
    const auto age = std::chrono::steady_clock::now() - spare.lastUsed;
    if (age >= kRebindAfter)
        return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(kRebindAfter - age);
}

std::optional<LayoutKeyStroke> XTestKeyboardSynthesizer::Private::bindSpare(SpareKey &spare, xcb_keysym_t keysym)
{
    if (!bind(spare.keyCode, keysym))
        return std::nullopt;
    spare.boundKeysym = keysym;
    markUsed(spare);
    return LayoutKeyStroke{spare.keyCode, {}};
}

bool XTestKeyboardSynthesizer::Private::listsPing(xcb_window_t window)
{
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection.get(),
                               xcb_get_property(connection.get(), 0, window, wmProtocols, XCB_ATOM_ATOM, 0, 32), nullptr),
        std::free);
    if (!reply || reply->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
    return std::find(atoms, atoms + count, netWmPing) != atoms + count;
}

xcb_window_t XTestKeyboardSynthesizer::Private::findPingReceiver()
{
    if (wmProtocols == XCB_NONE || netWmPing == XCB_NONE)
        return XCB_NONE;
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
        xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr), std::free);
    if (!focus)
        return XCB_NONE;
    // The focus may sit on a child of the client's window (GTK focuses a window of its own
    // inside it); the window manager's frame around it lists no protocols.
    xcb_window_t window = focus->focus;
    for (int depth = 0; depth < 16 && window != XCB_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT && window != root;
         ++depth) {
        if (listsPing(window))
            return window;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection.get(), xcb_query_tree(connection.get(), window), nullptr), std::free);
        if (!tree)
            return XCB_NONE;
        window = tree->parent;
    }
    return XCB_NONE;
}

void XTestKeyboardSynthesizer::Private::watchAnswers(bool watch)
{
    answerWatchers += watch ? 1 : -1;
    if (answerWatchers != (watch ? 1 : 0))
        return;
    // Clients send the answer with the structure or the substructure mask (Qt and GTK differ);
    // both may be selected by any number of clients, unlike the window manager's redirection.
    const std::uint32_t mask = watch ? XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY : 0;
    xcb_change_window_attributes(connection.get(), root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection.get());
    if (!watch) {
        readAnswers();
        unansweredPings.clear();
    }
}

// Reads the events that have come in: answers to our pings mark the keys sent before them as
// handled; the layout's reports go to the layout (the core keymap notification says nothing its
// own reports do not); the window changes that come with watching the root window are dropped.
bool XTestKeyboardSynthesizer::Private::readAnswers()
{
    bool hasAnswer = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection.get())) {
        const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, std::free);
        if (layout->takeEvent(*event))
            continue;
        const std::uint8_t type = event->response_type & 0x7f;
        if (type != XCB_CLIENT_MESSAGE)
            continue;
        const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
        if (message->window != root || message->type != wmProtocols || message->format != 32
            || message->data.data32[0] != netWmPing)
            continue;
        const std::uint32_t ping = message->data.data32[1];
        const xcb_window_t window = message->data.data32[2];
        const auto sent = unansweredPings.find(ping);
        if (sent == unansweredPings.end() || sent->second != window)
            continue; // the window manager's, or one given up on
        // The window handles its events in order: earlier pings to it are behind it too.
        std::erase_if(unansweredPings, [&](const auto &entry) {
            return entry.second == window && std::uint32_t(ping - entry.first) < (1u << 31);
        });
        for (SpareKey &spare : spareKeys) {
            if (spare.receiver == window && std::int32_t(ping - spare.pingBefore) > 0)
                spare.isHandled = true;
        }
        hasAnswer = true;
    }
    return hasAnswer;
}

std::optional<std::uint32_t> XTestKeyboardSynthesizer::Private::sendPing(xcb_window_t window)
{
    const std::uint32_t ping = ++lastPing;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = wmProtocols;
    message.data.data32[0] = netWmPing;
    message.data.data32[1] = ping;
    message.data.data32[2] = window;
    const xcb_void_cookie_t cookie = xcb_send_event_checked(connection.get(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                            reinterpret_cast<const char *>(&message));
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(connection.get(), cookie), std::free);
    if (error)
        return std::nullopt;
    unansweredPings[ping] = window;
    return ping;
}

QCoro::Task<bool> XTestKeyboardSynthesizer::Private::awaitHandled(xcb_window_t window)
{
    const std::shared_ptr<Private> self = shared_from_this();
    watchAnswers(true);
    bool answered = false;
    if (const std::optional<std::uint32_t> ping = sendPing(window)) {
        const SteadyTime deadline = std::chrono::steady_clock::now() + kPingTimeout;
        while (const std::optional<std::chrono::milliseconds> wait = self->nextLookFor(*ping, deadline)) {
            if (self->isClosed)
                break;
            if (!self->answerWake.isActive() || std::chrono::milliseconds(self->answerWake.remainingTime()) > *wait)
                self->answerWake.start(*wait);
            co_await self->answerWake;
        }
        answered = !self->unansweredPings.contains(*ping);
        self->unansweredPings.erase(*ping);
    }
    self->watchAnswers(false);
    co_return answered;
}

std::optional<std::chrono::milliseconds> XTestKeyboardSynthesizer::Private::nextLookFor(std::uint32_t ping,
                                                                                       SteadyTime deadline)
{
    readAnswers();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!unansweredPings.contains(ping) || xcb_connection_has_error(connection.get()) || left.count() <= 0)
        return std::nullopt;
    return std::min(left, kAnswerRecheck);
}

bool XTestKeyboardSynthesizer::Private::waitUntilHandled(xcb_window_t window)
{
    watchAnswers(true);
    bool answered = false;
    if (const std::optional<std::uint32_t> ping = sendPing(window)) {
        const SteadyTime deadline = std::chrono::steady_clock::now() + kPingTimeout;
        pollfd readable{xcb_get_file_descriptor(connection.get()), POLLIN, 0};
        while (const std::optional<std::chrono::milliseconds> wait = nextLookFor(*ping, deadline))
            (void)::poll(&readable, 1, int(wait->count()));
        answered = !unansweredPings.contains(*ping);
        unansweredPings.erase(*ping);
    }
    watchAnswers(false);
    return answered;
}

std::vector<xcb_window_t> XTestKeyboardSynthesizer::Private::receiversOfUnhandledKeys() const
{
    std::vector<xcb_window_t> receivers;
    for (const SpareKey &spare : spareKeys) {
        if (spare.boundKeysym != kNoSymbol && !spare.isHandled && spare.receiver != XCB_NONE
            && std::find(receivers.begin(), receivers.end(), spare.receiver) == receivers.end())
            receivers.push_back(spare.receiver);
    }
    return receivers;
}

// The window did not answer: its keys fall back to the time rule.
void XTestKeyboardSynthesizer::Private::stopPinging(xcb_window_t window)
{
    for (SpareKey &spare : spareKeys) {
        if (spare.receiver == window)
            spare.receiver = XCB_NONE;
    }
    if (receiver == window)
        receiver = XCB_NONE;
}

QCoro::Task<> XTestKeyboardSynthesizer::Private::releaseWhenHandled()
{
    const std::shared_ptr<Private> self = shared_from_this();
    const std::uint64_t text = textCount;
    for (const xcb_window_t window : receiversOfUnhandledKeys()) {
        if (!co_await self->awaitHandled(window))
            self->stopPinging(window);
        // A text begun meanwhile uses the bindings and releases them after it; a synthesiser
        // closed meanwhile has released them.
        if (self->isClosed || self->textCount != text)
            co_return;
    }
    self->releaseBindings();
}

// How long the bound spare keycodes must still keep their bindings before all may go.
std::chrono::milliseconds XTestKeyboardSynthesizer::Private::releaseWait() const
{
    std::chrono::milliseconds wait(0);
    for (const SpareKey &spare : spareKeys)
        wait = std::max(wait, rebindWait(spare));
    return wait;
}

bool XTestKeyboardSynthesizer::Private::hasBindings() const
{
    return std::any_of(spareKeys.begin(), spareKeys.end(),
                       [](const SpareKey &spare) { return spare.boundKeysym != kNoSymbol; });
}

std::optional<std::uint32_t> XTestKeyboardSynthesizer::Private::postStroke(const LayoutKeyStroke &stroke,
                                                                         std::uint32_t userData)
{
    bool posted = true;
    for (const std::uint8_t modifier : stroke.modifierKeys)
        posted = posted && postNative(modifier, true, userData);
    std::optional<std::uint32_t> pressSequence;
    if (posted) {
        record->recordPosted(stroke.keyCode, true, userData);
        pressSequence = xcb_test_fake_input(connection.get(), XCB_KEY_PRESS, stroke.keyCode, XCB_CURRENT_TIME,
                                            XCB_NONE, 0, 0, 0)
                            .sequence;
        posted = postNative(stroke.keyCode, false, userData);
    }
    for (auto modifier = stroke.modifierKeys.rbegin(); modifier != stroke.modifierKeys.rend(); ++modifier)
        posted = postNative(*modifier, false, userData) && posted;
    if (!posted || xcb_connection_has_error(connection.get()))
        return std::nullopt;
    return pressSequence;
}

// A round trip, so that every key sent so far has reached the server.
bool XTestKeyboardSynthesizer::Private::sync()
{
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> reply(
        xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr), std::free);
    return reply && !xcb_connection_has_error(connection.get());
}

std::uint64_t XTestKeyboardSynthesizer::Private::heldModifierFlags()
{
    std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keymap(
        xcb_query_keymap_reply(connection.get(), xcb_query_keymap(connection.get()), nullptr), std::free);
    if (!keymap)
        return 0;
    ModifierFlagState held;
    for (const std::uint16_t keyCode : x11keycodes::heldKeys(keymap->keys))
        held.apply(keyCode, true);
    return held.flags();
}

std::vector<xcb_keycode_t> XTestKeyboardSynthesizer::Private::heldModifierKeys()
{
    std::vector<xcb_keycode_t> keys;
    std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keymap(
        xcb_query_keymap_reply(connection.get(), xcb_query_keymap(connection.get()), nullptr), std::free);
    if (!keymap)
        return keys;
    for (const std::uint16_t keyCode : x11keycodes::heldKeys(keymap->keys)) {
        const std::optional<std::uint32_t> native = x11keycodes::toX11KeyCode(keyCode);
        if (native && ModifierFlagState::isModifierKey(keyCode))
            keys.push_back(xcb_keycode_t(*native));
    }
    return keys;
}

std::vector<xcb_keycode_t> XTestKeyboardSynthesizer::Private::liftHeldModifiers(std::uint32_t userData)
{
    const std::vector<xcb_keycode_t> held = heldModifierKeys();
    std::vector<xcb_keycode_t> lifted;
    for (const xcb_keycode_t keyCode : held) {
        if (postNative(keyCode, false, userData))
            lifted.push_back(keyCode);
    }
    if (!lifted.empty())
        sync();
    return lifted;
}

void XTestKeyboardSynthesizer::Private::restoreModifiers(const std::vector<xcb_keycode_t> &lifted,
                                                         std::uint32_t userData)
{
    if (lifted.empty())
        return;
    // Pressed again only once the receiver has had a moment to take the typed keys in: a client
    // that reads the modifiers from its keyboard state when it handles a key would otherwise see
    // them with the last keys.
    std::weak_ptr<Private> weak = weak_from_this();
    QTimer::singleShot(kRestoreAfter, &releaseTimer, [weak, lifted, userData] {
        const std::shared_ptr<Private> self = weak.lock();
        if (!self || self->isClosed)
            return;
        std::vector<xcb_keycode_t> pressed;
        for (const xcb_keycode_t keyCode : lifted) {
            if (self->record->isHeldByUser(keyCode) && self->postNative(keyCode, true, userData))
                pressed.push_back(keyCode);
        }
        if (pressed.empty())
            return;
        self->sync();
        QTimer::singleShot(kRestoredModifierCheck, &self->releaseTimer, [weak, pressed, userData] {
            const std::shared_ptr<Private> later = weak.lock();
            if (!later || later->isClosed)
                return;
            const std::vector<xcb_keycode_t> down = later->heldModifierKeys();
            bool released = false;
            for (const xcb_keycode_t keyCode : pressed) {
                if (!later->record->isHeldByUser(keyCode) && std::find(down.begin(), down.end(), keyCode) != down.end())
                    released = later->postNative(keyCode, false, userData) || released;
            }
            if (released)
                later->sync();
        });
    });
}

bool XTestKeyboardSynthesizer::Private::postNative(xcb_keycode_t keyCode, bool isPress, std::uint32_t userData)
{
    record->recordPosted(keyCode, isPress, userData);
    xcb_test_fake_input(connection.get(), isPress ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keyCode, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    return !xcb_connection_has_error(connection.get());
}

XTestKeyboardSynthesizer::XTestKeyboardSynthesizer(std::shared_ptr<Private> d)
    : d(std::move(d))
{
}

XTestKeyboardSynthesizer::~XTestKeyboardSynthesizer()
{
    d->isClosed = true;
    // A text still being typed puts the keymap back itself when it stops.
    if (d->isTyping)
        return;
    // The user's keymap is left as it was found, once the receivers have resolved the last keys
    // typed through spare keycodes: one that takes pings once it has answered one, however late
    // a loaded machine lets it read its keys (a blocking wait, at most kPingTimeout, and only
    // after a text), any other after the time rule's short wait.
    for (const xcb_window_t window : d->receiversOfUnhandledKeys())
        (void)d->waitUntilHandled(window);
    if (const std::chrono::milliseconds wait = d->releaseWait(); wait.count() > 0)
        std::this_thread::sleep_for(wait);
    d->releaseBindings();
}

std::unique_ptr<XTestKeyboardSynthesizer> XTestKeyboardSynthesizer::create(SyntheticKeyEventRecord &record)
{
    auto d = std::make_shared<Private>();
    d->record = &record;
    std::uint8_t xkbEventBase = 0;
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
    if (!xkb_x11_setup_xkb_extension(d->connection.get(), XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbEventBase,
                                     nullptr)) {
        qCWarning(lcPlatform) << "Keyboard synthesiser: the X server has no XKB extension";
        return nullptr;
    }
    d->deviceId = xkb_x11_get_core_keyboard_device_id(d->connection.get());
    d->root = xcb_setup_roots_iterator(xcb_get_setup(d->connection.get())).data->root;
    d->wmProtocols = internAtom(d->connection.get(), "WM_PROTOCOLS");
    d->netWmPing = internAtom(d->connection.get(), "_NET_WM_PING");
    d->netWmPid = internAtom(d->connection.get(), "_NET_WM_PID");
    d->lastPing = QRandomGenerator::global()->generate();
    if (d->deviceId < 0) {
        qCWarning(lcPlatform) << "Keyboard synthesiser: no core keyboard";
        return nullptr;
    }
    d->layout = XkbLayoutTracker::create(d->connection.get(), d->deviceId, xkbEventBase);
    if (!d->layout) {
        qCWarning(lcPlatform) << "Keyboard synthesiser: the keyboard layout cannot be read";
        return nullptr;
    }
    for (const std::uint8_t keyCode : d->layout->unboundKeyCodes())
        d->spareKeys.push_back({xcb_keycode_t(keyCode)});
    d->eventNotifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(d->connection.get()),
                                                         QSocketNotifier::Read);
    QObject::connect(d->eventNotifier.get(), &QSocketNotifier::activated, d->eventNotifier.get(), [raw = d.get()] {
        if (raw->readAnswers())
            raw->answerWake.start(0);
    });
    d->answerWake.setSingleShot(true);
    d->releaseTimer.setSingleShot(true);
    d->releaseTimer.setInterval(kReleaseAfter);
    d->releaseTimer.callOnTimeout([raw = d.get()] { raw->releaseWhenHandled(); });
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

std::uint64_t XTestKeyboardSynthesizer::heldModifierFlags()
{
    return d->heldModifierFlags();
}

QCoro::Task<bool> XTestKeyboardSynthesizer::postText(QString text, std::uint32_t userData)
{
    const TypedText typed = co_await Private::type(d, std::move(text), userData, std::nullopt);
    co_return typed.outcome == TypedText::Outcome::complete;
}

QCoro::Task<TypedText> XTestKeyboardSynthesizer::postTextInto(QString text, std::uint32_t userData,
                                                              std::uint32_t window)
{
    return Private::type(d, std::move(text), userData, xcb_window_t(window));
}

std::optional<KeyboardFocus> XTestKeyboardSynthesizer::keyboardFocus()
{
    return d->keyboardFocus();
}

std::optional<KeyboardFocus> XTestKeyboardSynthesizer::Private::keyboardFocus()
{
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
        xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr), std::free);
    if (!focus || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return std::nullopt;
    KeyboardFocus found{focus->focus, 0};
    // The focus may sit on a child of the client's window; the process is named on the client's.
    xcb_window_t window = focus->focus;
    for (int depth = 0; depth < 16 && window != XCB_NONE && window != root; ++depth) {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> pid(
            xcb_get_property_reply(connection.get(),
                                   xcb_get_property(connection.get(), 0, window, netWmPid, XCB_ATOM_CARDINAL, 0, 1),
                                   nullptr),
            std::free);
        if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) == 4) {
            found.processId = *static_cast<const std::uint32_t *>(xcb_get_property_value(pid.get()));
            break;
        }
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection.get(), xcb_query_tree(connection.get(), window), nullptr), std::free);
        if (!tree)
            break;
        window = tree->parent;
    }
    return found;
}

// While the server is held, it serves this connection alone: no other client can move the keyboard
// focus or change the layout between the look at them and the keys that follow. The look's round
// trip brings in every report of a change made before the hold.
bool XTestKeyboardSynthesizer::Private::holdServer(std::optional<xcb_window_t> window)
{
    xcb_grab_server(connection.get());
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
        xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr), std::free);
    if (focus && (!window || focus->focus == *window))
        return true;
    releaseServer();
    return false;
}

void XTestKeyboardSynthesizer::Private::releaseServer()
{
    xcb_ungrab_server(connection.get());
    xcb_flush(connection.get());
}

KeyRun XTestKeyboardSynthesizer::Private::typeRun(const QList<uint> &codePoints, qsizetype from,
                                                 std::uint32_t userData)
{
    KeyRun run;
    run.next = from;
    std::vector<SentKey> sent;
    qsizetype units = 0;
    const std::uint64_t changesBefore = layout->changeCount();
    for (; run.next < codePoints.size(); ++run.next) {
        const char32_t codePoint = codePoints[run.next];
        std::optional<LayoutKeyStroke> key = keyFor(codePoint);
        if (!key) {
            SpareKey *spare = leastRecentSpare();
            if (!spare) {
                run.isFailed = true;
                break;
            }
            // Every spare keycode is still needed for keys the receiver may not have handled yet:
            // the text waits until the oldest may take the new character.
            if (spare->boundKeysym != kNoSymbol && !spare->isHandled
                && (spare->receiver != XCB_NONE || rebindWait(*spare).count() > 0)) {
                run.waitingSpare = std::size_t(spare - spareKeys.data());
                break;
            }
            key = bindSpare(*spare, keysymForCodePoint(codePoint));
        }
        const std::optional<std::uint32_t> sequence = key ? postStroke(*key, userData) : std::nullopt;
        if (!sequence) {
            run.isFailed = true;
            break;
        }
        units += codePoint > 0xffff ? 2 : 1;
        sent.push_back({*sequence, units});
    }
    // Every report of a change the server made while it took the run's keys is in after the
    // round trip. Keys it took after such a change met another layout than they were chosen
    // for (the user's own keyboard, which no hold keeps out, switched the group): the run counts
    // only up to them.
    run.isFailed = !sync() || run.isFailed;
    run.isFailed = !isLayoutCurrent() || run.isFailed;
    run.typedUnits = units;
    if (layout->changeCount() != changesBefore) {
        const std::optional<std::uint32_t> changed = layout->changeSequence(changesBefore + 1);
        run.typedUnits = 0;
        for (const SentKey &key : sent) {
            // A change made while the server handled the key's own press (the core keyboard
            // taking its state from the device the key came from) may have come before the key.
            if (!changed || std::int32_t(key.sequence - *changed) >= 0)
                break;
            run.typedUnits = key.typedUnits;
        }
        run.isFailed = true;
        qCInfo(lcPlatform) << "Keyboard synthesiser: the layout changed while keys were being sent";
    }
    return run;
}

QCoro::Task<bool> XTestKeyboardSynthesizer::Private::awaitSpare(std::size_t index)
{
    const std::shared_ptr<Private> self = shared_from_this();
    xcb_flush(connection.get());
    if (const xcb_window_t receiver = spareKeys[index].receiver; receiver != XCB_NONE) {
        if (!co_await awaitHandled(receiver)) {
            qCInfo(lcPlatform) << "Keyboard synthesiser: the focused window does not answer pings; "
                                  "typing waits a fixed time between keymap changes";
            self->stopPinging(receiver);
        }
    }
    if (const std::chrono::milliseconds wait = self->rebindWait(self->spareKeys[index]); wait.count() > 0)
        co_await QCoro::sleepFor(wait);
    co_return !self->isClosed;
}

QCoro::Task<TypedText> XTestKeyboardSynthesizer::Private::type(std::shared_ptr<Private> state, QString text,
                                                               std::uint32_t userData, std::optional<xcb_window_t> into)
{
    TypedText typed;
    if (state->isTyping) {
        qCWarning(lcPlatform) << "Keyboard synthesiser: a text is still being typed";
        co_return typed;
    }
    state->isTyping = true;
    ++state->textCount;
    state->isReceiverFound = false;
    // Bindings of an earlier text may still be in use by this one.
    state->releaseTimer.stop();
    const QList<uint> codePoints = text.toUcs4();
    bool posted = true;
    bool isFocusElsewhere = false;
    {
        const SyntheticKeyEventRecord::WriteScope write(*state->record);
        std::vector<xcb_keycode_t> lifted;
        qsizetype next = 0;
        for (bool isFirstRun = true; next < codePoints.size(); isFirstRun = false) {
            // Each run of keys goes while the server is held: the layout they are chosen for, and
            // with `into` the focus, are looked at then, and again after every suspension.
            if (!state->holdServer(into)) {
                isFocusElsewhere = into.has_value();
                posted = false;
                break;
            }
            bool mayType = state->isLayoutCurrent();
            if (mayType && isFirstRun) {
                // The user may hold a modifier (the hotkey of a take still being spoken): the keys
                // of the text go without it, and it is pressed again afterwards if the user still
                // holds it.
                lifted = state->liftHeldModifiers(userData);
            } else if (mayType) {
                // The rest would arrive combined with a modifier the user pressed meanwhile.
                mayType = state->heldModifierFlags() == 0;
            }
            if (!mayType) {
                state->releaseServer();
                posted = false;
                break;
            }
            const KeyRun run = state->typeRun(codePoints, next, userData);
            state->releaseServer();
            typed.typedLength += run.typedUnits;
            next = run.next;
            if (run.isFailed) {
                posted = false;
                break;
            }
            if (run.waitingSpare && !co_await state->awaitSpare(*run.waitingSpare)) {
                posted = false;
                break;
            }
        }
        state->restoreModifiers(lifted, userData);
    }
    state->isTyping = false;
    if (state->isClosed) {
        co_await QCoro::sleepFor(state->releaseWait());
        state->releaseBindings();
        co_return typed;
    }
    // Bindings made for this text are released once the receiver has had time to read them.
    if (state->hasBindings())
        state->releaseTimer.start();
    typed.outcome = isFocusElsewhere ? TypedText::Outcome::focusElsewhere
        : posted && typed.typedLength == text.size() ? TypedText::Outcome::complete
                                                     : TypedText::Outcome::failed;
    co_return typed;
}

} // namespace talvenor
