// The real program on a headless desktop, driven as a user would: open the External API tab,
// pick the OpenAI-compatible provider for the language model, type a local fake server's
// address and a key, check the key, quit and start again. The configuration and the key (in
// the keyring) are kept, and no preference file or log holds the key. A check's outcome is
// shown only beside the settings it checked.
#include "fakes/FakeProviderServer.h"
#include "platform/AccessibilityService.h"
#include "platform/AccessibleElement.h"
#include "platform/CredentialStoreLoader.h"
#include "platform/PreferenceStore.h"
#include "providers/ApiKeyKeychain.h"
#include "providers/MultimodalConfigCoding.h"
#include "providers/ProviderPreferenceKeys.h"
#include "support/DesktopTextApplication.h"
#include "support/DesktopTray.h"
#include "support/EnglishStringTable.h"
#include "support/FocusChainWalk.h"
#include "support/PixelCounts.h"
#include "support/ShownAccessibles.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

constexpr int kStartTimeoutMs = 15000;
const QString kKey = QStringLiteral("sk-desktop-4f1c9a7e2b");

QString sharedPreferencesPath()
{
    return QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Talvenor/com.mossgrin.Talvenor.json"));
}

QString xdotool(const QStringList &arguments)
{
    return talvenor::testing::runCommand(QStringLiteral("xdotool"), arguments);
}

// Strongly green pixels: the success mark of a key check.
int greenPixels(const QImage &image)
{
    return talvenor::testing::countPixelsWhere(image, [](QColor pixel) {
        return pixel.green() > 110 && pixel.green() > pixel.red() + 40 && pixel.green() > pixel.blue() + 30;
    });
}

class ExternalAPIDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!talvenor::testing::insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        ASSERT_TRUE(m_server.start());
        PreferenceStore shared(sharedPreferencesPath());
        ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.onboardingCompletedV2"), true));
        ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.language"), QStringLiteral("en")));
        m_accessibility = accessibilityBackends::create();
        ASSERT_TRUE(m_accessibility->isAvailable());
    }

    void TearDown() override { quit(); }

    void launch()
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProgram(QDir(talvenor::testing::buildDir()).filePath(QStringLiteral("bin/talvenor")));
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start();
        ASSERT_TRUE(m_process->waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                m_window = xdotool({"search", "--onlyvisible", "--name", "^Talvenor$"}).section('\n', 0, 0);
                return !m_window.isEmpty();
            },
            kStartTimeoutMs));
        xdotool({"windowactivate", "--sync", m_window});
        QTest::qWait(300);
    }

    void quit()
    {
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return;
        m_process->terminate();
        if (!m_process->waitForFinished(8000))
            m_process->kill();
        m_process->waitForFinished(2000);
    }

    QRect windowGeometry() const { return talvenor::testing::xWindowGeometry(m_window).value_or(QRect()); }

    // The External API entry is the eighth sidebar button: 28 above the list, 48 high, 4 apart.
    void openExternalAPITab() { openSidebarEntry(7); }
    void openSidebarEntry(int index)
    {
        const QRect window = windowGeometry();
        xdotool({"mousemove", QString::number(window.x() + 100), QString::number(window.y() + 28 + index * 52 + 24),
                 "click", "1"});
        QTest::qWait(400);
    }

    // On the External API tab: the user's own providers, and the OpenAI-compatible one for the
    // language model at the fake server's address, with a model and a key typed in.
    void setUpOwnLanguageModel()
    {
        // A fresh installation has no speech service here: switch to the user's own providers.
        ASSERT_TRUE(m_focus.tabTo(QStringLiteral("Use my own providers"))) << m_focus.visited();
        xdotool({"key", "space"});
        QTest::qWait(300);
        // A picker reads out its current entry, so it is found by what comes before it: the
        // language card's provider picker follows the speech card's last control.
        ASSERT_TRUE(m_focus.tabTo(QStringLiteral("Show key · Speech recognition"))) << m_focus.visited();
        xdotool({"key", "Tab", "End"}); // the last provider: the OpenAI-compatible one
        QTest::qWait(300);
        // An OpenAI-compatible address starts without a model: the user names the one it serves.
        ASSERT_TRUE(m_focus.tabTo(QStringLiteral("Custom model ID · Language model"))) << m_focus.visited();
        xdotool({"type", "--delay", "20", "text-chat"});
        ASSERT_TRUE(m_focus.tabTo(QStringLiteral("API endpoint · Language model"))) << m_focus.visited();
        xdotool({"type", "--delay", "20", endpoint()});
        ASSERT_TRUE(m_focus.tabTo(QStringLiteral("API Key · Language model"))) << m_focus.visited();
        xdotool({"type", "--delay", "20", kKey});
    }

    QString endpoint() const { return m_server.baseUrl() + QStringLiteral("/v1"); }

    bool showsLabel(const QString &text) const
    {
        for (const talvenor::testing::ShownAccessible &shown : talvenor::testing::shownAccessibles(m_process->processId())) {
            if (shown.role == QLatin1String("label") && shown.name == text)
                return true;
        }
        return false;
    }

    // Runs the language key check and waits for the request.
    void checkLanguageKey(int requestCount)
    {
        ASSERT_TRUE(m_focus.tabTo(QStringLiteral("Check key · Language model"))) << m_focus.visited();
        xdotool({"key", "space"});
        ASSERT_TRUE(m_server.server().waitForRequests(requestCount, std::chrono::seconds(10)));
        const talvenor::testing::FakeHttpRequest &request = m_server.requests().at(requestCount - 1);
        EXPECT_EQ(request.header("Authorization"), ("Bearer " + kKey).toUtf8());
        EXPECT_EQ(request.target, QByteArray("/v1/chat/completions"));
    }

    QImage windowImage() const
    {
        return QGuiApplication::primaryScreen()->grabWindow(m_window.toULongLong()).toImage();
    }

    talvenor::testing::FakeOpenAICompatibleServer m_server;
    std::unique_ptr<AccessibilityService> m_accessibility;
    std::unique_ptr<QProcess> m_process;
    QString m_window;
    talvenor::testing::FocusChainWalk m_focus{m_accessibility, [this] { return m_process->processId(); }};
};

