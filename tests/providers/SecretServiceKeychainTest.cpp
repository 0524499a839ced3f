/*
 * Runs the credential store against a real Secret Service on the session bus and inspects the
 * stored items from outside with secret-tool. Calls pass from the API key wrapper through
 * SecureCredentialStore to SecretServiceCredentialStore, and two tests also drive
 * SecretServiceItemReader directly, to cover many sessions and sessions that were closed. Saves
 * and removals on the two stores return an optional error, so success is asserted as false,
 * whereas the API key wrapper's save is true on success. The tests work on one keyring, so a test
 * that expects an absent item needs its account to be free beforehand.
 */
#include "platform/linux/SecretServiceCredentialStore.h"
#include "platform/linux/SecretServiceItemReader.h"
#include "platform/linux/SecretServiceState.h"
#include "providers/ApiKeyKeychain.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QRegularExpression>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// What `secret-tool search` reports for the items of `attributes`, secrets shown.
QString secretToolSearch(const QStringList &attributes)
{
    QProcess tool;
    // Standard error is merged in, so the tests can search one text, and an empty result means
    // that the tool printed no message either.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("secret-tool"), QStringList{QStringLiteral("search"), QStringLiteral("--all"),
                                                          QStringLiteral("--unlock")} + attributes);
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAll());
}

class SecretServiceKeychainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also skips the test body, so nothing is written where WD_ROOT is not
        // set.
        if (!qEnvironmentVariableIsSet("WD_ROOT"))
            GTEST_SKIP() << "needs the headless desktop's keyring";
    }

    KeychainNamespace m_names; // the release bundle identifier
    SecretServiceCredentialStore m_keychain;
    SecureCredentialStore m_store{m_names, m_keychain};
    ApiKeyKeychain m_keys{m_store};
};

TEST_F(SecretServiceKeychainTest, ApiKeyWrittenUpdatedReadAndDeleted)
{
    const QString service = QStringLiteral("com.mossgrin.Talvenor.credentials.v1");
    const QString account = QStringLiteral("byok.speechRecognition.dashscope");
    // The item is found by the attributes "server" and "user", which carry the service and the
    // account.
    const QStringList query{QStringLiteral("server"), service, QStringLiteral("user"), account};

    EXPECT_TRUE(QCoro::waitFor(m_keys.readKey(ModelRole::speechRecognition, MultimodalProvider::dashscope)).isNotFound());

    // White space around the key is trimmed before saving, so the stored secret is "sk-first".
    ASSERT_TRUE(QCoro::waitFor(
        m_keys.save(QStringLiteral("  sk-first\n"), ModelRole::speechRecognition, MultimodalProvider::dashscope)));
    QString found = secretToolSearch(query);
    EXPECT_TRUE(found.contains(QStringLiteral("secret = sk-first\n"))) << found.toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("label = Talvenor API Key \u2014 provider.dashscope \u00B7 speechRecognition")))
        << found.toStdString();
    // The first line of the output identifies the item, so finding the same line after the second
    // save shows that the item was not deleted and made anew.
    const QString itemPath = found.section(QLatin1Char('\n'), 0, 0);

    ASSERT_TRUE(QCoro::waitFor(
        m_keys.save(QStringLiteral("sk-second"), ModelRole::speechRecognition, MultimodalProvider::dashscope)));
    found = secretToolSearch(query);
    EXPECT_EQ(found.count(QStringLiteral("label = ")), 1) << found.toStdString();
    EXPECT_EQ(found.section(QLatin1Char('\n'), 0, 0), itemPath) << "the item is updated in place";
    EXPECT_TRUE(found.contains(QStringLiteral("secret = sk-second\n"))) << found.toStdString();

    const KeychainTextRead read = QCoro::waitFor(m_keys.readKey(ModelRole::speechRecognition, MultimodalProvider::dashscope));
    ASSERT_TRUE(read.isFound());
    EXPECT_EQ(read.text, QStringLiteral("sk-second"));

    // Text that is blank after trimming means removal, so this deletes the item instead of storing
    // an empty secret.
    ASSERT_TRUE(QCoro::waitFor(m_keys.save(QStringLiteral(" "), ModelRole::speechRecognition, MultimodalProvider::dashscope)));
    EXPECT_FALSE(secretToolSearch(query).contains(QStringLiteral("label = ")));
    EXPECT_TRUE(QCoro::waitFor(m_keys.readKey(ModelRole::speechRecognition, MultimodalProvider::dashscope)).isNotFound());
    // Deleting what is not there is no failure.
    EXPECT_TRUE(QCoro::waitFor(m_keys.save(QString(), ModelRole::speechRecognition, MultimodalProvider::dashscope)));
}

