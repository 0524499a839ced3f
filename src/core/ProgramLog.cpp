/*
 * Gives Qt's messages a time stamp and writes them to a size-limited file, with a copy of the
 * chosen ones for the terminal. Qt calls a static handler, which finds the installed instance
 * through a global atomic pointer. Lines that come before openFile() collect in memory and are
 * written first, in order, once it runs. One mutex covers the file, its byte count and the early
 * lines.
 */
#include "core/ProgramLog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

#include <atomic>
#include <cstdio>
#include <utility>

namespace talvenor {

namespace {

std::atomic<ProgramLog *> g_installed{nullptr};

} // namespace

ProgramLog::ProgramLog(QString filePath, Terminal terminal, TerminalSink terminalSink, qint64 maximumBytes)
    : m_filePath(std::move(filePath))
    , m_terminal(terminal)
    , m_terminalSink(std::move(terminalSink))
    , m_maximumBytes(maximumBytes)
{
}

void ProgramLog::openFile()
{
    const QMutexLocker locker(&m_mutex);
    // A second run would rename the log being written over the previous launch's and start again
    // empty.
    if (m_isFileOpened)
        return;
    m_isFileOpened = true;
    const QList<QByteArray> early = std::exchange(m_earlyLines, {});
    // m_isFull also stands for having no file: writeToFile() then returns at once. The early lines
    // are dropped here.
    if (m_filePath.isEmpty()) {
        m_isFull = true;
        return;
    }
    const QString previous = QFileInfo(m_filePath).dir().filePath(QLatin1String(kPreviousFileName));
    // QFile::rename does not replace an existing file, so the older copy has to go first.
    QFile::remove(previous);
    QFile::rename(m_filePath, previous);
    m_file.setFileName(m_filePath);
    // Unbuffered: a line is on disk when the program dies right after it.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        m_isFull = true; // nowhere to write: lines still reach the terminal as chosen
        return;
    }
    for (const QByteArray &line : early)
        writeToFile(line);
}

ProgramLog::~ProgramLog()
{
    if (m_isInstalled) {
        qInstallMessageHandler(m_previousHandler);
        g_installed.store(nullptr);
    }
    // Lines of another thread may be in write() right now; they finish before the file goes.
    const QMutexLocker locker(&m_mutex);
    m_file.close();
}

void ProgramLog::install()
{
    // Set before the handler, so that the first message Qt passes on already finds an instance.
    g_installed.store(this);
    m_previousHandler = qInstallMessageHandler(&ProgramLog::handleMessage);
    m_isInstalled = true;
}

QString ProgramLog::defaultFilePath()
{
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (caches.isEmpty() || !QDir().mkpath(caches))
        return QString();
    return QDir(caches).filePath(QLatin1String(kFileName));
}

ProgramLog::Terminal ProgramLog::terminalFromEnvironment()
{
    const QByteArray value = qgetenv(kTerminalVariable);
    return value.isEmpty() || value == "0" ? Terminal::needed : Terminal::everything;
}

bool ProgramLog::reachesTerminal(QtMsgType type, Terminal terminal)
{
    return terminal == Terminal::everything || type == QtCriticalMsg || type == QtFatalMsg;
}

void ProgramLog::writeToStandardError(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void ProgramLog::handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (ProgramLog *log = g_installed.load())
        log->write(type, qFormatLogMessage(type, context, message));
}

void ProgramLog::write(QtMsgType type, const QString &line)
{
    const QMutexLocker locker(&m_mutex);
    // The sink runs with m_mutex held, so it must not log through Qt itself: write() would wait
    // for the mutex its own thread holds.
    if (reachesTerminal(type, m_terminal) && m_terminalSink)
        m_terminalSink(line.toUtf8());
    QByteArray bytes = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz ")).toUtf8() + line.toUtf8() + '\n';
    if (!m_isFileOpened) {
        if (m_earlyLines.size() < kMaximumEarlyLines)
            m_earlyLines.append(std::move(bytes));
        return;
    }
    writeToFile(std::move(bytes));
}

void ProgramLog::writeToFile(QByteArray bytes)
{
    if (m_isFull)
        return;
    // With a limit of 100 and 90 bytes written, a line of 10 still fits; one of 11 is replaced by
    // the notice. The notice is not measured against the limit, so the file can end slightly above
    // it.
    if (m_writtenBytes + bytes.size() > m_maximumBytes) {
        m_isFull = true;
        bytes = QByteArrayLiteral("[Log] The log is full; later lines of this launch are not kept.\n");
    }
    m_writtenBytes += bytes.size();
    if (m_file.write(bytes) != bytes.size())
        m_isFull = true;
}

} // namespace talvenor
