// The real program as a new user meets it: an empty home folder, nothing set. Every way in
// leads to the onboarding window until onboarding is done, and the window comes back at the page
// the user left. Once onboarding is done, the main window is the way in, and a hotkey press
// without a usable speech service says where to set one up instead of doing nothing. No window
// comes onto the screen on the way but those the user is meant to see.
#include "history/HistoryAudioFile.h"
#include "platform/PreferenceStore.h"
#include "support/DesktopMicrophones.h"
#include "support/DesktopTextApplication.h"
#include "support/DesktopTray.h"
#include "support/DesktopUserInput.h"
#include "support/EnglishStringTable.h"
#include "support/LaunchedProgram.h"
#include "support/MappedWindowWatch.h"
#include "support/PacedMicFeeder.h"
#include "support/ShownAccessibles.h"
#include "support/TestEnvironment.h"
#include "support/XClientConnection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace talvenor {
namespace {

constexpr int kFirstRunTimeoutMs = 20000;
constexpr QSize kOnboardingWindowSize(1080, 750);
// The main window's one width and its least height.
constexpr int kMainWindowWidth = 900;
constexpr int kMainWindowLeastHeight = 600;

// The lit segments of the shown level meter, the one bar of the process with a value.
std::optional<int> shownLitMeterSegments(qint64 processId)
{
    for (const testing::ShownAccessible &item : testing::shownAccessibles(processId)) {
        if (item.role == QLatin1String("progress bar") && item.value)
            return int(*item.value);
    }
    return std::nullopt;
}

// The bubble under the tray icon that says whether voice input is ready. The program shows it once
// the microphone has warmed up after the launch, if the tray icon is on screen by then; on a busy
// machine that may fall in any stretch of the first run.
constexpr QSize kWarmUpHintSize(208, 56);

bool isWarmUpHint(const testing::MappedWindow &window)
{
    return window.overrideRedirect && window.size == kWarmUpHintSize;
}

// The windows the program mapped, as a failed assertion names them.
QStringList described(const QList<testing::MappedWindow> &windows)
{
    QStringList descriptions;
    for (const testing::MappedWindow &window : windows) {
        descriptions.append(QStringLiteral("0x%1 \"%2\" %3x%4 %5%6%7")
                                .arg(window.window, 0, 16)
                                .arg(window.title)
                                .arg(window.size.width())
                                .arg(window.size.height())
                                .arg(window.windowType, window.overrideRedirect ? QStringLiteral(" override-redirect") : QString(),
                                     window.reachedTheScreen ? QString() : QStringLiteral(" (withdrawn before it was shown)")));
    }
    return descriptions;
}

// The windows in `mapped` but for exactly one that `isExpected` takes, described; a note instead
// of it when there is none.
QStringList allButOne(QList<testing::MappedWindow> mapped, const std::function<bool(const testing::MappedWindow &)> &isExpected)
{
    const auto expected = std::find_if(mapped.cbegin(), mapped.cend(), isExpected);
    if (expected == mapped.cend())
        return described(mapped) << QStringLiteral("but not the window expected");
    mapped.erase(expected);
    return described(mapped);
}

// Asks the window to close as the window manager's close button does.
bool closeLikeTheWindowManager(const QString &windowId)
{
    testing::XClientConnection connection;
    return connection.isConnected() && connection.askClientToClose(windowId.toUInt());
}

// Asks the window manager to add `state` (as "_NET_WM_STATE_FULLSCREEN") to the window, as a
// desktop's full-screen key or a pager does; true once the manager has handled the request.
bool askWindowManagerForState(const QString &windowId, const char *state)
{
    testing::XClientConnection connection;
    constexpr uint32_t kAdd = 1, kFromAnApplication = 1;
    return connection.isConnected()
        && connection.sendClientMessage(connection.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                        windowId.toUInt(), "_NET_WM_STATE", {kAdd, connection.atom(state), 0, kFromAnApplication, 0})
        && connection.waitForWindowManager();
}

// Once the window manager has handled everything sent to it so far (it manages a window it was
// asked to map before it answers what comes later).
bool windowManagerHasCaughtUp()
{
    testing::XClientConnection connection;
    return connection.isConnected() && connection.waitForWindowManager();
}

class FirstRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testing::insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        ASSERT_FALSE(QFileInfo::exists(testing::LaunchedProgram::sharedPreferencesPath())) << "not a fresh home folder";
        const auto clip = HistoryAudioFile::readSamples(QDir(testing::sourceDir()).filePath(QStringLiteral("resources/asr-verify.wav")));
        ASSERT_TRUE(clip.has_value());
        // The 16 kHz clip at the virtual microphone's 48 kHz, looped while speaking; silence otherwise.
        m_microphone.emplace(qEnvironmentVariable("WD_MIC_FIFO"), [this, speech = *clip](qint64 frame) {
            return m_speaking.load() ? speech[std::size_t(frame / 3) % speech.size()] : 0.0f;
        });
    }

    void startProgram()
    {
        ASSERT_TRUE(m_program.start());
        ASSERT_TRUE(m_program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Permissions\] source=refresh .*listenEligible=true)")),
                                          kFirstRunTimeoutMs))
            << m_program.output().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return (m_icon = testing::trayIconCentre(m_program.processId())).has_value(); },
                                    kFirstRunTimeoutMs));
    }

    // Continue on every page and the start button on the last: onboarding hands over to the
    // main window. The microphone page opens Continue once it heard the user, so the user speaks
    // throughout; the practice pages open it only after a take, so the user skips them. The last
    // page has no title; its start button tells it is there.
    void walkThroughOnboarding()
    {
        m_speaking = true;
        ASSERT_TRUE(waitForOnboardingWindow(m_program));
        const auto text = [](const QString &key) { return testing::englishText(QStringLiteral("onboarding_window.json"), key); };
        const QString start = testing::englishText(QStringLiteral("onboarding_completion.json"), QStringLiteral("onboarding.completion.ready"));
        ASSERT_FALSE(start.isEmpty());
        const auto pageMark = [&](int step) {
            return step == 7 ? start : text(QStringLiteral("onboarding.step.%1.title").arg(step));
        };
        for (int step = 1; step <= 7; ++step) {
            const QString title = pageMark(step);
            const bool isPractice = step >= 4 && step <= 6;
            const QString button = step == 7 ? start
                : isPractice                 ? text(QStringLiteral("onboarding.skip"))
                                             : text(QStringLiteral("onboarding.continue"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return shownAccessible(m_program.processId(), title).has_value(); }, kFirstRunTimeoutMs))
                << "page " << step << " did not show";
            if (step == 3) {
                completeHotkeyDemo();
                ASSERT_FALSE(HasFatalFailure());
            }
            const QString next = step == 7 ? QString() : pageMark(step + 1);
            // A press during the page's entrance is ignored: press again until the page moves on.
            const bool movedOn = QTest::qWaitFor([&] {
                if (const std::optional<QRect> frame = shownAccessible(m_program.processId(), button, QStringLiteral("push button")))
                    testing::clickAt(frame->center());
                return QTest::qWaitFor([&] {
                    return step == 7 ? !shownOnboardingWindow(m_program).has_value()
                                     : shownAccessible(m_program.processId(), next).has_value();
                }, 1500);
            }, kFirstRunTimeoutMs);
            ASSERT_TRUE(movedOn) << "page " << step << " did not move on";
        }
    }

    // The hotkey page's demo, tried with the real hotkey: left Alt, pressed twice in the toggle
    // mode of a new installation. The instruction under the demo capsule follows each press.
    void completeHotkeyDemo()
    {
        const QString pressAgain = testing::englishText(QStringLiteral("hotkey.json"), QStringLiteral("onboarding.hotkey.action.click_again"));
        const QString waiting = testing::englishText(QStringLiteral("hotkey.json"), QStringLiteral("onboarding.hotkey.action.waiting"));
        ASSERT_FALSE(pressAgain.isEmpty() || waiting.isEmpty());
        // The demo takes the hotkey once its card is on screen, with its window focused.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownAccessible(m_program.processId(), waiting).has_value(); }, kFirstRunTimeoutMs))
            << "the hotkey demo does not invite a press";
        const bool started = QTest::qWaitFor([&] {
            testing::runXdotool({QStringLiteral("key"), QStringLiteral("Alt_L")});
            return QTest::qWaitFor([&] { return shownAccessible(m_program.processId(), pressAgain).has_value(); }, 1500);
        }, kFirstRunTimeoutMs);
        ASSERT_TRUE(started) << "the demo did not start on the hotkey\n" << m_program.output().toStdString();
        ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Alt_L")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shownAccessible(m_program.processId(), pressAgain).has_value(); }, 5000))
            << "the second press did not end the demo take";
    }

    static std::optional<QString> shownOnboardingWindow(const testing::LaunchedProgram &program)
    {
        return program.visibleWindowId(kOnboardingWindowSize);
    }

    bool waitForOnboardingWindow(const testing::LaunchedProgram &program)
    {
        return QTest::qWaitFor([&] { return shownOnboardingWindow(program).has_value(); }, kFirstRunTimeoutMs);
    }

    // The window may still be settling when asked (a change of its decorations gives it a new
    // X window, and the request goes to the old one): ask again until it has gone.
    void closeOnboardingWindow()
    {
        const bool closed = QTest::qWaitFor([&] {
            const std::optional<QString> window = shownOnboardingWindow(m_program);
            if (!window)
                return true;
            closeLikeTheWindowManager(*window);
            return QTest::qWaitFor([&] { return !shownOnboardingWindow(m_program); }, 1500);
        }, kFirstRunTimeoutMs);
        ASSERT_TRUE(closed) << "the onboarding window stayed";
    }

    // Whether the program shows an accessible of this name and role; its frame when it does.
    std::optional<QRect> shownAccessible(qint64 processId, const QString &name, const QString &role = {}) const
    {
        for (const testing::ShownAccessible &item : testing::shownAccessibles(processId)) {
            if (item.name == name && (role.isEmpty() || item.role == role) && !item.frame.isEmpty())
                return item.frame;
        }
        return std::nullopt;
    }

    bool waitForMainWindow()
    {
        return QTest::qWaitFor([&] { return m_program.visibleMainWindowId().has_value(); }, kFirstRunTimeoutMs);
    }

    // The status menu: the program's shown window that hangs just under the tray icon.
    bool isStatusMenuShown() const
    {
        const QString windows = testing::runCommand(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                                QStringLiteral("--pid"), QString::number(m_program.processId())});
        for (const QString &window : windows.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const std::optional<QRect> frame = testing::xWindowGeometry(window);
            if (frame && frame->height() > 40 && frame->top() > m_icon->y() && frame->top() < m_icon->y() + 40)
                return true;
        }
        return false;
    }

    // Opens the status menu and picks its entry at `row` (separators not counted) with the
    // keyboard, which the open menu holds.
    void pickFromStatusMenu(int row)
    {
        ASSERT_TRUE(testing::clickAt(*m_icon, 3));
        ASSERT_TRUE(QTest::qWaitFor([&] { return isStatusMenuShown(); }, 5000)) << "no status menu";
        QTest::qWait(300);
        for (int i = 0; i <= row; ++i)
            ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Down")}));
        ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    }

    // Continue on the permissions page until the microphone page shows.
    void continueToMicrophonePage()
    {
        ASSERT_TRUE(waitForOnboardingWindow(m_program));
        const auto text = [](const QString &key) { return testing::englishText(QStringLiteral("onboarding_window.json"), key); };
        const QString continueText = text(QStringLiteral("onboarding.continue"));
        const QString microphoneTitle = text(QStringLiteral("onboarding.step.2.title"));
        ASSERT_FALSE(continueText.isEmpty() || microphoneTitle.isEmpty());
        // A press during the page's entrance is ignored: press again until the page moves on.
        const bool movedOn = QTest::qWaitFor([&] {
            if (const std::optional<QRect> frame = shownAccessible(m_program.processId(), continueText, QStringLiteral("push button")))
                testing::clickAt(frame->center());
            return QTest::qWaitFor([&] { return shownAccessible(m_program.processId(), microphoneTitle).has_value(); }, 1500);
        }, kFirstRunTimeoutMs);
        ASSERT_TRUE(movedOn) << "Continue did not move to the microphone page";
    }

    testing::LaunchedProgram m_program;
    std::optional<QPoint> m_icon;
    std::atomic<bool> m_speaking = false;
    std::optional<testing::PacedMicFeeder> m_microphone;
};

