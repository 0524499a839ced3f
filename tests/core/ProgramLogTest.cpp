/*
 * Checks the program log's path from Qt's message handler to the log file and, for some lines, to
 * the terminal. A ProgramLog takes over the handler with install(), holds lines back until
 * openFile(), and gives the handler back when it is destroyed. The tests therefore keep it in an
 * inner scope and read the files after that scope has ended. They also cover the rotation to a
 * previous file, the size limit and the environment variable that sends everything to the
 * terminal.
 */
#include "core/ProgramLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// A file that cannot be opened gives "<missing>", so it is not mistaken for an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<missing>");
}

// The lines of a file without their time prefixes ("HH:mm:ss.zzz ").
QList<QByteArray> messagesOf(const QString &path)
{
    QList<QByteArray> messages;
    for (const QByteArray &line : readAll(path).split('\n')) {
        // The time prefix is 13 characters long with its trailing space. The log's own "[Log]"
        // notice carries no time and is kept whole. The empty piece after the last newline is
        // skipped.
        if (!line.isEmpty())
            messages << (line.startsWith("[Log]") ? line : line.mid(13));
    }
    return messages;
}

struct TerminalCase {
    const char *name;
    ProgramLog::Terminal terminal;
    QList<QByteArray> onTerminal;
};

class ProgramLogRouting : public ::testing::TestWithParam<TerminalCase> {};

// Every line reaches the file, from any thread; the terminal gets what the choice says.
TEST_P(ProgramLogRouting, EveryLineReachesTheFileAndTheTerminalWhatItIsGiven)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QLatin1String(ProgramLog::kFileName));
    QList<QByteArray> terminal;
    {
        // The terminal is a callback here, so the test can collect what would be printed.
        ProgramLog log(path, GetParam().terminal, [&](const QByteArray &line) { terminal << line; });
        log.install();
        qInfo("[Debug] [App] Processing queued recording"); // kept until the file is opened
        log.openFile();
        qWarning("QSystemTrayIcon::setVisible: No Icon set");
        std::unique_ptr<QThread> worker(QThread::create([] { qDebug("from a worker"); }));
        worker->start();
        // Waiting here puts the worker's line before the critical one in the file and lets the
        // thread object be destroyed after its thread has ended.
        worker->wait();
        qCritical("Could not reach the sound server");
    }
    qInfo("after the log is gone"); // the handler before it is back
    EXPECT_EQ(messagesOf(path), (QList<QByteArray>{"[Debug] [App] Processing queued recording",
                                                   "QSystemTrayIcon::setVisible: No Icon set", "from a worker",
                                                   "Could not reach the sound server"}));
    EXPECT_EQ(terminal, GetParam().onTerminal);
}

// With the needed choice the warning stays in the file and the critical message alone goes to the
// terminal. With everything, the terminal gets the same four lines as the file, including the one
// logged before the file was opened.
INSTANTIATE_TEST_SUITE_P(
    Choices, ProgramLogRouting,
    ::testing::Values(TerminalCase{"ByDefaultOnlyWhatNeedsTheUser", ProgramLog::Terminal::needed,
                                   {"Could not reach the sound server"}},
                      TerminalCase{"AskedForEverything", ProgramLog::Terminal::everything,
                                   {"[Debug] [App] Processing queued recording",
                                    "QSystemTrayIcon::setVisible: No Icon set", "from a worker",
                                    "Could not reach the sound server"}}),
    [](const ::testing::TestParamInfo<TerminalCase> &info) { return std::string(info.param.name); });

TEST(ProgramLog, EachLaunchStartsAfreshAndKeepsThePreviousLaunchsFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QLatin1String(ProgramLog::kFileName));
    const QString previous = dir.filePath(QLatin1String(ProgramLog::kPreviousFileName));
    // The second launch moves "first launch" to the previous file, and the third replaces that
    // with "second launch", so the first launch's text is gone.
    for (const char *launch : {"first", "second", "third"}) {
        ProgramLog log(path, ProgramLog::Terminal::needed, {});
        log.install();
        qInfo("%s launch", launch);
        log.openFile();
    }
    EXPECT_EQ(messagesOf(path), QList<QByteArray>{"third launch"});
    EXPECT_EQ(messagesOf(previous), QList<QByteArray>{"second launch"});

    // A launch that hands over to the running one never opens the file: both files stay.
    {
        // Rotation belongs to openFile(): building and installing the log leaves both files alone,
        // and the line held back is dropped with the object.
        ProgramLog log(path, ProgramLog::Terminal::needed, {});
        log.install();
        qInfo("handed over");
    }
    EXPECT_EQ(messagesOf(path), QList<QByteArray>{"third launch"});
    EXPECT_EQ(messagesOf(previous), QList<QByteArray>{"second launch"});
}

TEST(ProgramLog, StopsAtItsLimitWithOneLineSayingSo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QLatin1String(ProgramLog::kFileName));
    {
        // A line takes 39 bytes: 13 for the time, 25 for the text and one for the newline. Two
        // make 78, and a third would make 117, past the limit of 100. The closing notice is still
        // written although it goes beyond the limit.
        ProgramLog log(path, ProgramLog::Terminal::needed, {}, 100);
        log.install();
        log.openFile();
        for (int line = 0; line < 50; ++line)
            qInfo("line %d of a chatty launch", line);
    }
    const QList<QByteArray> messages = messagesOf(path);
    // The 48 lines that did not fit leave one notice between them, not one each.
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0], "line 0 of a chatty launch");
    EXPECT_EQ(messages[1], "line 1 of a chatty launch");
    EXPECT_EQ(messages[2], "[Log] The log is full; later lines of this launch are not kept.");
}

TEST(ProgramLog, TheEnvironmentAsksForEverythingWithAnythingButZero)
{
    // The environment belongs to the whole process, so the value read here is written back at the
    // end.
    const QByteArray before = qgetenv(ProgramLog::kTerminalVariable);
    for (const auto &[value, expected] :
         std::vector<std::pair<QByteArray, ProgramLog::Terminal>>{{"", ProgramLog::Terminal::needed},
                                                                  {"0", ProgramLog::Terminal::needed},
                                                                  {"1", ProgramLog::Terminal::everything},
                                                                  {"yes", ProgramLog::Terminal::everything}}) {
        qputenv(ProgramLog::kTerminalVariable, value);
        EXPECT_EQ(ProgramLog::terminalFromEnvironment(), expected) << value.constData();
    }
    qputenv(ProgramLog::kTerminalVariable, before);
}

} // namespace
