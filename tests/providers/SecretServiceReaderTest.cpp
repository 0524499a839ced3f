/*
 * Checks how the keyring reader copes with the ways a Secret Service can answer, without a real
 * one running. A fake service takes the service's bus name on a connection of its own, and its one
 * handler answers search, session and secret calls according to the case's `Way`. Both sides live
 * in the test's thread, so the fake can answer only while the awaited read runs the event loop.
 * Each case then compares the outcome and the number of sessions asked for.
 */
#include "platform/linux/SecretServiceItemReader.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace std::chrono_literals;

namespace {

// A Secret Service that answers one way, on its own connection to the session bus.
class FakeSecretService : public QDBusVirtualObject {
public:
    enum class Way {
        plainOnly,     // refuses the encrypted transfer
        sessionLost,   // plain; forgets the first session as a restarted service does
        lockedItem,    // the item is only in a locked collection
        badPeerKey,    // answers the exchange with 1
        undecryptable, // a valid exchange, then a secret that cannot be a ciphertext
        wrongShape,    // plain; a string where the secret belongs
        silent,        // plain; never answers for the secret
    };

    explicit FakeSecretService(Way way)
        : m_way(way)
    {
    }

    // Goes up on every OpenSession call, refused ones too, and also numbers the session paths.
    int sessionsOpened = 0;

    QString introspect(const QString &) const override { return {}; }

    // Receives the calls for any path below the registered root and goes by the member name alone.
    // A member it does not know gets an empty successful reply. Returning true keeps QtDBus from
    // sending an error of its own.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString member = message.member();
        QDBusMessage reply = message.createReply();
        if (member == QLatin1String("SearchItems")) {
            // The reply carries two lists, unlocked items first and locked ones second, and needs
            // both even when one is empty.
            const QList<QDBusObjectPath> item{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login/1"))};
            const bool locked = m_way == Way::lockedItem;
            reply << QVariant::fromValue(locked ? QList<QDBusObjectPath>{} : item)
                  << QVariant::fromValue(locked ? item : QList<QDBusObjectPath>{});
        } else if (member == QLatin1String("OpenSession")) {
            ++sessionsOpened;
            const bool encrypted = message.arguments().at(0).toString() != QLatin1String("plain");
            // True for the ways that turn down encryption; the reader must then ask again with
            // "plain" to get any further.
            const bool plain = m_way != Way::badPeerKey && m_way != Way::undecryptable;
            if (encrypted && plain) {
                reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                                                 QStringLiteral("plain only"));
            } else {
                // A peer value of 1 makes the shared Diffie-Hellman secret 1 whatever the private
                // number, so the reader has to reject it. With 2 the exchange goes through and the
                // case gets as far as the secret.
                const QVariant output = encrypted ? QVariant(QByteArray(1, m_way == Way::badPeerKey ? '\x01' : '\x02'))
                                                  : QVariant(QString());
                reply << QVariant::fromValue(QDBusVariant(output)) << QVariant::fromValue(sessionPath());
            }
        } else if (member == QLatin1String("GetSecret")) {
            // Handled but left unanswered, so the reader's own time-out has to end the wait.
            if (m_way == Way::silent)
                return true;
            // Only the first request fails. The reader must then start over: refused, plain,
            // NoSession, refused, plain, secret, which makes four OpenSession calls.
            if (m_way == Way::sessionLost && m_secretsAsked++ == 0) {
                reply = message.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.NoSession"),
                                                 QStringLiteral("no such session"));
            } else if (m_way == Way::wrongShape) {
                reply << QStringLiteral("not a secret");
            } else {
                const bool encrypted = m_way == Way::undecryptable;
                QDBusArgument secret;
                secret.beginStructure();
                // Session, cipher parameters, value and content type, in that order. 15 bytes are
                // not a whole number of 16-byte AES blocks, so decryption must fail.
                secret << sessionPath() << (encrypted ? QByteArray(16, '\x07') : QByteArray())
                       << (encrypted ? QByteArray(15, '\x05') : QByteArray("sk-plain"))
                       << QStringLiteral("text/plain");
                secret.endStructure();
                reply << QVariant::fromValue(secret);
            }
        }
        connection.send(reply);
        return true;
    }

private:
    QDBusObjectPath sessionPath() const
    {
        // Refused calls use up numbers too: sessionLost hands out s2, then s4.
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/session/s%1").arg(sessionsOpened));
    }

    Way m_way;
    int m_secretsAsked = 0;
};

struct ReaderCase {
    FakeSecretService::Way way;
    CredentialReadResult::Status status;
    CredentialFailure failure; // when failed
    int sessionsOpened;
};

class SecretServiceReaderTest : public ::testing::TestWithParam<ReaderCase> {
protected:
    void SetUp() override
    {
        // The fake must own the service name, which a running keyring would hold.
        if (qEnvironmentVariable("WD_KEYRING") != QLatin1String("none"))
            GTEST_SKIP() << "needs the headless desktop without a Secret Service";
    }
};

TEST_P(SecretServiceReaderTest, ReadsOrFailsClearlyWhateverTheServiceAnswers)
{
    const ReaderCase expected = GetParam();
    FakeSecretService service(expected.way);
    const QString connectionName = QStringLiteral("fake-secret-service");
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.secrets")));
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &service,
                                          QDBusConnection::SubPath));

    CredentialReadResult result;
    {
        // The inner scope destroys the reader while the fake is still registered; only the result
        // outlives it.
        SecretServiceItemReader reader(500ms);
        result = QCoro::waitFor(reader.read({{QStringLiteral("user"), QStringLiteral("byok.gemini")}}));
    }
    bus.unregisterObject(QStringLiteral("/org/freedesktop/secrets"), QDBusConnection::UnregisterTree);
    bus.unregisterService(QStringLiteral("org.freedesktop.secrets"));
    // The next case connects under the same name and would get this connection back if it stayed
    // open.
    QDBusConnection::disconnectFromBus(connectionName);

    EXPECT_EQ(result.status, expected.status);
    if (expected.status == CredentialReadResult::Status::found) {
        EXPECT_EQ(result.data, QByteArray("sk-plain"));
    }
    if (expected.status == CredentialReadResult::Status::failed) {
        EXPECT_EQ(result.error.failure, expected.failure);
        EXPECT_TRUE(result.data.isEmpty());
    }
    EXPECT_EQ(service.sessionsOpened, expected.sessionsOpened);
}

using Way = FakeSecretService::Way;
using Status = CredentialReadResult::Status;
// An encrypted session counts once, its plain fallback once more.
INSTANTIATE_TEST_SUITE_P(
    Answers, SecretServiceReaderTest,
    ::testing::Values(ReaderCase{Way::plainOnly, Status::found, {}, 2},
                      ReaderCase{Way::sessionLost, Status::found, {}, 4},
                      ReaderCase{Way::lockedItem, Status::failed, CredentialFailure::locked, 0},
                      ReaderCase{Way::badPeerKey, Status::failed, CredentialFailure::other, 1},
                      ReaderCase{Way::undecryptable, Status::failed, CredentialFailure::other, 2},
                      ReaderCase{Way::wrongShape, Status::failed, CredentialFailure::other, 2},
                      ReaderCase{Way::silent, Status::failed, CredentialFailure::timedOut, 2}));

} // namespace
