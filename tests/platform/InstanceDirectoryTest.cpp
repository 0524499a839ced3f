/*
 * Checks which folder InstanceDirectory::resolve picks from the session's runtime folder and a
 * fallback. The runtime folder counts only if it is a real folder, owned by the user and closed to
 * others; if not, the fallback is used, created or narrowed to mode 0700 as needed. If neither
 * will do, the answer is no folder. Everything is built inside temporary folders, and what needs a
 * change of owner runs only as root.
 */
#include "platform/InstanceDirectory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using talvenor::InstanceDirectory;

namespace {

// Used only where the test runs as root, whose id is 0, so it is sure to differ from the test's
// own user.
constexpr uid_t kOtherUser = 65534;

mode_t modeOf(const QString &path)
{
    struct stat info {};
    // lstat describes a link itself and not its target. The mask drops the file type and keeps the
    // permission bits; a path that can't be read gives 0, which can't pass for 0700.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool makeFolder(const QString &path, mode_t mode)
{
    // The mode is set in a second step, because the one a new folder gets depends on the process's
    // umask.
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

struct RuntimeCase {
    const char *name;
    // Prepares the session's runtime folder under `root` and returns its path.
    std::function<QString(const QString &root)> prepare;
    bool isUsed;
    bool needsRoot = false;
};

class RuntimeFolder : public ::testing::TestWithParam<RuntimeCase> {};

TEST_P(RuntimeFolder, OnlyAFolderPrivateToTheUserIsUsedElseTheFallback)
{
    const RuntimeCase &c = GetParam();
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "changing a folder's owner needs root";
    QTemporaryDir root;
    const QString runtime = c.prepare(root.path());
    // Its parent "cache" doesn't exist either, so resolve has to create the whole path.
    const QString fallback = root.filePath("cache/Talvenor-runtime");

    const std::optional<QString> chosen = InstanceDirectory::resolve(runtime, fallback);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, c.isUsed ? runtime : fallback);
    // With the runtime folder in use nothing here requires the fallback to exist, so its mode is
    // checked only when it was chosen.
    if (!c.isUsed) {
        EXPECT_EQ(modeOf(fallback), 0700u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeFolder,
    ::testing::Values(
        RuntimeCase{"private", [](const QString &root) { return makeFolder(root + "/run", 0700) ? root + "/run" : QString(); }, true},
        RuntimeCase{"unset", [](const QString &) { return QString(); }, false},
        RuntimeCase{"missing", [](const QString &root) { return root + "/run"; }, false},
        RuntimeCase{"a_file",
                    [](const QString &root) {
                        QFile file(root + "/run");
                        file.open(QIODevice::WriteOnly);
                        return root + "/run";
                    },
                    false},
        RuntimeCase{"open_to_others", [](const QString &root) { return makeFolder(root + "/run", 0777) ? root + "/run" : QString(); }, false},
        RuntimeCase{"a_link",
                    [](const QString &root) {
                        // The target is private and the user's own, so being a link is the only
                        // thing that can rule this case out.
                        makeFolder(root + "/real", 0700);
                        QFile::link(root + "/real", root + "/run");
                        return root + "/run";
                    },
                    false},
        RuntimeCase{"another_users",
                    [](const QString &root) {
                        // The mode is right here, which leaves the owner as the only reason to
                        // refuse.
                        makeFolder(root + "/run", 0700);
                        EXPECT_EQ(::chown(QFile::encodeName(root + "/run").constData(), kOtherUser, kOtherUser), 0);
                        return root + "/run";
                    },
                    false, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(InstanceDirectory, AnOwnFallbackOpenToOthersIsMadePrivate)
{
    QTemporaryDir root;
    const QString fallback = root.filePath("Talvenor-runtime");
    ASSERT_TRUE(makeFolder(fallback, 0755));
    // An open runtime folder is passed over, but an open fallback of the user's own is repaired:
    // 0755 becomes 0700.
    EXPECT_EQ(InstanceDirectory::resolve({}, fallback), fallback);
    EXPECT_EQ(modeOf(fallback), 0700u);
}

TEST(InstanceDirectory, NoTrustworthyFolderIsNoFolder)
{
    QTemporaryDir root;
    // A link in the fallback's place could lead to anyone's folder.
    ASSERT_TRUE(makeFolder(root.filePath("elsewhere"), 0700));
    ASSERT_TRUE(QFile::link(root.filePath("elsewhere"), root.filePath("Talvenor-runtime")));
    EXPECT_EQ(InstanceDirectory::resolve({}, root.filePath("Talvenor-runtime")), std::nullopt);
    EXPECT_EQ(InstanceDirectory::resolve(root.filePath("missing"), QString()), std::nullopt);

    if (::geteuid() == 0) {
        const QString foreign = root.filePath("foreign");
        ASSERT_TRUE(makeFolder(foreign, 0700));
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), kOtherUser, kOtherUser), 0);
        EXPECT_EQ(InstanceDirectory::resolve({}, foreign), std::nullopt);
        EXPECT_EQ(modeOf(foreign), 0700u); // and left as it was
    }
}

} // namespace
