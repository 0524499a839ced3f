/*
 * Runs one recognition as a chain of socket callbacks: opening the socket leads to the run-task
 * frame, the server's started event lets queued audio out, and the end of capture adds the
 * finish-task frame. Sending is a loop driven by the socket, in which the flush of one audio frame
 * triggers the next send; m_isPumping and m_sending mark that a frame is under way. Server
 * results, errors, timeouts and cancellation end in complete(), which stores the first result and
 * ignores later ones. Waiters share the record that holds it, so they can outlive the session.
 */
#include "transports/FunASRRealtimeSession.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>

namespace talvenor {

namespace {

// A socket that is closed is kept until the server answers the close, at most this long.
constexpr std::chrono::seconds kCloseGrace{2};

// The socket's failure in the terms of the HTTP client's errors, so both read alike.
QNetworkReply::NetworkError replyErrorFor(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::NetworkError:
        return QNetworkReply::UnknownNetworkError;
    default:
        return QNetworkReply::ProtocolFailure;
    }
}

// Trivially destructible on purpose: g++ 12 may destroy a co_await operand twice.
struct CompletionAwaiter {
    std::optional<TextResult> *result;
    std::vector<std::coroutine_handle<>> *waiters;

    // A result that is already there skips the suspension. A waiter added after completion would
    // stay suspended, since complete() empties the list once.
    bool await_ready() const noexcept { return result->has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { waiters->push_back(handle); }
    void await_resume() const noexcept {}
};

} // namespace

FunASRRealtimeSession::FunASRRealtimeSession(QString apiKey, FunASRRequestProfile profile, DashScopeEndpoint endpoint,
                                             Clock &clock, QObject *parent)
    : RealtimeRecognitionSession(parent)
    , m_id(QUuid::createUuid())
    , m_apiKey(std::move(apiKey))
    , m_profile(std::move(profile))
    , m_endpoint(std::move(endpoint))
    , m_clock(clock)
    , m_watchdog(clock.createTimer())
{
    connect(m_watchdog.get(), &ClockTimer::timedOut, this,
            [this] { complete(CloudRequestError(FunASRRealtimeError::of(FunASRRealtimeError::Kind::timedOut))); });
}

FunASRRealtimeSession::~FunASRRealtimeSession()
{
    // Does nothing if a result exists. Otherwise the waiters are queued on the application object,
    // not on this one, and so can still resume after the destruction.
    complete(CloudRequestError(RequestCancelled{}));
}

QString FunASRRealtimeSession::taskId() const
{
    return m_id.toString(QUuid::WithoutBraces).toUpper();
}

void FunASRRealtimeSession::openSocket()
{
    if (m_socket || isCompleted())
        return;
    QNetworkRequest request(m_endpoint.realtimeUrl());
    request.setRawHeader("Authorization", "Bearer " + m_apiKey.toUtf8());
    // Outlives the session until the server has answered the close (see releaseSocket).
    auto *socket = new QWebSocket();
    m_socket = socket;
    connect(socket, &QWebSocket::connected, this, &FunASRRealtimeSession::onConnected);
    connect(socket, &QWebSocket::textMessageReceived, this, &FunASRRealtimeSession::onTextMessage);
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, &FunASRRealtimeSession::onSocketError);
    connect(socket, &QWebSocket::disconnected, this, &FunASRRealtimeSession::onDisconnected);
    connect(socket, &QWebSocket::bytesWritten, this, &FunASRRealtimeSession::onBytesWritten);
    socket->open(request);
    armWatchdog(kStartTimeout);
}

// QWebSocket drops frames sent before its handshake completes, so "run-task" waits for it.
void FunASRRealtimeSession::onConnected()
{
    if (isCompleted())
        return;
    auto frame = funASRProtocol::runTaskMessage(taskId(), m_profile);
    if (auto *error = std::get_if<CloudRequestError>(&frame)) {
        complete(std::move(*error));
        return;
    }
    m_socket->sendTextMessage(QString::fromUtf8(std::get<QByteArray>(frame)));
}

void FunASRRealtimeSession::onTextMessage(const QString &text)
{
    if (isCompleted())
        return;
    auto event = funASRProtocol::parseServerEvent(text, taskId(), {m_apiKey});
    if (auto *error = std::get_if<CloudRequestError>(&event)) {
        complete(std::move(*error));
        return;
    }
    handle(std::get<FunASRServerEvent>(event));
}

