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

// The producer's side of a text-piece stream: pieces are buffered without bound until the
// consumer takes them; the stream ends exactly once, normally or with one error (later ends
// are ignored).
class TextPieceChannel {
public:
    TextPieceChannel();

    void yield(QString piece);
    void finish();
    void fail(CloudRequestError error);

    bool isEnded() const { return m_isEnded; }
    // Cancelled when the consumer drops the stream (or the caller's context is cancelled).
    const std::shared_ptr<CancellationFlag> &cancellation() const { return m_cancellation; }
    void linkCancellation(const std::shared_ptr<CancellationFlag> &parent);

private:
    friend class TextPieceStream;

    void changed() { m_wakeup.wake(); }

    AsyncWakeup m_wakeup;
    std::deque<QString> m_pieces;
    bool m_isEnded = false;
    std::optional<CloudRequestError> m_error;
    std::shared_ptr<CancellationFlag> m_cancellation;
};

// What the consumer reads next: a piece, the normal end, or the error the stream ended with.
struct TextPieceEvent {
    std::optional<QString> piece;
    std::optional<CloudRequestError> error;

    bool isEnd() const { return !piece && !error; }
};

using TextResult = std::variant<QString, CloudRequestError>;

// The consumer's side. The producer task starts when the stream is made; dropping the stream
// cancels it. Move-only.
class TextPieceStream {
public:
    using Producer = std::function<QCoro::Task<>(std::shared_ptr<TextPieceChannel>, RequestContext)>;

    // Starts `producer` at once with a context whose cancellation follows both `context` and
    // the stream's consumer.
    static TextPieceStream start(const RequestContext &context, Producer producer);
    // A stream that has already ended with `error` (no producer).
    static TextPieceStream failed(CloudRequestError error);

    TextPieceStream(TextPieceStream &&) noexcept = default;
    TextPieceStream &operator=(TextPieceStream &&) noexcept;
    ~TextPieceStream();

    QCoro::Task<TextPieceEvent> next();
    // Stops listening: the producer is cancelled.
    void cancel();

    // Every piece joined in order, or the error the stream ended with.
    static QCoro::Task<TextResult> collect(TextPieceStream stream);

private:
    explicit TextPieceStream(std::shared_ptr<TextPieceChannel> channel);

    std::shared_ptr<TextPieceChannel> m_channel;
};

} // namespace talvenor