TEST_F(FirstRun, EveryWayInLeadsToOnboardingUntilItIsDone)
{
    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForOnboardingWindow(m_program)) << "a fresh installation shows no onboarding at launch";
    EXPECT_FALSE(m_program.visibleMainWindowId()) << "the main window waits for onboarding";

    closeOnboardingWindow();
    ASSERT_FALSE(HasFatalFailure());
    pickFromStatusMenu(0); // Dashboard
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitForOnboardingWindow(m_program)) << "Dashboard did not lead to onboarding";

    closeOnboardingWindow();
    ASSERT_FALSE(HasFatalFailure());
    pickFromStatusMenu(2); // Dashboard, Whisper Mode, Getting Started Guide
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitForOnboardingWindow(m_program)) << "the getting started entry did nothing";

    closeOnboardingWindow();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(testing::clickAt(*m_icon));
    EXPECT_TRUE(waitForOnboardingWindow(m_program)) << "a click on the tray icon did nothing";

    closeOnboardingWindow();
    ASSERT_FALSE(HasFatalFailure());
    testing::LaunchedProgram second;
    ASSERT_TRUE(second.start());
    EXPECT_TRUE(waitForOnboardingWindow(m_program)) << "a second launch did nothing";
    EXPECT_FALSE(m_program.visibleMainWindowId());
}

