#pragma once

#include <QObject>

namespace talvenor {

// The popover of recent recordings beside the floating widget. The history store joins later;
// until then nothing is ever shown, so dismissing is always the no-op of a closed popover.
class HistoryPopoverPanel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void dismiss() {}
    virtual bool isVisible() const { return false; }
};

} // namespace talvenor
