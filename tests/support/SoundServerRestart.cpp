/*
 * Stops and starts the desktop's sound server, judging both by whether `pactl info` succeeds,
 * since neither a finished exit command nor a started process proves the server's state. Call stop
 * before restart: an old server that still answered would pass for the new one.
 */
#include "support/SoundServerRestart.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QtTest/QTest>

namespace talvenor::testing {

namespace {

constexpr int kAnswerTimeoutMs = 20000;

bool serverAnswers()
{
    QProcess info;
    info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    return info.waitForFinished(5000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0;
}

} // namespace

SoundServerRestart::~SoundServerRestart()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    // Asks politely first and kills after three seconds; the last wait lets the killed process be
    // collected before QProcess is destroyed.
    m_server.terminate();
    if (!m_server.waitForFinished(3000))
        m_server.kill();
    m_server.waitForFinished(1000);
}

bool SoundServerRestart::stop()
{
    if (QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("exit")}) != 0)
        return false;
    QDeadlineTimer deadline(kAnswerTimeoutMs);
    while (serverAnswers()) {
        // Checked between probes, and a probe may itself take five seconds, so the wait can
        // outlast the deadline a little.
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

bool SoundServerRestart::restart()
{
    m_server.setProgram(QStringLiteral("pulseaudio"));
    m_server.setArguments({QStringLiteral("-n"), QStringLiteral("-F"),
                           QDir(qEnvironmentVariable("WD_ROOT")).filePath(QStringLiteral("pulse.pa")),
                           QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"),
                           QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                           QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"),
                           QStringLiteral("--log-target=stderr")});
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.start();
    if (!m_server.waitForStarted(5000))
        return false;
    QDeadlineTimer deadline(kAnswerTimeoutMs);
    while (!serverAnswers()) {
        // A server that exits during start-up, say over its configuration, fails at once instead
        // of using up the whole timeout.
        if (deadline.hasExpired() || m_server.state() == QProcess::NotRunning)
            return false;
        QTest::qWait(50);
    }
    return true;
}

} // namespace talvenor::testing
