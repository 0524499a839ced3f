#pragma once

#include "transports/AsyncWakeup.h"
#include "transports/CloudRequestError.h"
#include "transports/RequestContext.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace talvenor {

struct TextDeltaEvent;

// The producer's side of a text-piece stream: pieces are buffered without bound until the
// consumer takes them; the stream ends exactly once, normally or with one error (later ends
// are ignored).
class TextDeltaChannel {
public:
    TextDeltaChannel();

    void yield(QString piece);
    // The producer met part of the answer that it could not read (and skipped, as the rules for
    // streamed answers say). A stream that then ends normally without any text says why.
    void noteUnreadableAnswer() { m_hasUnreadableAnswer = true; }
    void finish();
    void fail(CloudRequestError error);
    // Ends as another stream ended (`end` is its last event): with its error, or normally with
    // the reason its result was empty, if any.
    void relayEnd(TextDeltaEvent end);

    bool isEnded() const { return m_isEnded; }
    // Cancelled when the consumer drops the stream (or the caller's context is cancelled).
    const std::shared_ptr<CancellationFlag> &cancellation() const { return m_cancellation; }
    void linkCancellation(const std::shared_ptr<CancellationFlag> &parent);

private:
    friend class TextDeltaStream;

    void changed() { m_wakeup.wake(); }

    AsyncWakeup m_wakeup;
    std::deque<QString> m_pieces;
    bool m_isEnded = false;
    bool m_hasText = false;
    bool m_hasUnreadableAnswer = false;
    std::optional<CloudRequestError> m_error;
    std::optional<CloudRequestError> m_emptyReason;
    std::shared_ptr<CancellationFlag> m_cancellation;
};

// What the consumer reads next: a piece, the normal end, or the error the stream ended with.
struct TextDeltaEvent {
    std::optional<QString> piece;
    std::optional<CloudRequestError> error;
    // On a normal end without any text: why, when the answer held nothing this program could
    // read (`invalidResponse`). The stream did not fail; its result is empty for this reason.
    std::optional<CloudRequestError> emptyReason;

    bool isEnd() const { return !piece && !error; }
};

using TextResult = std::variant<QString, CloudRequestError>;

// The consumer's side. The producer task starts when the stream is made; dropping the stream
// cancels it. Move-only.
class TextDeltaStream {
public:
    using Producer = std::function<QCoro::Task<>(std::shared_ptr<TextDeltaChannel>, RequestContext)>;

    // Starts `producer` at once with a context whose cancellation follows both `context` and
    // the stream's consumer.
    static TextDeltaStream start(const RequestContext &context, Producer producer);
    // A stream that has already ended with `error` (no producer).
    static TextDeltaStream failed(CloudRequestError error);

    TextDeltaStream(TextDeltaStream &&) noexcept = default;
    TextDeltaStream &operator=(TextDeltaStream &&) noexcept;
    ~TextDeltaStream();

    QCoro::Task<TextDeltaEvent> next();
    // Stops listening: the producer is cancelled.
    void cancel();

    // Every piece joined in order, or the error the stream ended with.
    static QCoro::Task<TextResult> collect(TextDeltaStream stream);

private:
    explicit TextDeltaStream(std::shared_ptr<TextDeltaChannel> channel);

    std::shared_ptr<TextDeltaChannel> m_channel;
};

} // namespace talvenor
