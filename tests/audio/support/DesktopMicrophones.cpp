/*
 * Drives the desktop-mic script and remembers what it added, so that destruction can undo it.
 */
#include "support/DesktopMicrophones.h"

#include "support/TestEnvironment.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace talvenor::testing {

namespace {

QString desktopMic(const QStringList &arguments)
{
    return runCheckedCommand(sourceDir() + QStringLiteral("/scripts/desktop-mic"), arguments);
}

} // namespace

DesktopMicrophones::DesktopMicrophones()
{
    if (insideHeadlessDesktop())
        m_defaultSource = runCheckedCommand(QStringLiteral("pactl"), {QStringLiteral("get-default-source")});
}

DesktopMicrophones::~DesktopMicrophones()
{
    if (!insideHeadlessDesktop())
        return;
    // A copy, because remove() edits m_added during the loop.
    const QStringList added = m_added;
    for (const QString &name : added)
        remove(name);
    // Empty when nothing was recorded at construction, so there is nothing to restore.
    if (!m_defaultSource.isEmpty())
        makeDefault(m_defaultSource);
}

QString DesktopMicrophones::add(const QStringList &arguments)
{
    // Success is exactly two words, the second being the path. Any other output returns empty and
    // records nothing for removal.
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
