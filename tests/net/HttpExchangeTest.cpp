/*
 * Sends real requests through Qt's network stack to a fake server on this machine and checks how
 * each outcome is reported: as a response, whatever its status, or as an error with a code. A test
 * first gives the server a handler, then runs sendHttpRequest to its end with QCoro::waitFor,
 * which keeps the event loop turning, and then looks at the result and at what the server
 * recorded. Timeouts run on a manual clock, so no test waits for real seconds. The last test needs
 * no network: it puts the redirect decision through a table of status codes and locations.
 */
#include "fakes/FakeHttpServer.h"
#include "net/HttpExchange.h"
#include "net/SameOriginRedirect.h"
#include "support/ManualClock.h"

#include <QNetworkAccessManager>
#include <QTcpServer>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <memory>

using namespace talvenor;
using talvenor::testing::FakeHttpAction;
using talvenor::testing::FakeHttpResponse;

namespace {

// GoogleTest builds a new fixture for each test, so recorded requests, streamed byte counts and
// the clock do not carry over from one to the next.
class HttpExchangeTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a server
    // that is not listening.
    void SetUp() override { ASSERT_TRUE(m_server.listen()); }

    // Builds a POST with a small JSON body. The secrets are strings that must not show up in an
    // error description; the caller lists them, even when they are already part of the URL.
    HttpExchangeRequest request(const QString &pathAndQuery, QStringList secrets = {})
    {
        HttpExchangeRequest exchange;
        exchange.request = QNetworkRequest(QUrl(m_server.baseUrl() + pathAndQuery));
        exchange.method = "POST";
        exchange.body = "{}";
        exchange.secrets = std::move(secrets);
        return exchange;
    }

    // Members are destroyed in reverse order, so the network manager goes first, while the clock
    // and the server still exist.
    talvenor::testing::FakeHttpServer m_server;
    talvenor::testing::ManualClock m_clock;
    QNetworkAccessManager m_network;
};

TEST_F(HttpExchangeTest, AnyStatusIsAnAnswer)
{
    m_server.setHandler([](const talvenor::testing::FakeHttpRequest &) {
        return FakeHttpAction::respond(FakeHttpResponse::json(418, "{\"error\":\"TEAPOT\"}"));
    });
    const HttpExchangeResult result = QCoro::waitFor(sendHttpRequest(m_network, m_clock, request(QStringLiteral("/x"))));
    // Qt itself flags a 4xx reply as an error. The exchange must still hand it over as a response
    // with status, headers and body, because callers read the reason from there.
    ASSERT_TRUE(result.hasResponse());
    EXPECT_EQ(result.response->statusCode, 418);
    EXPECT_EQ(result.response->body, "{\"error\":\"TEAPOT\"}");
    EXPECT_EQ(result.response->header("content-type"), "application/json");
    EXPECT_EQ(m_server.requests().value(0).body, "{}");
}

TEST_F(HttpExchangeTest, DroppedConnectionIsLostAndTheKeyIsRedacted)
{
    m_server.setHandler([](const talvenor::testing::FakeHttpRequest &) { return FakeHttpAction::drop(); });
    // The key stands in the URL, which an error text may quote, and again in the secrets list,
    // which tells the exchange what to take out.
    const HttpExchangeResult result = QCoro::waitFor(sendHttpRequest(
        m_network, m_clock, request(QStringLiteral("/v1beta/models/m:generateContent?key=AIzaSECRET"), {"AIzaSECRET"})));
    ASSERT_FALSE(result.hasResponse());
    EXPECT_EQ(result.error->code, NetworkErrorCode::networkConnectionLost);
    EXPECT_FALSE(result.error->description.contains(QStringLiteral("AIzaSECRET"))) << result.error->description.toStdString();
}

// A successful answer whose body stops short of its Content-Length is a lost connection, never
// a complete answer. (An error status with a cut body may be reported either way by Qt: it is
// an error in both.)
TEST_F(HttpExchangeTest, ABodyCutShortIsALostConnection)
{
    m_server.setHandler([](const talvenor::testing::FakeHttpRequest &) {
        return FakeHttpAction::partial(FakeHttpResponse::json(200, "{\"text\":\"the whole answer\"}"), 9);
    });
    const HttpExchangeResult result = QCoro::waitFor(sendHttpRequest(m_network, m_clock, request(QStringLiteral("/x"))));
    // The text after << is evaluated only when the assertion fails, which here means there is a
    // response to read. The ASSERT_TRUE checks below read the error on the same ground.
    ASSERT_FALSE(result.hasResponse()) << result.response->body.toStdString();
    // The status line already said 200, so success cannot be decided from the headers; it has to
    // wait until the body has ended properly.
    EXPECT_EQ(result.error->code, NetworkErrorCode::networkConnectionLost);
}

