#pragma once

#include <functional>
#include <optional>

class QMouseEvent;
class QWidget;

namespace talvenor {

// Installs and removes the watch for left mouse-downs. The default watches the application's
// events; tests hand their own.
struct AppFocusEventSource {
    using Handler = std::function<void(QWidget *receiver, QMouseEvent *event)>;
    std::function<std::optional<int>(Handler)> install;
    std::function<void(int)> remove;

    static AppFocusEventSource applicationEvents();
};

} // namespace talvenor
