// Event-stream reading over loopback: how soon the final text reaches the caller after the
// last byte of a streamed answer arrives, and what reading a 1 MB event stream costs.
#include "platform/Clock.h"
#include "transports/DirectProviderRules.h"
#include "transports/HttpLineStream.h"
#include "transports/TextDeltaStream.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace talvenor;

namespace {

// Measures the client's event-stream reader against a small HTTP server living in the same thread.
// The server sends its answer in two writes, and readStream() sends one request, reads the answer
// to its end and returns the piece count. The benchmarks drive that coroutine with QCoro::waitFor,
// whose event loop also runs the server's handlers. The two sides share the lastByteSent timer:
// the server starts it once the tail is written, and the coroutine reads it when the text is
// complete.
QByteArray pieceLine(int index)
{
    return "data: {\"choices\":[{\"delta\":{\"content\":\"piece " + QByteArray::number(index) + " \"}}]}\n\n";
}

// Answers each request with `body`: all of it but `tail` at once, the tail after a pause.
class StreamingServer : public QObject {
public:
    StreamingServer(QByteArray body, qsizetype tail)
        : m_body(std::move(body))
        , m_tail(tail)
    {
        // With no port given the system picks a free one, which url() reads back.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is drained.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // The tail goes out at once, as a real server's would, not held back by Nagle.
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in several reads, so bytes collect here until head and
                    // body are complete. All connections share this buffer, which works because
                    // the benchmarks finish one request before sending the next.
                    m_request += socket->readAll();
                    const qsizetype headEnd = m_request.indexOf("\r\n\r\n");
                    if (headEnd < 0)
                        return;
                    const qsizetype lengthAt = m_request.toLower().indexOf("content-length:");
                    // The header name with its colon is 15 characters long, so the text from there
                    // to the line end is the number: "Content-Length: 15" leaves " 15", trimmed to
                    // 15. Lowering the case changes no positions, so the index also fits the
                    // original bytes.
                    const qsizetype length = m_request.mid(lengthAt + 15, m_request.indexOf("\r\n", lengthAt) - lengthAt - 15).trimmed().toLongLong();
                    // The 4 is the blank line that ends the head: with headEnd at 200 and a length
                    // of 15, the request is complete at 219 bytes.
                    if (m_request.size() < headEnd + 4 + length)
                        return;
                    m_request.clear();
                    // The announced length includes the tail, so the client keeps waiting for it
                    // after this first write.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " +
                                  QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body.left(m_body.size() - m_tail));
                    // The pause lets the client work through the first part, so the tail arrives
                    // on its own. With the socket as context, the timer does nothing once the
                    // socket is gone.
                    QTimer::singleShot(std::chrono::milliseconds(5), socket, [this, socket] {
                        socket->write(m_body.right(m_tail));
                        socket->flush();
                        // Started after the flush, so the server's own writing is not charged to
                        // the reader.
                        lastByteSent.start();
                    });
                });
            }
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/chat/completions").arg(m_server.serverPort()); }

    QElapsedTimer lastByteSent;

private:
    QTcpServer m_server;
    QByteArray m_body;
    qsizetype m_tail;
    QByteArray m_request;
};

struct ReadOutcome {
    qint64 pieces = 0;
    qint64 nanosecondsAfterLastByte = 0;
};

// The network, clock and timer are held by reference across suspensions, so they must outlive the
// task; waitFor() in the callers ensures this. The address is taken by value because callers pass
// a temporary.
QCoro::Task<ReadOutcome> readStream(QNetworkAccessManager &network, Clock &clock, QString url,
                                    const QElapsedTimer &lastByteSent)
{
    auto prepared = directProvider::prepare(QUrl(url), nlohmann::json{{"stream", true}}, std::chrono::seconds(60), {}, {});
    auto channel = std::make_shared<TextDeltaChannel>();
    // std::get throws if the variant holds something else, here and for the stream head below, so
    // a failed request cannot pass as a fast one.
    HttpLineStream stream(network, clock, std::get<HttpExchangeRequest>(std::move(prepared)), channel->cancellation());
    auto opened = co_await stream.open();
    const auto extract = [](const nlohmann::json &object) -> std::optional<QStringList> {
        const auto &choices = object.at("choices");
        return QStringList{QString::fromStdString(choices.at(0).at("delta").at("content").get<std::string>())};
    };
    auto outcome = co_await directProvider::readEventStream(stream, std::get<HttpStreamHead>(opened), extract,
                                                            "choices", *channel,
                                                            [](const QString &) {}, QDateTime::currentDateTimeUtc());
    // An invalid timer has no meaningful elapsed time, hence the 0 when no tail was sent.
    co_return ReadOutcome{outcome.pieceCount, lastByteSent.isValid() ? lastByteSent.nsecsElapsed() : 0};
}

void lastByteToFinalText(benchmark::State &state)
{
    QByteArray body;
    for (int i = 0; i < 50; ++i)
        body += pieceLine(i);
    const QByteArray tail = pieceLine(50) + "data: [DONE]\n\n";
    body += tail;
    StreamingServer server(body, tail.size());
    QNetworkAccessManager network;
    SystemClock clock;
    for (auto _ : state) {
        // Clears the start left by the previous pass, which would otherwise count if this pass
        // sent no tail.
        server.lastByteSent.invalidate();
        const ReadOutcome outcome = QCoro::waitFor(readStream(network, clock, server.url(), server.lastByteSent));
        // Pieces 0 to 49 come in the first write and piece 50 in the tail, 51 together; the end
        // marker is not a piece.
        if (outcome.pieces != 51)
            state.SkipWithError("wrong piece count");
        // Manual time is given in seconds: 250,000 ns becomes 0.00025. The server's pause and the
        // earlier pieces stay out of the result.
        state.SetIterationTime(double(outcome.nanosecondsAfterLastByte) / 1e9);
    }
}
BENCHMARK(lastByteToFinalText)->UseManualTime()->Unit(benchmark::kMicrosecond);

void readOneMegabyteEventStream(benchmark::State &state)
{
    QByteArray body;
    int index = 0;
    // Stops at the first line that reaches 1 MiB, so the body overshoots by less than one line,
    // and index ends as the number of pieces written.
    while (body.size() < 1024 * 1024)
        body += pieceLine(index++);
    const QByteArray tail = "data: [DONE]\n\n";
    body += tail;
    StreamingServer server(body, tail.size());
    QNetworkAccessManager network;
    SystemClock clock;
    for (auto _ : state) {
        // The tail is just the end marker here, and the server's 5 ms pause before it is part of
        // each pass's wall time.
        const ReadOutcome outcome = QCoro::waitFor(readStream(network, clock, server.url(), server.lastByteSent));
        if (outcome.pieces != index)
            state.SkipWithError("wrong piece count");
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(readOneMegabyteEventStream)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Sockets, timers and waitFor() need an application object, so it is created before any
    // benchmark runs.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
