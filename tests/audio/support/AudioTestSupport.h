#pragma once

#include "core/DebugLogger.h"

#include <QStringList>

namespace talvenor::testing {

// The debug-log lines written since construction (found after the last entry seen then, so
// the logger's 500-line limit does not shift them).
class DebugLogTail {
public:
    DebugLogTail()
    {
        const auto &entries = DebugLogger::shared().entries();
        if (!entries.isEmpty())
            m_lastSeen = entries.last().id;
    }
    QStringList lines() const
    {
        const auto &entries = DebugLogger::shared().entries();
        qsizetype start = 0;
        if (!m_lastSeen.isNull()) {
            for (qsizetype i = entries.size() - 1; i >= 0; --i) {
                if (entries[i].id == m_lastSeen) {
                    start = i + 1;
                    break;
                }
            }
        }
        QStringList result;
        for (qsizetype i = start; i < entries.size(); ++i)
            result.append(entries[i].message);
        return result;
    }
    // Lines of the "[AudioInputDevice] " family, without the prefix.
    QStringList deviceEvents() const
    {
        QStringList result;
        for (const QString &line : lines()) {
            if (line.startsWith(QLatin1String("[AudioInputDevice] ")))
                result.append(line.mid(19));
        }
        return result;
    }

private:
    QUuid m_lastSeen;
};

} // namespace talvenor::testing
