#include "history/HistoryAudioFile.h"
#include "history/JournalRoom.h"
#include "history/TakeJournal.h"
#include "history/support/HistoryLogCapture.h"
#include "support/SmallFileSystem.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <variant>
#include <vector>

#include <sys/stat.h>

using namespace talvenor;
using talvenor::testing::HistoryLogCapture;
using talvenor::testing::readFileBytes;
using talvenor::testing::SmallFileSystem;

namespace {

constexpr qint64 kBlockBytes = 8000; // a quarter of a second of audio as the journal stores it

// The room the disk gives `path`: what it holds and what is held for it ahead.
qint64 allocatedBytes(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return qint64(status.st_blocks) * 512;
}

// A journal on a file system of its own, holding `roomAheadBytes` ahead.
class TakeJournalRoom : public ::testing::Test {
protected:
    std::unique_ptr<TakeJournal> journalOn(const SmallFileSystem &disk, qint64 roomAheadBytes,
                                           const QString &fallbackFolder = {},
                                           JournalRoom::Request request = &fileRoom::reserve)
    {
        m_path = QDir(disk.path()).filePath(TakeJournal::fileName(m_id));
        return std::make_unique<TakeJournal>(disk.path(), m_id, QDateTime::currentDateTimeUtc(), std::nullopt,
                                             fallbackFolder, JournalRoom(roomAheadBytes, std::move(request)));
    }
    qint64 size() const { return QFileInfo(m_path).size(); }
    qint64 roomAhead() const { return allocatedBytes(m_path) - size(); }

    // A block of a quarter of a second, each block's samples its own.
    std::vector<float> block()
    {
        ++m_blocks;
        std::vector<float> samples(std::size_t(kBlockBytes / 2), 0.0f);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = float((int(i) + m_blocks) % 200 - 100) / 128.0f;
        m_spoken.insert(m_spoken.end(), samples.begin(), samples.end());
        return samples;
    }

    const QUuid m_id = QUuid::createUuid();
    QString m_path;
    int m_blocks = 0;
    std::vector<float> m_spoken;
};

// The journal holds its room a stretch ahead of what it wrote and holds it again as the take goes
// on, while its size is what it wrote at every moment; at its end the room it did not use goes back.
TEST_F(TakeJournalRoom, RoomIsHeldAheadOfWhatIsWrittenGrowsWithTheTakeAndGoesBackAtItsEnd)
{
    SmallFileSystem disk;
    if (const std::optional<QString> why = disk.mount(4 * 1024))
        GTEST_SKIP() << why->toStdString();
    constexpr qint64 kStretch = 64 * 1024;
    std::unique_ptr<TakeJournal> journal = journalOn(disk, kStretch);
    journal->begin();
    EXPECT_EQ(size(), TakeJournal::kHeaderSize);
    EXPECT_GE(roomAhead(), kStretch - TakeJournal::kHeaderSize);

    // Three stretches of audio: the room keeps ahead of it, never more than a stretch and a page.
    qint64 written = TakeJournal::kHeaderSize;
    while (written < 3 * kStretch) {
        journal->append(block());
        written += kBlockBytes;
        ASSERT_EQ(size(), written);
        EXPECT_GE(roomAhead(), kStretch / 2) << "at " << written;
        EXPECT_LE(roomAhead(), kStretch + 4096) << "at " << written;
    }
    EXPECT_GT(allocatedBytes(m_path), 3 * kStretch);

    journal->end();
    EXPECT_EQ(size(), written);
    EXPECT_LT(roomAhead(), 4096) << "the room not used is still held";
    EXPECT_EQ(readFileBytes(m_path).mid(TakeJournal::kHeaderSize), HistoryAudioFile::encode(m_spoken)->mid(44));
}

// The disk fills once the take has begun: the journal writes on into the room it holds, though
// the room cannot grow any more; once that is used up, it goes to its fallback folder with all it held.
TEST_F(TakeJournalRoom, ADiskThatFillsMidTakeTakesTheAudioTheRoomHeldThenTheJournalGoesAside)
{
    SmallFileSystem disk;
    if (const std::optional<QString> why = disk.mount(1024))
        GTEST_SKIP() << why->toStdString();
    QTemporaryDir elsewhere;
    const QString fallback = QDir(elsewhere.path()).filePath(QStringLiteral("aside"));
    constexpr qint64 kStretch = 4 * kBlockBytes; // a second
    std::unique_ptr<TakeJournal> journal = journalOn(disk, kStretch, fallback);
    journal->begin();
    journal->append(block());
    HistoryLogCapture log;
    ASSERT_TRUE(disk.fill());

    for (int i = 0; i < 3; ++i)
        journal->append(block());
    EXPECT_EQ(size(), TakeJournal::kHeaderSize + 4 * kBlockBytes);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] Holding no more room ahead of the recording while "
                                                   "it is captured: the disk has no more to spare"))
                  .size(),
              1)
        << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(log.linesStartingWith(QStringLiteral("[HistoryStore] Keeping the recording while it is captured in "))
                    .isEmpty());

    journal->append(block());
    const QString aside = QDir(fallback).filePath(TakeJournal::fileName(m_id));
    EXPECT_FALSE(QFileInfo::exists(m_path));
    EXPECT_EQ(QFileInfo(aside).size(), TakeJournal::kHeaderSize + 5 * kBlockBytes);
    journal->end();
    EXPECT_EQ(readFileBytes(aside).mid(TakeJournal::kHeaderSize), HistoryAudioFile::encode(m_spoken)->mid(44));
}

