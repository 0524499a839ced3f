#pragma once

#include "history/Recording.h"

#include <QList>
#include <QObject>
#include <QRectF>

#include <functional>

namespace talvenor {

// The popover of recent recordings beside the floating widget. The popover's own screen joins
// later; until then showing it shows nothing, so it is never visible and dismissing it is the
// no-op of a closed popover.
class HistoryPopoverPanel : public QObject {
    Q_OBJECT
public:
    using RecordingAction = std::function<void(const Recording &)>;

    using QObject::QObject;

    // `recordings` newest first (at most five are shown); `widgetFrame` is the floating
    // widget's frame in the y-up screen space (platform/ScreenSpace.h).
    virtual void show(const QList<Recording> &recordings, RecordingAction copy, RecordingAction edit,
                      std::function<void()> viewAll, const QRectF &widgetFrame)
    {
        Q_UNUSED(recordings);
        Q_UNUSED(copy);
        Q_UNUSED(edit);
        Q_UNUSED(viewAll);
        Q_UNUSED(widgetFrame);
    }
    virtual void dismiss() {}
    virtual bool isVisible() const { return false; }
};

} // namespace talvenor
