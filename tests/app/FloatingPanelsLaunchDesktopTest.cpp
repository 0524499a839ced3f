// The real program on a desktop with a tray: after the launch warm-up of the virtual microphone
// the "voice input ready" bubble drops from the tray icon, and a widget switched on earlier
// comes back at its default place.
#include "platform/PreferenceStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr int kStartTimeoutMs = 20000;

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

std::optional<QRect> windowGeometry(const QString &window)
{
    const QString geometry = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window});
    const QRegularExpressionMatch position = QRegularExpression(R"(Position: (-?\d+),(-?\d+))").match(geometry);
    const QRegularExpressionMatch size = QRegularExpression(R"(Geometry: (\d+)x(\d+))").match(geometry);
    if (!position.hasMatch() || !size.hasMatch())
        return std::nullopt;
    return QRect(position.captured(1).toInt(), position.captured(2).toInt(), size.captured(1).toInt(),
                 size.captured(2).toInt());
}

// The shown windows of the program with exactly this size.
std::optional<QRect> visibleProgramWindow(QSize size)
{
    const QStringList windows =
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                        qEnvironmentVariable("TALVENOR_TEST_PID")})
            .split('\n', Qt::SkipEmptyParts);
    for (const QString &window : windows) {
        const std::optional<QRect> geometry = windowGeometry(window);
        if (geometry && geometry->size() == size)
            return geometry;
    }
    return std::nullopt;
}

// The tray host's panel, which the icon fills.
std::optional<QRect> trayPanel()
{
    std::optional<QRect> panel;
    for (const QString &window :
         run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("trayer")})
             .split('\n', Qt::SkipEmptyParts)) {
        const std::optional<QRect> rect = windowGeometry(window);
        if (rect && rect->height() >= 16 && (!panel || rect->width() > panel->width()))
            panel = rect;
    }
    return panel;
}

class FloatingPanelsLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!talvenor::testing::insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        m_store = std::make_unique<talvenor::PreferenceStore>(
            QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Talvenor/com.mossgrin.Talvenor.json")));
        ASSERT_TRUE(m_store->setValue(QStringLiteral("Talvenor.onboardingCompletedV2"), true));
        ASSERT_TRUE(m_store->setValue(QStringLiteral("Talvenor.startHidden"), true));
    }

    void TearDown() override
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    void launch()
    {
        m_process.setProgram(QDir(talvenor::testing::buildDir()).filePath(QStringLiteral("bin/talvenor")));
        m_process.start();
        ASSERT_TRUE(m_process.waitForStarted(5000));
        qputenv("TALVENOR_TEST_PID", QByteArray::number(m_process.processId()));
    }

    std::unique_ptr<talvenor::PreferenceStore> m_store;
    QProcess m_process;
};

TEST_F(FloatingPanelsLaunch, ReadyBubbleDropsFromTheTrayIconAndTheWidgetReturns)
{
    ASSERT_TRUE(m_store->setValue(QStringLiteral("Talvenor.widgetVisible"), true));
    launch();

    std::optional<QRect> bubble;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (bubble = visibleProgramWindow({208, 56})).has_value(); }, kStartTimeoutMs))
        << "no ready bubble";
    const std::optional<QRect> tray = trayPanel();
    ASSERT_TRUE(tray);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centred under the icon unless that would leave the screen: then 8 pixels from its edge.
    // The icon fills the tray's panel but for a pixel of border on each side.
    const int centred = tray->center().x() - 104;
    EXPECT_NEAR(bubble->x(), std::max(screen.left() + 8, std::min(centred, screen.right() + 1 - 208 - 8)), 1);
    EXPECT_NEAR(bubble->y(), tray->bottom() + 1 + 6, 1) << "6 pixels under the icon";
    // It goes away by itself.
    EXPECT_TRUE(QTest::qWaitFor([] { return !visibleProgramWindow({208, 56}); }, 5000));

    const std::optional<QRect> widget = visibleProgramWindow({40, 40});
    ASSERT_TRUE(widget) << "the widget switched on earlier is not shown";
    EXPECT_EQ(widget->right() + 1, screen.right() + 1 - 60);
    EXPECT_EQ(widget->bottom() + 1, screen.bottom() + 1 - 60);
}

TEST_F(FloatingPanelsLaunch, NoBubbleWhenSwitchedOffAndNoWidgetByDefault)
{
    ASSERT_TRUE(m_store->setValue(QStringLiteral("Talvenor.showWarmupSuccessHint"), false));
    launch();
    // The program is up once its tray icon is; the warm-up is done a moment later.
    ASSERT_TRUE(QTest::qWaitFor([] { return trayPanel().has_value() && trayPanel()->width() >= 16; }, kStartTimeoutMs));
    QTest::qWait(3000);
    EXPECT_FALSE(visibleProgramWindow({208, 56}));
    EXPECT_FALSE(visibleProgramWindow({40, 40}));
    const talvenor::PreferenceStore written(m_store->filePath());
    EXPECT_FALSE(written.value(QStringLiteral("Talvenor.widgetVisible"), true).toBool())
        << "a fresh installation stores the widget as off";
}

} // namespace
