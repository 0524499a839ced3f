/*
 * Answers a start and a queue cancellation with a log line alone; neither changes any state here.
 */
#include "session/UnavailableRecordingSessionCoordinator.h"

namespace talvenor {

// An empty log becomes a function that does nothing, since calling an empty std::function throws;
// the methods call m_log unchecked.
UnavailableRecordingSessionCoordinator::UnavailableRecordingSessionCoordinator(std::function<void(const QString &)> log,
                                                                               QObject *parent)
    : RecordingSessionCoordinator(parent)
    , m_log(log ? std::move(log) : [](const QString &) {})
{
}

void UnavailableRecordingSessionCoordinator::startRecording()
{
    m_log(QStringLiteral("[App] Recording start failed: no sound server"));
}

void UnavailableRecordingSessionCoordinator::cancelTranscriptionQueue()
{
    m_log(QStringLiteral("[App] User cancelled transcription queue"));
}

} // namespace talvenor