// Nothing comes onto the screen that the user has no use for, not even for a moment: from the
// launch through onboarding to the main window and the first opening of each of its pages, the
// program maps the onboarding window once, then the main window once as onboarding hands over,
// and no other window (the tray icon lives inside the tray's own window) but the warm-up hint,
// once, when it comes.
TEST_F(FirstRun, OnlyTheOnboardingWindowAndThenTheMainWindowComeOnScreenAsTheFirstPagesOpen)
{
    testing::MappedWindowWatch watch;
    ASSERT_TRUE(watch.isWatching());
    const QString onboardingTitle = testing::englishText(QStringLiteral("onboarding_window.json"), QStringLiteral("onboarding.window_title"));
    ASSERT_FALSE(onboardingTitle.isEmpty());
    const auto isOnboardingWindow = [&](const testing::MappedWindow &window) {
        return !window.overrideRedirect && window.title == onboardingTitle && window.size == kOnboardingWindowSize;
    };
    const auto isMainWindow = [](const testing::MappedWindow &window) {
        return !window.overrideRedirect && window.title == QLatin1String("Talvenor") && window.size.width() == kMainWindowWidth
            && window.size.height() >= kMainWindowLeastHeight;
    };

    qsizetype warmUpHints = 0;
    const auto mappedBesidesTheWarmUpHint = [&] {
        QList<testing::MappedWindow> mapped = watch.mappedWindowsOf(m_program.processId());
        warmUpHints += mapped.removeIf(isWarmUpHint);
        return mapped;
    };

    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForOnboardingWindow(m_program));
    ASSERT_TRUE(watch.catchUp());
    EXPECT_EQ(allButOne(mappedBesidesTheWarmUpHint(), isOnboardingWindow), QStringList())
        << "mapped at the launch besides the onboarding window";
    watch.clear();

    walkThroughOnboarding();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForMainWindow()) << "finishing onboarding does not open the main window";
    ASSERT_TRUE(watch.catchUp());
    EXPECT_EQ(allButOne(mappedBesidesTheWarmUpHint(), isMainWindow), QStringList())
        << "mapped through onboarding and its hand-over besides the main window";
    watch.clear();

    // Each page is made as it is opened; its title on the page tells it is there.
    for (const char *tab : {"nav.home", "nav.settings", "nav.input_settings", "nav.history", "nav.glossary", "nav.ai_enhance",
                            "nav.membership", "nav.external_api", "nav.lab"}) {
        const QString name = testing::englishText(QStringLiteral("main.json"), QString::fromLatin1(tab));
        ASSERT_FALSE(name.isEmpty()) << tab;
        const bool opened = QTest::qWaitFor([&] {
            if (const std::optional<QRect> entry = shownAccessible(m_program.processId(), name, QStringLiteral("push button")))
                testing::clickAt(entry->center());
            return QTest::qWaitFor([&] { return shownAccessible(m_program.processId(), name, QStringLiteral("label")).has_value(); },
                                   1500);
        }, kFirstRunTimeoutMs);
        ASSERT_TRUE(opened) << "the " << name.toStdString() << " page did not open";
        ASSERT_TRUE(watch.catchUp());
        EXPECT_EQ(described(mappedBesidesTheWarmUpHint()), QStringList())
            << "mapped as the " << name.toStdString() << " page opened";
        watch.clear();
    }
    EXPECT_LE(warmUpHints, 1) << "the warm-up hint came up more than once";
}

