#pragma once

#include "platform/KeyCombinationGrab.h"
#include "platform/KeyEvent.h"

#include <QObject>

#include <memory>

namespace talvenor {

// A listen-only view of every keyboard (and mouse-button) event of the session: events still
// reach the focused program. Events are delivered on the thread that created the tap.
// A tap can be disabled behind the program's back (its connection lost, its selection
// dropped); it then stops delivering and says so once through disabled(), until setEnabled(true)
// brings it back.
class KeyEventTap : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~KeyEventTap() override = default;

    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;

Q_SIGNALS:
    void eventReceived(const talvenor::KeyEvent &event);
    void disabled();
};

// A weaker source of the same events, used when no tap can be had: either the whole session
// seen by other means (global) or only the keys the program's own windows receive (local).
class KeyEventMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~KeyEventMonitor() override = default;

Q_SIGNALS:
    void eventReceived(const talvenor::KeyEvent &event);
};

// Creates taps and monitors for one event mask; each returns null when the facility is not
// available here (the reason is logged by the backend).
class KeyEventSources {
public:
    virtual ~KeyEventSources() = default;

    virtual std::unique_ptr<KeyEventTap> createTap(KeyEventMask mask) = 0;
    virtual std::unique_ptr<KeyEventMonitor> createGlobalMonitor(KeyEventMask mask) = 0;
    virtual std::unique_ptr<KeyEventMonitor> createLocalMonitor(KeyEventMask mask) = 0;
    // The key (of the program's key space) with exactly the modifier classes of `classFlags`
    // taken from the focused program; null when it cannot be had here.
    virtual std::unique_ptr<KeyCombinationGrab> grabCombination(std::uint16_t keyCode, std::uint64_t classFlags)
    {
        (void)keyCode;
        (void)classFlags;
        return nullptr;
    }
};

} // namespace talvenor