TEST_F(ExternalAPIDesktop, ConfiguredProviderAndKeyAreKeptAcrossARestartAndTheKeyOnlyInTheKeyring)
{
    m_server.setDefaultAnswer(talvenor::testing::FakeProviderAnswer::text({QStringLiteral("pong")}));
    launch();
    openExternalAPITab();
    setUpOwnLanguageModel();
    ASSERT_FALSE(HasFatalFailure());
    const int greenBefore = greenPixels(windowImage());

    checkLanguageKey(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return greenPixels(windowImage()) > greenBefore + 20; }, 5000))
        << "the success mark is shown";
    const QString screenshots = QDir(talvenor::testing::buildDir()).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(screenshots);
    windowImage().save(QDir(screenshots).filePath(QStringLiteral("external-api-desktop-verified.png")));

    // The key reached the keyring.
    CredentialStore *keyring = CredentialStoreLoader::create(nullptr);
    const SecureCredentialStore items(KeychainNamespace::forBundle(QStringLiteral("com.mossgrin.Talvenor")), *keyring);
    const QString account = ApiKeyKeychain::accountName(ModelRole::language, MultimodalProvider::custom);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QCoro::waitFor(items.readText(account)).textOrEmpty() == kKey; }, 5000));

    quit();
    {
        const PreferenceStore shared(sharedPreferencesPath());
        const std::optional<MultimodalConfig> stored = MultimodalConfigCoding::decode(
            shared.value(QString::fromLatin1(providerPreferenceKeys::kMultimodalConfig)).toByteArray());
        ASSERT_TRUE(stored.has_value());
        ASSERT_TRUE(stored->language.has_value());
        EXPECT_EQ(stored->language->provider, MultimodalProvider::custom);
        EXPECT_EQ(stored->language->endpoint, endpoint());
        EXPECT_EQ(stored->language->customModelId, QStringLiteral("text-chat"));
    }
    // No file of the session's home (preferences, logs, caches) holds the key in the clear.
    QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.size() < 4'000'000 && file.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(file.readAll().contains(kKey.toUtf8())) << file.fileName().toStdString();
        }
    }

    // Started again, the page checks the kept key from the keyring.
    launch();
    openExternalAPITab();
    checkLanguageKey(2);
    delete keyring;
}

