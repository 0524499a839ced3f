/*
 * Parses HTTP/1.1 requests from loopback sockets, asks one handler what to do with each, and
 * carries that action out on the same socket. Received bytes collect in a buffer per connection,
 * because a request may arrive in pieces or several may arrive together; a request leaves the
 * buffer when its whole body is there. Held answers wait in a list shared by releaseHeld() and
 * openHeldCount(), and streamed answers keep feeding themselves from the socket's write signal.
 * Everything runs on the Qt event loop, so a test has to let it run, for example through
 * waitForRequests().
 */
#include "fakes/FakeHttpServer.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace talvenor::testing {

namespace {

// How far a streamed answer writes ahead of what the socket has sent.
constexpr qint64 kStreamWriteAheadBytes = 256 * 1024;

// A code outside the list still gets a well-formed status line: 418 becomes "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int statusCode)
{
    switch (statusCode) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// The status line and the response's own headers.
QByteArray statusAndHeaders(const FakeHttpResponse &response)
{
    // The head is left open, without the blank line, because send() and startStream() each add
    // their own body framing headers before closing it.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.statusCode) + ' ' + reasonPhrase(response.statusCode) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    return head;
}

} // namespace

QByteArray FakeHttpRequest::header(QByteArrayView name) const
{
    for (const auto &[headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Tells an absent header from one sent with an empty value, which header() returns alike.
bool FakeHttpRequest::hasHeader(QByteArrayView name) const
{
    for (const auto &pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QList<QByteArray> FakeHttpRequest::headerNames() const
{
    QList<QByteArray> names;
    for (const auto &pair : headers)
        names.append(pair.first.toLower());
    return names;
}

QString FakeHttpRequest::decodedPath() const
{
    // The query is cut off before decoding, so an encoded question mark stays in the path:
    // "/a%3Fb?x=1" gives "/a?b".
    const qsizetype query = target.indexOf('?');
    return QUrl::fromPercentEncoding(query < 0 ? target : target.left(query));
}

FakeHttpResponse FakeHttpResponse::json(int statusCode, QByteArray body)
{
    return {statusCode, {{"Content-Type", "application/json"}}, std::move(body)};
}

FakeHttpServer::FakeHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpServer::accept);
}

FakeHttpServer::~FakeHttpServer() = default;

bool FakeHttpServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 FakeHttpServer::port() const
{
    return m_server.serverPort();
}

QString FakeHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void FakeHttpServer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // The buffer goes with its connection. The socket is in the middle of its own signal here,
        // so its deletion is deferred; the QPointers kept for held and delayed answers become null
        // once it happens.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::readFrom(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // Acknowledge at once, as a peer across a real network does: on loopback a segment is 64 KiB,
    // so a client that sends its upload in smaller writes would otherwise wait out the delayed
    // acknowledgement (40 ms) once per request.
    const int quickAck = 1;
    ::setsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &quickAck, sizeof quickAck);
    // One connection may carry several requests one after another.
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        // Splitting at '\n' leaves a '\r' on the lines, which trimmed() takes off below.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.")) {
            m_violations.append(QStringLiteral("malformed request line: %1").arg(QString::fromLatin1(lines.value(0))));
            socket->abort();
            return;
        }
        FakeHttpRequest request;
        request.method = requestLine.at(0);
        request.target = requestLine.at(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // Rejects a line with no colon or with an empty name. Splitting at the first colon
            // keeps later ones in the value: "Host: a:80" gives "a:80".
            if (colon <= 0) {
                m_violations.append(QStringLiteral("malformed header line: %1").arg(QString::fromLatin1(line)));
                continue;
            }
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        if (request.hasHeader("Transfer-Encoding")) {
            m_violations.append(QStringLiteral("chunked request bodies are not expected"));
            socket->abort();
            return;
        }
        bool isNumber = true;
        // Without a Content-Length the body counts as empty and isNumber stays true, so the check
        // below passes.
        const qsizetype length = request.hasHeader("Content-Length") ? request.header("Content-Length").toLongLong(&isNumber) : 0;
        if (!isNumber || length < 0 || length > kMaximumBodyBytes) {
            m_violations.append(QStringLiteral("bad Content-Length: %1").arg(QString::fromLatin1(request.header("Content-Length"))));
            socket->abort();
            return;
        }
        // The 4 is the blank line's "\r\n\r\n". With headerEnd at 60 and a length of 10, 74 bytes
        // are needed; until then nothing is removed, and the next readyRead parses the head again.
        if (buffer.size() < headerEnd + 4 + length)
            return; // the body is still on its way
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);

        // Recorded before the handler runs, so the handler already finds this request in
        // requests(); requestReceived() follows once the handler has chosen its action.
        m_requests.append(request);
        const FakeHttpAction action =
            m_handler ? m_handler(request) : FakeHttpAction::respond(FakeHttpResponse::json(404, "{}"));
        Q_EMIT requestReceived();
        switch (action.kind) {
        case FakeHttpAction::Kind::respond:
            send(socket, action.response);
            break;
        case FakeHttpAction::Kind::drop:
            // abort() emits disconnected, and that slot removes the entry `buffer` refers to, so
            // the loop must not go round again.
            socket->abort();
            return;
        case FakeHttpAction::Kind::hold:
            m_held.append({QPointer<QTcpSocket>(socket), action.response});
            break;
        case FakeHttpAction::Kind::delayed:
            // A coarse timer may fire 5 % early, which would make a distant server faster than it is.
            QTimer::singleShot(action.delay, Qt::PreciseTimer, this, [this, socket = QPointer<QTcpSocket>(socket), response = action.response] {
                // The client may have gone during the delay; the answer is then dropped silently.
                if (socket && socket->state() == QAbstractSocket::ConnectedState)
                    send(socket, response);
            });
            break;
        case FakeHttpAction::Kind::stream:
            startStream(socket, action.response, action.chunks);
            break;
        case FakeHttpAction::Kind::partial: {
            FakeHttpResponse cut = action.response;
            send(socket, cut, action.partialBytes);
            // Unlike abort(), this lets the bytes already written go out before the connection
            // closes.
            socket->disconnectFromHost();
            return;
        }
        }
    }
}