// A program that ends mid-take gives nothing back: the room stays held past the journal's end
// until the journal goes, and the next start reads the samples written, not that room as silence.
TEST_F(TakeJournalRoom, TheRoomLeftByAProgramThatEndedMidTakeIsNotReadAsAudio)
{
    SmallFileSystem disk;
    if (const std::optional<QString> why = disk.mount(4 * 1024))
        GTEST_SKIP() << why->toStdString();
    std::unique_ptr<TakeJournal> journal = journalOn(disk, TakeJournal::kRoomAheadBytes);
    journal->begin();
    for (int i = 0; i < 4; ++i)
        journal->append(block());
    journal.reset(); // no end()
    EXPECT_GT(roomAhead(), TakeJournal::kRoomAheadBytes / 2);

    QTemporaryDir folder;
    const QString audio = QDir(folder.path()).filePath(QStringLiteral("take.wav"));
    const TakeJournal::Recovery recovery = TakeJournal::recover(m_path, audio);
    ASSERT_EQ(recovery.outcome, TakeJournal::Recovery::Outcome::recovered) << recovery.reason.toStdString();
    EXPECT_EQ(recovery.sampleCount, qint64(m_spoken.size()));
    EXPECT_EQ(readFileBytes(audio), *HistoryAudioFile::encode(m_spoken));
}

// A file system that cannot hold room ahead: the journal writes every block as it comes, as it
// would without room, and says once why it holds none.
TEST_F(TakeJournalRoom, OnAFileSystemThatCannotHoldRoomTheJournalWritesAsItComes)
{
    SmallFileSystem disk;
    if (const std::optional<QString> why = disk.mountWithoutRoomAhead())
        GTEST_SKIP() << why->toStdString();
    HistoryLogCapture log;
    std::unique_ptr<TakeJournal> journal = journalOn(disk, TakeJournal::kRoomAheadBytes);
    journal->begin();
    for (int i = 0; i < 8; ++i)
        journal->append(block());
    EXPECT_EQ(size(), TakeJournal::kHeaderSize + 8 * kBlockBytes);
    journal->end();
    EXPECT_EQ(readFileBytes(m_path).mid(TakeJournal::kHeaderSize), HistoryAudioFile::encode(m_spoken)->mid(44));
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] Holding no room ahead of the recording while it is "
                                                   "captured: "))
                  .size(),
              1)
        << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(log.linesStartingWith(QStringLiteral("[HistoryStore] Stopped keeping")).isEmpty());
}