// The onboarding window has one size. It tells the window manager so (its least and largest
// size are the same, and it asks for no maximise button), so no maximising or resizing is
// offered; asked for full screen or for maximising, as a window manager still offers it, it
// stays as it was and keeps no such state.
TEST_F(FirstRun, TheOnboardingWindowTakesNeitherFullScreenNorMaximising)
{
    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForOnboardingWindow(m_program));
    ASSERT_TRUE(windowManagerHasCaughtUp());
    const auto property = [](const QString &window, const char *name) {
        return testing::runCommand(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QString::fromLatin1(name)});
    };
    {
        const std::optional<QString> window = shownOnboardingWindow(m_program);
        ASSERT_TRUE(window.has_value());
        const QString hints = property(*window, "WM_NORMAL_HINTS");
        EXPECT_TRUE(hints.contains(QStringLiteral("minimum size: 1080 by 750"))) << hints.toStdString();
        EXPECT_TRUE(hints.contains(QStringLiteral("maximum size: 1080 by 750"))) << hints.toStdString();
        const QString actions = property(*window, "_NET_WM_ALLOWED_ACTIONS");
        ASSERT_TRUE(actions.contains(QStringLiteral("_NET_WM_ACTION_CLOSE"))) << actions.toStdString();
        for (const char *action : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
            EXPECT_FALSE(actions.contains(QString::fromLatin1(action))) << action;
    }
    for (const char *state : {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MAXIMIZED_VERT"}) {
        const std::optional<QString> window = shownOnboardingWindow(m_program);
        ASSERT_TRUE(window.has_value());
        ASSERT_TRUE(askWindowManagerForState(*window, state));
        // The manager has taken the state, if it takes it at all: the window is to be back as it
        // was, and without the state.
        const auto asItWas = [&] {
            const std::optional<QString> after = shownOnboardingWindow(m_program);
            return after && !property(*after, "_NET_WM_STATE").contains(QString::fromLatin1(state));
        };
        EXPECT_TRUE(QTest::qWaitFor(asItWas, kFirstRunTimeoutMs)) << state << ": the window did not stay 1080 by 750 without the state";
        // Undone, the window is asked again for the next state.
    }
}

// A silent microphone page offers the desktop's sound settings: here the sound server's mixer,
// which opens as its own window.
TEST_F(FirstRun, SoundSettingsOnASilentMicrophonePageOpensTheSoundMixer)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("pavucontrol")).isEmpty())
        << "scripts/setup installs pavucontrol";
    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    continueToMicrophonePage();
    ASSERT_FALSE(HasFatalFailure());
    const QString soundSettings =
        testing::englishText(QStringLiteral("onboarding_setup.json"), QStringLiteral("onboarding.microphone.sound_settings"));
    ASSERT_FALSE(soundSettings.isEmpty());
    // The hint and its buttons come after eight silent seconds.
    std::optional<QRect> button;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        button = shownAccessible(m_program.processId(), soundSettings, QStringLiteral("push button"));
        return button.has_value();
    }, kFirstRunTimeoutMs)) << "no Sound Settings button on the silent microphone page";
    const auto mixerWindows = [] {
        return testing::runCommand(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                               QStringLiteral("--class"), QStringLiteral("pavucontrol")})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    ASSERT_TRUE(mixerWindows().isEmpty());
    ASSERT_TRUE(testing::clickAt(button->center()));
    QStringList opened;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        opened = mixerWindows();
        return !opened.isEmpty();
    }, kFirstRunTimeoutMs)) << "no mixer window appeared";
    // The check goes on behind the mixer.
    EXPECT_TRUE(shownOnboardingWindow(m_program).has_value()) << "with the mixer open";
    // The mixer is another program: it is closed as a user would, and ended if it stays (some
    // versions keep a window open while they still connect to the sound server).
    for (const QString &window : opened)
        closeLikeTheWindowManager(window);
    if (!QTest::qWaitFor([&] { return mixerWindows().isEmpty(); }, 5000)) {
        for (const QString &window : mixerWindows()) {
            const QString pid = testing::runCommand(QStringLiteral("xdotool"), {QStringLiteral("getwindowpid"), window}).trimmed();
            if (!pid.isEmpty())
                testing::runCommand(QStringLiteral("kill"), {pid});
        }
    }
    // And it is still there once the mixer has gone and the window manager has moved the focus.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownOnboardingWindow(m_program).has_value(); }, kFirstRunTimeoutMs))
        << "after the mixer closed";
}

