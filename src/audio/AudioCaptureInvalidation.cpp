/*
 * Finds the log text of a captured exception by rethrowing it and letting the first matching
 * handler describe it.
 */
#include "audio/AudioCaptureInvalidation.h"

#include "audio/AudioRecordingStartupError.h"
#include "platform/AudioCaptureEngine.h"

namespace talvenor {

QString describeCaptureError(const std::exception_ptr &error)
{
    // Rethrowing a null pointer is undefined behaviour, so it is answered first.
    if (!error)
        return QStringLiteral("none");
    try {
        std::rethrow_exception(error);
    } catch (const AudioRecordingStartupError &startupError) {
        return startupError.errorDescription();
    } catch (const AudioPlatformError &platformError) {
        return platformError.localizedDescription();
    } catch (const AudioCaptureCancelled &) {
        // Specific types must stay above std::exception; TranscriptionError has no handler of its
        // own and yields its message through what().
        return QStringLiteral("CancellationError()");
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace talvenor
