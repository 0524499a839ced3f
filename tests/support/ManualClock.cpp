/*
 * Simulates time for code that takes its clock and timers from outside. The clock and its timers
 * share one State: timers enter themselves there when built and leave when destroyed, and
 * advance() walks from deadline to deadline, firing them on the caller's thread. The timers hold
 * the State only weakly, so one that outlives its clock merely stops being startable.
 */
#include "support/ManualClock.h"

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <vector>

namespace talvenor::testing {

class ManualClockTimer;

// Only `now` is atomic; the wall time and the list of timers have no lock and belong to the thread
// that advances the clock. The list does not own the timers.
struct ManualClock::State {
    // Read from capture threads while the test advances it on the main thread.
    std::atomic<MonotonicTime> now{MonotonicTime(std::chrono::hours(1))};
    QDateTime wallNow;
    std::vector<ManualClockTimer *> timers; // in creation order
};

class ManualClockTimer final : public ClockTimer {
public:
    ManualClockTimer(std::weak_ptr<ManualClock::State> state, QObject *parent)
        : ClockTimer(parent)
        , m_state(std::move(state))
    {
        if (auto s = m_state.lock())
            s->timers.push_back(this);
    }
    ~ManualClockTimer() override
    {
        if (auto s = m_state.lock())
            std::erase(s->timers, this);
    }

    // Starting a running timer again sets a new deadline counted from the clock's present time.
    void start(std::chrono::milliseconds interval, Mode mode) override
    {
        auto s = m_state.lock();
        if (!s)
            return;
        m_interval = interval;
        m_mode = mode;
        m_deadline = s->now.load() + interval;
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    std::chrono::milliseconds interval() const override { return m_interval; }

    MonotonicTime deadline() const { return m_deadline; }
    bool isRepeating() const { return m_mode == Mode::Repeating; }

    void fire()
    {
        // The timer's state is settled before the signal, so a slot that calls start() or stop()
        // has the last word. The 1 ms minimum lets advance() come to an end with a repeating
        // interval of 0: started and then advanced by 3 ms, such a timer fires four times, at 0,
        // 1, 2 and 3 ms.
        if (m_mode == Mode::SingleShot)
            m_active = false;
        else
            m_deadline += std::max(m_interval, std::chrono::milliseconds(1));
        Q_EMIT timedOut();
    }

private:
    std::weak_ptr<ManualClock::State> m_state;
    std::chrono::milliseconds m_interval{0};
    Mode m_mode = Mode::SingleShot;
    MonotonicTime m_deadline{};
    bool m_active = false;
};

ManualClock::ManualClock(QDateTime wallStart)
    : m_state(std::make_shared<State>())
{
    m_state->wallNow = wallStart.toUTC();
}

ManualClock::~ManualClock() = default;

MonotonicTime ManualClock::monotonicNow() const
{
    return m_state->now.load();
}

QDateTime ManualClock::wallNow() const
{
    return m_state->wallNow;
}

std::unique_ptr<ClockTimer> ManualClock::createTimer(QObject *parent)
{
    return std::make_unique<ManualClockTimer>(m_state, parent);
}

void ManualClock::advance(std::chrono::milliseconds duration)
{
    const MonotonicTime target = m_state->now.load() + duration;
    for (;;) {
        // The earliest due timer; among equal deadlines the one created first.
        ManualClockTimer *next = nullptr;
        // Searched afresh after each firing, because a slot may start, stop, create or destroy
        // timers. With a repeating timer of 10 ms and a single shot of 25 ms, advancing by 30
        // fires at 10, 20, 25 and 30.
        for (ManualClockTimer *timer : m_state->timers) {
            if (timer->isActive() && timer->deadline() <= target && (!next || timer->deadline() < next->deadline()))
                next = timer;
        }
        if (!next)
            break;
        const auto step = next->deadline() - m_state->now.load();
        // Moved before firing, so that a timer started in the slot counts from this deadline and
        // not from the target.
        m_state->now = next->deadline();
        // Moved by the step rather than computed from the start, which preserves a wall time set
        // by a slot along the way.
        m_state->wallNow = m_state->wallNow.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(step).count());
        next->fire();
    }
    // Covers the stretch after the last firing; zero when a timer was due exactly at the target.
    const auto rest = target - m_state->now.load();
    m_state->now = target;
    m_state->wallNow = m_state->wallNow.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(rest).count());
}

void ManualClock::setWallTime(const QDateTime &wallTime)
{
    m_state->wallNow = wallTime.toUTC();
}

int ManualClock::activeTimerCount() const
{
    return int(std::count_if(m_state->timers.begin(), m_state->timers.end(),
                             [](const ManualClockTimer *timer) { return timer->isActive(); }));
}

bool ManualClock::isRepeatingEvery(std::chrono::milliseconds interval) const
{
    return std::any_of(m_state->timers.begin(), m_state->timers.end(), [interval](const ManualClockTimer *timer) {
        return timer->isActive() && timer->isRepeating() && timer->interval() == interval;
    });
}

} // namespace talvenor::testing
