/*
 * Runs the program as a child process and lets a test follow it through its stderr and its X
 * windows. start() turns on the terminal log, output() gathers it, and waitForLine() polls that
 * text until a pattern shows up. The window queries go through xdotool, filtered by the child's
 * process id, so they make sense only while it runs.
 */
#include "support/LaunchedProgram.h"

#include "support/DesktopTextApplication.h"
#include "support/DesktopTray.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QtTest/QTest>

namespace talvenor::testing {

LaunchedProgram::~LaunchedProgram()
{
    stop();
}

// Also true when the program was never started or has ended by itself. Otherwise this blocks for
// up to 5 seconds after the polite request and 2 more after the kill.
bool LaunchedProgram::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.terminate();
    if (m_process.waitForFinished(5000)) {
        // Collects what was printed during shutdown, so that it is part of the text kept in
        // m_output.
        output();
        return true;
    }
    m_process.kill();
    m_process.waitForFinished(2000);
    return false;
}

QString LaunchedProgram::sharedPreferencesPath()
{
    return QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Talvenor/com.mossgrin.Talvenor.json"));
}

bool LaunchedProgram::start()
{
    m_process.setProgram(m_executable.isEmpty() ? QDir(buildDir()).filePath(QStringLiteral("bin/talvenor")) : m_executable);
    m_process.setArguments(m_arguments);
    // Its log lines are what callers wait for; without this they go only to the log file.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TALVENOR_TERMINAL_LOG"), QStringLiteral("1"));
    m_process.setProcessEnvironment(environment);
    // Keeps stdout apart, as output() reads stderr alone.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    // Says only that the process runs; whether it is ready has to be learnt from its log or its
    // windows.
    return m_process.waitForStarted(5000);
}

QString LaunchedProgram::output()
{
    // Each read hands over only what came since the last one, hence the accumulated copy.
    m_output += QString::fromUtf8(m_process.readAllStandardError());
    return m_output;
}

bool LaunchedProgram::waitForLine(const QRegularExpression &pattern, int timeoutMs)
{
    // Matches against everything printed so far, so a line from before the call counts at once.
    // qWaitFor() keeps the test's event loop running between the tries.
    return QTest::qWaitFor([&] { return pattern.match(output()).hasMatch(); }, timeoutMs);
}

std::optional<QRect> LaunchedProgram::visibleWindow(QSize size) const
{
    const std::optional<QString> window = visibleWindowId(size);
    return window ? xWindowGeometry(*window) : std::nullopt;
}

std::optional<QString> LaunchedProgram::visibleWindowId(QSize size) const
{
    return firstVisibleWindow({}, [&](const QString &, const QRect &geometry) { return geometry.size() == size; });
}

std::optional<QString> LaunchedProgram::visibleMainWindowId() const
{
    // The search matches more than the title itself (the onboarding window's too), and the tray
    // icon's window bears the program's name as well: the main window is the large one.
    return firstVisibleWindow({QStringLiteral("--name"), QStringLiteral("^Talvenor$")},
                              [](const QString &window, const QRect &geometry) {
                                  // The width is tested first, which spares a run of xdotool for
                                  // each small window. The output ends in a line break, hence the
                                  // trimming.
                                  return geometry.width() >= 300
                                      && runCommand(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window})
                                                 .trimmed() == QLatin1String("Talvenor");
                              });
}

std::optional<QString> LaunchedProgram::firstVisibleWindow(
    const QStringList &searchTerms, const std::function<bool(const QString &, const QRect &)> &isWanted) const
{
    const QString windows = runCommand(QStringLiteral("xdotool"), QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                              QStringLiteral("--pid"), QString::number(processId())}
                                                                      + searchTerms);
    for (const QString &window : windows.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // A window may vanish between the search and this query; without a geometry it is passed
        // over.
        const std::optional<QRect> geometry = xWindowGeometry(window);
        if (geometry && isWanted(window, *geometry))
            return window;
    }
    return std::nullopt;
}

} // namespace talvenor::testing
