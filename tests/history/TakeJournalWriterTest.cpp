#include "history/TakeJournal.h"
#include "history/TakeJournalWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

using namespace talvenor;

namespace {

class TakeJournalWriterTest : public ::testing::Test {
protected:
    std::shared_ptr<TakeJournal> journal()
    {
        return std::make_shared<TakeJournal>(m_folder.path(), m_id, QDateTime::currentDateTimeUtc(), std::nullopt);
    }
    qint64 journalledSamples() const
    {
        const QFileInfo file(QDir(m_folder.path()).filePath(TakeJournal::fileName(m_id)));
        return file.exists() ? (file.size() - TakeJournal::kHeaderSize) / 2 : -1;
    }

    QTemporaryDir m_folder;
    const QUuid m_id = QUuid::createUuid();
};

// What the capture thread hands over reaches the disk while the take goes on, not only at its
// end; the end writes the rest, and nothing comes after it.
TEST_F(TakeJournalWriterTest, AudioReachesTheJournalWhileTheTakeGoesOnAndAllOfItByTheEnd)
{
    TakeJournalWriter writer(journal(), QStringLiteral("test journal"));
    const std::vector<float> block(160, 0.25f);
    std::thread capture([&] {
        for (int i = 0; i < 100; ++i)
            writer.append(block);
    });
    capture.join();
    // A second of audio, and the take not ended: it is on disk after the writer's next step.
    ASSERT_TRUE(QTest::qWaitFor([&] { return journalledSamples() == 16000; }, 20000)) << journalledSamples();

    writer.append(std::vector<float>(80, -0.5f));
    writer.finish();
    EXPECT_TRUE(writer.hasEnded());
    EXPECT_EQ(journalledSamples(), 16080);
    writer.append(block);
    EXPECT_EQ(journalledSamples(), 16080);
}

// A disk that stops answering while audio piles up: the journal keeps what it wrote, stops taking
// more, and its end does not write the pile.
TEST_F(TakeJournalWriterTest, AudioPilingUpBeyondTheBacklogIsNoLongerJournalled)
{
    // A step longer than the test: nothing is written before the end.
    TakeJournalWriter writer(journal(), {}, std::chrono::hours(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return journalledSamples() == 0; }, 20000));
    writer.append(std::vector<float>(TakeJournalWriter::kBacklogSamples, 0.25f));
    writer.append(std::vector<float>(1, 0.25f));
    writer.finish();
    EXPECT_EQ(journalledSamples(), 0);
}

} // namespace
