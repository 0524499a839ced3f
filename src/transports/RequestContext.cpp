/*
 * Provides one-shot cancellation and a cancellable wait built on it. A flag changes state and
 * signals once, a linked flag listens to its parent, and sleepFor() races a clock timer against
 * the caller's flag by routing both into one local flag.
 */
#include "transports/RequestContext.h"

#include "platform/Clock.h"

#include <QCoro/QCoroSignal>

namespace talvenor {

void CancellationFlag::cancel()
{
    if (m_isCancelled)
        return;
    // Set before the signal, so that slots and the code they resume already read isCancelled() as
    // true.
    m_isCancelled = true;
    Q_EMIT cancelled();
}

std::shared_ptr<CancellationFlag> CancellationFlag::linkedTo(const std::shared_ptr<CancellationFlag> &parent)
{
    auto flag = std::make_shared<CancellationFlag>();
    flag->m_parent = parent;
    if (parent) {
        // A parent that is already cancelled will not signal again, so its state is copied instead
        // of connected.
        if (parent->isCancelled())
            flag->m_isCancelled = true;
        else
            QObject::connect(parent.get(), &CancellationFlag::cancelled, flag.get(), &CancellationFlag::cancel);
    }
    return flag;
}

QCoro::Task<bool> sleepFor(Clock &clock, std::chrono::milliseconds delay, std::shared_ptr<CancellationFlag> cancellation)
{
    if (cancellation && cancellation->isCancelled())
        co_return false;
    const std::unique_ptr<ClockTimer> timer = clock.createTimer();
    CancellationFlag wake; // fires on whichever comes first
    QObject::connect(timer.get(), &ClockTimer::timedOut, &wake, &CancellationFlag::cancel);
    if (cancellation)
        QObject::connect(cancellation.get(), &CancellationFlag::cancelled, &wake, &CancellationFlag::cancel);
    timer->start(delay);
    co_await qCoro(&wake, &CancellationFlag::cancelled);
    // Either source wakes the wait, so the caller's flag decides the result; it wins if both have
    // fired by now.
    co_return !(cancellation && cancellation->isCancelled());
}

} // namespace talvenor
