/*
 * Durations are read from the steady clock and wall time in UTC, while timers wrap a QTimer behind
 * the ClockTimer interface. The one-shot helper is built on createTimer alone, so it runs on the
 * time source of whichever clock it is called on.
 */
#include "platform/Clock.h"

#include <QTimer>

namespace talvenor {

namespace {

class SystemClockTimer final : public ClockTimer {
public:
    explicit SystemClockTimer(QObject *parent)
        : ClockTimer(parent)
    {
        // Qt's default coarse timers may drift by 5% of the interval, which is 50 ms on a
        // one-second timer.
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &ClockTimer::timedOut);
    }

    void start(std::chrono::milliseconds interval, Mode mode) override
    {
        m_timer.setSingleShot(mode == Mode::SingleShot);
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    std::chrono::milliseconds interval() const override { return m_timer.intervalAsDuration(); }

private:
    QTimer m_timer;
};

} // namespace

void Clock::singleShot(std::chrono::milliseconds delay, QObject *context, std::function<void()> action)
{
    // The timer is parented to the context, so it dies with it and never fires afterwards.
    ClockTimer *timer = createTimer(context).release();
    QObject::connect(timer, &ClockTimer::timedOut, context, [timer, action = std::move(action)] {
        // deleteLater acts only once control is back in the event loop, so the timer is not
        // destroyed in the middle of its own signal.
        timer->deleteLater();
        action();
    });
    timer->start(delay, ClockTimer::Mode::SingleShot);
}

MonotonicTime SystemClock::monotonicNow() const
{
    return std::chrono::steady_clock::now();
}

QDateTime SystemClock::wallNow() const
{
    return QDateTime::currentDateTimeUtc();
}

std::unique_ptr<ClockTimer> SystemClock::createTimer(QObject *parent)
{
    return std::make_unique<SystemClockTimer>(parent);
}

SystemClock &SystemClock::instance()
{
    static SystemClock clock;
    return clock;
}

} // namespace talvenor