// The small disks a journal's room is tried on: tmpfs gives back a request it cannot grant whole,
// ext4 keeps what it allocated of it.
struct SmallDisk {
    const char *name;
    std::optional<QString> (*mount)(SmallFileSystem &disk);
};

void PrintTo(const SmallDisk &disk, std::ostream *out)
{
    *out << disk.name;
}

class TakeJournalRoomOnASmallDisk : public TakeJournalRoom, public ::testing::WithParamInterface<SmallDisk> {};

// A disk with less left than a stretch, as a nearly full one has: the journal holds a good share
// of it, leaving beside it room for a WAV of all it holds and for the row, and writes into it in
// place once another program has taken the rest; at its end the room it did not use goes back and
// takes the take's WAV.
TEST_P(TakeJournalRoomOnASmallDisk, AStretchTheDiskCannotGiveWholeHoldsWhatItCanAndTheJournalWritesIntoIt)
{
    SmallFileSystem disk;
    if (const std::optional<QString> why = GetParam().mount(disk))
        GTEST_SKIP() << why->toStdString();
    constexpr qint64 kLeft = 1500 * 1024; // about 47 s of audio, less than the stretch
    ASSERT_TRUE(disk.fillAllBut(kLeft));
    const qint64 left = disk.freeBytes();
    ASSERT_LT(left, TakeJournal::kRoomAheadBytes);
    HistoryLogCapture log;
    std::unique_ptr<TakeJournal> journal = journalOn(disk, TakeJournal::kRoomAheadBytes);
    journal->begin();
    EXPECT_GT(roomAhead(), left / 3) << "of " << left << " left";
    EXPECT_GE(disk.freeBytes(), size() + roomAhead() + JournalRoom::kRowBytes)
        << "a WAV of all the journal holds and the row have no room beside it";

    ASSERT_TRUE(disk.fill());
    for (int i = 0; i < 40; ++i) { // ten seconds
        journal->append(block());
        ASSERT_EQ(size(), TakeJournal::kHeaderSize + qint64(i + 1) * kBlockBytes) << "at block " << i;
    }
    // Each reason once, the one after the other.
    for (const QString &said : {QStringLiteral("Holding less room ahead of the recording while it is captured: "),
                                QStringLiteral("Holding no more room ahead of the recording while it is captured: "
                                               "the disk has no more to spare")})
        EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] ") + said).size(), 1)
            << said.toStdString() << "\n" << log.lines().join(u'\n').toStdString();
    journal->end();
    EXPECT_LT(roomAhead(), 4096) << "the room not used is still held";
    EXPECT_EQ(readFileBytes(m_path).mid(TakeJournal::kHeaderSize), HistoryAudioFile::encode(m_spoken)->mid(44));
    const std::variant<QString, HistoryAudioFileError> wav = HistoryAudioFile::write(disk.path(), m_spoken, m_id);
    ASSERT_TRUE(std::holds_alternative<QString>(wav)) << std::get<HistoryAudioFileError>(wav).message.toStdString();
    EXPECT_EQ(readFileBytes(std::get<QString>(wav)), *HistoryAudioFile::encode(m_spoken));
}

// A program killed mid-take leaves its journal holding room past its end; the next start, with
// the disk still full, gives that room back and writes the take's WAV into it, all of it.
TEST_P(TakeJournalRoomOnASmallDisk, AJournalLeftMidTakeIsRecoveredWholeOnADiskThatIsStillFull)
{
    SmallFileSystem disk;
    if (const std::optional<QString> why = GetParam().mount(disk))
        GTEST_SKIP() << why->toStdString();
    std::unique_ptr<TakeJournal> journal = journalOn(disk, TakeJournal::kRoomAheadBytes);
    journal->begin();
    for (int i = 0; i < 40; ++i)
        journal->append(block());
    journal.reset(); // no end()
    ASSERT_GT(roomAhead(), 4 * 40 * kBlockBytes);
    ASSERT_TRUE(disk.fill());

    const QString audio = QDir(disk.path()).filePath(HistoryAudioFile::fileName(m_id));
    const TakeJournal::Recovery recovery = TakeJournal::recover(m_path, audio);
    ASSERT_EQ(recovery.outcome, TakeJournal::Recovery::Outcome::recovered) << recovery.reason.toStdString();
    EXPECT_EQ(recovery.sampleCount, qint64(m_spoken.size()));
    EXPECT_EQ(readFileBytes(audio), *HistoryAudioFile::encode(m_spoken));
    EXPECT_LT(roomAhead(), 4096);
    EXPECT_EQ(size(), TakeJournal::kHeaderSize + 40 * kBlockBytes) << "the journal lost some of its samples";
}