void FunASRRealtimeSession::handle(const FunASRServerEvent &event)
{
    switch (event.kind) {
    case FunASRServerEvent::Kind::sentence:
        // The accumulator refuses a repeated id, so listeners hear of a sentence once even if the
        // server sends it again with other text.
        if (m_sentences.accept(event.sentence))
            Q_EMIT sentenceAccepted(event.sentence);
        return;
    case FunASRServerEvent::Kind::failed:
        complete(CloudRequestError(FunASRRealtimeError::taskFailed(event.message)));
        return;
    case FunASRServerEvent::Kind::started:
        // Ends the start wait before audio flows. Blocks may already be queued and finishCapture()
        // may already have been called, so the pump must be started here; a capture that ended
        // early would otherwise never be sent.
        m_watchdog->stop();
        m_isStarted = true;
        Q_EMIT traced({FunASRSessionTrace::Kind::started, 0});
        startPumpIfNeeded();
        return;
    case FunASRServerEvent::Kind::finished:
        Q_EMIT traced({FunASRSessionTrace::Kind::finished, 0});
        complete(m_sentences.transcript());
        return;
    case FunASRServerEvent::Kind::ignored:
        return;
    }
}

void FunASRRealtimeSession::onSocketError()
{
    if (isCompleted() || !m_socket)
        return;
    complete(CloudRequestError(networkRequestError::make(replyErrorFor(m_socket->error()), false,
                                                         m_socket->errorString(), {m_apiKey})));
}

void FunASRRealtimeSession::onDisconnected()
{
    if (isCompleted())
        return;
    // A failed connection may report its end before its error.
    if (m_socket && m_socket->error() != QAbstractSocket::UnknownSocketError) {
        onSocketError();
        return;
    }
    complete(CloudRequestError(networkRequestError::make(QNetworkReply::RemoteHostClosedError, false,
                                                         QStringLiteral("The connection was closed before the task finished"),
                                                         {m_apiKey})));
}

void FunASRRealtimeSession::appendSamples(std::span<const float> samples)
{
    if (isCompleted() || m_isCaptureFinished || samples.empty())
        return;
    // Counted before conversion, so a block that breaks the limit is not queued. With 470,000
    // samples waiting, a block of 10,000 reaches 480,000 and is accepted; one of 10,001 ends the
    // session. The frame being sent no longer counts, as pumpNext() subtracts it when taking it
    // from the queue.
    m_pendingSamples += qsizetype(samples.size());
    if (m_pendingSamples > kBacklogLimitSamples) {
        complete(CloudRequestError(FunASRRealtimeError::of(FunASRRealtimeError::Kind::audioBacklogExceeded)));
        return;
    }
    m_pending.push_back(funASRProtocol::pcm16Data(samples));
    startPumpIfNeeded();
}

void FunASRRealtimeSession::finishCapture()
{
    // Set before the pump starts, because pumpNext() reads it to tell whether an empty queue means
    // the end of the input. Later blocks are dropped by appendSamples().
    m_isCaptureFinished = true;
    startPumpIfNeeded();
}

void FunASRRealtimeSession::startPumpIfNeeded()
{
    // Until the task has started, blocks just pile up. While a frame is under way its flush
    // continues the loop, so a second start would put two frames in the buffer at once.
    if (!m_isStarted || m_isPumping || isCompleted())
        return;
    m_isPumping = true;
    pumpNext();
}

void FunASRRealtimeSession::pumpNext()
{
    if (!m_socket) {
        m_isPumping = false;
        return;
    }
    if (!m_pending.empty()) {
        QByteArray frame = std::move(m_pending.front());
        m_pending.pop_front();
        // Two bytes per sample: a frame of 3,200 bytes takes 1,600 samples off the backlog.
        const qint64 samples = frame.size() / 2;
        m_pendingSamples -= samples;
        send(frame, true, Sending::audio, samples);
        return;
    }
    // Reached with an empty queue, so finish-task follows the last audio frame. The flag keeps it
    // to one frame if finishCapture() is called again.
    if (m_isCaptureFinished && !m_isFinishSent) {
        m_isFinishSent = true;
        Q_EMIT traced({FunASRSessionTrace::Kind::inputFinished, 0});
        auto frame = funASRProtocol::finishTaskMessage(taskId());
        if (auto *error = std::get_if<CloudRequestError>(&frame)) {
            m_isPumping = false;
            complete(std::move(*error));
            return;
        }
        send(std::get<QByteArray>(frame), false, Sending::finishTask, 0);
        return;
    }
    m_isPumping = false; // the next block or finishCapture() starts it again
}

