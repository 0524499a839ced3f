/*
 * Sees a capture start through to its outcome by blocking in a helper thread while the calling
 * thread keeps turning its event loop.
 */
#include "support/CaptureWaits.h"

#include "audio/AudioCaptureStartup.h"
#include "audio/AudioRecorderService.h"

#include <atomic>
#include <thread>

namespace talvenor::testing {

std::exception_ptr startCaptureAndWait(AudioRecorderService &recorder, const std::shared_ptr<AudioCaptureStartup> &startup,
                                       int timeoutMs)
{
    recorder.startCapture(startup);
    std::exception_ptr error;
    std::atomic<bool> isDone{false};
    std::thread waiter([&] {
        try {
            startup->waitUntilStarted();
        } catch (...) {
            error = std::current_exception();
        }
        isDone = true;
    });
    if (!spinUntil([&] { return isDone.load(); }, timeoutMs))
        startup->cancel();
    // The join makes the write to error visible here, and must come before the captured locals go
    // away.
    waiter.join();
    QCoreApplication::processEvents();
    return error;
}

} // namespace talvenor::testing