// Where no sound settings program is installed, the page offers only the retry. The program
// runs with a PATH that holds everything of this machine's but the mixer.
TEST_F(FirstRun, WithoutASoundSettingsProgramTheSilentMicrophonePageOffersOnlyTheRetry)
{
    QTemporaryDir programs;
    ASSERT_TRUE(programs.isValid());
    const QByteArray path = qgetenv("PATH");
    for (const QString &folder : QString::fromLocal8Bit(path).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        for (const QFileInfo &program : QDir(folder).entryInfoList(QDir::Files | QDir::Executable)) {
            if (!program.fileName().startsWith(QLatin1String("pavucontrol")))
                QFile::link(program.absoluteFilePath(), QDir(programs.path()).filePath(program.fileName()));
        }
    }
    ASSERT_TRUE(QFileInfo::exists(QDir(programs.path()).filePath(QStringLiteral("xdotool"))));
    qputenv("PATH", QFile::encodeName(programs.path()));
    startProgram();
    qputenv("PATH", path);
    ASSERT_FALSE(HasFatalFailure());
    continueToMicrophonePage();
    ASSERT_FALSE(HasFatalFailure());
    const auto text = [](const char *key) {
        return testing::englishText(QStringLiteral("onboarding_setup.json"), QString::fromLatin1(key));
    };
    const QString retry = text("onboarding.retry");
    ASSERT_FALSE(retry.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownAccessible(m_program.processId(), retry, QStringLiteral("push button")).has_value(); },
                                kFirstRunTimeoutMs))
        << "no retry on the silent microphone page";
    EXPECT_FALSE(shownAccessible(m_program.processId(), text("onboarding.microphone.sound_settings")).has_value());
}

