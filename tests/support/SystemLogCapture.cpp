/*
 * A Qt message handler is a plain function without an object, so the filter, the collected lines
 * and the handler to restore live at file scope, where each new capture resets them.
 */
#include "support/SystemLogCapture.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

namespace talvenor::testing {

namespace {

QMutex g_mutex;
QStringList g_lines;
std::function<bool(const QString &)> g_keep;
QtMessageHandler g_previousHandler = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        // The inner block frees the mutex before the message is passed on.
        QMutexLocker lock(&g_mutex);
        if (!g_keep || g_keep(message)) {
            g_lines.append(message);
            return;
        }
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

SystemLogCapture::SystemLogCapture(std::function<bool(const QString &)> keep)
{
    {
        QMutexLocker lock(&g_mutex);
        g_lines.clear();
        g_keep = std::move(keep);
    }
    g_previousHandler = qInstallMessageHandler(collect);
}

SystemLogCapture::~SystemLogCapture()
{
    // Restored before the filter is cleared, since an empty filter accepts every message.
    qInstallMessageHandler(g_previousHandler);
    QMutexLocker lock(&g_mutex);
    g_keep = {};
}

QStringList SystemLogCapture::lines() const
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

} // namespace talvenor::testing
