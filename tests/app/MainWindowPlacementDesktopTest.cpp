// The real program's main window on a loaded machine (a busy loop on every core), opened each
// way a user opens it: at the start, from the tray icon, from an onboarding page's "Set up"
// button over onboarding, and by the last onboarding page's start button. Each time, once the
// window manager has framed it and it has come to rest, the whole frame (title bar and close
// button included) lies on the screen.
#include "platform/PreferenceStore.h"
#include "support/DesktopTextApplication.h"
#include "support/DesktopTray.h"
#include "support/DesktopUserInput.h"
#include "support/EnglishStringTable.h"
#include "support/LaunchedProgram.h"
#include "support/ShownAccessibles.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <QtTest/QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace talvenor {
namespace {

constexpr int kPlacementTimeoutMs = 30000;

// Busy loops on every core for as long as it lives.
class BusyCores {
public:
    BusyCores()
    {
        for (int core = 0; core < QThread::idealThreadCount(); ++core) {
            auto loop = std::make_unique<QProcess>();
            loop->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            m_loops.push_back(std::move(loop));
        }
    }
    ~BusyCores()
    {
        for (const std::unique_ptr<QProcess> &loop : m_loops) {
            loop->kill();
            loop->waitForFinished();
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_loops;
};

// Where the window manager's frame around `client` lies on the root window: the client's
// ancestor just below the root, asked of the server (each question waits for its answer).
std::optional<QRect> frameAroundWindow(quint32 client)
{
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr), xcb_disconnect);
    if (!connection || xcb_connection_has_error(connection.get()))
        return std::nullopt;
    xcb_window_t window = client;
    for (int depth = 0; depth < 8; ++depth) {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
            xcb_query_tree_reply(connection.get(), xcb_query_tree(connection.get(), window), nullptr), free);
        if (!tree)
            return std::nullopt;
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            break;
        window = tree->parent;
    }
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
        xcb_get_window_attributes_reply(connection.get(), xcb_get_window_attributes(connection.get(), client), nullptr), free);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return std::nullopt;
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
        xcb_get_geometry_reply(connection.get(), xcb_get_geometry(connection.get(), window), nullptr), free);
    if (!geometry)
        return std::nullopt;
    const int border = geometry->border_width;
    return QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
}

class MainWindowPlacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testing::insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        ASSERT_FALSE(QFileInfo::exists(testing::LaunchedProgram::sharedPreferencesPath())) << "not a fresh home folder";
        PreferenceStore shared(testing::LaunchedProgram::sharedPreferencesPath());
        ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.language"), QStringLiteral("en")));
        ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.showWarmupSuccessHint"), false));
    }

    static void seed(const QString &key, const QVariant &value)
    {
        PreferenceStore shared(testing::LaunchedProgram::sharedPreferencesPath());
        ASSERT_TRUE(shared.setValue(key, value));
    }

    void start()
    {
        ASSERT_TRUE(m_program.start());
        ASSERT_TRUE(m_program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Permissions\] source=refresh)")), kPlacementTimeoutMs))
            << m_program.output().toStdString();
    }

    // Waits for the main window to be framed and at rest (its frame unchanged for half a second),
    // then judges it: the whole frame on the screen.
    void expectTheMainWindowWhollyOnTheScreen(const char *way)
    {
        SCOPED_TRACE(way);
        std::optional<QString> window;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (window = m_program.visibleMainWindowId()).has_value(); }, kPlacementTimeoutMs))
            << "the main window did not open\n" << m_program.output().toStdString();
        std::optional<QRect> frame;
        QElapsedTimer still;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const std::optional<QRect> now = frameAroundWindow(window->toUInt());
            if (!now || now != frame) {
                frame = now;
                still.start();
                return false;
            }
            return still.elapsed() >= 500;
        }, kPlacementTimeoutMs)) << "the main window never came to rest";
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        EXPECT_TRUE(screen.contains(*frame)) << "frame " << frame->x() << "," << frame->y() << " " << frame->width() << "x"
                                             << frame->height() << " on a screen of " << screen.width() << "x" << screen.height();
        EXPECT_GE(frame->width(), 900) << "not the main window's frame";
    }

    std::optional<testing::ShownAccessible> shownButton(const QString &name)
    {
        for (const testing::ShownAccessible &item : testing::shownAccessibles(m_program.processId())) {
            if (item.name == name && item.role == QLatin1String("push button") && item.isEnabled && !item.frame.isEmpty())
                return item;
        }
        return std::nullopt;
    }

    // Presses the button named `name` until `arrived` holds: a press while a page enters is
    // ignored, as it is for a user.
    // Does `act` again, as a user would, each time `arrived` has not come true a while after it.
    static bool repeatUntil(const std::function<void()> &act, const std::function<bool()> &arrived, int patienceMs)
    {
        return QTest::qWaitFor([&] {
            act();
            return QTest::qWaitFor(arrived, patienceMs);
        }, kPlacementTimeoutMs);
    }

    bool pressUntil(const QString &name, const std::function<bool()> &arrived)
    {
        const auto press = [&] {
            if (const std::optional<testing::ShownAccessible> button = shownButton(name))
                testing::clickAt(button->frame.center());
        };
        return repeatUntil(press, arrived, 2000);
    }

    // Closed as a user closes it: the window manager's close key, which asks the window.
    void closeTheMainWindow()
    {
        const std::optional<QString> window = m_program.visibleMainWindowId();
        ASSERT_TRUE(window.has_value());
        ASSERT_TRUE(testing::runXdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), *window}));
        ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("alt+F4")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_program.visibleMainWindowId().has_value(); }, kPlacementTimeoutMs)) << "the main window stayed";
    }

    testing::LaunchedProgram m_program;
};

