#include "platform/WholeFileWrite.h"
#include "support/SmallFileSystem.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using talvenor::writeWholeFile;
using talvenor::testing::SmallFileSystem;

namespace {

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A full disk, whether the new file fits not at all or in part: the earlier file stays as it
// was, no empty or cut-off file takes its place, and the reason is the system's own.
TEST(WholeFileWrite, OnAFullDiskTheEarlierFileStaysAndTheReasonIsNamed)
{
    SmallFileSystem disk;
    if (const std::optional<QString> why = disk.mount(256))
        GTEST_SKIP() << why->toStdString();
    const QString earlier = QDir(disk.path()).filePath(QStringLiteral("earlier.json"));
    const QString fresh = QDir(disk.path()).filePath(QStringLiteral("fresh.json"));
    ASSERT_EQ(writeWholeFile(earlier, "earlier contents"), std::nullopt);

    struct Case {
        const char *name;
        qsizetype bytes; // larger than what is left: part of it fits
        qsizetype roomLeft;
    };
    for (const Case &c : {Case{"a small file, nothing left", 3000, 0}, Case{"a large file, part fits", 200'000, 64'000}}) {
        SCOPED_TRACE(c.name);
        const QString room = QDir(disk.path()).filePath(QStringLiteral("room"));
        if (c.roomLeft > 0) {
            ASSERT_EQ(writeWholeFile(room, QByteArray(c.roomLeft, 'r')), std::nullopt);
        }
        ASSERT_TRUE(disk.fill());
        QFile::remove(room);
        const QByteArray contents(c.bytes, 'x');
        for (const QString &path : {earlier, fresh}) {
            const std::optional<QString> failure = writeWholeFile(path, contents);
            ASSERT_TRUE(failure);
            EXPECT_EQ(*failure, QStringLiteral("No space left on device"));
        }
        EXPECT_EQ(contentsOf(earlier), "earlier contents");
        EXPECT_FALSE(QFile::exists(fresh));
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("fresh")), QStringList());
        disk.free();
    }

    // With room again the same write goes through whole.
    ASSERT_EQ(writeWholeFile(fresh, QByteArray(3000, 'x')), std::nullopt);
    EXPECT_EQ(contentsOf(fresh), QByteArray(3000, 'x'));
}

TEST(WholeFileWrite, AFolderThatIsNotThereIsNamedAsTheReason)
{
    const std::optional<QString> failure = writeWholeFile(QStringLiteral("/nonexistent-folder/x/file"), "x");
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->isEmpty());
    EXPECT_NE(*failure, QStringLiteral("Unknown error"));
}

} // namespace
