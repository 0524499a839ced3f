/*
 * Runs one HTTP request as coroutines: open() sends it, follows redirects and returns the head,
 * then nextLine() or readBody() pull the body from the reply through the line splitter. Signals
 * from the reply, the timer and the cancellation flag change shared flags and wake the waiting
 * coroutine, whose loop re-checks the whole state after every wake-up. open() has to come first,
 * because the readers take a missing reply for a cancelled request. An error stored by failWith()
 * is what later reads return.
 */
#include "transports/HttpLineStream.h"

#include "net/SameOriginRedirect.h"
#include "platform/Clock.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>

namespace talvenor {


QByteArray HttpStreamHead::header(QByteArrayView name) const
{
    for (const auto &[headerName, value] : headers) {
        // The first match wins when a header is repeated; a missing one gives a null array.
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpLineStream::HttpLineStream(QNetworkAccessManager &network, Clock &clock, HttpExchangeRequest exchange,
                               std::shared_ptr<CancellationFlag> cancellation, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_clock(clock)
    , m_exchange(std::move(exchange))
    , m_cancellation(std::move(cancellation))
{
}

HttpLineStream::~HttpLineStream()
{
    dropReply();
}

void HttpLineStream::dropReply()
{
    if (!m_reply)
        return;
    // Disconnecting comes first because abort() emits finished(), whose handler would mark the
    // stream as finished and wake a reader.
    m_reply->disconnect(this);
    // Once the head is in, the reply reports an error status by itself, possibly from a call the
    // network thread has already queued: an abort now would be a second report of the request's
    // end, which Qt refuses with a warning. Deleting the reply ends its request all the same.
    const bool hasHead = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (!hasHead && m_reply->error() == QNetworkReply::NoError)
        m_reply->abort();
    m_reply->deleteLater();
    m_reply = nullptr;
}

void HttpLineStream::restartTimer()
{
    // A timer started after the end would later set m_timedOut, and failure() would then report a
    // time-out for an answer that had arrived whole.
    if (m_timer && !m_isFinished)
        m_timer->start(m_exchange.timeout);
}

void HttpLineStream::startReply(const HttpExchangeRequest &exchange)
{
    // The old reply is disconnected before the flags are reset, so its finished() cannot mark the
    // new request as ended.
    dropReply();
    m_isFinished = false;
    m_lines.clear();
    QNetworkReply *reply = startHttpRequest(m_network, exchange);
    m_reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] { progressed(); });
    connect(reply, &QNetworkReply::readyRead, this, [this] {
        restartTimer();
        progressed();
    });
    connect(reply, &QNetworkReply::finished, this, [this] {
        m_isFinished = true;
        if (m_timer)
            m_timer->stop();
        progressed();
    });
    // Takes effect only because m_isFinished was cleared above. Each redirect thus gets the full
    // time-out again.
    restartTimer();
}

QCoro::Task<std::variant<HttpStreamHead, CloudRequestError>> HttpLineStream::open()
{
    // A flag that was set earlier emits no further signal to the connection made below, so it has
    // to be tested here, before anything is sent.
    if (m_cancellation && m_cancellation->isCancelled())
        co_return CloudRequestError(RequestCancelled{});

    m_timer = m_clock.createTimer();
    connect(m_timer.get(), &ClockTimer::timedOut, this, [this] {
        // Stored before the abort, because the wake-up comes from the finished() that abort()
        // causes, and the woken loop must already find the reason.
        m_timedOut = true;
        if (m_reply)
            m_reply->abort();
    });
    if (m_cancellation) {
        connect(m_cancellation.get(), &CancellationFlag::cancelled, this, [this] {
            m_cancelled = true;
            if (m_reply)
                m_reply->abort();
            // Wakes the reader directly, since with no reply, or one already finished, no
            // finished() would follow.
            progressed();
        });
    }

    // Looks at m_reply on each call, as every redirect replaces it. The value stays invalid until
    // a head has arrived.
    const auto status = [this] {
        return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
    };
    // Taken from the first request and kept for the whole chain, so each hop is compared with
    // where the request began and not with the previous hop.
    const QUrl origin = m_exchange.request.url();
    HttpExchangeRequest sent = m_exchange;
    for (int redirects = 0;; ++redirects) {
        startReply(sent);
        while (!m_isFinished && !m_cancelled && !status().isValid())
            co_await m_wakeup.wait();
        if (m_cancelled || m_timedOut || !status().isValid())
            break;
        auto next = sameOriginRedirect::follow(sent, origin, status().toInt(), m_reply->rawHeader("Location"));
        if (!next)
            break;
        // Tested only once another redirect is asked for, so the last permitted hop may still
        // answer: at most kMaximumRedirects + 1 requests are sent.
        if (redirects == sameOriginRedirect::kMaximumRedirects) {
            dropReply();
            co_return CloudRequestError(networkRequestError::make(QNetworkReply::TooManyRedirectsError, false,
                                                                  QStringLiteral("Too many redirects")));
        }
        sent = std::move(*next);
    }

    // A head that arrived counts even when the connection broke right after it: the lines
    // received before the break are handed on first, then the failure.
    const bool hasHead = status().isValid() && !m_cancelled && !m_timedOut;
    if (!hasHead) {
        // If the reply ended with neither a status nor a transport error, failure() is empty and
        // the head goes out with status 0, which isSuccess() rejects.
        if (auto error = failure())
            co_return *error;
    }
    if (!m_reply)
        co_return CloudRequestError(RequestCancelled{});
    HttpStreamHead head;
    head.statusCode = status().toInt();
    for (const auto &pair : m_reply->rawHeaderPairs())
        head.headers.append(pair);
    co_return head;
}

void HttpLineStream::failWith(CloudRequestError error)
{
    // Must be stored, because with the reply dropped failure() could otherwise report nothing but
    // RequestCancelled.
    m_readError = std::move(error);
    if (m_timer)
        m_timer->stop();
    dropReply();
    m_lines.clear();
}

std::optional<CloudRequestError> HttpLineStream::failure() const
{
    if (m_readError)
        return m_readError;
    if (m_cancelled)
        return CloudRequestError(RequestCancelled{});
    if (!m_reply)
        return CloudRequestError(RequestCancelled{});
    // Tested before the transport error, since the abort made by the timer also leaves the reply
    // finished with an error, which would hide the time-out.
    if (m_timedOut)
        return CloudRequestError(networkRequestError::make(QNetworkReply::TimeoutError, true, m_reply->errorString(),
                                                           m_exchange.secrets));
    if (m_isFinished && hasTransportError(*m_reply))
        return CloudRequestError(
            networkRequestError::make(m_reply->error(), false, m_reply->errorString(), m_exchange.secrets));
    return std::nullopt;
}

bool HttpLineStream::readMore(qsizetype limit)
{
    if (!m_reply)
        return false;
    // Counts what the splitter already holds. nextLine() passes 1048577, so with 1048000 bytes
    // pending at most 577 more are taken; the one byte over the line limit is what lets the
    // splitter notice an overlong line.
    const qint64 room = limit - m_lines.pendingBytes();
    if (room <= 0)
        return false;
    const QByteArray bytes = m_reply->read(std::min<qint64>(room, kReplyBufferBytes));
    if (bytes.isEmpty())
        return false;
    m_lines.append(bytes);
    return true;
}

QCoro::Task<HttpLineRead> HttpLineStream::nextLine()
{
    const auto tooLong = CloudRequestError(MultimodalServiceError::of(MultimodalServiceError::Kind::invalidResponse));
    for (;;) {
        if (m_cancelled)
            co_return HttpLineRead{std::nullopt, CloudRequestError(RequestCancelled{})};
        if (m_readError)
            co_return HttpLineRead{std::nullopt, m_readError};
        // Lines already buffered go out before the reply's state is looked at, so a broken
        // connection does not swallow them.
        if (auto line = m_lines.takeLine(false))
            co_return HttpLineRead{std::move(line), std::nullopt};
        if (m_lines.isOverlong()) {
            // takeLine() returns nothing for an overlong line just as for an incomplete one, hence
            // the separate test. The next round returns the stored error.
            failWith(tooLong);
            continue;
        }
        if (readMore(kMaximumLineBytes + 1))
            continue;
        if (!m_reply || m_isFinished) {
            // Reached once splitter and reply have no more to give. After a failure the unfinished
            // last line is withheld; only a clean end hands it on.
            if (auto error = failure())
                co_return HttpLineRead{std::nullopt, std::move(error)};
            if (auto line = m_lines.takeLine(true))
                co_return HttpLineRead{std::move(line), std::nullopt};
            co_return HttpLineRead{};
        }
        co_await m_wakeup.wait();
    }
}

QCoro::Task<std::variant<QByteArray, CloudRequestError>> HttpLineStream::readBody(qsizetype limit,
                                                                                  BodyBeyondLimit beyondLimit)
{
    for (;;) {
        if (m_cancelled)
            co_return CloudRequestError(RequestCancelled{});
        if (m_readError)
            co_return CloudRequestError(*m_readError); // a copy: a member named here would be moved from
        // Reading up to limit + 1 tells a full body from one too long: with a limit of 10, a body
        // of 10 bytes is returned whole, and an 11th byte leads here.
        if (m_lines.pendingBytes() > limit) {
            if (beyondLimit == BodyBeyondLimit::fail) {
                failWith(CloudRequestError(MultimodalServiceError::of(MultimodalServiceError::Kind::invalidResponse)));
                continue;
            }
            const QByteArray body = m_lines.takeRest().left(limit);
            // The body is complete for the caller, so the request ends early. Any further read
            // reports RequestCancelled.
            dropReply();
            co_return body;
        }
        if (readMore(limit + 1))
            continue;
        if (!m_reply || m_isFinished) {
            if (auto error = failure())
                co_return std::move(*error);
            co_return m_lines.takeRest();
        }
        co_await m_wakeup.wait();
    }
}

QCoro::Task<std::variant<QByteArray, CloudRequestError>> HttpLineStream::readAnswerBody(const HttpStreamHead &head)
{
    // A redirect that was not followed counts as unsuccessful too, so its body is cut rather than
    // refused.
    if (head.isSuccess())
        return readBody(kMaximumAnswerBytes, BodyBeyondLimit::fail);
    return readBody(kErrorBodyReadBytes, BodyBeyondLimit::cut);
}

QCoro::Task<std::variant<QByteArray, CloudRequestError>> HttpLineStream::readErrorLines()
{
    auto body = co_await readBody(kErrorBodyReadBytes, BodyBeyondLimit::cut);
    // Applied after the cut, so the result can be shorter than the limit. JSON spread over several
    // lines still parses, as line ends between its tokens carry no meaning.
    if (auto *bytes = std::get_if<QByteArray>(&body))
        bytes->removeIf([](char c) { return c == '\r' || c == '\n'; });
    co_return body;
}

} // namespace talvenor