TEST_F(FirstRun, QuittingAndStartingAgainReopensOnboardingAtThePageLeft)
{
    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForOnboardingWindow(m_program));
    const QString continueText = testing::englishText(QStringLiteral("onboarding_window.json"), QStringLiteral("onboarding.continue"));
    const QString firstTitle = testing::englishText(QStringLiteral("onboarding_window.json"), QStringLiteral("onboarding.step.1.title"));
    const QString secondTitle = testing::englishText(QStringLiteral("onboarding_window.json"), QStringLiteral("onboarding.step.2.title"));
    ASSERT_FALSE(continueText.isEmpty() || firstTitle.isEmpty() || secondTitle.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAccessible(m_program.processId(), firstTitle).has_value(); }, kFirstRunTimeoutMs))
        << "the first page is not the permissions page";

    std::optional<QRect> continueButton;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return (continueButton = shownAccessible(m_program.processId(), continueText, QStringLiteral("push button"))).has_value();
    }, kFirstRunTimeoutMs)) << "no Continue button";
    ASSERT_TRUE(testing::clickAt(continueButton->center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAccessible(m_program.processId(), secondTitle).has_value(); }, kFirstRunTimeoutMs))
        << "Continue did not move to the microphone page";

    ASSERT_TRUE(m_program.stop());
    testing::LaunchedProgram again;
    ASSERT_TRUE(again.start());
    ASSERT_TRUE(waitForOnboardingWindow(again)) << "onboarding did not come back after a restart";
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownAccessible(again.processId(), secondTitle).has_value(); }, kFirstRunTimeoutMs))
        << "the restarted onboarding is not at the page left";
}

TEST_F(FirstRun, OnTheMicrophonePageSpeechLightsTheLevelMeterAndSilenceDoesNot)
{
    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    continueToMicrophonePage();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownLitMeterSegments(m_program.processId()).has_value(); }, kFirstRunTimeoutMs))
        << "the microphone page shows no level meter\n" << m_program.output().toStdString();

    // Three seconds of silence from the moment the meter shows: the check is listening by then.
    int mostLitInSilence = 0;
    const qint64 silentUntil = m_microphone->framesWritten() + 48000 * 3;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        mostLitInSilence = std::max(mostLitInSilence, shownLitMeterSegments(m_program.processId()).value_or(0));
        return m_microphone->framesWritten() >= silentUntil;
    }, 10000));
    EXPECT_EQ(mostLitInSilence, 0);

    m_speaking = true;
    int mostLit = 0;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        mostLit = std::max(mostLit, shownLitMeterSegments(m_program.processId()).value_or(0));
        return mostLit >= 3;
    }, 10000)) << "speech lit " << mostLit << " segments\n" << m_program.output().toStdString();

    // Once it has heard speech, the card says so instead of still asking for it, also when the
    // room falls silent again.
    const auto text = [](const char *key) {
        return testing::englishText(QStringLiteral("onboarding_setup.json"), QString::fromLatin1(key));
    };
    const QString heard = text("onboarding.microphone.heard");
    const QString listening = text("onboarding.microphone.listening");
    ASSERT_FALSE(heard.isEmpty() || listening.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownAccessible(m_program.processId(), heard).has_value(); }, 10000))
        << "the card does not say it heard the user";
    m_speaking = false;
    QTest::qWait(1500);
    EXPECT_TRUE(shownAccessible(m_program.processId(), heard).has_value());
    EXPECT_FALSE(shownAccessible(m_program.processId(), listening).has_value()) << "the card still asks for speech";
}

