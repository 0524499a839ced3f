#include "platform/AppPaths.h"
#include "platform/InstanceChannel.h"
#include "platform/InstanceDirectory.h"
#include "platform/InstanceLock.h"
#include "platform/PreferenceStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kStartTimeoutMs = 15000;
constexpr auto kAnotherInstanceLine = "[AppDelegate] Talvenor is already running; handing this launch over to it.";

QString programPath()
{
    return QDir(talvenor::testing::buildDir()).filePath("bin/talvenor");
}

QString runtimeFile(const QString &name)
{
    return QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(name);
}

QString debugLogPath()
{
    return QDir(qEnvironmentVariable("XDG_CACHE_HOME")).filePath("Talvenor_debug.log");
}

QStringList debugLogLines()
{
    QFile file(debugLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

class AppEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!talvenor::testing::insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        ASSERT_TRUE(QFileInfo(programPath()).isExecutable()) << programPath().toStdString();
    }

    void TearDown() override
    {
        for (auto &process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                process->waitForFinished(2000);
            }
        }
    }

    QProcess &launch(const QStringList &arguments = {},
                     const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        auto process = std::make_unique<QProcess>();
        process->setProgram(programPath());
        process->setProcessEnvironment(environment);
        process->setArguments(arguments);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start();
        EXPECT_TRUE(process->waitForStarted(5000));
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }

    // The running instance listens on its socket once it has started.
    static bool waitUntilServing()
    {
        return QTest::qWaitFor([] { return QFileInfo::exists(runtimeFile("com.mossgrin.Talvenor.socket")); }, kStartTimeoutMs);
    }

    static QString errorOutput(QProcess &process) { return QString::fromUtf8(process.readAllStandardError()); }

    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST_F(AppEntry, EachLaunchAppendsOneDebugLogLine)
{
    QProcess &first = launch();
    ASSERT_TRUE(QTest::qWaitFor([] { return debugLogLines().size() == 1; }, kStartTimeoutMs));
    const QRegularExpression line(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\] applicationDidFinishLaunching, AXIsProcessTrusted=true$)");
    // The headless desktop has its accessibility bus switched on.
    EXPECT_TRUE(line.match(debugLogLines().first()).hasMatch()) << debugLogLines().first().toStdString();

    // The system's request to end the program needs no confirmation: a program that asked would
    // never end. Ending it as its microphone warms up must not leave the two waiting on each other.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);

    const QString firstLine = debugLogLines().first();
    launch();
    ASSERT_TRUE(QTest::qWaitFor([] { return debugLogLines().size() == 2; }, kStartTimeoutMs));
    EXPECT_EQ(debugLogLines().first(), firstLine);
    EXPECT_TRUE(line.match(debugLogLines().last()).hasMatch());
}

// Started from a terminal, the program says in one line that it runs and where its log is; the
// debug lines (and Qt's own warnings) go to that file, which the next launch starts afresh. The
// environment variable brings the whole stream back to the terminal.
TEST_F(AppEntry, TheTerminalGetsOneLineAndTheLogFileTheRest)
{
    const QString logPath = QDir(qEnvironmentVariable("XDG_CACHE_HOME")).filePath("Talvenor.log");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TALVENOR_TERMINAL_LOG"));
    QProcess &program = launch({}, environment);
    ASSERT_TRUE(waitUntilServing()) << errorOutput(program).toStdString();
    const auto logFile = [&logPath] {
        QFile file(logPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return logFile().contains(QStringLiteral("[Permissions] source=refresh")); },
                                kStartTimeoutMs))
        << logFile().toStdString();
    QTest::qWait(3000); // what the first seconds of a start print
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));

    const QStringList lines = errorOutput(program).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines, QStringList{QStringLiteral("Talvenor is running; its tray icon has the menu. Log: %1 "
                                                "(TALVENOR_TERMINAL_LOG=1 prints it here)")
                                     .arg(logPath)});
    const QString kept = logFile();
    EXPECT_TRUE(kept.contains(QStringLiteral("[Debug] "))) << kept.toStdString();
    // The tray icon is shown once it has its symbol.
    EXPECT_FALSE(kept.contains(QStringLiteral("No Icon set"))) << kept.toStdString();

    QProcess &chatty = launch(); // the tests' environment asks for everything
    ASSERT_TRUE(waitUntilServing()) << errorOutput(chatty).toStdString();
    QString printed;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            printed += errorOutput(chatty);
            return printed.contains(QStringLiteral("[Permissions] source=refresh"));
        },
        kStartTimeoutMs))
        << printed.toStdString();
    chatty.terminate();
    ASSERT_TRUE(chatty.waitForFinished(30000));
    QFile previous(QDir(qEnvironmentVariable("XDG_CACHE_HOME")).filePath("Talvenor.previous.log"));
    ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(previous.readAll()), kept) << "the earlier launch's log is kept beside";
}

