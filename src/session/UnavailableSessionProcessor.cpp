/*
 * Ends a dictation without text: process() logs it, cancels its insertion target, finishes the run
 * and reports back through a timer. A generation counter shared with cancel() decides whether that
 * report is still delivered.
 */
#include "session/UnavailableSessionProcessor.h"

#include "insertion/TextInsertionTarget.h"
#include "session/DictationRun.h"

#include <QPointer>
#include <QTimer>

namespace talvenor {

UnavailableSessionProcessor::UnavailableSessionProcessor(std::function<void(const QString &)> log, QObject *parent)
    : QObject(parent)
    , m_log(std::move(log))
{
}

void UnavailableSessionProcessor::process(std::shared_ptr<DictationRun> run, std::function<void()> finished)
{
    const QueuedRecordingSession &session = run->session();
    m_log(QStringLiteral("[App] Recording %1 samples=%2 not processed: speech recognition is not available in this build")
              .arg(session.id.toString(QUuid::WithoutBraces))
              .arg(session.samples.size()));
    if (session.insertionTarget)
        session.insertionTarget->cancel();
    run->finish();
    const quint64 generation = ++m_generation;
    // Runs from the event loop, so finished() is not called inside process(); a destroyed
    // processor drops the timer.
    QTimer::singleShot(0, this, [this, generation, finished = std::move(finished)] {
        // Differs once cancel() or a later process() has raised the counter.
        if (generation == m_generation)
            finished();
    });
}

void UnavailableSessionProcessor::cancel()
{
    ++m_generation;
}

} // namespace talvenor
