#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>

#include <chrono>
#include <functional>

class QTcpSocket;

namespace talvenor::testing {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct FakeHttpRequest {
    QByteArray method;
    QByteArray target; // as sent: path and query, still percent-encoded
    HeaderList headers; // in the order they arrived
    QByteArray body;

    // The first header of that name (without letter case), or empty.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    // Header names in arrival order, lower-cased.
    QList<QByteArray> headerNames() const;
    // The target's path, percent-decoded, without the query.
    QString decodedPath() const;
};

struct FakeHttpResponse {
    int statusCode = 200;
    HeaderList headers;
    QByteArray body;

    static FakeHttpResponse json(int statusCode, QByteArray body);
};

// What the server does with one request.
struct FakeHttpAction {
    enum class Kind {
        respond, // answer now
        drop,    // close the connection without an answer
        hold,    // keep the answer until releaseHeld() (a slow server)
        partial, // send the head and the first `partialBytes` of the body, then close
        stream,  // send the head, then the pieces `chunks` gives, as chunked transfer encoding, only
                 // as fast as the client takes them; an empty piece ends the body (never: endless)
        delayed, // answer once `delay` has passed (a server far away or slow to think)
    };

    Kind kind = Kind::respond;
    FakeHttpResponse response;
    qsizetype partialBytes = 0;
    std::function<QByteArray()> chunks = {};
    std::chrono::milliseconds delay{0};

    static FakeHttpAction respond(FakeHttpResponse response) { return {Kind::respond, std::move(response)}; }
    static FakeHttpAction drop() { return {Kind::drop, {}}; }
    static FakeHttpAction hold(FakeHttpResponse response) { return {Kind::hold, std::move(response)}; }
    static FakeHttpAction delayed(FakeHttpResponse response, std::chrono::milliseconds delay)
    {
        return {Kind::delayed, std::move(response), 0, {}, delay};
    }
    static FakeHttpAction partial(FakeHttpResponse response, qsizetype bytes)
    {
        return {Kind::partial, std::move(response), bytes};
    }
    // `response` gives the status and headers; its body is not sent.
    static FakeHttpAction stream(FakeHttpResponse response, std::function<QByteArray()> chunks)
    {
        return {Kind::stream, std::move(response), 0, std::move(chunks)};
    }
};

// A minimal HTTP/1.1 server on 127.0.0.1 (port chosen at run time) for fake provider backends:
// keep-alive connections, Content-Length bodies, one handler for every request. It never fails
// on its own: anything malformed it receives is recorded in violations() for the test to check.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeHttpAction(const FakeHttpRequest &)>;

    static constexpr qsizetype kMaximumBodyBytes = 64 * 1024 * 1024;

    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    bool listen();
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    void setHandler(Handler handler) { m_handler = std::move(handler); }

    const QList<FakeHttpRequest> &requests() const { return m_requests; }
    const QStringList &violations() const { return m_violations; }
    void addViolation(QString violation) { m_violations.append(std::move(violation)); }
    int heldCount() const { return int(m_held.size()); }
    // Held answers whose connection the client has not closed (an aborted request closes it).
    int openHeldCount() const;
    // Body bytes handed to the socket by streamed answers so far.
    qint64 streamedBytes() const { return m_streamedBytes; }
    // Streamed answers whose connection the client closed before the body ended.
    int abandonedStreams() const { return m_abandonedStreams; }
    // Sends every held answer whose connection is still open.
    void releaseHeld();
    // Runs the event loop until `count` requests have arrived or `timeout` passes.
    bool waitForRequests(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));

Q_SIGNALS:
    void requestReceived();

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    // `bodyBytes`: how much of the body to send (all when negative).
    void send(QTcpSocket *socket, const FakeHttpResponse &response, qsizetype bodyBytes = -1);
    void startStream(QTcpSocket *socket, const FakeHttpResponse &response, std::function<QByteArray()> chunks);

    QTcpServer m_server;
    Handler m_handler;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<FakeHttpRequest> m_requests;
    QStringList m_violations;
    QList<QPair<QPointer<QTcpSocket>, FakeHttpResponse>> m_held;
    qint64 m_streamedBytes = 0;
    int m_abandonedStreams = 0;
};

} // namespace talvenor::testing
