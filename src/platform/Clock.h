#pragma once

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace talvenor {

using MonotonicTime = std::chrono::steady_clock::time_point;

// A timer whose time source is its Clock: real time for SystemClock, test-controlled time for
// ManualClock. Signals are delivered on the thread that owns the timer.
class ClockTimer : public QObject {
    Q_OBJECT
public:
    enum class Mode { SingleShot, Repeating };

    using QObject::QObject;
    ~ClockTimer() override = default;

    virtual void start(std::chrono::milliseconds interval, Mode mode = Mode::SingleShot) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual std::chrono::milliseconds interval() const = 0;

Q_SIGNALS:
    void timedOut();
};

// Monotonic time for durations and cooldowns (a wall-clock step never moves it), wall time for
// what is shown or stored, and timers driven by the same source. Services take a Clock& so that
// tests can drive time by hand instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;

    virtual MonotonicTime monotonicNow() const = 0;
    virtual QDateTime wallNow() const = 0;
    virtual std::unique_ptr<ClockTimer> createTimer(QObject *parent = nullptr) = 0;

    // Calls `action` once after `delay`, unless `context` is destroyed first.
    void singleShot(std::chrono::milliseconds delay, QObject *context, std::function<void()> action);
};

class SystemClock final : public Clock {
public:
    MonotonicTime monotonicNow() const override;
    QDateTime wallNow() const override;
    std::unique_ptr<ClockTimer> createTimer(QObject *parent = nullptr) override;

    // The process-wide real clock, for the composition root.
    static SystemClock &instance();
};

} // namespace talvenor
