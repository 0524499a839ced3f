#include "fakes/FakeHttpServer.h"
#include "net/HttpExchange.h"
#include "support/ManualClock.h"

#include <QNetworkAccessManager>
#include <QTcpServer>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace talvenor;
using talvenor::testing::FakeHttpAction;
using talvenor::testing::FakeHttpResponse;

namespace {

class HttpExchangeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_server.listen()); }

    HttpExchangeRequest request(const QString &pathAndQuery, QStringList secrets = {})
    {
        HttpExchangeRequest exchange;
        exchange.request = QNetworkRequest(QUrl(m_server.baseUrl() + pathAndQuery));
        exchange.method = "POST";
        exchange.body = "{}";
        exchange.secrets = std::move(secrets);
        return exchange;
    }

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
    ASSERT_TRUE(result.hasResponse());
    EXPECT_EQ(result.response->statusCode, 418);
    EXPECT_EQ(result.response->body, "{\"error\":\"TEAPOT\"}");
    EXPECT_EQ(result.response->header("content-type"), "application/json");
    EXPECT_EQ(m_server.requests().value(0).body, "{}");
}

TEST_F(HttpExchangeTest, DroppedConnectionIsLostAndTheKeyIsRedacted)
{
    m_server.setHandler([](const talvenor::testing::FakeHttpRequest &) { return FakeHttpAction::drop(); });
    const HttpExchangeResult result = QCoro::waitFor(sendHttpRequest(
        m_network, m_clock, request(QStringLiteral("/v1beta/models/m:generateContent?key=AIzaSECRET"), {"AIzaSECRET"})));
    ASSERT_FALSE(result.hasResponse());
    EXPECT_EQ(result.error->code, NetworkErrorCode::networkConnectionLost);
    EXPECT_FALSE(result.error->description.contains(QStringLiteral("AIzaSECRET"))) << result.error->description.toStdString();
}

TEST_F(HttpExchangeTest, SlowAnswerTimesOutOnTheClock)
{
    m_server.setHandler([](const talvenor::testing::FakeHttpRequest &) {
        return FakeHttpAction::hold(FakeHttpResponse::json(200, "{}"));
    });
    HttpExchangeRequest slow = request(QStringLiteral("/slow"));
    slow.timeout = std::chrono::seconds(30);
    auto sending = sendHttpRequest(m_network, m_clock, slow);
    ASSERT_TRUE(m_server.waitForRequests(1));
    m_clock.advance(std::chrono::seconds(29));
    EXPECT_FALSE(sending.isReady());
    m_clock.advance(std::chrono::seconds(1));
    const HttpExchangeResult result = QCoro::waitFor(std::move(sending));
    ASSERT_FALSE(result.hasResponse());
    EXPECT_EQ(result.error->code, NetworkErrorCode::timedOut);
}

TEST_F(HttpExchangeTest, RefusedConnection)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    HttpExchangeRequest exchange;
    exchange.request = QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)));
    exchange.method = "GET";
    const HttpExchangeResult result = QCoro::waitFor(sendHttpRequest(m_network, m_clock, exchange));
    ASSERT_FALSE(result.hasResponse());
    EXPECT_EQ(result.error->code, NetworkErrorCode::cannotConnectToHost);
    EXPECT_EQ(result.error->codeValue(), -1004);
}

} // namespace
