#pragma once

#include "platform/KeyEventTap.h"

namespace talvenor {

class SyntheticKeyEventRecord;

// Taps are XInput2 raw events on the root window, each on its own X connection; the global
// monitor is not available (it would need XRecord); the local monitor sees the keys of the
// program's own windows. A combination is taken from the focused program by a passive key grab.
class X11KeyEventSources final : public KeyEventSources {
public:
    explicit X11KeyEventSources(SyntheticKeyEventRecord &record);

    std::unique_ptr<KeyEventTap> createTap(KeyEventMask mask) override;
    std::unique_ptr<KeyEventMonitor> createGlobalMonitor(KeyEventMask mask) override;
    std::unique_ptr<KeyEventMonitor> createLocalMonitor(KeyEventMask mask) override;
    std::unique_ptr<KeyCombinationGrab> grabCombination(std::uint16_t keyCode, std::uint64_t classFlags) override;

private:
    SyntheticKeyEventRecord &m_record;
};

// The XInput2 tap alone (benchmarks and desktop tests use it directly).
std::unique_ptr<KeyEventTap> createXInput2KeyEventTap(KeyEventMask mask, SyntheticKeyEventRecord &record);

} // namespace talvenor
