/*
 * Drives a helper application in another process, and the pointer and window focus through
 * xdotool. What the helper prints gathers in one buffer that the waiting methods share, so text
 * read by one of them is still there for the others. activate() builds on waitForWindow(), which
 * turns the printed window id into the form xdotool uses.
 */
#include "support/DesktopTextApplication.h"

#include "support/TestEnvironment.h"

#include <QtTest/QTest>

namespace talvenor::testing {

QString runCommand(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Also false when the program could not be started, so that case gives an empty string too.
    if (!process.waitForFinished(10000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString activeWindow()
{
    return runCommand(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
}

bool clickOnScreen(QPoint qtPoint)
{
    // One xdotool run does both steps, so the click follows the move directly. A missing xdotool
    // gives a negative code and so counts as failure.
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(qtPoint.x()), QString::number(qtPoint.y()),
                              QStringLiteral("click"), QStringLiteral("1")})
        == 0;
}

DesktopTextApplication::DesktopTextApplication(const QStringList &extraArguments, int lifetimeSeconds)
{
    // The empty string holds the place of the helper's text argument, so that the lifetime lands
    // in the second position.
    m_process.start(helperProgram(QStringLiteral("qt_text_app")),
                    QStringList{QString(), QString::number(lifetimeSeconds)} + extraArguments);
}

DesktopTextApplication::~DesktopTextApplication()
{
    m_process.kill();
    m_process.waitForFinished();
}

void DesktopTextApplication::quit()
{
    // Asks politely first and kills only after 5 s; the last wait makes sure that the process is
    // gone on return.
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished();
}

QString DesktopTextApplication::waitForWindow()
{
    const bool appeared = QTest::qWaitFor([&] {
        m_output += m_process.readAllStandardOutput();
        return m_output.contains("winid=0x");
    }, 10000);
    if (!appeared)
        return {};
    const qsizetype start = m_output.indexOf("winid=0x");
    // Skips the 8 characters of the marker and reads up to the line's end: "winid=0x1a00007" gives
    // "1a00007", returned as "27262983". activate() compares this with xdotool's decimal output as
    // a string.
    const QByteArray hex = m_output.mid(start + 8, m_output.indexOf('\n', start) - start - 8);
    return QString::number(hex.toULongLong(nullptr, 16));
}

QString DesktopTextApplication::activate()
{
    const QString window = waitForWindow();
    if (window.isEmpty())
        return {};
    // The window manager may turn a request down while another window of the moment holds the
    // focus (a panel that has just closed, a busy desktop): ask again until it has done it.
    const bool active = QTest::qWaitFor([&] {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), window});
        // Each request gets up to 2 s to take effect before the outer wait sends another.
        return QTest::qWaitFor([&] { return activeWindow() == window; }, 2000);
    }, 20000);
    return active ? window : QString();
}

QByteArray DesktopTextApplication::output()
{
    m_output += m_process.readAllStandardOutput();
    return m_output;
}

bool DesktopTextApplication::waitForOutput(const QByteArray &text, int timeoutMs)
{
    // Searches everything printed since the start, so a text that came before this call satisfies
    // it at once.
    return QTest::qWaitFor([&] {
        m_output += m_process.readAllStandardOutput();
        return m_output.contains(text);
    }, timeoutMs);
}

} // namespace talvenor::testing