// Continue waits for one demo take with the real hotkey; the take opens it.
TEST_F(FirstRun, OnTheHotkeyPageTheRealHotkeyRunsTheDemoAndOnlyThenOpensContinue)
{
    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    m_speaking = true;
    continueToMicrophonePage();
    ASSERT_FALSE(HasFatalFailure());
    const auto text = [](const QString &key) { return testing::englishText(QStringLiteral("onboarding_window.json"), key); };
    const QString continueText = text(QStringLiteral("onboarding.continue"));
    const QString hotkeyTitle = text(QStringLiteral("onboarding.step.3.title"));
    const QString nextTitle = text(QStringLiteral("onboarding.step.4.title"));
    const auto pressContinueUntil = [&](const QString &title, int timeoutMs) {
        return QTest::qWaitFor([&] {
            if (const std::optional<QRect> frame = shownAccessible(m_program.processId(), continueText, QStringLiteral("push button")))
                testing::clickAt(frame->center());
            return QTest::qWaitFor([&] { return shownAccessible(m_program.processId(), title).has_value(); }, 1500);
        }, timeoutMs);
    };
    ASSERT_TRUE(pressContinueUntil(hotkeyTitle, kFirstRunTimeoutMs)) << "the microphone page did not move on";

    EXPECT_FALSE(pressContinueUntil(nextTitle, 4000)) << "Continue works before the demo was tried";
    completeHotkeyDemo();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(pressContinueUntil(nextTitle, kFirstRunTimeoutMs)) << "the completed demo does not open Continue";
}

// A missing preferred microphone waits while onboarding shows (its microphone page has a choice
// of its own) and is reported once the window is gone.
TEST_F(FirstRun, TheMissingMicrophoneDialogStaysBackWhileOnboardingShows)
{
    constexpr QSize kMissingMicrophoneDialogSize(360, 336);
    testing::DesktopMicrophones microphones;
    ASSERT_FALSE(microphones.add({QStringLiteral("headset"), QStringLiteral("Headset")}).isEmpty());
    {
        // The microphone a user chose, say on the onboarding microphone page before quitting.
        QDir().mkpath(QFileInfo(testing::LaunchedProgram::sharedPreferencesPath()).absolutePath());
        PreferenceStore preferences(testing::LaunchedProgram::sharedPreferencesPath());
        ASSERT_TRUE(preferences.setValue(QStringLiteral("Talvenor.preferredAudioInputDeviceId"), QStringLiteral("headset")));
        ASSERT_TRUE(preferences.setValue(QStringLiteral("Talvenor.preferredAudioInputDeviceName"), QStringLiteral("Headset")));
    }
    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForOnboardingWindow(m_program));

    microphones.remove(QStringLiteral("headset"));
    EXPECT_FALSE(QTest::qWaitFor([&] { return m_program.visibleWindowId(kMissingMicrophoneDialogSize).has_value(); }, 3000))
        << "the dialog came up over onboarding";

    closeOnboardingWindow();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(microphones.add({QStringLiteral("headset"), QStringLiteral("Headset")}).isEmpty());
    QTest::qWait(1000);
    microphones.remove(QStringLiteral("headset"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_program.visibleWindowId(kMissingMicrophoneDialogSize).has_value(); }, 8000))
        << "without onboarding the dialog does not come\n" << m_program.output().toStdString();
}

// The page says the speech service is switched off, and a press of the hotkey meets just that.
TEST_F(FirstRun, AHotkeyPressWithoutAServiceSaysWhereToSetOneUpAsTheExternalApiPageShows)
{
    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    walkThroughOnboarding();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForMainWindow()) << "finishing onboarding does not open the main window";
    const QString page = testing::englishText(QStringLiteral("main.json"), QStringLiteral("nav.external_api"));
    const QString switchedOff = testing::englishText(QStringLiteral("main.json"), QStringLiteral("external_api.disabled_title"));
    const QString managed = testing::englishText(QStringLiteral("main.json"), QStringLiteral("external_api.managed_roles_title"));
    ASSERT_FALSE(page.isEmpty() || switchedOff.isEmpty() || managed.isEmpty());

    std::optional<QRect> sidebarEntry;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const testing::ShownAccessible &item : testing::shownAccessibles(m_program.processId())) {
            if (item.name == page && item.role == QLatin1String("push button") && !item.frame.isEmpty())
                sidebarEntry = item.frame;
        }
        return sidebarEntry.has_value();
    }, kFirstRunTimeoutMs)) << "no sidebar entry " << page.toStdString();
    ASSERT_TRUE(testing::clickAt(sidebarEntry->center()));
    QStringList shownTexts;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        shownTexts.clear();
        for (const testing::ShownAccessible &item : testing::shownAccessibles(m_program.processId()))
            shownTexts.append(item.name);
        return shownTexts.join(QLatin1Char('\n')).contains(switchedOff);
    }, kFirstRunTimeoutMs)) << "the page does not say the service is switched off:\n" << shownTexts.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(shownTexts.join(QLatin1Char('\n')).contains(managed));

    // Left Alt, the hotkey a new installation listens for.
    ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Alt_L")}));
    std::optional<QString> hint;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (const testing::ShownAccessible &item : testing::shownAccessibles(m_program.processId())) {
            if (item.depth == 1 && item.name.contains(page))
                hint = item.name;
        }
        return hint.has_value();
    }, kFirstRunTimeoutMs)) << "no hint naming the " << page.toStdString() << " page\n" << m_program.output().toStdString();
    EXPECT_EQ(hint.value_or(QString()), testing::englishText(QStringLiteral("transports.json"), QStringLiteral("error.api_service_disabled")));
    EXPECT_FALSE(m_program.output().contains(QStringLiteral("Recording started"))) << m_program.output().toStdString();
}

