#pragma once

#include "platform/KeyEvent.h"

#include <QObject>

#include <functional>
#include <map>
#include <optional>

namespace talvenor {

// The keys that reach the program's own windows, seen before the windows get them: each
// installed handler returns the event to let it pass on, or nothing to swallow it (the window
// then never sees the key). Unlike a KeyEventMonitor it can keep a key from the focused field,
// which is what a control capturing a shortcut needs. Main thread only.
//
// Handlers run in installation order; a swallowing handler ends the round, so later handlers
// do not see that event. A handler may install or remove handlers (itself included) while it
// runs: removed ones are not called again, new ones see the next event.
class LocalKeyEventInterceptor : public QObject {
    Q_OBJECT
public:
    using Token = int;
    using Handler = std::function<std::optional<KeyEvent>(const KeyEvent &event)>;

    using QObject::QObject;
    ~LocalKeyEventInterceptor() override = default;

    // Nothing when the handler cannot be installed (no handler given).
    std::optional<Token> install(KeyEventMask mask, Handler handler);
    void remove(Token token);
    std::size_t installedCount() const { return m_handlers.size(); }

protected:
    // Runs the handlers whose mask holds the event's type; true when one swallowed it.
    bool dispatch(const KeyEvent &event);

private:
    struct Entry {
        KeyEventMask mask;
        Handler handler;
    };
    std::map<Token, Entry> m_handlers; // ordered by token, i.e. installation order
    Token m_nextToken = 1;
};

} // namespace talvenor
