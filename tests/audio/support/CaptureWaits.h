#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <exception>
#include <memory>

namespace talvenor {
class AudioCaptureStartup;
class AudioRecorderService;
}

namespace talvenor::testing {

// Turns the main thread's event loop until `predicate` holds; false when `timeoutMs` ran out.
template <typename Predicate>
bool spinUntil(Predicate predicate, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Starts the capture and waits for it to be ready or to fail, keeping the main thread turning
// (a start may wait for it). A start still running after `timeoutMs` is cancelled. Returns the
// start's failure, or null.
std::exception_ptr startCaptureAndWait(AudioRecorderService &recorder, const std::shared_ptr<AudioCaptureStartup> &startup,
                                       int timeoutMs = 20000);

} // namespace talvenor::testing
