/*
 * A request travels as lines closed by an empty line, and the listener answers "ok" before it
 * announces the request through its signal. The listening side is driven by the event loop, while
 * the sending side blocks on one socket and shares a deadline between its connection attempts. The
 * answer means that the request was read, not that it was carried out.
 */
#include "platform/InstanceChannel.h"

#include "platform/ShellLogging.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>

namespace talvenor {

namespace {

constexpr qint64 kMaximumRequestBytes = 64 * 1024;
constexpr qint64 kConnectRetryIntervalMs = 50;
constexpr int kMinimumAnswerMs = 1000;

// The socket's wait functions take a negative time as no limit, so the result is held at 0 or
// above.
int remainingMs(const QDeadlineTimer &deadline)
{
    return int(std::max<qint64>(deadline.remainingTime(), 0));
}

} // namespace

InstanceChannel::InstanceChannel(QString directory, QString identifier, QObject *parent)
    : QObject(parent)
    , m_directory(std::move(directory))
    , m_identifier(std::move(identifier))
{
}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::socketPath(const QString &directory, const QString &identifier)
{
    return QDir(directory).filePath(identifier + QStringLiteral(".socket"));
}

bool InstanceChannel::listen()
{
    const QString path = socketPath(m_directory, m_identifier);
    // A leftover socket file would make listen fail because the address is in use.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        qCWarning(lcShell).noquote() << "[SingleInstance] cannot listen on" << path << m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is drained.
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // A request may arrive in pieces. Peeking leaves them buffered until the empty line is
            // there: "activate\n" alone waits, and a further "\n" completes it.
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->bytesAvailable() > kMaximumRequestBytes) {
                    socket->abort();
                    return;
                }
                // One request per connection, ended by an empty line.
                if (!socket->peek(kMaximumRequestBytes).contains("\n\n"))
                    return;
                const QByteArray payload = socket->readAll();
                QStringList request;
                for (const QByteArray &line : payload.split('\n')) {
                    if (!line.isEmpty())
                        request.append(QString::fromUtf8(line));
                }
                // The answer is flushed before the signal, so slow work in a receiver does not use
                // up the sender's waiting time.
                socket->write("ok\n");
                socket->flush();
                Q_EMIT requestReceived(request);
            });
        }
    });
    return true;
}

bool InstanceChannel::send(const QString &directory, const QString &identifier, const QStringList &request,
                           std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socketPath(directory, identifier));
        if (socket.waitForConnected(remainingMs(deadline)))
            break;
        const QLocalSocket::LocalSocketError error = socket.error();
        socket.abort();
        // Only these two errors can mean that the listener is still starting; any other ends the
        // attempt at once.
        const bool isNotListeningYet =
            error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError;
        if (!isNotListeningYet || deadline.hasExpired())
            return false;
        // The caller is a second launch with no window or event to serve: waiting here is all
        // it has to do.
        QThread::msleep(ulong(std::min<qint64>(kConnectRetryIntervalMs, remainingMs(deadline))));
    }
    QByteArray payload;
    for (const QString &line : request) {
        QString clean = line;
        // A newline within a line would split it in two or end the request early, so "a\nb" is
        // sent as "ab".
        clean.remove(QLatin1Char('\n'));
        payload += clean.toUtf8() + '\n';
    }
    payload += '\n';
    socket.write(payload);
    // A listener that has just started may take a moment to answer: never less than a second.
    const int answerMs = std::max(remainingMs(deadline), kMinimumAnswerMs);
    // Each of the two waits below gets the whole of answerMs. With 200 ms left it is 1000, so the
    // call can outlast its timeout by nearly two seconds.
    if (!socket.waitForBytesWritten(answerMs))
        return false;
    return socket.waitForReadyRead(answerMs) && socket.readAll().startsWith("ok");
}

} // namespace talvenor
