/*
 * Checks, byte for byte, the WAV files that hold recorded samples: a 44-byte header, then 16-bit
 * little-endian samples. Encoding and the header's limits are checked in memory, writing and
 * reading back through real files in a temporary folder that goes away with its test. The helpers
 * read at fixed offsets behind that header, so a change of layout has to be made in them as well.
 */
#include "history/HistoryAudioFile.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

using talvenor::HistoryAudioFile;
using talvenor::testing::readFileBytes;

namespace {

quint32 le32At(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

// Counts in samples, not bytes: index 15999 lies at 44 + 31998 = 32042, the last two bytes of a
// one-second file of 32044. Nothing checks the bounds, so the index must lie within the array.
qint16 sampleAt(const QByteArray &bytes, int index)
{
    return qFromLittleEndian<qint16>(bytes.constData() + 44 + 2 * index);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // The destructor closes the file on return, which flushes it, so a caller can read the path
    // straight away. A failed ASSERT leaves only this helper, and the calling test goes on.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(HistoryAudioFileTest, OneSecondIsTheFixedHeaderFollowedByTheSamples)
{
    QTemporaryDir dir;
    const QUuid id = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    const std::vector<float> samples(16000, 0.25f);

    // The folder does not exist yet, so write has to make it; its permissions are checked at the
    // end.
    const auto written = HistoryAudioFile::write(dir.filePath(QStringLiteral("Recordings")), samples, id);
    ASSERT_TRUE(std::holds_alternative<QString>(written));
    const QString path = std::get<QString>(written);
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E.wav"));

    const QByteArray bytes = readFileBytes(path);
    ASSERT_EQ(bytes.size(), 32044);
    const QByteArray expectedHeader = QByteArray::fromHex("52494646" "247d0000" "57415645" "666d7420" "10000000"
                                                          "0100" "0100" "803e0000" "007d0000" "0200" "1000"
                                                          "64617461" "007d0000");
    EXPECT_EQ(bytes.left(44), expectedHeader);
    // The first size field leaves out the eight bytes up to its own end: 32044 - 8 = 32036. The
    // second counts the samples alone, 2 * 16000.
    EXPECT_EQ(le32At(bytes, 4), 32036u);
    EXPECT_EQ(le32At(bytes, 40), 32000u);
    // 0.25 * 32767 = 8191.75, cut to 8191.
    EXPECT_EQ(sampleAt(bytes, 0), 8191);
    EXPECT_EQ(sampleAt(bytes, 15999), 8191);
    // The recordings folder is private to the user.
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST(HistoryAudioFileTest, SamplesAreClippedAndTruncatedTowardZero)
{
    const std::vector<float> samples{1.5f, 1.0f, 0.5f, -1.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(),
                                     -0.5f, 0.0f};
    const std::optional<QByteArray> bytes = HistoryAudioFile::encode(samples);
    ASSERT_TRUE(bytes);
    // 0.5 * 32767 = 16383.5 loses its fraction on both sides of zero; rounding down would turn
    // -0.5 into -16384. Full scale is 32767 both ways, so -32768 does not occur, and NaN comes out
    // as the positive limit.
    const qint16 expected[] = {32767, 32767, 16383, -32767, -32767, 32767, -16383, 0};
    for (int i = 0; i < int(std::size(expected)); ++i)
        EXPECT_EQ(sampleAt(*bytes, i), expected[i]) << "sample " << i;
}

TEST(HistoryAudioFileTest, TheHeaderRefusesCountsItsSizeFieldsCannotHold)
{
    // 36 + 2n must fit 32 bits: the largest n is 2 147 483 629.
    const std::optional<QByteArray> largest = HistoryAudioFile::header(HistoryAudioFile::kMaxSampleCount);
    ASSERT_TRUE(largest);
    EXPECT_EQ(le32At(*largest, 4), 4294967294u);
    EXPECT_EQ(le32At(*largest, 40), 4294967258u);
    // One sample more makes 36 + 2 * 2147483630 = 4294967296, just past 32 bits.
    EXPECT_FALSE(HistoryAudioFile::header(HistoryAudioFile::kMaxSampleCount + 1));
    // Here the data size alone, 4294967294, would still fit; the 36 bytes added to it do not.
    EXPECT_FALSE(HistoryAudioFile::header(std::numeric_limits<qint32>::max()));
}

TEST(HistoryAudioFileTest, WritingAgainReplacesTheFile)
{
    QTemporaryDir dir;
    const QUuid id = QUuid::createUuid();
    const auto first = HistoryAudioFile::write(dir.path(), std::vector<float>(100, 0.1f), id);
    // Shorter than the first on purpose: bytes left over from the longer file would show in the
    // size.
    const auto second = HistoryAudioFile::write(dir.path(), std::vector<float>(10, 0.1f), id);
    ASSERT_TRUE(std::holds_alternative<QString>(second));
    EXPECT_EQ(std::get<QString>(first), std::get<QString>(second));
    EXPECT_EQ(readFileBytes(std::get<QString>(second)).size(), 44 + 20);
}

TEST(HistoryAudioFileTest, AFolderThatCannotBeMadeIsAFailure)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("blocker")), "x");
    // The parent is a plain file, so the folder cannot be made whatever rights the test runs with.
    const auto written = HistoryAudioFile::write(dir.filePath(QStringLiteral("blocker/Recordings")),
                                                 std::vector<float>(10, 0.f), QUuid::createUuid());
    ASSERT_TRUE(std::holds_alternative<talvenor::HistoryAudioFileError>(written));
    EXPECT_FALSE(std::get<talvenor::HistoryAudioFileError>(written).message.isEmpty());
}

TEST(HistoryAudioFileTest, ReadingBackSkipsTheHeaderAndScalesBy32767)
{
    QTemporaryDir dir;
    EXPECT_FALSE(HistoryAudioFile::readSamples(dir.filePath(QStringLiteral("missing.wav"))));

    const QByteArray header = *HistoryAudioFile::header(0);
    writeFile(dir.filePath(QStringLiteral("empty.wav")), header);
    EXPECT_FALSE(HistoryAudioFile::readSamples(dir.filePath(QStringLiteral("empty.wav"))));

    // Half a sample is dropped, but the file still counts as readable: the result is present and
    // empty, unlike the bare header above, which gives no result.
    writeFile(dir.filePath(QStringLiteral("odd.wav")), header + QByteArray(1, '\x01'));
    const auto odd = HistoryAudioFile::readSamples(dir.filePath(QStringLiteral("odd.wav")));
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->empty());

    const auto written = HistoryAudioFile::write(dir.path(), std::vector<float>{1.0f, -1.0f, 0.5f}, QUuid::createUuid());
    const auto samples = HistoryAudioFile::readSamples(std::get<QString>(written));
    ASSERT_TRUE(samples);
    ASSERT_EQ(samples->size(), 3u);
    EXPECT_FLOAT_EQ((*samples)[0], 1.0f);
    EXPECT_FLOAT_EQ((*samples)[1], -1.0f);
    // Truncation on writing is not undone: 0.5 was stored as 16383 and comes back slightly below
    // 0.5.
    EXPECT_FLOAT_EQ((*samples)[2], 16383.0f / 32767.0f);
}
