#include "history/support/HistoryLogCapture.h"

#include <QString>

namespace talvenor::testing {

namespace {

QStringList g_lines;
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QLatin1String(context.category) == QLatin1String("talvenor.history"))
        g_lines.append(message);
    else if (g_previous)
        g_previous(type, context, message);
}

} // namespace

HistoryLogCapture::HistoryLogCapture()
{
    g_lines.clear();
    m_previous = qInstallMessageHandler(capture);
    g_previous = m_previous;
}

HistoryLogCapture::~HistoryLogCapture()
{
    qInstallMessageHandler(m_previous);
    g_previous = nullptr;
}

const QStringList &HistoryLogCapture::lines() const
{
    return g_lines;
}

QStringList HistoryLogCapture::linesStartingWith(const QString &prefix) const
{
    QStringList matching;
    for (const QString &line : g_lines) {
        if (line.startsWith(prefix))
            matching.append(line);
    }
    return matching;
}

} // namespace talvenor::testing
