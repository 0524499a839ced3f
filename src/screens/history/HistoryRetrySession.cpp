/*
 * Runs one retry at a time and holds its outcome until it is decided. start() launches the run,
 * finishRun() leaves either a candidate or an error key, and cancel() or a successful adopt()
 * returns the session to idle. Each start and cancel raises the generation number, by which a run
 * that ends late is recognised and dropped.
 */
#include "screens/history/HistoryRetrySession.h"

#include "history/HistoryStore.h"
#include "screens/history/HistoryScreensLogging.h"
#include "transports/RequestContext.h"

#include <QPointer>

#include <cmath>
#include <exception>

namespace talvenor {

HistoryRetrySession::HistoryRetrySession(QObject *parent)
    : QObject(parent)
{
}

HistoryRetrySession::~HistoryRetrySession()
{
    // A run still suspended is stopped, and finds the session gone.
    if (m_cancellation)
        m_cancellation->cancel();
}

ContextLevel HistoryRetrySession::contextLevelFor(double durationSeconds)
{
    if (std::isnan(durationSeconds))
        return ContextLevel::realtime;
    // Thresholds are inclusive and tested from the longest down: 45.0 is long term, 44.9 and 15.0
    // are short term, 14.9 is realtime.
    if (durationSeconds >= 45.0)
        return ContextLevel::longTerm;
    if (durationSeconds >= 15.0)
        return ContextLevel::shortTerm;
    return ContextLevel::realtime;
}

void HistoryRetrySession::start(const QUuid &recordingID, Operation operation)
{
    if (m_isRunning || m_candidate)
        return;
    const quint64 generation = ++m_generation;
    m_recordingID = recordingID;
    m_errorKey.reset();
    m_isRunning = true;
    m_cancellation = std::make_shared<CancellationFlag>();
    Q_EMIT changed();
    run(std::move(operation), generation);
}

QCoro::Task<> HistoryRetrySession::run(Operation operation, quint64 generation)
{
    // The session may be destroyed while the run is suspended, so no member is touched after the
    // await unless this pointer still holds.
    QPointer<HistoryRetrySession> self(this);
    std::optional<HistoryRetryCandidate> result;
    try {
        result = co_await operation(m_cancellation);
    } catch (const std::exception &error) {
        qCWarning(lcHistoryScreens) << "history retry failed:" << error.what();
    }
    if (self)
        self->finishRun(std::move(result), generation);
}

void HistoryRetrySession::finishRun(std::optional<HistoryRetryCandidate> result, quint64 generation)
{
    // A run started as generation 1 and then cancelled, which raises the number to 2, returns with
    // 1 and changes nothing.
    if (generation != m_generation)
        return;
    m_isRunning = false;
    if (result && !result->text.trimmed().isEmpty())
        m_candidate = std::move(result);
    else
        m_errorKey = QString::fromLatin1(kRetryFailedKey);
    Q_EMIT changed();
}

void HistoryRetrySession::cancel()
{
    ++m_generation;
    if (m_cancellation)
        m_cancellation->cancel();
    m_cancellation.reset();
    m_recordingID.reset();
    m_candidate.reset();
    m_errorKey.reset();
    m_isRunning = false;
    Q_EMIT changed();
}

void HistoryRetrySession::adopt(HistoryStore &store)
{
    if (!m_candidate || !m_recordingID)
        return;
    // A result that tests true means failure here; the candidate is kept, so adopting can be tried
    // again.
    if (store.applyRetryCandidate(*m_candidate, *m_recordingID)) {
        m_errorKey = QString::fromLatin1(kSaveFailedKey);
        Q_EMIT changed();
        return;
    }
    cancel();
}

} // namespace talvenor
