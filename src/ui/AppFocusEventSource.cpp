/*
 * Turns mouse presses on the application's widgets into handler calls. Installing puts a filter
 * object on the application, keeps it in a map under a new token and returns that token; removing
 * erases the entry, and destroying the filter ends its watch.
 */
#include "ui/AppFocusEventSource.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <map>
#include <memory>

namespace talvenor {

namespace {

// One application-wide event filter per installed monitor.
class ApplicationMouseDownFilter : public QObject {
public:
    explicit ApplicationMouseDownFilter(AppFocusEventSource::Handler handler)
        : m_handler(std::move(handler))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Objects other than widgets can receive presses too; the type test drops them and makes
        // the cast below valid.
        if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
            return false;
        auto *receiver = static_cast<QWidget *>(watched);
        auto *mouseEvent = static_cast<QMouseEvent *>(event);
        // An ignored press travels up to the parents; only its first receiver counts.
        QWidget *window = receiver->window();
        const QPoint windowPoint = receiver->mapTo(window, mouseEvent->position().toPoint());
        QWidget *deepest = window->childAt(windowPoint);
        // When a label ignores a press, the filter sees it again for the parent panel. childAt()
        // names the label both times, so only the first delivery passes. Where no child is hit,
        // the window itself is the expected receiver.
        if (receiver != (deepest ? deepest : window))
            return false;
        m_handler(receiver, mouseEvent);
        return false; // clicks are never swallowed
    }

private:
    AppFocusEventSource::Handler m_handler;
};

std::map<int, std::unique_ptr<ApplicationMouseDownFilter>> &installedFilters()
{
    static std::map<int, std::unique_ptr<ApplicationMouseDownFilter>> filters;
    return filters;
}

} // namespace

AppFocusEventSource AppFocusEventSource::applicationEvents()
{
    AppFocusEventSource source;
    source.install = [](Handler handler) -> std::optional<int> {
        if (!qApp)
            return std::nullopt;
        static int nextToken = 1;
        auto filter = std::make_unique<ApplicationMouseDownFilter>(std::move(handler));
        qApp->installEventFilter(filter.get());
        // Tokens count up from 1 and are not reused, so removing an old token cannot end a newer
        // watch.
        const int token = nextToken++;
        installedFilters()[token] = std::move(filter);
        return token;
    };
    source.remove = [](int token) { installedFilters().erase(token); };
    return source;
}

} // namespace talvenor
