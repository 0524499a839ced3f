#include "platform/InstanceChannel.h"

#include "platform/ShellLogging.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace talvenor {

namespace {
constexpr qint64 kMaximumRequestBytes = 64 * 1024;
}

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
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        qCWarning(lcShell).noquote() << "[SingleInstance] cannot listen on" << path << m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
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
                socket->write("ok\n");
                socket->flush();
                Q_EMIT requestReceived(request);
            });
        }
    });
    return true;
}

bool InstanceChannel::send(const QString &directory, const QString &identifier, const QStringList &request, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath(directory, identifier));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray payload;
    for (const QString &line : request) {
        QString clean = line;
        clean.remove(QLatin1Char('\n'));
        payload += clean.toUtf8() + '\n';
    }
    payload += '\n';
    socket.write(payload);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    return socket.waitForReadyRead(timeoutMs) && socket.readAll().startsWith("ok");
}

} // namespace talvenor
