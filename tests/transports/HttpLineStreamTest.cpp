/*
 * Runs HttpLineStream against a fake HTTP server and checks how it cuts a body into lines, where
 * it stops reading and which error it then gives. Each test calls open(), which sets the server's
 * handler to a piece generator, sends the request and waits for the response head; only after that
 * is the body pulled, as lines, as a limited body or as joined error lines. The streams of a test
 * share the fixture's network manager, clock and cancellation flag. The server's counts of
 * streamed bytes and abandoned streams show what happened on the connection itself.
 */
#include "fakes/FakeHttpServer.h"
#include "support/ManualClock.h"
#include "transports/HttpLineStream.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QTimer>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// What a reader saw of a body read line by line.
struct LinesRead {
    QList<QByteArray> lines;
    // Empty after a normal end of the body and also when the reader stopped at its line limit, so
    // a limited read is judged by its line count too.
    std::optional<CloudRequestError> error;
};

bool isInvalidResponse(const std::optional<CloudRequestError> &error)
{
    const auto *serviceError = error ? std::get_if<MultimodalServiceError>(&*error) : nullptr;
    return serviceError && serviceError->kind == MultimodalServiceError::Kind::invalidResponse;
}

// Pieces of `body`, `size` bytes each (the last may be shorter), then the end.
std::function<QByteArray()> piecesOf(QByteArray body, qsizetype size)
{
    // The closure owns its offset and moves it with each call. 5000 bytes in pieces of 700 give
    // seven full pieces, one of 100 and then an empty one, which marks the end.
    return [body = std::move(body), size, offset = qsizetype(0)]() mutable {
        QByteArray piece = body.mid(offset, size);
        offset += piece.size();
        return piece;
    };
}

// The same piece forever.
std::function<QByteArray()> endless(QByteArray piece)
{
    // A non-empty piece never gives the end mark, so such a stream stops only when the client
    // closes the connection.
    return [piece = std::move(piece)] { return piece; };
}

class HttpLineStreamTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_server.listen()); }

    // A stream whose request the server answers with `status` and the pieces of `chunks`.
    std::unique_ptr<HttpLineStream> open(std::function<QByteArray()> chunks, int status = 200)
    {
        // The handler stays in the server after this function returns, so it holds copies;
        // references to the parameters would dangle.
        m_server.setHandler([status, chunks](const FakeHttpRequest &) {
            return FakeHttpAction::stream(FakeHttpResponse{status, {{"Content-Type", "text/event-stream"}}, {}}, chunks);
        });
        HttpExchangeRequest exchange;
        exchange.request = QNetworkRequest(QUrl(m_server.baseUrl() + QStringLiteral("/stream")));
        exchange.method = "POST";
        exchange.body = "{}";
        auto stream = std::make_unique<HttpLineStream>(m_network, m_clock, std::move(exchange), m_cancellation);
        const auto head = QCoro::waitFor(stream->open());
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and can't stand
        // in a function that returns one.
        EXPECT_TRUE(std::holds_alternative<HttpStreamHead>(head));
        if (const auto *opened = std::get_if<HttpStreamHead>(&head)) {
            EXPECT_EQ(opened->statusCode, status);
        }
        return stream;
    }

    // The limit is checked before each read, so no line beyond it is taken and a second call goes
    // on where this one stopped.
    static LinesRead readLines(HttpLineStream &stream, int atMost = std::numeric_limits<int>::max())
    {
        // Stream and limit are parameters, not captures: a coroutine's frame keeps its parameters,
        // while captures live in the lambda object.
        return QCoro::waitFor([](HttpLineStream &s, int limit) -> QCoro::Task<LinesRead> {
            LinesRead read;
            while (read.lines.size() < limit) {
                HttpLineRead line = co_await s.nextLine();
                if (!line.line) {
                    read.error = line.error;
                    break;
                }
                read.lines.append(*line.line);
            }
            co_return read;
        }(stream, atMost));
    }

    static std::variant<QByteArray, CloudRequestError> readBody(HttpLineStream &stream, qsizetype limit,
                                                                BodyBeyondLimit beyond)
    {
        return QCoro::waitFor(stream.readBody(limit, beyond));
    }

    // Lets the server notice a connection the client closed.
    bool waitForAbandonedStream()
    {
        // Gives up after 100 turns of 20 ms, about two seconds, so a connection that stays open
        // fails the test instead of hanging it.
        for (int i = 0; i < 100 && m_server.abandonedStreams() == 0; ++i) {
            QEventLoop loop;
            QTimer::singleShot(std::chrono::milliseconds(20), &loop, &QEventLoop::quit);
            loop.exec();
        }
        return m_server.abandonedStreams() == 1;
    }

    FakeHttpServer m_server;
    QNetworkAccessManager m_network;
    ManualClock m_clock;
    // Held by the fixture as well as handed to the stream, so a test can cancel a request that is
    // already open.
    std::shared_ptr<CancellationFlag> m_cancellation = std::make_shared<CancellationFlag>();
};

