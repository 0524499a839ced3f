/*
 * Settles a race between an operation and a sleeper: the first end reported fixes the winner, a
 * later one leaves it, and each report rechecks the condition the waiting coroutine set.
 */
#include "net/OperationTimeout.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace talvenor {

NetworkRequestError operationTimedOutError()
{
    return {NetworkErrorCode::timedOut, QNetworkReply::TimeoutError, QStringLiteral("The request timed out.")};
}

namespace operationTimeout {

void Race::operationEnded()
{
    m_hasOperationEnded = true;
    if (m_winner == Winner::none)
        m_winner = Winner::operation;
    changed();
}

void Race::sleeperEnded()
{
    if (m_winner == Winner::none)
        m_winner = Winner::sleeper;
    changed();
}

void Race::changed()
{
    if (!m_waiter || !m_isDone())
        return;
    const std::shared_ptr<Race> self = m_self.lock();
    // Emptied before the resumption is posted, so a second report arriving meanwhile cannot resume
    // the same coroutine twice.
    const std::coroutine_handle<> waiter = std::exchange(m_waiter, {});
    m_isDone = {};
    // From the event loop: the runner that decided is still on the stack here.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

} // namespace operationTimeout
} // namespace talvenor