TEST_F(ExternalAPIDesktop, TheStatusMenusDashboardEntryBringsTheWindowBackOnItsHomeTab)
{
    launch();
    openExternalAPITab();
    const QRect window = windowGeometry();
    const QPoint home(window.x() + 100, window.y() + 28 + 24);
    const QColor selection = QColor::fromRgba(0xFF3B6FF5);
    const auto isSelected = [&](QPoint point) {
        const QColor pixel = QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixelColor(0, 0);
        return std::abs(pixel.red() - selection.red()) < 30 && std::abs(pixel.blue() - selection.blue()) < 30;
    };
    ASSERT_FALSE(isSelected(home));

    ASSERT_TRUE(QTest::qWaitFor([] { return talvenor::testing::trayIconCentre().has_value(); }, 10000));
    // The menu is a new window of the program just under the icon (other panels of the program
    // may appear meanwhile elsewhere). The icon is embedded a moment after the panel appears, so
    // a right-click that found no icon yet is repeated.
    const QString pid = QString::number(m_process->processId());
    const auto windows = [&] {
        return xdotool({"search", "--onlyvisible", "--pid", pid}).split('\n', Qt::SkipEmptyParts);
    };
    const QStringList before = windows();
    bool menuOpened = false;
    for (int attempt = 0; attempt < 5 && !menuOpened; ++attempt) {
        const QPoint icon = *talvenor::testing::trayIconCentre();
        xdotool({"mousemove", QString::number(icon.x()), QString::number(icon.y()), "click", "3"});
        menuOpened = QTest::qWaitFor(
            [&] {
                for (const QString &candidate : windows()) {
                    const std::optional<QRect> rect = talvenor::testing::xWindowGeometry(candidate);
                    if (!before.contains(candidate) && rect && rect->top() < icon.y() + 60)
                        return true;
                }
                return false;
            },
            4000);
    }
    ASSERT_TRUE(menuOpened);
    QTest::qWait(300);
    xdotool({"key", "Down", "Return"}); // the first entry: Dashboard
    EXPECT_TRUE(QTest::qWaitFor([&] { return isSelected(home); }, 15000)) << "the dashboard opens on the home tab";
}

// A failed check says so beside the key it checked. Once the address is edited the outcome is
// gone; with the address as it was checked, the outcome is back; with the route switched away
// from the user's own providers it is gone again.
TEST_F(ExternalAPIDesktop, ACheckOutcomeShowsOnlyBesideTheSettingsItChecked)
{
    m_server.setDefaultAnswer(talvenor::testing::FakeProviderAnswer::failing(500, "{}"));
    launch();
    openExternalAPITab();
    setUpOwnLanguageModel();
    ASSERT_FALSE(HasFatalFailure());
    checkLanguageKey(1);
    ASSERT_FALSE(HasFatalFailure());
    const QString failed = talvenor::testing::englishText(QStringLiteral("main.json"), QStringLiteral("settings.api_verify_failed_fmt"))
                               .arg(talvenor::testing::englishText(QStringLiteral("transports.json"),
                                                                   QStringLiteral("error.reason.service_failed_fmt"))
                                        .arg(500));
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsLabel(failed); }, 5000)) << failed.toStdString();

    ASSERT_TRUE(m_focus.tabTo(QStringLiteral("API endpoint · Language model"))) << m_focus.visited();
    xdotool({"key", "End", "slash"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !showsLabel(failed); }, 5000)) << "the outcome outlived the address it checked";
    xdotool({"key", "BackSpace"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsLabel(failed); }, 5000)) << "the checked address has its outcome again";

    ASSERT_TRUE(m_focus.tabTo(QStringLiteral("Use my own providers"))) << m_focus.visited();
    xdotool({"key", "space"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !showsLabel(failed); }, 5000)) << "the outcome outlived the route it checked";
    EXPECT_EQ(m_server.requests().size(), 1);
}

} // namespace
