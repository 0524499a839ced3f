#pragma once

#include "audio/AudioInputSignalHealth.h"

#include <QString>

#include <exception>
#include <stdexcept>

namespace talvenor {

// A running capture that was lost: its route moved, or its data path failed. `error` is the
// underlying error (AudioRecordingStartupError, TranscriptionError, ...).
struct AudioCaptureInvalidation {
    AudioCaptureInvalidationKind kind = AudioCaptureInvalidationKind::routeChanged;
    std::exception_ptr error;
};

// The conversion failure of the capture path; its description is the message itself.
class TranscriptionError : public std::runtime_error {
public:
    enum class Kind { audioFormatError };

    static TranscriptionError audioFormatError(const QString &message)
    {
        return TranscriptionError(Kind::audioFormatError, message);
    }

    Kind kind() const { return m_kind; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    TranscriptionError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString())
        , m_kind(kind)
    {
    }

    Kind m_kind;
};

// The text of any error the capture path may carry, as its log lines print it.
QString describeCaptureError(const std::exception_ptr &error);

} // namespace talvenor
