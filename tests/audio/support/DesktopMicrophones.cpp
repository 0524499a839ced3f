#include "support/DesktopMicrophones.h"

#include "support/TestEnvironment.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace talvenor::testing {

namespace {

// Standard output, trimmed; a test failure when the command fails.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    const bool finished = process.waitForFinished(10000);
    EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << (program + " " + arguments.join(" ")).toStdString() << ": "
        << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString desktopMic(const QStringList &arguments)
{
    return run(sourceDir() + QStringLiteral("/scripts/desktop-mic"), arguments);
}

} // namespace

DesktopMicrophones::DesktopMicrophones()
{
    if (insideHeadlessDesktop())
        m_defaultSource = run(QStringLiteral("pactl"), {QStringLiteral("get-default-source")});
}

DesktopMicrophones::~DesktopMicrophones()
{
    if (!insideHeadlessDesktop())
        return;
    const QStringList added = m_added;
    for (const QString &name : added)
        remove(name);
    if (!m_defaultSource.isEmpty())
        makeDefault(m_defaultSource);
}

QString DesktopMicrophones::add(const QStringList &arguments)
{
    const QStringList printed = desktopMic(QStringList{QStringLiteral("add")} + arguments).split(QLatin1Char(' '));
    if (printed.size() != 2)
        return {};
    m_added.append(arguments.value(0));
    return printed.at(1);
}

void DesktopMicrophones::remove(const QString &name)
{
    desktopMic({QStringLiteral("remove"), name});
    m_added.removeAll(name);
}

void DesktopMicrophones::makeDefault(const QString &name)
{
    desktopMic({QStringLiteral("default"), name});
}

} // namespace talvenor::testing