// A disk that refuses every request for room from some point on, as one does whose user has
// reached a quota: its free bytes still tell of room to spare. The room the journal held before
// stays held, and once another program has taken the rest of the disk the take's audio goes into
// it in place.
TEST_P(TakeJournalRoomOnASmallDisk, RoomTheDiskRefusesToGrowStaysHeldAndTakesTheAudio)
{
    SmallFileSystem disk;
    if (const std::optional<QString> why = GetParam().mount(disk))
        GTEST_SKIP() << why->toStdString();
    int refusals = 0;
    bool isRefusing = false;
    const auto quota = [&](const QFileDevice &file, qint64 offset, qint64 length) {
        if (!isRefusing)
            return fileRoom::reserve(file, offset, length);
        ++refusals;
        return fileRoom::Reservation{fileRoom::Outcome::noRoom, QStringLiteral("Disk quota exceeded")};
    };
    constexpr qint64 kStretch = 40 * kBlockBytes; // ten seconds
    HistoryLogCapture log;
    std::unique_ptr<TakeJournal> journal = journalOn(disk, kStretch, {}, quota);
    journal->begin();
    const qint64 heldUntil = allocatedBytes(m_path);
    ASSERT_GE(heldUntil, kStretch);

    isRefusing = true;
    while (refusals < 3) { // the room is asked to grow at each block once half of it is used
        journal->append(block());
        ASSERT_LT(size(), heldUntil) << "the room was never asked to grow";
    }
    EXPECT_GE(allocatedBytes(m_path), heldUntil) << "the room held was given back";
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] Holding no more room ahead of the recording while "
                                                   "it is captured: Disk quota exceeded"))
                  .size(),
              1)
        << log.lines().join(u'\n').toStdString();

    ASSERT_TRUE(disk.fill());
    while (size() + kBlockBytes <= heldUntil) {
        const qint64 before = size();
        journal->append(block());
        ASSERT_EQ(size(), before + kBlockBytes) << "the journal took no more at " << before << " of " << heldUntil;
    }
    EXPECT_TRUE(log.linesStartingWith(QStringLiteral("[HistoryStore] Stopped keeping")).isEmpty())
        << log.lines().join(u'\n').toStdString();
    journal->end();
    EXPECT_LT(roomAhead(), 4096) << "the room not used is still held";
    EXPECT_EQ(readFileBytes(m_path).mid(TakeJournal::kHeaderSize), HistoryAudioFile::encode(m_spoken)->mid(44));
}

// A journal the next start does not find any more (another start took it meanwhile) is not
// made anew, empty, by the recovery.
TEST(TakeJournalRecovery, AJournalThatIsGoneIsNotMadeAnew)
{
    QTemporaryDir folder;
    const QString journal = QDir(folder.path()).filePath(TakeJournal::fileName(QUuid::createUuid()));
    const TakeJournal::Recovery recovery =
        TakeJournal::recover(journal, QDir(folder.path()).filePath(QStringLiteral("take.wav")));
    EXPECT_EQ(recovery.outcome, TakeJournal::Recovery::Outcome::failed);
    EXPECT_FALSE(QFileInfo::exists(journal));
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Disks, TakeJournalRoomOnASmallDisk,
    ::testing::Values(SmallDisk{"tmpfs", [](SmallFileSystem &disk) { return disk.mount(8 * 1024); }},
                      SmallDisk{"ext4", [](SmallFileSystem &disk) { return disk.mountExt4(16 * 1024); }}),
    [](const ::testing::TestParamInfo<SmallDisk> &info) { return std::string(info.param.name); });

} // namespace
