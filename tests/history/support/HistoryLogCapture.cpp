/*
 * Diverts the messages of one logging category into a shared list by replacing Qt's process-wide
 * message handler, and hands other messages to the handler that was there before. The list and the
 * previous handler are globals because a Qt handler is a plain function without an object, so
 * captures must not overlap.
 */
#include "history/support/HistoryLogCapture.h"

#include <QString>

#include <mutex>

namespace talvenor::testing {

namespace {

// The history's writer logs from its own thread while a test reads on the main thread.
std::mutex g_mutex;
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The category may be null, and it must match exactly: a longer name such as
    // "talvenor.history.x" goes to the previous handler.
    if (context.category && QLatin1String(context.category) == QLatin1String("talvenor.history")) {
        const std::lock_guard lock(g_mutex);
        g_lines.append(message);
    } else if (g_previous)
        g_previous(type, context, message);
}

} // namespace

HistoryLogCapture::HistoryLogCapture()
{
    {
        const std::lock_guard lock(g_mutex);
        g_lines.clear();
    }
    m_previous = qInstallMessageHandler(capture);
    g_previous = m_previous;
}

HistoryLogCapture::~HistoryLogCapture()
{
    qInstallMessageHandler(m_previous);
    g_previous = nullptr;
}

QStringList HistoryLogCapture::lines() const
{
    const std::lock_guard lock(g_mutex);
    return g_lines;
}

QStringList HistoryLogCapture::linesStartingWith(const QString &prefix) const
{
    QStringList matching;
    // lines() returns a copy, so the mutex is not held while the prefixes are compared.
    for (const QString &line : lines()) {
        if (line.startsWith(prefix))
            matching.append(line);
    }
    return matching;
}

} // namespace talvenor::testing
