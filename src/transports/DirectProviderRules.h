#pragma once

#include "net/HttpExchange.h"
#include "providers/VoiceCommandProcessingMode.h"
#include "transports/CloudRequestError.h"
#include "transports/RequestContext.h"
#include "transports/TextDeltaStream.h"

#include <QUrl>

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>

#include <array>
#include <functional>
#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace talvenor {

class Clock;
class HttpLineStream;
struct HttpStreamHead;

// The rules every request sent straight to a provider with the user's key shares (Gemini and
// the OpenAI-compatible endpoints): preparation, status handling, and the reading of event
// streams and one-shot answers.
namespace directProvider {

// Reasoning-rejection words, looked for in the lower-cased error body.
inline constexpr std::array<const char *, 5> kReasoningRejectionWords{
    "enable_thinking", "thinking_budget", "thinkingbudget", "thinkingconfig", "reasoning"};
inline constexpr int kMessageCharacterLimit = 300;

bool isReasoningOptionRejection(int statusCode, const QString &body);

// The texts a provider finds in one JSON object of its answers (an empty list: nothing there).
using Extraction = std::function<std::optional<QStringList>(const nlohmann::json &object)>;

// A POST with "Content-Type: application/json" and the compact JSON body, or the serialisation
// error. `secrets` are redacted from every error text of the request.
std::variant<HttpExchangeRequest, CloudRequestError> prepare(const QUrl &url, const nlohmann::json &body,
                                                            std::chrono::milliseconds timeout,
                                                            const QList<QPair<QByteArray, QByteArray>> &headers,
                                                            const QStringList &secrets);

// The address text parsed strictly; nothing when it does not form an absolute URL.
std::optional<QUrl> parseAddress(const QString &addressText);

// Text with every leading and trailing "/" removed (only slashes).
QString trimSlashes(const QString &text);

// A body as UTF-8 text; a body that is not valid UTF-8 counts as empty.
QString strictUtf8(const QByteArray &body);

// A provider's error text as the user may see it: every one of `secrets` (and whatever else
// looks secret) redacted, then cut to kMessageCharacterLimit characters.
QString errorMessage(const QString &text, const QStringList &secrets);

struct StreamReadOutcome {
    qint64 pieceCount = 0;
    std::optional<CloudRequestError> error;
};

using LogFunction = std::function<void(const QString &)>;

// Reads an opened stream: logs "HTTP response: <status>", turns 429 into the rate limit and
// another unsuccessful status into httpError with the first 300 characters of the error text,
// then hands on the texts of every "data: " line until the body ends, "[DONE]" arrives or the
// stream is cancelled. Lines that are not JSON objects, or hold no text, are skipped; those that
// are no line of the provider's answers (not an event stream's line, not JSON, or an object
// without `answerMember`, the member each of its answer lines carries) are noted on `channel`
// as an answer it could not read. Bytes that are not UTF-8 are read as U+FFFD.
QCoro::Task<StreamReadOutcome> readEventStream(HttpLineStream &stream, const HttpStreamHead &head,
                                               const Extraction &extract, const char *answerMember,
                                               TextDeltaChannel &channel, const LogFunction &log,
                                               const QDateTime &now);

// Whether a line of an event stream that is not a "data: " line is one a reader passes over by
// the format's rules: empty, a comment, or another field of an event ("event:", "id:", "retry:").
bool isOtherEventStreamLine(QByteArrayView line);

// The body of an unsuccessful streamed answer: its lines joined, from the first
// HttpLineStream::kErrorBodyReadBytes of it (only the first 300 characters are ever shown).
QCoro::Task<std::variant<QString, CloudRequestError>> readErrorText(HttpLineStream &stream);

// Sends a request and reads its whole answer (any status); the context's cancellation aborts it.
QCoro::Task<std::variant<HttpResponse, CloudRequestError>> fetch(QNetworkAccessManager &network, Clock &clock,
                                                                 HttpExchangeRequest request, RequestContext context);

// Sends a one-shot request and reads its whole answer into the provider's joined text:
// 429 → rate limit; another unsuccessful status → reasoningUnavailable (quality completions
// whose provider refused the reasoning option) or httpError; a success that is not a JSON
// object or lacks the members → invalidResponse.
QCoro::Task<TextResult> sendOneShot(QNetworkAccessManager &network, Clock &clock, HttpExchangeRequest request,
                                    RequestContext context, Extraction extract, bool checksReasoningRejection);

} // namespace directProvider
} // namespace talvenor
