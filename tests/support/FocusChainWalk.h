/*
 * Moves the keyboard focus of a running program with Tab until the focused control's accessible
 * name matches. Both tabTo() overloads wrap their comparison for tabUntil(), which alternates
 * between focusedName() and a key press. The names passed on the way are kept until the next walk
 * starts.
 */
#pragma once

#include "platform/AccessibilityService.h"
#include "platform/AccessibleElement.h"
#include "support/TestEnvironment.h"

#include <QRegularExpression>
#include <QStringList>
#include <QtTest/QTest>

#include <functional>
#include <memory>
#include <string>

namespace talvenor::testing {

// Walks a running program's keyboard focus chain with Tab (through xdotool), reading the focused
// control's name over the accessibility bus, and keeps what it passed for a failure message.
class FocusChainWalk {
public:
    // Keeps a reference to the caller's pointer, so the service may be created after the walk but
    // its owner must outlive it. The process id is asked for at each read, so it may change
    // between reads.
    FocusChainWalk(const std::unique_ptr<AccessibilityService> &accessibility, std::function<qint64()> processId)
        : m_accessibility(accessibility)
        , m_processId(std::move(processId))
    {
    }

    // An empty result can mean no service, no application, no focused control or a control without
    // a name.
    QString focusedName() const
    {
        if (!m_accessibility)
            return {};
        const AccessibleElementPtr application = m_accessibility->applicationElement(m_processId());
        if (!application)
            return {};
        const AccessibleRead<AccessibleElementPtr> focused = m_accessibility->focusedElement(application);
        if (!focused.value || !*focused.value)
            return {};
        return (*focused.value)->name().value_or(QString());
    }

    bool tabTo(const QString &name)
    {
        return tabUntil([&name](const QString &focused) { return focused == name; });
    }
    // The pattern is not anchored: "Save" also matches a control named "Save as".
    bool tabTo(const QRegularExpression &name)
    {
        return tabUntil([&name](const QString &focused) { return name.match(focused).hasMatch(); });
    }

    // The controls the last walk passed.
    std::string visited() const { return m_visited.join(QStringLiteral(" | ")).toStdString(); }

private:
    // Checks before pressing Tab, so a control that already has the focus matches without a key
    // press. The limit of 60 steps ends the walk when the chain is a loop without the wanted name.
    bool tabUntil(const std::function<bool(const QString &)> &matches)
    {
        m_visited.clear();
        for (int i = 0; i < 60; ++i) {
            const QString focused = focusedName();
            if (matches(focused))
                return true;
            m_visited.append(focused);
            runCommand(QStringLiteral("xdotool"), {"key", "Tab"});
            // The key press is handled in another process; this gives the focus time to move
            // before the next read.
            QTest::qWait(60);
        }
        return false;
    }

    const std::unique_ptr<AccessibilityService> &m_accessibility;
    std::function<qint64()> m_processId;
    QStringList m_visited;
};

} // namespace talvenor::testing