TEST_F(SecretServiceKeychainTest, LegacyKeyAndInstallationIdentity)
{
    // A legacy key is stored per provider, without a role: its account is byok.gemini, where a key
    // for a role has one like byok.speechRecognition.dashscope.
    ASSERT_TRUE(QCoro::waitFor(m_keys.saveLegacyProviderKey(QStringLiteral("sk-legacy"), MultimodalProvider::gemini)));
    // Nothing in the program provisions the identity; the test writes it as the provisioning would.
    ASSERT_FALSE(QCoro::waitFor(m_store.save(QByteArray("install-42"), QStringLiteral("managed.installation-id"),
                                             m_names.managedInstallationLabel)));

    const QString all = secretToolSearch({QStringLiteral("server"), m_names.serviceName()});
    EXPECT_TRUE(all.contains(QStringLiteral("attribute.user = byok.gemini\n"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("label = Talvenor API Key \u2014 Google Gemini\n"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("attribute.user = managed.installation-id\n"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("label = Talvenor Managed Service Identity\n"))) << all.toStdString();

    EXPECT_EQ(QCoro::waitFor(m_keys.readLegacyProviderKey(MultimodalProvider::gemini)).text, QStringLiteral("sk-legacy"));
    EXPECT_EQ(QCoro::waitFor(m_store.readInstallationId()).text, QStringLiteral("install-42"));

    EXPECT_FALSE(QCoro::waitFor(m_store.remove(QStringLiteral("managed.installation-id"))));
    EXPECT_TRUE(QCoro::waitFor(m_store.readInstallationId()).isNotFound());
}

// A thousand readers, each with its own encrypted session, also meet the sessions whose shared
// value starts with a zero byte (one in 256), where implementations of the transfer have
// disagreed. The store's own reader keeps its session from one read to the next.
TEST_F(SecretServiceKeychainTest, TextAndBinarySecretsReadBackExactlyOverManySessions)
{
    const QString service = m_names.serviceName();
    const QString textAccount = QStringLiteral("test.text");
    const QString binaryAccount = QStringLiteral("test.binary");
    const QByteArray text = QStringLiteral("sk-\u00e9t\u00e9 \u2014 42").toUtf8();
    // The length is given because the data holds zero bytes; built from the pointer alone, the
    // array would end before the first byte and be empty.
    const QByteArray binary("\x00\xff\x80key\x00\x01\xfe", 9);
    ASSERT_FALSE(QCoro::waitFor(m_keychain.save(service, textAccount, text, QStringLiteral("text"))));
    ASSERT_FALSE(QCoro::waitFor(m_keychain.save(service, binaryAccount, binary, QStringLiteral("binary"))));

    const QMap<QString, QString> textItem{{QStringLiteral("server"), service},
                                          {QStringLiteral("user"), textAccount},
                                          {QStringLiteral("type"), QStringLiteral("plaintext")}};
    int wrong = 0;
    // At one session in 256, a thousand reads meet about four such sessions on average (1000 / 256
    // = 3.9) and miss them altogether in about 2 % of runs. The reader is built inside the loop
    // because one kept outside would go on using its session.
    for (int read = 0; read < 1000; ++read) {
        SecretServiceItemReader reader(std::chrono::seconds(10));
        const CredentialReadResult result = QCoro::waitFor(reader.read(textItem));
        wrong += result.isFound() && result.data == text ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0);

    // These reads go through the store and its kept session; switching between binary and text
    // shows that neither kind of read disturbs the next.
    for (int again = 0; again < 3; ++again) {
        const CredentialReadResult binaryRead = QCoro::waitFor(m_keychain.read(service, binaryAccount));
        ASSERT_TRUE(binaryRead.isFound());
        EXPECT_EQ(binaryRead.data, binary);
        const CredentialReadResult textRead = QCoro::waitFor(m_keychain.read(service, textAccount));
        ASSERT_TRUE(textRead.isFound());
        EXPECT_EQ(textRead.data, text);
    }

    EXPECT_FALSE(QCoro::waitFor(m_keychain.remove(service, textAccount)));
    EXPECT_FALSE(QCoro::waitFor(m_keychain.remove(service, binaryAccount)));
    EXPECT_TRUE(QCoro::waitFor(m_keychain.read(service, binaryAccount)).isNotFound());
}

// The service forgets the sessions it gave (as when it restarts); the reader opens another.
TEST_F(SecretServiceKeychainTest, AReaderWhoseSessionTheServiceForgotReadsThroughANewOne)
{
    const QString service = m_names.serviceName();
    const QString account = QStringLiteral("test.session");
    ASSERT_FALSE(QCoro::waitFor(m_keychain.save(service, account, "sk-kept", QStringLiteral("kept"))));
    const QMap<QString, QString> item{{QStringLiteral("server"), service},
                                      {QStringLiteral("user"), account},
                                      {QStringLiteral("type"), QStringLiteral("plaintext")}};
    SecretServiceItemReader reader(std::chrono::seconds(10));
    // This first read makes the reader open its session, so that there is one to lose.
    ASSERT_EQ(QCoro::waitFor(reader.read(item)).data, QByteArray("sk-kept"));

    // The service lists its open sessions as child nodes of this path. The test closes each one
    // listed, so it need not know which belongs to the reader.
    QDBusMessage introspect = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/session"),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    const QString nodes = QDBusConnection::sessionBus().call(introspect).arguments().value(0).toString();
    int closed = 0;
    static const QRegularExpression node(QStringLiteral(R"re(<node name="([^"]+)")re"));
    for (const QRegularExpressionMatch &match : node.globalMatch(nodes)) {
        const QDBusMessage close = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/session/") + match.captured(1),
            QStringLiteral("org.freedesktop.Secret.Session"), QStringLiteral("Close"));
        closed += QDBusConnection::sessionBus().call(close).type() == QDBusMessage::ReplyMessage ? 1 : 0;
    }
    // Without at least one closed session the read below would prove nothing.
    ASSERT_GE(closed, 1) << nodes.toStdString();

    // This has to be the same reader object, as a new one would open a session anyway.
    const CredentialReadResult again = QCoro::waitFor(reader.read(item));
    ASSERT_TRUE(again.isFound()) << again.error.message.toStdString();
    EXPECT_EQ(again.data, QByteArray("sk-kept"));
    EXPECT_FALSE(QCoro::waitFor(m_keychain.remove(service, account)));
}

// On a KDE desktop QtKeychain keeps its items in KWallet whenever kwalletd runs; when another
// program provides the Secret Service, the lock checks would ask the wrong keyring, so every
// operation reports the mismatch until it is gone.
TEST_F(SecretServiceKeychainTest, AKWalletBesideAnotherSecretServiceIsReported)
{
    const QString service = QStringLiteral("com.mossgrin.Talvenor.credentials.v1");
    const QString account = QStringLiteral("byok.language.gemini");
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    // A connection of its own lets the test take the wallet's bus name and give it up again
    // without touching the shared session connection. Owning the name is enough; no wallet object
    // is registered.
    QDBusConnection wallet = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-kwalletd"));
    ASSERT_TRUE(wallet.registerService(QStringLiteral("org.kde.kwalletd5")));

    // The desktop is looked at again on each call, so changing the variable between calls changes
    // the result. The results are collected first and asserted after the environment is restored,
    // because a fatal assertion returns at once and would leave later tests with the changed
    // desktop and the wallet's name still taken.
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    const CredentialReadResult read = QCoro::waitFor(m_keychain.read(service, account));
    const CredentialWriteResult write = QCoro::waitFor(m_keychain.save(service, account, "sk-never", QStringLiteral("x")));
    qputenv("XDG_CURRENT_DESKTOP", "GNOME"); // the same wallet, not on KDE: QtKeychain uses the Secret Service
    const CredentialReadResult elsewhere = QCoro::waitFor(m_keychain.read(service, account));
    qputenv("XDG_CURRENT_DESKTOP", desktop);
    wallet.unregisterService(QStringLiteral("org.kde.kwalletd5"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-kwalletd"));

    ASSERT_TRUE(read.isFailed());
    EXPECT_EQ(read.error.failure, CredentialFailure::unavailable);
    EXPECT_TRUE(read.error.message.contains(QStringLiteral("KWallet"))) << read.error.message.toStdString();
    ASSERT_TRUE(write.has_value());
    EXPECT_EQ(write->failure, CredentialFailure::unavailable);
    EXPECT_TRUE(secretToolSearch({QStringLiteral("user"), account}).isEmpty()) << "nothing was written";
    // The wallet's name was still owned during this read, so it is the desktop variable that
    // decides: the read got through and simply found no item.
    EXPECT_TRUE(elsewhere.isNotFound());
}

TEST(KeyringChoice, WhichDesktopsQtKeychainTakesForKde)
{
    // Builds an environment from the given variables alone, so the desktop that the tests run on
    // has no influence.
    const auto kde = [](std::initializer_list<std::pair<const char *, const char *>> variables) {
        QProcessEnvironment environment;
        for (const auto &[name, value] : variables)
            environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        return SecretServiceState::isKdeDesktop(environment);
    };
    EXPECT_TRUE(kde({{"XDG_CURRENT_DESKTOP", "KDE"}}));
    EXPECT_TRUE(kde({{"XDG_CURRENT_DESKTOP", "KDE:Plasma"}}));
    // XDG_CURRENT_DESKTOP decides when it is set: GNOME there outweighs KDE_FULL_SESSION, which
    // does count when it stands alone.
    EXPECT_FALSE(kde({{"XDG_CURRENT_DESKTOP", "GNOME"}, {"KDE_FULL_SESSION", "true"}}));
    EXPECT_TRUE(kde({{"DESKTOP_SESSION", "plasma"}}));
    EXPECT_TRUE(kde({{"KDE_FULL_SESSION", "true"}}));
    EXPECT_FALSE(kde({}));
}

} // namespace
