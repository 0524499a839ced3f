/*
 * The two flags make the signals fire at most once per run, however often end() or cancel() is
 * called.
 */
#include "session/SessionTaskHandle.h"

#include <QCoro/QCoroSignal>

#include <QPointer>

namespace talvenor {

void SessionTaskHandle::begin()
{
    m_isRunning = true;
    m_isCancelled = false;
}

void SessionTaskHandle::end()
{
    if (!m_isRunning)
        return;
    // Cleared before the signal, so code that ended() wakes sees no run and may begin() another.
    m_isRunning = false;
    Q_EMIT ended();
}

void SessionTaskHandle::cancel()
{
    if (!m_isRunning || m_isCancelled)
        return;
    m_isCancelled = true;
    Q_EMIT cancelRequested();
}

QCoro::Task<> SessionTaskHandle::finished()
{
    if (!m_isRunning)
        co_return;
    co_await qCoro(this, &SessionTaskHandle::ended);
}

} // namespace talvenor
