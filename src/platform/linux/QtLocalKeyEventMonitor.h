#pragma once

#include "platform/KeyEventTap.h"
#include "platform/linux/QtKeyEventTranslator.h"

namespace talvenor {

// The keys and clicks that reach the program's own windows, read from Qt's events; X11
// keycodes (Qt's native scan codes under xcb) are translated with the keycode table.
// Main thread only. Events pass on unchanged.
class QtLocalKeyEventMonitor final : public KeyEventMonitor {
    Q_OBJECT
public:
    explicit QtLocalKeyEventMonitor(KeyEventMask mask, QObject *parent = nullptr);
    ~QtLocalKeyEventMonitor() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void deliver(const KeyEvent &event);

    KeyEventMask m_mask;
    QtKeyEventTranslator m_translator;
};

} // namespace talvenor
