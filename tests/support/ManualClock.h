#pragma once

#include "platform/Clock.h"

#include <memory>

namespace talvenor::testing {

// A clock that moves only when the test says so. advance() fires every timer that falls due on
// the way, in deadline order, with the clock set to each timer's deadline while it fires.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime wallStart = QDateTime::fromString(QStringLiteral("2026-01-31T09:00:00Z"), Qt::ISODate));
    ~ManualClock() override;

    MonotonicTime monotonicNow() const override;
    QDateTime wallNow() const override;
    std::unique_ptr<ClockTimer> createTimer(QObject *parent = nullptr) override;

    void advance(std::chrono::milliseconds duration);
    // A wall-clock step (the user changing the time): monotonic time does not move.
    void setWallTime(const QDateTime &wallTime);
    int activeTimerCount() const;
    // Whether a repeating timer of `interval` runs: how a test sees that work ticking at its
    // own pace (a progress, a waveform) is on or off.
    bool isRepeatingEvery(std::chrono::milliseconds interval) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace talvenor::testing