struct Chunking {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    qsizetype pieceBytes;
};

class LineSplittingTest : public HttpLineStreamTest, public ::testing::WithParamInterface<Chunking> {};

// Wherever the pieces split the body (inside a carriage return / line feed pair too), the lines
// are the same.
TEST_P(LineSplittingTest, LinesEndAtCarriageReturnLineFeedOrBoth)
{
    // Two-byte pieces part the first carriage return (offset 7) from its line feed (offset 8),
    // which must still count as one ending. After "d" come a lone carriage return, a pair and a
    // lone line feed, hence two empty lines; "e" is delivered without any ending.
    auto stream = open(piecesOf("data: a\r\nb\rc\nd\r\r\n\ne", GetParam().pieceBytes));
    const LinesRead read = readLines(*stream);
    EXPECT_EQ(read.lines, (QList<QByteArray>{"data: a", "b", "c", "d", "", "", "e"}));
    EXPECT_FALSE(read.error.has_value());
}

INSTANTIATE_TEST_SUITE_P(Pieces, LineSplittingTest,
                         ::testing::Values(Chunking{"OneByte", 1}, Chunking{"TwoBytes", 2}, Chunking{"ThreeBytes", 3},
                                           Chunking{"Whole", 1024}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(HttpLineStreamTest, ALineSplitAcrossManyPiecesArrivesWhole)
{
    const QByteArray longLine(300 * 1024, 'x');
    auto stream = open(piecesOf("data: " + longLine + "\r\ndata: next\r\n", 1000));
    const LinesRead read = readLines(*stream);
    ASSERT_EQ(read.lines.size(), 2);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not 300 KB of text.
    EXPECT_TRUE(read.lines.at(0) == "data: " + longLine) << read.lines.at(0).size();
    EXPECT_EQ(read.lines.at(1), "data: next");
    EXPECT_FALSE(read.error.has_value());
}

TEST_F(HttpLineStreamTest, ALineAtTheCapIsReadAndOneByteMoreFailsTheRead)
{
    const QByteArray atCap(HttpLineStream::kMaximumLineBytes, 'a');
    // The ending doesn't count towards the cap: the first line fills it exactly and passes, the
    // second is one byte over.
    auto stream = open(piecesOf(atCap + "\r\n" + atCap + "b\nnever read\n", 64 * 1024));
    const LinesRead read = readLines(*stream);
    ASSERT_EQ(read.lines.size(), 1);
    EXPECT_TRUE(read.lines.at(0) == atCap) << read.lines.at(0).size();
    EXPECT_TRUE(isInvalidResponse(read.error));
    EXPECT_TRUE(isInvalidResponse(readLines(*stream).error)) << "the failure stays";
}

// A server that never ends its line: the read fails once the cap is passed and the connection
// is closed, long before the 32 MB the server is ready to send.
TEST_F(HttpLineStreamTest, AnEndlessLineFailsWithoutReadingTheRest)
{
    constexpr qint64 kOffered = 32 * 1024 * 1024;
    auto stream = open(piecesOf(QByteArray(kOffered, 'x'), 64 * 1024));
    const LinesRead read = readLines(*stream);
    EXPECT_TRUE(read.lines.isEmpty());
    EXPECT_TRUE(isInvalidResponse(read.error));
    EXPECT_TRUE(waitForAbandonedStream());
    // The bound is loose because the server may have written ahead into socket buffers before it
    // noticed the close.
    EXPECT_LT(m_server.streamedBytes(), kOffered / 2);
}

TEST_F(HttpLineStreamTest, AnEndlessStreamOfLinesIsReadAsItArrivesUntilCancelled)
{
    auto stream = open(endless("data: {\"text\":\"tick\"}\n\n"));
    const LinesRead read = readLines(*stream, 20000);
    ASSERT_EQ(read.lines.size(), 20000);
    // Each piece holds a data line and an empty line, so even indexes are data lines; 20000 lines
    // take 10000 pieces.
    EXPECT_EQ(read.lines.at(19998), "data: {\"text\":\"tick\"}");
    m_cancellation->cancel();
    EXPECT_TRUE(std::holds_alternative<RequestCancelled>(*readLines(*stream).error));
    EXPECT_TRUE(waitForAbandonedStream());
}

// A reader that does not read holds the server back: what waits unread stays in the socket's
// buffers, not in memory.
TEST_F(HttpLineStreamTest, AnUnreadStreamHoldsTheServerBack)
{
    auto stream = open(endless(QByteArray(4096, 'z')));
    // No byte count equals -1, so at least one turn of 100 ms runs. The loop ends once a turn adds
    // no bytes, or after 40 turns.
    qint64 previous = -1;
    for (int i = 0; i < 40 && m_server.streamedBytes() != previous; ++i) {
        previous = m_server.streamedBytes();
        QEventLoop loop;
        QTimer::singleShot(std::chrono::milliseconds(100), &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_EQ(m_server.streamedBytes(), previous) << "the server was never held back";
    EXPECT_LT(m_server.streamedBytes(), 16 * 1024 * 1024);
}

// An error body is read only as far as an error can show; an endless one does not hold the
// request open.
TEST_F(HttpLineStreamTest, AnEndlessErrorBodyIsCutAndItsLinesJoined)
{
    auto stream = open(endless("{\"error\":\r\n\"x\"}\n"), 500);
    const auto joined = QCoro::waitFor(stream->readErrorLines());
    ASSERT_TRUE(std::holds_alternative<QByteArray>(joined));
    const QByteArray &text = std::get<QByteArray>(joined);
    // Two repeats show that the ending between pieces is dropped as well as the one inside a
    // piece.
    EXPECT_TRUE(text.startsWith("{\"error\":\"x\"}{\"error\":\"x\"}"));
    EXPECT_FALSE(text.contains('\r') || text.contains('\n'));
    EXPECT_LE(text.size(), HttpLineStream::kErrorBodyReadBytes);
    EXPECT_TRUE(waitForAbandonedStream());
}

TEST_F(HttpLineStreamTest, ABodyLongerThanItsLimitFailsOrIsCut)
{
    // A body exactly as long as its limit must pass even with `fail`; only a byte beyond it counts
    // as too long.
    auto whole = open(piecesOf(QByteArray(5000, 'b'), 700));
    const auto exact = readBody(*whole, 5000, BodyBeyondLimit::fail);
    ASSERT_TRUE(std::holds_alternative<QByteArray>(exact));
    EXPECT_EQ(std::get<QByteArray>(exact).size(), 5000);

    auto tooLong = open(endless(QByteArray(4096, 'b')));
    const auto failed = readBody(*tooLong, 100 * 1024, BodyBeyondLimit::fail);
    ASSERT_TRUE(std::holds_alternative<CloudRequestError>(failed));
    EXPECT_TRUE(isInvalidResponse(std::get<CloudRequestError>(failed)));

    auto cut = open(piecesOf(QByteArray(5000, 'c') + "rest", 700));
    const auto prefix = readBody(*cut, 5000, BodyBeyondLimit::cut);
    ASSERT_TRUE(std::holds_alternative<QByteArray>(prefix));
    EXPECT_TRUE(std::get<QByteArray>(prefix) == QByteArray(5000, 'c')) << std::get<QByteArray>(prefix).size();
}

} // namespace
