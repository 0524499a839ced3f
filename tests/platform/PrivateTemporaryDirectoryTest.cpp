/*
 * Checks how a private temporary folder is claimed when the wanted name may already be occupied.
 * acquire() gives the fixed name if it is free or already the user's own folder, and otherwise a
 * sibling whose name adds a dot and a suffix; existing() finds either kind again in a later run.
 * The helpers set up the occupied states and read modes without following links. Changing an owner
 * needs root, so those parts are left out for other users.
 */
#include "platform/PrivateTemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using talvenor::PrivateTemporaryDirectory;

namespace private_temporary_directory_test {

// Has to differ from the user running the test. The parts that use it run as root, whose id is 0.
constexpr uid_t kOtherUser = 65534;

// Uses lstat, so a link would report its own mode and not its target's. A failure gives 0, which
// cannot be mistaken for the expected 0700.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The mode is set by a separate chmod because the umask cuts what a new folder gets: with a umask
// of 022, 0777 would end up as 0755.
bool makeFolder(const QString &path, mode_t mode)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// lchown changes a link itself, not what it points to.
bool giveAway(const QString &path)
{
    return ::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0;
}

struct FixedNameCase {
    const char *name;
    // Puts something in the fixed name's place (or nothing).
    std::function<void(const QString &fixed, const QString &root)> prepare;
    // True if acquire() must return the fixed name itself, false if it must fall back to a
    // sibling.
    bool isFixedNameUsed;
    bool needsRoot = false;
};

class FixedName : public ::testing::TestWithParam<FixedNameCase> {};

// Whatever holds the fixed name, a folder private to the user is had, the same one again by a
// later run, and nothing of what held the name is followed or changed.
TEST_P(FixedName, APrivateFolderIsAlwaysHadAndFoundAgainByALaterRun)
{
    const FixedNameCase &c = GetParam();
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "changing an owner needs root";
    QTemporaryDir root;
    const QString fixed = root.filePath("Talvenor-1000-app");
    c.prepare(fixed, root.path());
    // Remembers where a link at the fixed name points, or an empty string if there is none, to
    // show afterwards that the link was left as it was.
    const auto before = QFileInfo(fixed).isSymLink() ? QFileInfo(fixed).symLinkTarget() : QString();

    const std::optional<QString> folder = PrivateTemporaryDirectory(fixed).acquire();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder == fixed, c.isFixedNameUsed) << folder->toStdString();
    // For the folder prepared with 0777 this proves that taking it over also closes it to others.
    EXPECT_EQ(modeOf(*folder), 0700u);
    EXPECT_FALSE(QFileInfo(*folder).isSymLink());
    if (!c.isFixedNameUsed) {
        EXPECT_TRUE(folder->startsWith(fixed + QLatin1Char('.'))) << folder->toStdString();
        EXPECT_EQ(QFileInfo(fixed).isSymLink() ? QFileInfo(fixed).symLinkTarget() : QString(), before);
    }
    QFile file(QDir(*folder).filePath("take.wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // The next run: the same folder, and what it holds.
    const PrivateTemporaryDirectory later(fixed);
    // Asked before the second acquire(), so the list shows what the first run left behind. Exactly
    // one entry means that the file, link or foreign folder at the fixed name is not counted.
    EXPECT_EQ(later.existing(), QStringList{*folder});
    EXPECT_EQ(later.acquire(), folder);
    EXPECT_TRUE(PrivateTemporaryDirectory::isOwnFile(QDir(*folder).filePath("take.wav")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FixedName,
    ::testing::Values(
        FixedNameCase{"free", [](const QString &, const QString &) {}, true},
        FixedNameCase{"own_and_private", [](const QString &fixed, const QString &) { makeFolder(fixed, 0700); }, true},
        FixedNameCase{"own_but_open_to_everyone", [](const QString &fixed, const QString &) { makeFolder(fixed, 0777); },
                      true},
        FixedNameCase{"a_file",
                      [](const QString &fixed, const QString &) {
                          // An ASSERT returns from the function it stands in, here only the
                          // lambda, which must therefore return void.
                          QFile file(fixed);
                          ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                      },
                      false},
        FixedNameCase{"a_link_to_a_private_folder",
                      [](const QString &fixed, const QString &root) {
                          ASSERT_TRUE(makeFolder(root + "/elsewhere", 0700));
                          ASSERT_TRUE(QFile::link(root + "/elsewhere", fixed));
                      },
                      false},
        FixedNameCase{"made_first_by_another_user",
                      [](const QString &fixed, const QString &) {
                          ASSERT_TRUE(makeFolder(fixed, 0777));
                          ASSERT_TRUE(giveAway(fixed));
                      },
                      false, true}),
    [](const auto &info) { return std::string(info.param.name); });

// Names beside the fixed one that look like ours but are not are never taken for ours, and an own
// folder that others may enter is closed before it is listed.
TEST(PrivateTemporaryDirectory, OnlyFoldersOfTheUsersOwnClosedToOthersAreFound)
{
    QTemporaryDir root;
    const QString fixed = root.filePath("Talvenor-1000-app");
    // Starts out readable by others, and must be closed to 0700 by the time it is listed. The
    // sibling with 0777 below is neither listed nor changed.
    ASSERT_TRUE(makeFolder(fixed, 0755));
    ASSERT_TRUE(makeFolder(fixed + ".open00", 0777));
    ASSERT_TRUE(makeFolder(root.filePath("elsewhere"), 0700));
    ASSERT_TRUE(QFile::link(root.filePath("elsewhere"), fixed + ".link00"));
    // mkdtemp fills in six characters, so a longer suffix marks a folder that was not made that
    // way, even though its owner and mode would fit.
    ASSERT_TRUE(makeFolder(fixed + ".longer-than-mkdtemp", 0700));
    ASSERT_TRUE(makeFolder(fixed + ".ours00", 0700));
    if (::geteuid() == 0) {
        ASSERT_TRUE(makeFolder(fixed + ".other0", 0700));
        ASSERT_TRUE(giveAway(fixed + ".other0"));
        QFile planted(fixed + "/planted.wav");
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.close();
        // The file lies in the user's own folder but belongs to someone else, so the folder alone
        // does not decide whose file it is.
        ASSERT_TRUE(giveAway(planted.fileName()));
        EXPECT_FALSE(PrivateTemporaryDirectory::isOwnFile(planted.fileName()));
    }
    ASSERT_TRUE(QFile::link(root.filePath("elsewhere"), fixed + "/linked.wav"));
    EXPECT_FALSE(PrivateTemporaryDirectory::isOwnFile(fixed + "/linked.wav"));

    EXPECT_EQ(PrivateTemporaryDirectory(fixed).existing(), (QStringList{fixed, fixed + ".ours00"}));
    EXPECT_EQ(modeOf(fixed), 0700u);
    EXPECT_EQ(modeOf(fixed + ".open00"), 0777u); // not ours to change
    EXPECT_EQ(PrivateTemporaryDirectory(QString()).acquire(), std::nullopt);
}

} // namespace private_temporary_directory_test
