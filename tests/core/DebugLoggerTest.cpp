/*
 * Checks DebugLogger's two ways in: log() called directly, and logFromAnyThread(), whose entry
 * appears once the event loop of the logger's thread runs. The tests that log from a worker
 * therefore join it first and then spin the loop with qWaitFor. The first test swaps in its own Qt
 * message handler, which shares file-level globals with the test body because Qt takes a plain
 * function pointer.
 */
#include "core/DebugLogger.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <thread>

using talvenor::DebugLogger;

namespace {

int g_systemLogLines = 0;
QtMessageHandler g_previous = nullptr;

// Lines without the debug prefix go on to the handler installed before, so unrelated Qt messages
// are still reported while the test runs.
void countDebugLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith("[Debug] "))
        ++g_systemLogLines;
    else if (g_previous)
        g_previous(type, context, message);
}

} // namespace

TEST(DebugLogger, KeepsTheNewest500AndMirrorsEveryLine)
{
    DebugLogger logger;
    g_systemLogLines = 0;
    g_previous = qInstallMessageHandler(countDebugLines);
    for (int i = 1; i <= 501; ++i)
        logger.log(QString("line %1").arg(i));
    qInstallMessageHandler(g_previous);

    ASSERT_EQ(logger.entryCount(), 500);
    EXPECT_EQ(logger.entries().first().message, "line 2");
    EXPECT_EQ(logger.entries().last().message, "line 501");
    EXPECT_NE(logger.entries()[0].id, logger.entries()[1].id);
    EXPECT_EQ(g_systemLogLines, 501);
}

TEST(DebugLogger, LinesFromOtherThreadsArriveOnTheLoggersThread)
{
    DebugLogger logger;
    std::thread worker([&logger] { logger.logFromAnyThread("[AudioInputDevice] from worker"); });
    worker.join();
    // The worker has finished, but its line is still queued: nothing has run this thread's event
    // loop yet.
    EXPECT_EQ(logger.entryCount(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return logger.entryCount() == 1; }, 2000));
    EXPECT_EQ(logger.entries().first().message, "[AudioInputDevice] from worker");
}

TEST(DebugLogger, TimeFormatHasMilliseconds)
{
    const QDateTime local(QDate(2026, 1, 31), QTime(9, 5, 7, 42));
    EXPECT_EQ(DebugLogger::formatTime(local), "09:05:07.042");
}

TEST(DebugLogger, SharedLoggerFirstAskedForOnAnotherThreadLivesOnTheApplicationThread)
{
    DebugLogger *fromWorker = nullptr;
    std::thread worker([&fromWorker] {
        fromWorker = &DebugLogger::shared();
        fromWorker->logFromAnyThread("[AudioInputDevice] first use on a worker");
    });
    worker.join();
    ASSERT_EQ(fromWorker, &DebugLogger::shared());
    EXPECT_EQ(fromWorker->thread(), QCoreApplication::instance()->thread());
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return !fromWorker->entries().isEmpty() &&
               fromWorker->entries().last().message == "[AudioInputDevice] first use on a worker";
    }, 2000));
}