// An endless body is never read whole: a successful one fails, an error one is cut to what an
// error can show, and either way the connection is dropped long before the server has sent it.
TEST_F(HttpExchangeTest, AnEndlessBodyFailsOrIsCutWithoutBeingReadWhole)
{
    // 64 MiB, handed out as 1024 pieces of 64 KiB. After that the generator has only empty arrays
    // left, so the test ends even if the reader never stops.
    constexpr qint64 kOffered = 64 * 1024 * 1024;
    // Captured by reference, so the one handler answers with 200 first and with 500 after the
    // change below.
    int status = 200;
    m_server.setHandler([&status](const talvenor::testing::FakeHttpRequest &) {
        // Made anew for each request, so the second one is offered the full amount again. It is
        // shared because the generator goes on using it after the handler has returned.
        auto sent = std::make_shared<qint64>(0);
        return FakeHttpAction::stream(FakeHttpResponse{status, {{"Content-Type", "application/json"}}, {}}, [sent] {
            if (*sent >= kOffered)
                return QByteArray();
            *sent += 64 * 1024;
            return QByteArray(64 * 1024, 'k');
        });
    });

    const HttpExchangeResult tooLong = QCoro::waitFor(sendHttpRequest(m_network, m_clock, request(QStringLiteral("/big"))));
    ASSERT_FALSE(tooLong.hasResponse());
    EXPECT_EQ(tooLong.error->code, NetworkErrorCode::badServerResponse);
    // The server can have written more than the client has read, since socket buffers hold some of
    // it. Half of the offer, 32 MiB, leaves room for that and still shows that the transfer was
    // broken off.
    EXPECT_LT(m_server.streamedBytes(), kOffered / 2);

    status = 500;
    // The server's count runs on across requests, so the second one is measured as a difference.
    const qint64 before = m_server.streamedBytes();
    const HttpExchangeResult cut = QCoro::waitFor(sendHttpRequest(m_network, m_clock, request(QStringLiteral("/big"))));
    ASSERT_TRUE(cut.hasResponse()) << cut.error->description.toStdString();
    EXPECT_EQ(cut.response->statusCode, 500);
    // Unlike the 200 case, going over the limit is no failure here: the body is cut to exactly
    // kErrorBodyReadBytes and the status is kept.
    EXPECT_EQ(cut.response->body, QByteArray(httpBodyLimits::kErrorBodyReadBytes, 'k'));
    EXPECT_LT(m_server.streamedBytes() - before, kOffered / 2);
}

TEST_F(HttpExchangeTest, AnAnswerAtTheLimitIsReadWhole)
{
    // Exactly kMaximumAnswerBytes long, so the limit is inclusive; a check that refused a body on
    // reaching it would fail here.
    const QByteArray body(httpBodyLimits::kMaximumAnswerBytes, 'a');
    m_server.setHandler([&body](const talvenor::testing::FakeHttpRequest &) {
        return FakeHttpAction::respond(FakeHttpResponse::json(200, body));
    });
    const HttpExchangeResult whole = QCoro::waitFor(sendHttpRequest(m_network, m_clock, request(QStringLiteral("/x"))));
    ASSERT_TRUE(whole.hasResponse()) << whole.error->description.toStdString();
    EXPECT_EQ(whole.response->body.size(), body.size());
}

TEST_F(HttpExchangeTest, RedirectsAreFollowedWithinTheOriginOnly)
{
    // A second server on the same machine has another port, and that alone makes it another
    // origin.
    talvenor::testing::FakeHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen());
    // It would answer with 200 if asked, so a redirect followed by mistake shows in the status, in
    // the body and in its list of requests.
    elsewhere.setHandler([](const talvenor::testing::FakeHttpRequest &) {
        return FakeHttpAction::respond(FakeHttpResponse::json(200, "{\"from\":\"elsewhere\"}"));
    });
    m_server.setHandler([&](const talvenor::testing::FakeHttpRequest &received) {
        if (received.decodedPath() == QLatin1String("/moved"))
            return FakeHttpAction::respond({307, {{"Location", "/final"}}, "moved"});
        if (received.decodedPath() == QLatin1String("/away"))
            return FakeHttpAction::respond({307, {{"Location", elsewhere.baseUrl().toUtf8() + "/final"}}, "away"});
        return FakeHttpAction::respond(FakeHttpResponse::json(200, "{\"from\":\"origin\"}"));
    });
    const auto send = [&](const QString &path) {
        HttpExchangeRequest exchange = request(path);
        // Stands for a credential in a header: it must survive a redirect within the origin and
        // must not reach another one.
        exchange.request.setRawHeader("X-Signature", "SIGNED");
        return QCoro::waitFor(sendHttpRequest(m_network, m_clock, exchange));
    };

    const HttpExchangeResult followed = send(QStringLiteral("/moved"));
    ASSERT_TRUE(followed.hasResponse());
    EXPECT_EQ(followed.response->statusCode, 200);
    EXPECT_EQ(followed.response->body, "{\"from\":\"origin\"}");
    // Request 0 is the one to /moved and request 1 the followed one to /final, which has to carry
    // the header as well.
    EXPECT_EQ(m_server.requests().value(1).header("X-Signature"), "SIGNED");

    const HttpExchangeResult refused = send(QStringLiteral("/away"));
    ASSERT_TRUE(refused.hasResponse()) << refused.error->description.toStdString();
    // A redirect that is not followed is no error: the caller gets the 307 itself, with its own
    // body.
    EXPECT_EQ(refused.response->statusCode, 307);
    EXPECT_EQ(refused.response->body, "away");
    EXPECT_TRUE(elsewhere.requests().isEmpty()) << "the other origin saw the signed request";
}

