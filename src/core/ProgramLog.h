#pragma once

#include <QFile>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace talvenor {

// Where the program's diagnostic lines go once install() has made this Qt's message handler.
//
// Every line goes to the program log, "Talvenor.log" in the user's caches folder, each prefixed
// with its local time. The file is begun afresh by the launch that keeps running, once it has
// claimed its place (openFile()): the previous launch's is kept beside it as
// "Talvenor.previous.log", and lines that came before wait in memory (the first
// kMaximumEarlyLines of them). A launch that hands over to a running instance never opens it,
// so the running instance's file stays whole. The file stops taking lines at `maximumBytes` (with
// one line saying so), so it never grows without bound. The terminal gets only what a person has to act
// on, critical and fatal messages, unless TALVENOR_TERMINAL_LOG=1 asks for every line there too
// (the tests that read the program's output set it).
//
// Messages may come from any thread; writes are serialised by one mutex. One instance at a time;
// it hands the handler back when it goes.
class ProgramLog {
public:
    static constexpr auto kFileName = "Talvenor.log";
    static constexpr auto kPreviousFileName = "Talvenor.previous.log";
    static constexpr auto kTerminalVariable = "TALVENOR_TERMINAL_LOG";
    static constexpr qint64 kMaximumBytes = 16 * 1024 * 1024;
    static constexpr qsizetype kMaximumEarlyLines = 1000;

    enum class Terminal {
        needed,     // critical and fatal messages only
        everything, // every line, as it reaches the file
    };

    // Takes one formatted line, without its line feed.
    using TerminalSink = std::function<void(const QByteArray &line)>;

    // An empty path (no caches folder) writes no file.
    ProgramLog(QString filePath, Terminal terminal, TerminalSink terminalSink = writeToStandardError,
               qint64 maximumBytes = kMaximumBytes);
    ~ProgramLog();
    ProgramLog(const ProgramLog &) = delete;
    ProgramLog &operator=(const ProgramLog &) = delete;

    void install();
    // Keeps the last launch's file, starts the file empty and writes the lines that came so far.
    void openFile();

    QString filePath() const { return m_filePath; }

    // "<XDG cache home>/Talvenor.log"; empty when the caches folder cannot be determined.
    static QString defaultFilePath();
    // `everything` when TALVENOR_TERMINAL_LOG is set to anything but "0" or empty.
    static Terminal terminalFromEnvironment();
    static bool reachesTerminal(QtMsgType type, Terminal terminal);
    static void writeToStandardError(const QByteArray &line);

private:
    static void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);
    void write(QtMsgType type, const QString &line);
    void writeToFile(QByteArray bytes); // with m_mutex held

    const QString m_filePath;
    const Terminal m_terminal;
    const TerminalSink m_terminalSink;
    const qint64 m_maximumBytes;
    QMutex m_mutex;
    QFile m_file;
    QList<QByteArray> m_earlyLines; // until openFile()
    bool m_isFileOpened = false;
    qint64 m_writtenBytes = 0;
    bool m_isFull = false;
    bool m_isInstalled = false;
    QtMessageHandler m_previousHandler = nullptr;
};

} // namespace talvenor