void FunASRRealtimeSession::send(const QByteArray &frame, bool isBinary, Sending what, qint64 samples)
{
    // Set before the send call, so that a bytesWritten signal emitted during it already finds the
    // frame's kind and sample count.
    m_sending = what;
    m_sendingSamples = samples;
    const qint64 sent = isBinary ? m_socket->sendBinaryMessage(frame)
                                 : m_socket->sendTextMessage(QString::fromUtf8(frame));
    if (sent < frame.size()) {
        m_sending = Sending::nothing;
        m_isPumping = false;
        complete(CloudRequestError(networkRequestError::make(QNetworkReply::UnknownNetworkError, false,
                                                             m_socket->errorString(), {m_apiKey})));
        return;
    }
    // The frame may already have left; otherwise bytesWritten reports when it has.
    if (m_socket->bytesToWrite() == 0)
        QTimer::singleShot(0, this, &FunASRRealtimeSession::onSendFlushed);
}

void FunASRRealtimeSession::onBytesWritten()
{
    // The signal can come for part of a frame; the frame counts as gone when the buffer is empty.
    // For run-task m_sending is still nothing, so its flush has no effect.
    if (m_socket && m_socket->bytesToWrite() == 0)
        onSendFlushed();
}

void FunASRRealtimeSession::onSendFlushed()
{
    // Cleared as it is read, so that bytesWritten and the queued call from send() do not both
    // count the same frame.
    const Sending sent = std::exchange(m_sending, Sending::nothing);
    if (sent == Sending::nothing || isCompleted())
        return;
    if (sent == Sending::audio) {
        Q_EMIT traced({FunASRSessionTrace::Kind::audioSent, m_sendingSamples});
        // A listener of the trace may have ended the session, which leaves no socket to send on.
        if (!isCompleted())
            pumpNext();
        return;
    }
    // The finish wait starts when the frame has left the buffer, not when it was handed over, so a
    // slow upload does not use it up.
    armWatchdog(kFinishTimeout);
    m_isPumping = false;
}

void FunASRRealtimeSession::armWatchdog(std::chrono::seconds timeout)
{
    m_watchdog->stop();
    m_watchdog->start(timeout);
}

QCoro::Task<TextResult> FunASRRealtimeSession::finalText()
{
    // The shared record keeps the result readable even when the session is gone by the time
    // this waiter resumes.
    const std::shared_ptr<Completion> completion = m_completion;
    co_await CompletionAwaiter{&completion->result, &completion->waiters};
    TextResult result = *completion->result; // copied: the task's promise moves from what it is given
    co_return result;
}

void FunASRRealtimeSession::finish(CloudRequestError error)
{
    complete(std::move(error));
}

void FunASRRealtimeSession::complete(TextResult result)
{
    if (isCompleted())
        return;
    // Stored before anything is signalled: a slot that calls complete() or finish() again finds a
    // result and returns, and a listener of completed() can already read it.
    m_completion->result = std::move(result);
    m_watchdog->stop();
    Q_EMIT completed();
    m_pending.clear();
    m_pendingSamples = 0;
    m_isPumping = true; // no sender starts again
    m_sending = Sending::nothing;
    releaseSocket();
    // Resumed from the event loop, never inside this call: a waiter that drops the session
    // must not do so while the session is still running this function.
    for (std::coroutine_handle<> waiter : std::exchange(m_completion->waiters, {})) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
}

void FunASRRealtimeSession::releaseSocket()
{
    QWebSocket *socket = m_socket.data();
    // Cleared and disconnected before closing, so that the disconnected signal which the close
    // brings cannot reach onDisconnected().
    m_socket.clear();
    if (!socket)
        return;
    socket->disconnect(this);
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    // An unconnected socket would give no further disconnected signal, so it is deleted without
    // waiting for one.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    socket->close(QWebSocketProtocol::CloseCodeNormal);
    // The timer is bound to the socket and lapses if the disconnect deletes it first.
    QTimer::singleShot(kCloseGrace, socket, &QObject::deleteLater);
}

} // namespace talvenor