TEST_F(HttpExchangeTest, SlowAnswerTimesOutOnTheClock)
{
    m_server.setHandler([](const talvenor::testing::FakeHttpRequest &) {
        return FakeHttpAction::hold(FakeHttpResponse::json(200, "{}"));
    });
    HttpExchangeRequest slow = request(QStringLiteral("/slow"));
    slow.timeout = std::chrono::seconds(30);
    // A QCoro task starts running when it is called, so the request is on its way before anything
    // waits for the result.
    auto sending = sendHttpRequest(m_network, m_clock, slow);
    // The clock may move only once the request has reached the server; otherwise the 29 seconds
    // could pass before the exchange is under way.
    ASSERT_TRUE(m_server.waitForRequests(1));
    m_clock.advance(std::chrono::seconds(29));
    EXPECT_FALSE(sending.isReady());
    // This brings the clock to exactly 30 seconds, so the timeout falls due on reaching the limit,
    // not after it.
    m_clock.advance(std::chrono::seconds(1));
    // A QCoro task can be moved but not copied. Waiting also lets the event loop finish what the
    // clock has set off.
    const HttpExchangeResult result = QCoro::waitFor(std::move(sending));
    ASSERT_FALSE(result.hasResponse());
    EXPECT_EQ(result.error->code, NetworkErrorCode::timedOut);
}

TEST_F(HttpExchangeTest, RefusedConnection)
{
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Closing the listener afterwards leaves a port
    // number where nobody answers, so the connection is refused at once.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    HttpExchangeRequest exchange;
    exchange.request = QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)));
    exchange.method = "GET";
    const HttpExchangeResult result = QCoro::waitFor(sendHttpRequest(m_network, m_clock, exchange));
    ASSERT_FALSE(result.hasResponse());
    EXPECT_EQ(result.error->code, NetworkErrorCode::cannotConnectToHost);
    // The number is pinned beside the enum name, so a renumbering is noticed.
    EXPECT_EQ(result.error->codeValue(), -1004);
}

TEST(SameOriginRedirect, WhichRedirectsAreFollowedAndHow)
{
    HttpExchangeRequest sent;
    sent.request = QNetworkRequest(QUrl(QStringLiteral("https://api.example/v1/a?key=k")));
    sent.method = "POST";
    sent.body = "{}";
    const QUrl origin = sent.request.url();
    struct Row {
        int status;
        QByteArray location;
        std::optional<QString> target; // nothing: not followed
        QByteArray method;
    };
    // 307 and 308 keep the method and body, while 301 and 303 turn the POST into a GET without
    // one. A relative "b" replaces the last path segment of /v1/a and drops the query. Host names
    // compare without regard to case and 443 is the default port of https, so the third row stays
    // within the origin, though its target keeps the written port. An empty location leads
    // nowhere, and 304 is not followed even with a location.
    const Row rows[] = {
        {307, "/v2/a", QStringLiteral("https://api.example/v2/a"), "POST"},
        {308, "b", QStringLiteral("https://api.example/v1/b"), "POST"},
        {303, "https://API.example:443/done", QStringLiteral("https://api.example:443/done"), "GET"},
        {301, "/moved", QStringLiteral("https://api.example/moved"), "GET"},
        {307, "http://api.example/v1/a", std::nullopt, {}},     // another scheme
        {307, "https://api.example:8443/", std::nullopt, {}},   // another port
        {302, "https://evil.example/v1/a", std::nullopt, {}},   // another host
        {307, "", std::nullopt, {}},
        {304, "/v2/a", std::nullopt, {}},
    };
    for (const Row &row : rows) {
        const auto next = sameOriginRedirect::follow(sent, origin, row.status, row.location);
        // Stops at a mismatch, so past the check below both the target and the result are known to
        // hold a value.
        ASSERT_EQ(next.has_value(), row.target.has_value()) << row.status << ' ' << row.location.toStdString();
        if (!next)
            continue;
        EXPECT_EQ(next->request.url().toString(), *row.target);
        EXPECT_EQ(next->method, row.method);
        // The body is dropped exactly when the method becomes GET; a kept POST must still carry
        // it.
        EXPECT_EQ(next->body.isEmpty(), row.method == "GET");
    }
}

} // namespace
