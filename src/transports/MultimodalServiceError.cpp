/*
 * Answers three questions about a failed speech or text request: what to tell the user, which
 * short code to log, and whether the whole recording is worth sending again. The fixed answers sit
 * in one table keyed by kind, which the query methods read through a shared lookup. An httpError
 * departs from it: its status and message travel in the error itself and complete or replace the
 * table's answer.
 */
#include "transports/MultimodalServiceError.h"

#include "core/LanguageManager.h"

#include <array>

namespace talvenor {

namespace {

using Kind = MultimodalServiceError::Kind;

struct CaseRow {
    Kind kind;
    const char *messageKey;
    const char *fallbackCode;
    std::optional<int> fixedStatus;
    bool isRetryWorthwhile; // for httpError the status decides instead
};

// Every Kind needs a row here, because the lookup has no fallback. The array size must grow with a
// new row, or the extra initialiser will not compile.
constexpr std::array<CaseRow, 11> kCases{{
    {Kind::httpError, "error.http_fmt", "http_error", std::nullopt, false},
    {Kind::noSpeechRecognized, "error.asr_no_speech", "no_speech_recognized", 400, true},
    {Kind::serviceDisabled, "error.api_service_disabled", "service_disabled", std::nullopt, false},
    {Kind::invalidURL, "error.invalid_url", "invalid_url", std::nullopt, false},
    {Kind::invalidResponse, "error.invalid_response", "invalid_response", std::nullopt, true},
    {Kind::audioDurationExceeded, "error.asr_duration_exceeded", "audio_duration_exceeded", std::nullopt, false},
    {Kind::audioSizeExceeded, "error.asr_size_exceeded", "audio_size_exceeded", std::nullopt, false},
    {Kind::textCompletionUnsupported, "error.asr_text_completion_unsupported", "text_completion_unsupported",
     std::nullopt, false},
    {Kind::verificationAudioMissing, "error.asr_verification_audio_missing", "verification_audio_missing",
     std::nullopt, false},
    {Kind::managedQuotaExhausted, "managed.error.quota_exhausted", "quota_exhausted", std::nullopt, false},
    {Kind::managedCapacityPaused, "managed.error.capacity_paused", "capacity_paused", std::nullopt, false},
}};

const CaseRow &row(Kind kind)
{
    for (const CaseRow &candidate : kCases) {
        if (candidate.kind == kind)
            return candidate;
    }
    // Reaching this point is undefined behaviour, not a reported error, so a Kind without a row
    // must not get this far.
    Q_UNREACHABLE();
}

} // namespace

MultimodalServiceError MultimodalServiceError::httpError(int statusCode, QString message)
{
    return {Kind::httpError, statusCode, std::move(message), std::nullopt};
}

MultimodalServiceError MultimodalServiceError::noSpeechRecognized(QString detail)
{
    return {Kind::noSpeechRecognized, 0, std::move(detail), std::nullopt};
}

MultimodalServiceError MultimodalServiceError::of(Kind kind)
{
    return {kind, 0, {}, std::nullopt};
}

QString MultimodalServiceError::errorDescription() const
{
    const QString text = localizedString(QString::fromLatin1(row(kind).messageKey));
    if (kind == Kind::httpError)
        return text.arg(QString::number(statusCode), message); // one pass: a "%1" in the message stays as it is
    return text;
}

// An httpError reports the status it carries, so a 429 gives "http_error" with 429. For
// noSpeechRecognized the 400 comes from the table, while the error's own statusCode stays 0.
MultimodalServiceError::FallbackCode MultimodalServiceError::fallbackCode() const
{
    const CaseRow &caseRow = row(kind);
    if (kind == Kind::httpError)
        return {QString::fromLatin1(caseRow.fallbackCode), statusCode};
    return {QString::fromLatin1(caseRow.fallbackCode), caseRow.fixedStatus};
}

// Of the HTTP statuses, 408, 425, 429 and 500 to 599 count as passing trouble; a 401 or 404 does
// not. The 599 made for a failed custom-provider retry therefore counts as worthwhile.
bool MultimodalServiceError::isWholeRecordingRetryWorthwhile() const
{
    if (kind == Kind::httpError)
        return statusCode == 408 || statusCode == 425 || statusCode == 429 || (statusCode >= 500 && statusCode <= 599);
    return row(kind).isRetryWorthwhile;
}

} // namespace talvenor
