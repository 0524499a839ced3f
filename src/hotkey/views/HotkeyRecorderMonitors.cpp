/*
 * Keeps the two key handlers of one capture installed with an event source and removes them as a
 * pair. start() wraps each handler in a gate bound to the current generation, and stop() makes
 * older gates stale before it gives their tokens back. The destructor stops too.
 */
#include "hotkey/views/HotkeyRecorderMonitors.h"

#include <QPointer>

namespace talvenor {

HotkeyRecorderMonitors::EventSource HotkeyRecorderMonitors::EventSource::of(LocalKeyEventInterceptor &interceptor)
{
    QPointer<LocalKeyEventInterceptor> target(&interceptor);
    EventSource source;
    source.install = [target](KeyEventMask mask, Handler handler) -> std::optional<Token> {
        if (!target)
            return std::nullopt;
        return target->install(mask, std::move(handler));
    };
    source.remove = [target](Token token) {
        if (target)
            target->remove(token);
    };
    return source;
}

HotkeyRecorderMonitors::HotkeyRecorderMonitors(EventSource eventSource, QObject *parent)
    : QObject(parent)
    , m_eventSource(std::move(eventSource))
{
}

HotkeyRecorderMonitors::~HotkeyRecorderMonitors()
{
    stop();
}

void HotkeyRecorderMonitors::start(Handler keyDown, Handler flagsChanged)
{
    stop(); // at most one pair, ever
    // Read after stop() has raised it, so these gates act until the next stop().
    const int generation = m_generation;
    const std::pair<KeyEventMask, Handler> pairs[] = {
        {keyEventMaskBit(KeyEventType::KeyDown), std::move(keyDown)},
        {keyEventMaskBit(KeyEventType::FlagsChanged), std::move(flagsChanged)},
    };
    for (const auto &[mask, handler] : pairs) {
        if (!m_eventSource.install)
            break;
        QPointer<HotkeyRecorderMonitors> self(this);
        Handler gate = [self, generation, handler](const KeyEvent &event) -> std::optional<KeyEvent> {
            if (!self || self->m_generation != generation || !handler)
                return event;
            return handler(event);
        };
        // A refused handler leaves no token and the other one is still tried, so the list may hold
        // fewer than two.
        if (const auto token = m_eventSource.install(mask, std::move(gate)))
            m_monitors.push_back(*token);
    }
}

void HotkeyRecorderMonitors::stop()
{
    // Stale first, so that no gate of the old pair acts while the pair is being removed.
    ++m_generation;
    // Emptied before the removals, so a stop() called from within remove finds no token to remove
    // twice.
    const std::vector<Token> tokens = std::exchange(m_monitors, {});
    if (!m_eventSource.remove)
        return;
    for (const Token token : tokens)
        m_eventSource.remove(token);
}

} // namespace talvenor