void FakeHttpServer::send(QTcpSocket *socket, const FakeHttpResponse &response, qsizetype bodyBytes)
{
    QByteArray head = statusAndHeaders(response);
    // Announces the full body size even when the body is cut: a 100-byte body with bodyBytes 10
    // promises 100 bytes and delivers 10, which the client can recognise as a truncated answer.
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    socket->write(head + (bodyBytes < 0 ? response.body : response.body.left(bodyBytes)));
}

void FakeHttpServer::startStream(QTcpSocket *socket, const FakeHttpResponse &response,
                                 std::function<QByteArray()> chunks)
{
    QByteArray head = statusAndHeaders(response);
    head += "Transfer-Encoding: chunked\r\nConnection: keep-alive\r\n\r\n";
    socket->write(head);

    // The pump runs from two places (now and on every write), so its state is shared.
    auto source = std::make_shared<std::function<QByteArray()>>(std::move(chunks));
    // The pump has to disconnect itself, but its connection exists only after connect() has copied
    // the pump; the shared handle is filled in afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto ended = std::make_shared<bool>(false);
    const auto pump = [this, socket, source, connection, ended] {
        // With 64 KiB pieces and nothing sent yet, the fourth piece takes the pending bytes past
        // 256 KiB and the loop stops. The next bytesWritten resumes it, so the source is asked no
        // faster than the client reads.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kStreamWriteAheadBytes) {
            const QByteArray chunk = (*source)();
            if (chunk.isEmpty()) {
                *ended = true;
                socket->write("0\r\n\r\n");
                QObject::disconnect(*connection);
                return;
            }
            m_streamedBytes += chunk.size();
            // Chunk sizes are hexadecimal: a 26-byte piece goes out under "1a". The framing is not
            // part of m_streamedBytes.
            socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
        }
    };
    *connection = connect(socket, &QTcpSocket::bytesWritten, this, pump);
    connect(socket, &QTcpSocket::disconnected, this, [this, ended] {
        if (!*ended)
            ++m_abandonedStreams;
    });
    // Must follow connect(): if the source ended on a pump run before it, there would be no
    // connection to cut, and a later write signal would ask the finished source again.
    pump();
}

int FakeHttpServer::openHeldCount() const
{
    return int(std::count_if(m_held.begin(), m_held.end(), [](const auto &held) {
        return held.first && held.first->state() == QAbstractSocket::ConnectedState;
    }));
}

void FakeHttpServer::releaseHeld()
{
    // The list is emptied before anything is sent, so entries whose client has gone are discarded
    // too and heldCount() starts again from zero.
    const auto held = std::exchange(m_held, {});
    for (const auto &[socket, response] : held) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            send(socket, response);
    }
}

// `count` is the total since the server was created, not the number of new arrivals, so a test
// waiting for one more request passes requests().size() + 1.
bool FakeHttpServer::waitForRequests(int count, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (m_requests.size() < count && !deadline.hasExpired()) {
        QEventLoop loop;
        // Wakes the loop every 20 ms so that the deadline is noticed even when no request arrives.
        QTimer::singleShot(std::chrono::milliseconds(20), &loop, &QEventLoop::quit);
        connect(this, &FakeHttpServer::requestReceived, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return m_requests.size() >= count;
}

} // namespace talvenor::testing
