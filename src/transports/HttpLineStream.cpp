#include "transports/HttpLineStream.h"

#include "net/SameOriginRedirect.h"
#include "platform/Clock.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>


namespace talvenor {

namespace {

// Qt reports an HTTP status of 4xx/5xx as a reply error too (content, protocol and server
// errors, numbered from 200 up); with a status in hand that is an answer, not a failure.
bool isHttpStatusError(const QNetworkReply &reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && int(reply.error()) >= 200;
}

} // namespace

QByteArray HttpStreamHead::header(QByteArrayView name) const
{
    for (const auto &[headerName, value] : headers) {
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
    m_reply->disconnect(this);
    m_reply->abort();
    m_reply->deleteLater();
    m_reply = nullptr;
}

void HttpLineStream::restartTimer()
{
    if (m_timer && !m_isFinished)
        m_timer->start(m_exchange.timeout);
}

void HttpLineStream::startReply(const HttpExchangeRequest &exchange)
{
    dropReply();
    m_isFinished = false;
    m_buffer.clear();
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
    restartTimer();
}

QCoro::Task<std::variant<HttpStreamHead, CloudRequestError>> HttpLineStream::open()
{
    if (m_cancellation && m_cancellation->isCancelled())
        co_return CloudRequestError(RequestCancelled{});

    m_timer = m_clock.createTimer();
    connect(m_timer.get(), &ClockTimer::timedOut, this, [this] {
        m_timedOut = true;
        if (m_reply)
            m_reply->abort();
    });
    if (m_cancellation) {
        connect(m_cancellation.get(), &CancellationFlag::cancelled, this, [this] {
            m_cancelled = true;
            if (m_reply)
                m_reply->abort();
            progressed();
        });
    }

    const auto status = [this] {
        return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
    };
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

std::optional<CloudRequestError> HttpLineStream::failure() const
{
    if (m_cancelled)
        return CloudRequestError(RequestCancelled{});
    if (!m_reply)
        return CloudRequestError(RequestCancelled{});
    if (m_timedOut)
        return CloudRequestError(networkRequestError::make(QNetworkReply::TimeoutError, true, m_reply->errorString(),
                                                           m_exchange.secrets));
    if (m_isFinished && m_reply->error() != QNetworkReply::NoError && !isHttpStatusError(*m_reply))
        return CloudRequestError(
            networkRequestError::make(m_reply->error(), false, m_reply->errorString(), m_exchange.secrets));
    return std::nullopt;
}

std::optional<QByteArray> HttpLineStream::takeLine(bool atEnd)
{
    if (m_skipLeadingLineFeed && !m_buffer.isEmpty()) {
        if (m_buffer.front() == '\n')
            m_buffer.remove(0, 1);
        m_skipLeadingLineFeed = false;
    }
    for (qsizetype i = 0; i < m_buffer.size(); ++i) {
        const char c = m_buffer.at(i);
        if (c != '\n' && c != '\r')
            continue;
        QByteArray line = m_buffer.left(i);
        qsizetype consumed = i + 1;
        if (c == '\r') {
            if (i + 1 < m_buffer.size()) {
                if (m_buffer.at(i + 1) == '\n')
                    ++consumed;
            } else {
                m_skipLeadingLineFeed = true; // the line feed of this pair may still be on its way
            }
        }
        m_buffer.remove(0, consumed);
        return line;
    }
    if (atEnd && !m_buffer.isEmpty())
        return std::exchange(m_buffer, {});
    return std::nullopt;
}

QCoro::Task<HttpLineRead> HttpLineStream::nextLine()
{
    for (;;) {
        if (m_cancelled)
            co_return HttpLineRead{std::nullopt, CloudRequestError(RequestCancelled{})};
        if (m_reply)
            m_buffer += m_reply->readAll();
        if (auto line = takeLine(false))
            co_return HttpLineRead{std::move(line), std::nullopt};
        if (!m_reply || m_isFinished) {
            if (auto error = failure())
                co_return HttpLineRead{std::nullopt, std::move(error)};
            if (auto line = takeLine(true))
                co_return HttpLineRead{std::move(line), std::nullopt};
            co_return HttpLineRead{};
        }
        co_await m_wakeup.wait();
    }
}

QCoro::Task<std::variant<QByteArray, CloudRequestError>> HttpLineStream::readBody()
{
    for (;;) {
        if (m_cancelled)
            co_return CloudRequestError(RequestCancelled{});
        if (m_reply)
            m_buffer += m_reply->readAll();
        if (!m_reply || m_isFinished) {
            if (auto error = failure())
                co_return std::move(*error);
            co_return std::exchange(m_buffer, {});
        }
        co_await m_wakeup.wait();
    }
}

} // namespace talvenor
