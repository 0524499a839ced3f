#include "platform/linux/SecretServiceCredentialStore.h"
#include "providers/ApiKeyKeychain.h"

#include <QProcess>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// What `secret-tool search` reports for the items of `attributes`, secrets shown.
QString secretToolSearch(const QStringList &attributes)
{
    QProcess tool;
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
    const QStringList query{QStringLiteral("server"), service, QStringLiteral("user"), account};

    EXPECT_TRUE(QCoro::waitFor(m_keys.readKey(ModelRole::speechRecognition, MultimodalProvider::dashscope)).isNotFound());

    ASSERT_TRUE(QCoro::waitFor(
        m_keys.save(QStringLiteral("  sk-first\n"), ModelRole::speechRecognition, MultimodalProvider::dashscope)));
    QString found = secretToolSearch(query);
    EXPECT_TRUE(found.contains(QStringLiteral("secret = sk-first\n"))) << found.toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("label = Talvenor API Key \u2014 provider.dashscope \u00B7 speechRecognition")))
        << found.toStdString();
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

    ASSERT_TRUE(QCoro::waitFor(m_keys.save(QStringLiteral(" "), ModelRole::speechRecognition, MultimodalProvider::dashscope)));
    EXPECT_FALSE(secretToolSearch(query).contains(QStringLiteral("label = ")));
    EXPECT_TRUE(QCoro::waitFor(m_keys.readKey(ModelRole::speechRecognition, MultimodalProvider::dashscope)).isNotFound());
    // Deleting what is not there is no failure.
    EXPECT_TRUE(QCoro::waitFor(m_keys.save(QString(), ModelRole::speechRecognition, MultimodalProvider::dashscope)));
}

TEST_F(SecretServiceKeychainTest, LegacyKeyAndInstallationIdentity)
{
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

} // namespace