// The dictation, the context memory, the practice takes, the allowance and the provider
// configuration all talk to the managed service with the one reading of its settings.
TEST_F(AppEntry, TheManagedServiceSettingsAreReadOncePerStart)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Nothing listens there: a request the start makes fails at once.
    environment.insert(QStringLiteral("TALVENOR_BFF_BASE_URL"), QStringLiteral("http://127.0.0.1:9/"));
    environment.insert(QStringLiteral("TALVENOR_BFF_AUDIENCE"), QStringLiteral("aud"));
    environment.insert(QStringLiteral("TALVENOR_BFF_ENVIRONMENT"), QStringLiteral("staging"));
    QProcess &program = launch({}, environment);
    ASSERT_TRUE(waitUntilServing()) << errorOutput(program).toStdString();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));

    const QString output = errorOutput(program);
    EXPECT_EQ(output.count(QStringLiteral("[Managed] service configuration read")), 1) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[Managed] service configuration read: environment=staging")))
        << output.toStdString();
}

TEST_F(AppEntry, SecondInstanceHandsOverAndExitsWhileTheFirstKeepsRunning)
{
    QProcess &first = launch();
    ASSERT_TRUE(waitUntilServing()) << errorOutput(first).toStdString();

    QProcess &second = launch();
    ASSERT_TRUE(second.waitForFinished(kStartTimeoutMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    const QString output = errorOutput(second);
    EXPECT_TRUE(output.contains(kAnotherInstanceLine)) << output.toStdString();
    EXPECT_FALSE(output.contains("did not take the request")) << output.toStdString();

    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_FALSE(errorOutput(first).contains(kAnotherInstanceLine));
    // Every launch writes its line, the second one included.
    EXPECT_TRUE(QTest::qWaitFor([] { return debugLogLines().size() == 2; }, kStartTimeoutMs));
}

TEST_F(AppEntry, RelaunchChildToleratesItsParentAndTakesOverWhenItEnds)
{
    QProcess &parent = launch();
    ASSERT_TRUE(waitUntilServing());

    QProcess &child = launch({"--permission-relaunch-parent", QString::number(parent.processId())});
    // The child is up once it has written its launch line; it must then still be running.
    ASSERT_TRUE(QTest::qWaitFor([] { return debugLogLines().size() == 2; }, kStartTimeoutMs));
    EXPECT_FALSE(child.waitForFinished(1500)) << errorOutput(child).toStdString();
    EXPECT_EQ(child.state(), QProcess::Running);
    EXPECT_FALSE(errorOutput(child).contains(kAnotherInstanceLine));

    parent.terminate();
    ASSERT_TRUE(parent.waitForFinished(10000));

    // The child now is the one instance: a further launch hands over to it and exits.
    ASSERT_TRUE(waitUntilServing());
    QProcess &third = launch();
    ASSERT_TRUE(third.waitForFinished(kStartTimeoutMs));
    EXPECT_TRUE(errorOutput(third).contains(kAnotherInstanceLine));
    EXPECT_EQ(child.state(), QProcess::Running);
}

TEST_F(AppEntry, ChildNamingAnUnrelatedPidIsTreatedAsASecondInstance)
{
    QProcess &first = launch();
    ASSERT_TRUE(waitUntilServing());
    QProcess &second = launch({"--permission-relaunch-parent", QString::number(first.processId() + 100000)});
    ASSERT_TRUE(second.waitForFinished(kStartTimeoutMs));
    EXPECT_TRUE(errorOutput(second).contains(kAnotherInstanceLine));
    EXPECT_EQ(first.state(), QProcess::Running);
}

void prepareHiddenStart()
{
    talvenor::PreferenceStore shared(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("Talvenor/com.mossgrin.Talvenor.json"));
    ASSERT_TRUE(shared.setValue("Talvenor.onboardingCompletedV2", true));
    ASSERT_TRUE(shared.setValue("Talvenor.startHidden", true));
}

bool mainWindowIsVisible()
{
    // Mapped and large: the window manager shows it (a window only marked hidden still counts).
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--name", "^Talvenor$"});
    if (!search.waitForFinished(5000) || search.exitCode() != 0)
        return false;
    for (const QString &window : QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        QProcess geometry;
        geometry.start("xdotool", {"getwindowgeometry", window});
        geometry.waitForFinished(5000);
        const QRegularExpressionMatch size =
            QRegularExpression(R"(Geometry: (\d+)x)").match(QString::fromUtf8(geometry.readAllStandardOutput()));
        if (size.hasMatch() && size.captured(1).toInt() >= 300)
            return true;
    }
    return false;
}

TEST_F(AppEntry, SecondLaunchBringsTheHiddenMainWindowBack)
{
    prepareHiddenStart();
    QProcess &first = launch();
    ASSERT_TRUE(waitUntilServing());
    EXPECT_FALSE(QTest::qWaitFor(mainWindowIsVisible, 2000)) << "started hidden, yet the main window is on the screen";

    QProcess &second = launch();
    ASSERT_TRUE(second.waitForFinished(kStartTimeoutMs));
    EXPECT_TRUE(errorOutput(second).contains(kAnotherInstanceLine));
    EXPECT_TRUE(QTest::qWaitFor(mainWindowIsVisible, kStartTimeoutMs));
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(AppEntry, TwoLaunchesAtOnceEndWithOneInstanceThatTookTheOthersRequest)
{
    prepareHiddenStart();
    QProcess &a = launch();
    QProcess &b = launch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning; },
                                2 * kStartTimeoutMs));
    QProcess &second = a.state() == QProcess::NotRunning ? a : b;
    QProcess &first = &second == &a ? b : a;
    EXPECT_EQ(second.exitCode(), 0);
    const QString output = errorOutput(second);
    EXPECT_TRUE(output.contains(kAnotherInstanceLine)) << output.toStdString();
    EXPECT_FALSE(output.contains("did not take the request")) << output.toStdString();
    // The request was "activate": the hidden main window comes up.
    EXPECT_TRUE(QTest::qWaitFor(mainWindowIsVisible, kStartTimeoutMs));
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(AppEntry, WithoutARuntimeFolderTheOtherBuildIsStillSeen)
{
    // The debug build runs: this test holds its lock and listens on its channel, in the folder
    // both builds use when the session has no runtime folder.
    constexpr auto kDebug = "com.mossgrin.Talvenor.debug";
    const talvenor::AppPaths paths = talvenor::AppPaths::fromEnvironment(kDebug);
    const std::optional<QString> folder = talvenor::InstanceDirectory::resolve({}, paths.instanceFallbackDirectory());
    ASSERT_TRUE(folder.has_value());
    const std::unique_ptr<talvenor::InstanceLock> lock = talvenor::InstanceLock::create(*folder, kDebug);
    ASSERT_TRUE(lock && lock->tryAcquire());
    talvenor::InstanceChannel channel(*folder, kDebug);
    ASSERT_TRUE(channel.listen());
    QList<QStringList> received;
    QObject::connect(&channel, &talvenor::InstanceChannel::requestReceived, [&](const QStringList &r) { received.append(r); });

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("XDG_RUNTIME_DIR");
    QProcess &release = launch({}, environment);
    // Waiting with the event loop running, so the channel can answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return release.state() == QProcess::NotRunning; }, kStartTimeoutMs));
    EXPECT_EQ(release.exitCode(), 0);
    EXPECT_TRUE(errorOutput(release).contains(kAnotherInstanceLine)) << errorOutput(release).toStdString();
    EXPECT_EQ(received, (QList<QStringList>{{"activate"}}));
}

} // namespace
