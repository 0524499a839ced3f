#pragma once

#include "platform/LocalKeyEventInterceptor.h"

#include <QObject>

#include <functional>
#include <optional>
#include <vector>

namespace talvenor {

// The pair of key monitors of one capture (key downs, modifier changes). Every stop raises the
// generation first, so a handler of an earlier capture that is still called lets its event
// through untouched. Main thread only.
class HotkeyRecorderMonitors : public QObject {
    Q_OBJECT
public:
    using Token = LocalKeyEventInterceptor::Token;
    using Handler = LocalKeyEventInterceptor::Handler;

    // Installs a handler for an event mask (nothing when it cannot) and removes one.
    struct EventSource {
        std::function<std::optional<Token>(KeyEventMask mask, Handler handler)> install;
        std::function<void(Token token)> remove;

        // The program's own interceptor; calls made after it is gone do nothing.
        static EventSource of(LocalKeyEventInterceptor &interceptor);
    };

    explicit HotkeyRecorderMonitors(EventSource eventSource, QObject *parent = nullptr);
    ~HotkeyRecorderMonitors() override;

    void start(Handler keyDown, Handler flagsChanged);
    void stop();

    const std::vector<Token> &monitors() const { return m_monitors; }
    int generation() const { return m_generation; }

private:
    EventSource m_eventSource;
    std::vector<Token> m_monitors;
    int m_generation = 0;
};

} // namespace talvenor
