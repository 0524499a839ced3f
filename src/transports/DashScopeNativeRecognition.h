#pragma once

#include "net/HttpExchange.h"
#include "providers/MultimodalConfig.h"
#include "transports/CloudTransportEnvironment.h"
#include "transports/DashScopeEndpoint.h"
#include "transports/RequestContext.h"
#include "transports/TextDeltaStream.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringList>

#include <optional>
#include <variant>

namespace talvenor {

// The audio of one native recognition request.
struct DashScopeASRAudioPayload {
    QByteArray data;
    QString format; // "wav" or "m4a"; any other text is passed through
    int sampleRate = 16000;
    double durationSeconds = 0;
};

// The steps of one native recognition request, pure functions of their arguments.
namespace dashScopeASRSupport {

inline constexpr double kMaximumDurationSeconds = 300;
inline constexpr qsizetype kMaximumDataBytes = 10 * 1024 * 1024;
inline constexpr qsizetype kMaximumHotWords = 2000;
inline constexpr int kHotWordWeight = 5;
inline constexpr auto kNoWordsMessage = "ASR_RESPONSE_HAVE_NO_WORDS";

enum class SupportError { durationExceeded, sizeExceeded, invalidResponse };

// The duration is tested first: a clip both too long and too large is durationExceeded.
std::optional<SupportError> validate(const DashScopeASRAudioPayload &payload);
// The hot words trimmed, without blanks and repeats, the first 2000, each with weight 5.
QList<QPair<QString, int>> vocabularyWeights(const QStringList &hotWords);
QByteArray requestBody(const DashScopeASRAudioPayload &payload, const QString &model,
                       const QList<QPair<QString, int>> &vocabulary);
// The transcript of a 2xx answer; an empty one only when `acceptsEmpty`.
std::variant<QString, SupportError> transcript(const QByteArray &body, bool acceptsEmpty);
// The message of the service's "no words" answer, or nothing.
std::optional<QString> noWordsMessage(const QByteArray &body);

} // namespace dashScopeASRSupport

// DashScope's native speech recognition: a whole recording in one request, its audio inside the
// JSON body as a base64 data URL; and the speech-key check of a realtime configuration through
// the same endpoint. Main thread.
class DashScopeNativeRecognition {
public:
    static constexpr auto kRealtimeKeyCheckModel = "fun-asr-realtime-2026-02-28";

    DashScopeNativeRecognition(const CloudTransportEnvironment &environment, DashScopeEndpoint endpoint);

    // Model and key from the request configuration.
    QCoro::Task<TextResult> transcribe(DashScopeASRAudioPayload audio, QStringList hotWords, bool acceptsEmpty,
                                       MultimodalConfig requestConfig, RequestContext context);
    // Fails with FunASRRealtimeError::invalidEvent on anything but a 2xx answer with a text.
    QCoro::Task<TextResult> checkRealtimeKey(QByteArray wav, MultimodalConfig requestConfig, RequestContext context);

private:
    // POST with the JSON body, the bearer key and server-sent events switched off.
    HttpExchangeRequest prepare(const QByteArray &body, const QString &key, const RequestContext &context) const;

    const CloudTransportEnvironment &m_environment;
    const DashScopeEndpoint m_endpoint;
};

} // namespace talvenor
