#pragma once

#include "net/NetworkRequestError.h"

#include <QString>

#include <optional>

namespace talvenor {

// The errors of the speech and text client, with the user's message and the answers the
// request scheduler classifies a failed segment by.
struct MultimodalServiceError {
    enum class Kind {
        httpError,                 // statusCode, message
        noSpeechRecognized,        // detail (in `message`; never shown)
        serviceDisabled,
        invalidURL,
        invalidResponse,
        audioDurationExceeded,
        audioSizeExceeded,
        textCompletionUnsupported,
        verificationAudioMissing,
        managedQuotaExhausted,
        managedCapacityPaused,
    };

    struct FallbackCode {
        QString code;
        std::optional<int> statusCode;

        friend bool operator==(const FallbackCode &, const FallbackCode &) = default;
    };

    Kind kind = Kind::invalidResponse;
    int statusCode = 0; // httpError only
    QString message;    // httpError: the message; noSpeechRecognized: the detail
    // The network failure an httpError of this client's own making stands for (the 599 of a
    // request to the user's own provider that failed twice), when it was one.
    std::optional<NetworkErrorCode> networkCause;

    static MultimodalServiceError httpError(int statusCode, QString message);
    static MultimodalServiceError noSpeechRecognized(QString detail);
    // Any case without a payload.
    static MultimodalServiceError of(Kind kind);

    // The localised text the user sees.
    QString errorDescription() const;
    // A short code and, where the case has one, the HTTP status, for the scheduler's log lines.
    FallbackCode fallbackCode() const;
    // Whether retrying the whole recording is worthwhile after a segment failed with this.
    bool isWholeRecordingRetryWorthwhile() const;

    friend bool operator==(const MultimodalServiceError &, const MultimodalServiceError &) = default;
};

} // namespace talvenor
