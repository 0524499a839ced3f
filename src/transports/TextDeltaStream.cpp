/*
 * Passes text pieces from a producer coroutine to a consumer through a shared channel. yield()
 * queues a piece and wakes the reader, next() drains the queue before it reports the end, and the
 * first finish() or fail() is final. Dropping the stream only sets the cancellation flag; the
 * producer has to watch it, and its own reference keeps the channel alive until it returns.
 */
#include "transports/TextDeltaStream.h"


namespace talvenor {

TextDeltaChannel::TextDeltaChannel()
    : m_cancellation(std::make_shared<CancellationFlag>())
{
}

void TextDeltaChannel::yield(QString piece)
{
    if (m_isEnded)
        return;
    // Empty pieces are queued too but do not count as text, so a stream of nothing else can still
    // carry an empty reason.
    m_hasText = m_hasText || !piece.isEmpty();
    m_pieces.push_back(std::move(piece));
    changed();
}

void TextDeltaChannel::finish()
{
    if (m_isEnded)
        return;
    m_isEnded = true;
    // An unreadable part followed by the piece "Hi" ends without a reason; an unreadable part
    // alone ends with invalidResponse.
    if (m_hasUnreadableAnswer && !m_hasText)
        m_emptyReason = MultimodalServiceError::of(MultimodalServiceError::Kind::invalidResponse);
    changed();
}

void TextDeltaChannel::fail(CloudRequestError error)
{
    if (m_isEnded)
        return;
    m_isEnded = true;
    m_error = std::move(error);
    changed();
}

void TextDeltaChannel::relayEnd(TextDeltaEvent end)
{
    if (end.error) {
        fail(std::move(*end.error));
        return;
    }
    // Only the fact is carried over: finish() builds the reason anew, and omits it when this
    // channel has yielded text.
    if (end.emptyReason)
        m_hasUnreadableAnswer = true;
    finish();
}

void TextDeltaChannel::linkCancellation(const std::shared_ptr<CancellationFlag> &parent)
{
    // Replaces the flag, so link before handing out cancellation(); start() does so before it
    // builds the producer's context.
    m_cancellation = CancellationFlag::linkedTo(parent);
}

TextDeltaStream::TextDeltaStream(std::shared_ptr<TextDeltaChannel> channel)
    : m_channel(std::move(channel))
{
}

TextDeltaStream TextDeltaStream::start(const RequestContext &context, Producer producer)
{
    auto channel = std::make_shared<TextDeltaChannel>();
    channel->linkCancellation(context.cancellation);
    RequestContext producerContext{context.timeoutOverride, channel->cancellation()};
    // Fire and forget: the producer keeps the channel alive until it has ended the stream.
    [](Producer run, std::shared_ptr<TextDeltaChannel> shared, RequestContext inherited) -> QCoro::Task<> {
        co_await run(shared, inherited);
        shared->finish(); // a producer that forgot to end the stream still ends it once
    }(std::move(producer), channel, std::move(producerContext));
    return TextDeltaStream(std::move(channel));
}

TextDeltaStream TextDeltaStream::failed(CloudRequestError error)
{
    auto channel = std::make_shared<TextDeltaChannel>();
    channel->fail(std::move(error));
    return TextDeltaStream(std::move(channel));
}

TextDeltaStream &TextDeltaStream::operator=(TextDeltaStream &&other) noexcept
{
    if (this != &other) {
        cancel();
        m_channel = std::move(other.m_channel);
    }
    return *this;
}

TextDeltaStream::~TextDeltaStream()
{
    cancel();
}

void TextDeltaStream::cancel()
{
    // A moved-from stream has no channel, and an ended one has nothing left to cancel.
    if (m_channel && !m_channel->m_isEnded)
        m_channel->m_cancellation->cancel();
}

QCoro::Task<TextDeltaEvent> TextDeltaStream::next()
{
    // The local reference keeps the channel valid across the suspension, even if the stream object
    // is moved meanwhile.
    const std::shared_ptr<TextDeltaChannel> channel = m_channel;
    while (channel->m_pieces.empty() && !channel->m_isEnded)
        co_await channel->m_wakeup.wait();
    if (!channel->m_pieces.empty()) {
        QString piece = std::move(channel->m_pieces.front());
        channel->m_pieces.pop_front();
        co_return TextDeltaEvent{std::move(piece), std::nullopt, std::nullopt};
    }
    // The end is not consumed: calling next() again returns the same event.
    co_return TextDeltaEvent{std::nullopt, channel->m_error, channel->m_error ? std::nullopt : channel->m_emptyReason};
}

QCoro::Task<TextResult> TextDeltaStream::collect(TextDeltaStream stream)
{
    QString text;
    for (;;) {
        TextDeltaEvent event = co_await stream.next();
        if (event.piece)
            text += *event.piece;
        else if (event.error)
            co_return TextResult(std::move(*event.error));
        else
            co_return TextResult(std::move(text));
    }
}

} // namespace talvenor