TEST_F(MainWindowPlacement, AtTheStartAndFromTheTrayIcon)
{
    seed(QStringLiteral("Talvenor.onboardingCompletedV2"), true);
    seed(QStringLiteral("Talvenor.startHidden"), false);
    const BusyCores load;
    start();
    ASSERT_FALSE(HasFatalFailure());
    expectTheMainWindowWhollyOnTheScreen("at the start");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([] { return testing::trayIconCentre().has_value(); }, kPlacementTimeoutMs));
    for (int opening = 0; opening < 3; ++opening) {
        closeTheMainWindow();
        ASSERT_FALSE(HasFatalFailure());
        const QPoint icon = *testing::trayIconCentre();
        const auto clickTheIcon = [&] {
            testing::runXdotool({QStringLiteral("mousemove"), QString::number(icon.x()), QString::number(icon.y()),
                                 QStringLiteral("click"), QStringLiteral("1")});
        };
        ASSERT_TRUE(repeatUntil(clickTheIcon, [&] { return m_program.visibleMainWindowId().has_value(); }, 3000))
            << "the tray icon did not open the main window";
        expectTheMainWindowWhollyOnTheScreen("from the tray icon");
        ASSERT_FALSE(HasFatalFailure());
    }
}

// An onboarding practice page without a speech service: a take says so, and its button opens
// the main window over onboarding, at the External API tab; closed and opened again the same
// way, it is on the screen each time.
TEST_F(MainWindowPlacement, FromAnOnboardingPagesSetUpButton)
{
    seed(QStringLiteral("Talvenor.onboardingCurrentStepV2"), 4); // the cleanup practice
    const QString setUp = testing::englishText(QStringLiteral("onboarding_practice.json"),
                                               QStringLiteral("onboarding.practice.set_up_speech"));
    ASSERT_FALSE(setUp.isEmpty());
    const BusyCores load;
    start();
    ASSERT_FALSE(HasFatalFailure());
    for (int opening = 0; opening < 3; ++opening) {
        // A take (the hotkey pressed and let go) finds no speech service and offers to set one up.
        const auto takeWithoutSpeaking = [] { testing::runXdotool({QStringLiteral("key"), QStringLiteral("Alt_L")}); };
        ASSERT_TRUE(repeatUntil(takeWithoutSpeaking, [&] { return shownButton(setUp).has_value(); }, 3000))
            << "no way to a speech service";
        ASSERT_TRUE(pressUntil(setUp, [&] { return m_program.visibleMainWindowId().has_value(); })) << "the main window did not open";
        expectTheMainWindowWhollyOnTheScreen("from the set-up button over onboarding");
        ASSERT_FALSE(HasFatalFailure());
        closeTheMainWindow();
        ASSERT_FALSE(HasFatalFailure());
    }
}

TEST_F(MainWindowPlacement, FromTheLastOnboardingPage)
{
    seed(QStringLiteral("Talvenor.onboardingCurrentStepV2"), 7); // the completion page
    const QString startUsing = testing::englishText(QStringLiteral("onboarding_completion.json"),
                                                    QStringLiteral("onboarding.completion.ready"));
    ASSERT_FALSE(startUsing.isEmpty());
    const BusyCores load;
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(pressUntil(startUsing, [&] { return m_program.visibleMainWindowId().has_value(); })) << "onboarding did not hand over";
    expectTheMainWindowWhollyOnTheScreen("after onboarding");
}

} // namespace
} // namespace talvenor
