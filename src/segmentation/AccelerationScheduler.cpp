/*
 * Queues requests and hands out slots for them. acquire() puts a waiter in m_waiting and suspends;
 * admitWaiters() moves the best admissible waiter to m_active and posts its resumption, and the
 * caller must later call release() with the same id. A new waiter, a release, an unregistration
 * and the end of a pause can each open the way for a request, so they run admitWaiters() again.
 * Sessions must register before their requests are queued. m_batch is set whenever a registration
 * or an active request exists, so the limits can be read then without a check.
 */
#include "segmentation/AccelerationScheduler.h"

#include "transports/RequestContext.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <coroutine>

namespace talvenor {

using namespace std::chrono;

// The rendezvous of one suspended acquire() and the scheduler. The outcome is decided at once
// (the waiter leaves `waiting` in the same step), the coroutine is resumed later from the event
// loop. The handle is cleared if the coroutine frame goes away first.
struct AccelerationScheduler::PendingAdmission {
    std::coroutine_handle<> handle;
    std::optional<Admission> outcome;
    bool isDelivered = false;

    auto operator co_await()
    {
        struct Awaiter {
            PendingAdmission *pending;
            // Tests delivery, not the outcome: a request admitted while it is being queued still
            // suspends, so acquire() continues only from the posted call.
            bool await_ready() const noexcept { return pending->isDelivered; }
            void await_suspend(std::coroutine_handle<> handle) noexcept { pending->handle = handle; }
            Admission await_resume() const noexcept { return pending->outcome.value_or(Admission::cancelled); }
        };
        return Awaiter{this};
    }
};

AccelerationScheduler::AccelerationScheduler(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_cooldown(clock.createTimer(this))
{
    connect(m_cooldown.get(), &ClockTimer::timedOut, this, &AccelerationScheduler::admitWaiters);
}

AccelerationScheduler::~AccelerationScheduler()
{
    for (const Waiter &waiter : std::exchange(m_waiting, {}))
        resume(waiter.pending, Admission::cancelled);
}

void AccelerationScheduler::resume(const std::shared_ptr<PendingAdmission> &pending, Admission admission)
{
    pending->outcome = admission;
    // Posted to the application object, so a waiter still resumes when the scheduler is gone.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [pending] {
            pending->isDelivered = true;
            if (std::coroutine_handle<> handle = std::exchange(pending->handle, {}))
                handle.resume();
        },
        Qt::QueuedConnection);
}

AccelerationConfiguration AccelerationScheduler::registerSession(const QUuid &sessionId,
                                                                 const AccelerationConfiguration &configuration)
{
    if (isIdle())
        m_batch = configuration;
    m_registrations.push_back({sessionId, configuration.crossRecording});

    // With a batch limited to 2 concurrent requests, a session that registers later and asks for 6
    // gets 2 back.
    AccelerationConfiguration effective = configuration;
    effective.preferTail = configuration.preferTail || m_batch->preferTail;
    for (const AccelerationTunable limit : {AccelerationTunable::concurrency, AccelerationTunable::asrConcurrency,
                                            AccelerationTunable::postConcurrency, AccelerationTunable::lookahead})
        effective.values[limit] = m_batch->value(limit);
    return effective;
}

void AccelerationScheduler::unregisterSession(const QUuid &sessionId)
{
    std::erase_if(m_registrations, [&sessionId](const Registration &r) { return r.sessionId == sessionId; });
    std::vector<Waiter> failed;
    std::erase_if(m_waiting, [&](Waiter &waiter) {
        if (waiter.sessionId != sessionId)
            return false;
        failed.push_back(std::move(waiter));
        return true;
    });
    for (const Waiter &waiter : failed)
        resume(waiter.pending, Admission::cancelled);
    // Removing a registration moves the later ones up one place, so their waiters may now be
    // admissible. This runs before the batch is dropped because admission reads its limits.
    admitWaiters();
    dropBatchWhenIdle();
}

QCoro::Task<AccelerationScheduler::Admission> AccelerationScheduler::acquire(QUuid requestId, QUuid sessionId,
                                                                             AccelerationWorkKind kind, bool isTail,
                                                                             bool prefersTail,
                                                                             std::shared_ptr<CancellationFlag> cancellation)
{
    // A flag that is already set is answered here, without suspending or entering the queue.
    if (cancellation && cancellation->isCancelled())
        co_return Admission::cancelled;

    auto pending = std::make_shared<PendingAdmission>();
    struct FrameGuard {
        std::shared_ptr<PendingAdmission> pending;
        // A resumption may already be posted when the frame is destroyed; it then finds an empty
        // handle and does nothing.
        ~FrameGuard() { pending->handle = {}; }
    } guard{pending};

    QMetaObject::Connection onCancel;
    if (cancellation)
        onCancel = connect(cancellation.get(), &CancellationFlag::cancelled, this,
                           [this, requestId] { cancelWaiter(requestId); });
    enqueueWaiter({requestId, sessionId, kind, isTail, prefersTail, pending});
    const Admission admission = co_await *pending;
    // `this` may be gone by now: only the connection handle is touched.
    QObject::disconnect(onCancel);
    co_return admission;
}

void AccelerationScheduler::enqueueWaiter(Waiter waiter)
{
    if (registrationIndex(waiter.sessionId) == m_registrations.size()) {
        resume(waiter.pending, Admission::cancelled);
        return;
    }
    m_waiting.push_back(std::move(waiter));
    admitWaiters();
}

void AccelerationScheduler::cancelWaiter(const QUuid &requestId)
{
    const auto found = std::find_if(m_waiting.begin(), m_waiting.end(),
                                    [&requestId](const Waiter &waiter) { return waiter.id == requestId; });
    if (found == m_waiting.end())
        return; // admitted already: the caller keeps its slot until it releases it
    const std::shared_ptr<PendingAdmission> pending = found->pending;
    m_waiting.erase(found);
    resume(pending, Admission::cancelled);
}

