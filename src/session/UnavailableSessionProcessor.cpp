#include "session/UnavailableSessionProcessor.h"

#include "insertion/TextInsertionTarget.h"
#include "session/QueuedRecordingSession.h"

#include <QPointer>
#include <QTimer>

namespace talvenor {

UnavailableSessionProcessor::UnavailableSessionProcessor(std::function<void(const QString &)> log, QObject *parent)
    : QObject(parent)
    , m_log(std::move(log))
{
}

void UnavailableSessionProcessor::process(const QueuedRecordingSession &session, std::function<void()> finished)
{
    m_log(QStringLiteral("[App] Recording %1 samples=%2 not processed: speech recognition is not available in this build")
              .arg(session.id.toString(QUuid::WithoutBraces))
              .arg(session.samples.size()));
    if (session.insertionTarget)
        session.insertionTarget->cancel();
    const quint64 generation = ++m_generation;
    QTimer::singleShot(0, this, [this, generation, finished = std::move(finished)] {
        if (generation == m_generation)
            finished();
    });
}

void UnavailableSessionProcessor::cancel()
{
    ++m_generation;
}

} // namespace talvenor
