#pragma once

#include "platform/KeyEventTap.h"

#include <QPointer>

#include <utility>
#include <vector>

namespace talvenor::testing {

// A tap the test drives by hand: it delivers what the test sends and can be switched off
// "by the system" the way a lost X connection switches off the real one.
class FakeKeyEventTap final : public KeyEventTap {
    Q_OBJECT
public:
    bool isEnabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override;

    void send(const KeyEvent &event) { Q_EMIT eventReceived(event); }
    void disableBySystem();

    bool refusesEnable = false; // setEnabled(true) leaves it disabled
    int enableCount = 0;

private:
    bool m_enabled = false;
};

class FakeKeyEventMonitor final : public KeyEventMonitor {
    Q_OBJECT
public:
    void send(const KeyEvent &event) { Q_EMIT eventReceived(event); }
};

class FakeKeyEventSources final : public KeyEventSources {
public:
    std::unique_ptr<KeyEventTap> createTap(KeyEventMask mask) override;
    std::unique_ptr<KeyEventMonitor> createGlobalMonitor(KeyEventMask mask) override;
    std::unique_ptr<KeyEventMonitor> createLocalMonitor(KeyEventMask mask) override;
    std::unique_ptr<KeyCombinationGrab> grabCombination(std::uint16_t keyCode, std::uint64_t classFlags) override;

    // The combinations (key, class flags) grabbed now.
    std::vector<std::pair<std::uint16_t, std::uint64_t>> grabs;
    bool tapAvailable = true;
    bool tapRefusesEnable = false;
    bool globalMonitorAvailable = true;
    bool localMonitorAvailable = true;

    int tapsCreated = 0;
    KeyEventMask lastMask = 0;
    // Null once the service has destroyed them (after deferred deletes run).
    QPointer<FakeKeyEventTap> tap;
    QPointer<FakeKeyEventMonitor> globalMonitor;
    QPointer<FakeKeyEventMonitor> localMonitor;
};

// Runs queued calls and deferred deletions, as the main loop would.
void runMainQueue();

} // namespace talvenor::testing
