// The program's one connection to the sound server, against the headless desktop's real server:
// it is lost when the server ends and made again, exactly once, when the server returns.
#include "platform/linux/PulseConnection.h"
#include "support/SoundServerRestart.h"
#include "support/TestEnvironment.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace talvenor;

namespace {

constexpr int kTimeoutMs = 20000;

// What the connection's listeners heard, in order (true: connected).
class ConnectionChanges {
public:
    explicit ConnectionChanges(std::shared_ptr<PulseConnection> connection)
        : m_connection(std::move(connection))
    {
        PulseConnection::Locker locker(*m_connection);
        m_listenerId = m_connection->addConnectionListener([this](bool isConnected) {
            std::lock_guard lock(m_mutex);
            m_changes.push_back(isConnected);
        });
    }
    ~ConnectionChanges()
    {
        PulseConnection::Locker locker(*m_connection);
        m_connection->removeConnectionListener(m_listenerId);
    }
    std::vector<bool> changes() const
    {
        std::lock_guard lock(m_mutex);
        return m_changes;
    }

private:
    std::shared_ptr<PulseConnection> m_connection;
    int m_listenerId = 0;
    mutable std::mutex m_mutex;
    std::vector<bool> m_changes;
};

bool isReady(PulseConnection &connection)
{
    PulseConnection::Locker locker(connection);
    return connection.isReady();
}

TEST(SoundServerConnection, IsMadeAgainOnceWhenTheServerReturnsAndThenKept)
{
    if (!talvenor::testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    QString reason;
    const std::shared_ptr<PulseConnection> connection = PulseConnection::shared(&reason);
    ASSERT_TRUE(connection) << reason.toStdString();
    ConnectionChanges heard(connection);

    talvenor::testing::SoundServerRestart server;
    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.changes().empty(); }, kTimeoutMs));
    EXPECT_FALSE(isReady(*connection));
    // Long enough for several refused tries (the back-off starts at 250 ms and doubles).
    QTest::qWait(2000);
    EXPECT_EQ(heard.changes(), std::vector<bool>{false});

    ASSERT_TRUE(server.restart());
    ASSERT_TRUE(QTest::qWaitFor([&] { return isReady(*connection); }, kTimeoutMs));
    // No try left over from the outage may replace the new context (the back-off tops out at
    // 5 s): that would cut off every stream on it.
    QTest::qWait(6000);
    EXPECT_TRUE(isReady(*connection));
    EXPECT_EQ(heard.changes(), (std::vector<bool>{false, true}));
}

} // namespace