void AccelerationScheduler::release(const QUuid &requestId)
{
    m_active.remove(requestId);
    admitWaiters();
    dropBatchWhenIdle();
}

void AccelerationScheduler::pause(double delaySeconds)
{
    // A server may ask for hours or for a date years ahead; one reply must not stop every cloud
    // request until restart, and the seconds must not overflow the clock.
    const double seconds = std::isnan(delaySeconds) ? 0.0 : std::clamp(delaySeconds, 0.0, double(kMaximumPause.count()));
    // Rounded up, so a pause is not cut short: 0.0004 s becomes 1 ms. A request for 3600 s has
    // been clamped to 120 s by now, and a negative one to 0.
    const auto delay = ceil<milliseconds>(duration<double>(seconds));
    const MonotonicTime now = m_clock.monotonicNow();
    m_pausedUntil = std::max(m_pausedUntil, now + delay);

    m_cooldown->stop();
    // The timer runs to the latest end, not to this call's: with 5 s still left, a pause of 2 s
    // restarts it with 5 s. Rounded up, as a timer that fires early would find isPaused() still
    // true and admit nobody.
    m_cooldown->start(std::max(milliseconds(0), ceil<milliseconds>(m_pausedUntil - now)));
}

QCoro::Task<bool> AccelerationScheduler::waitOutPause(std::shared_ptr<CancellationFlag> cancellation)
{
    QPointer<AccelerationScheduler> self(this);
    Clock &clock = m_clock; // outlives the scheduler
    // The end is read again after each sleep, since pause() may have moved it. If the scheduler is
    // destroyed meanwhile, the loop ends and only the cancellation decides the result.
    while (self && isPaused()) {
        const auto remaining = ceil<milliseconds>(m_pausedUntil - clock.monotonicNow());
        QCoro::Task<bool> sleeping = sleepFor(clock, std::max(milliseconds(1), remaining), cancellation);
        if (!co_await std::move(sleeping))
            co_return false;
    }
    co_return !(cancellation && cancellation->isCancelled());
}

void AccelerationScheduler::admitWaiters()
{
    if (!m_batch || isPaused())
        return;
    const std::int64_t limit = m_batch->integerValue(AccelerationTunable::concurrency);
    // Picks one waiter per pass, since each admission changes the counts that isAdmissible()
    // reads. Tail priority outranks registration order, and arrival order settles the rest: an
    // admissible preferred tail of the second session goes ahead of a non-tail request of the
    // first.
    while (std::int64_t(m_active.size()) < limit) {
        const Waiter *best = nullptr;
        for (const Waiter &candidate : m_waiting) {
            if (!isAdmissible(candidate))
                continue;
            if (!best) {
                best = &candidate;
                continue;
            }
            const bool candidateTail = hasTailPriority(candidate);
            if (candidateTail != hasTailPriority(*best)) {
                if (candidateTail)
                    best = &candidate;
                continue;
            }
            if (registrationIndex(candidate.sessionId) < registrationIndex(best->sessionId))
                best = &candidate;
            // Otherwise the earlier arrival, `best`, stays.
        }
        if (!best)
            return;
        const auto chosen = m_waiting.begin() + (best - m_waiting.data());
        // Moved out before the erase, which shifts the vector and leaves `best` pointing at
        // another element or past the end.
        const Waiter admitted = std::move(*chosen);
        m_waiting.erase(chosen);
        // The slot is taken at once, not when the coroutine resumes, so the next pass counts it.
        m_active.insert(admitted.id, admitted.kind);
        resume(admitted.pending, Admission::admitted);
    }
}

bool AccelerationScheduler::isAdmissible(const Waiter &waiter) const
{
    const std::size_t index = registrationIndex(waiter.sessionId);
    if (index == m_registrations.size())
        return false;
    // With a lookahead of 1, the sessions at index 0 and 1 may send requests, and the one at 2
    // waits until an earlier one unregisters. A session without cross-recording must be the oldest
    // one registered.
    if (m_registrations[index].crossRecording) {
        if (std::int64_t(index) > m_batch->integerValue(AccelerationTunable::lookahead))
            return false;
    } else if (index != 0) {
        return false;
    }
    const AccelerationTunable kindLimit = waiter.kind == AccelerationWorkKind::asr ? AccelerationTunable::asrConcurrency
                                                                                  : AccelerationTunable::postConcurrency;
    // A full kind holds back only its own waiters: post-processing can still be admitted while
    // every asr slot is taken, if the total limit leaves room.
    return std::int64_t(activeCount(waiter.kind)) < m_batch->integerValue(kindLimit);
}

bool AccelerationScheduler::hasTailPriority(const Waiter &waiter) const
{
    // Either the batch or the request itself can ask for the preference, but only a tail gets it.
    return waiter.isTail && ((m_batch && m_batch->preferTail) || waiter.prefersTail);
}

std::size_t AccelerationScheduler::registrationIndex(const QUuid &sessionId) const
{
    const auto found = std::find_if(m_registrations.begin(), m_registrations.end(),
                                    [&sessionId](const Registration &r) { return r.sessionId == sessionId; });
    // The position is the session's rank: a lower index means it registered earlier.
    return std::size_t(found - m_registrations.begin());
}

std::size_t AccelerationScheduler::activeCount(AccelerationWorkKind kind) const
{
    return std::size_t(std::count(m_active.cbegin(), m_active.cend(), kind));
}

void AccelerationScheduler::dropBatchWhenIdle()
{
    if (isIdle())
        m_batch.reset();
}

} // namespace talvenor