// The hint a hotkey press gives without a speech service is two lines long in English: the
// capsule grows to hold both, and no line of either language's hint is cut at its top or bottom.
// Pictures go to <build>/screenshots/first-run/.
TEST_F(FirstRun, TheNoServiceHintShowsWholeInItsCapsuleInBothLanguages)
{
    const QString screenshots = QDir(testing::buildDir()).filePath(QStringLiteral("screenshots/first-run"));
    QDir().mkpath(screenshots);
    for (const char *language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(language);
        {
            PreferenceStore shared(testing::LaunchedProgram::sharedPreferencesPath());
            ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.onboardingCompletedV2"), true));
            ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.language"), QString::fromLatin1(language)));
        }
        QFile table(QDir(testing::sourceDir()).filePath(QStringLiteral("resources/%1.lproj/transports.json").arg(language)));
        ASSERT_TRUE(table.open(QIODevice::ReadOnly));
        const QString hintText =
            QJsonDocument::fromJson(table.readAll()).object().value(QStringLiteral("error.api_service_disabled")).toString();
        ASSERT_FALSE(hintText.isEmpty());
        startProgram();
        ASSERT_FALSE(HasFatalFailure());
        // The hint stays two seconds; on a busy machine a look at the screen can take longer, so the
        // hotkey is pressed again, as a user would, whenever the hint may have gone meanwhile.
        QElapsedTimer sincePress;
        const auto pressWhenDue = [&] {
            if (sincePress.isValid() && sincePress.elapsed() < 1500)
                return;
            sincePress.start();
            EXPECT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Alt_L")}));
        };
        std::optional<QRect> window;
        std::optional<QRect> hint;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            pressWhenDue();
            for (const testing::ShownAccessible &item : testing::shownAccessibles(m_program.processId())) {
                if (item.name == hintText && !item.frame.isEmpty())
                    (item.depth == 1 ? window : hint) = item.frame;
            }
            return window && hint;
        }, kFirstRunTimeoutMs)) << "no hint " << hintText.toStdString();
        // The text's rows inside the hint's frame, against the capsule's fill beside the text,
        // once the capsule has faded in (the hint stays two seconds).
        QImage screen;
        const auto rowHasText = [&](int y) {
            const QColor fill = screen.pixelColor(hint->left() + 2, hint->center().y());
            for (int x = hint->left() + 8; x < hint->right() - 8; ++x) {
                if (std::abs(screen.pixelColor(x, y).lightness() - fill.lightness()) > 60)
                    return true;
            }
            return false;
        };
        int textRows = 0;
        const bool textShown = QTest::qWaitFor([&] {
            pressWhenDue();
            screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            textRows = 0;
            for (int y = hint->top(); y <= hint->bottom(); ++y)
                textRows += rowHasText(y) ? 1 : 0;
            return textRows > 8;
        }, kFirstRunTimeoutMs);
        screen.copy(window->adjusted(-20, -20, 20, 20))
            .save(QDir(screenshots).filePath(QStringLiteral("no-service-hint-%1.png").arg(language)));
        EXPECT_TRUE(textShown) << "no text seen: " << textRows << " rows";
        for (int y : {hint->top(), hint->top() + 1, hint->bottom() - 1, hint->bottom()})
            EXPECT_FALSE(rowHasText(y)) << "text reaches the edge of the hint at row " << y - hint->top() << " of "
                                        << hint->height();
        if (QString::fromLatin1(language) == QLatin1String("en")) {
            EXPECT_GT(window->height(), 38 + 10) << "the capsule did not grow for the second line";
        }
        ASSERT_TRUE(m_program.stop());
    }
}

} // namespace
} // namespace talvenor
