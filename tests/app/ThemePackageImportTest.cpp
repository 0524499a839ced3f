/*
 * Checks the two steps that bring a theme package file into the library: reading it into a record,
 * then installing that record. Both steps answer through a callback, so the fixture wraps them in
 * helpers that process the main thread's events until the answer is there. Test packages are made
 * from the shipped default manifest and written to a temporary folder. Both tests run once on the
 * calling thread and once with the store's worker.
 */
#include "app/ThemePackageLibrary.h"
#include "support/TemporaryThemeLibrary.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeJsonCoding.h"
#include "theme/ThemePackage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace talvenor;

namespace {

// Runs the main thread's queue until `done` holds (a worker answers through it), for at most a
// minute: a hang fails instead of blocking the run.
void runUntil(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(60'000);
    // The condition is tested first, so an answer given during the call itself needs no event
    // processing. Running out of time is not reported here; callers have to look at their result.
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The library as the program has it (`true`: file work on the store's worker) or on the calling
// thread (`false`); the outcomes must be the same.
class ThemePackageImport : public ::testing::TestWithParam<bool>, protected talvenor::testing::TemporaryThemeLibrary<> {
protected:
    ThemePackageImport()
        : TemporaryThemeLibrary({.readsInBackground = GetParam()})
    {
    }

    // Uses the store of the base class, which is constructed before this member and destroyed
    // after it.
    StoreThemePackageLibrary m_library{store};

    // Keeps a test from starting while a background store is still loading its themes.
    void SetUp() override { runUntil([this] { return store.isLoaded(); }); }

    // The file name comes from the id alone, so a second call with the same id and another version
    // writes to the same path.
    QUrl packageOf(const QString &id, const QString &version = QStringLiteral("1.0.0"))
    {
        ThemeDefinition definition = themeJson::decode<ThemeDefinition>(
            talvenor::testing::readFileBytes(talvenor::testing::sourceDir() + QStringLiteral("/resources/Themes/default/manifest.json")));
        definition.id = id;
        definition.name = QStringLiteral("Ink");
        definition.version = version;
        const QString path = root.filePath(id + QStringLiteral(".tlvtheme"));
        themePackage::write(definition, {}, std::nullopt, path);
        return QUrl::fromLocalFile(path);
    }

    ThemePackageResult readNow(const QUrl &package)
    {
        // Empty until the callback has run, which tells "no answer yet" apart from an answer that
        // carries an error.
        std::optional<ThemePackageResult> result;
        m_library.read(package, [&result](const ThemePackageResult &read) { result = read; });
        runUntil([&result] { return result.has_value(); });
        // After a timeout the caller gets a result without a record, so its assertion fails with
        // "no answer" instead of reading an empty optional.
        return result.value_or(ThemePackageResult{std::nullopt, QStringLiteral("no answer")});
    }

    ThemePackageResult installNow(const ThemePackageRecord &record, bool replacing)
    {
        std::optional<ThemePackageResult> result;
        m_library.install(record, replacing, [&result](const ThemePackageResult &installed) { result = installed; });
        runUntil([&result] { return result.has_value(); });
        return result.value_or(ThemePackageResult{std::nullopt, QStringLiteral("no answer")});
    }
};

TEST_P(ThemePackageImport, AnOpenedPackageIsReadThenTheRecordReadIsInstalled)
{
    const QUrl package = packageOf(QStringLiteral("ink"));
    const ThemePackageResult read = readNow(package);
    ASSERT_TRUE(read.record) << read.error.toStdString();
    EXPECT_EQ(read.record->themeID, "ink");
    EXPECT_EQ(read.record->name, "Ink");
    // Reading alone leaves the library as it was; the theme appears only with the install.
    EXPECT_FALSE(m_library.containsTheme(QStringLiteral("ink")));

    // The file changes after it was read: what was read and asked about is installed.
    packageOf(QStringLiteral("ink"), QStringLiteral("2.0.0"));
    const ThemePackageResult installed = installNow(*read.record, false);
    ASSERT_TRUE(installed.record) << installed.error.toStdString();
    // The version tells the two sources apart: 1.0.0 is in the record, 2.0.0 in the file now on
    // disk.
    EXPECT_EQ(installed.record->version, "1.0.0");
    EXPECT_TRUE(m_library.containsTheme(QStringLiteral("ink")));
    EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("Themes/ink.tlvtheme"))));
    // The id is taken by now, so the same record is refused without `replacing` and accepted with
    // it.
    EXPECT_EQ(installNow(*read.record, false).error, "Theme already exists.");
    EXPECT_TRUE(installNow(*read.record, true).record);
}

TEST_P(ThemePackageImport, FilesThatAreNoPackageFailWithTheChecksSentence)
{
    const QString fake = root.filePath(QStringLiteral("fake.tlvtheme"));
    QFile file(fake);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Begins with PK as a zip archive does, but no archive follows.
    file.write("PK but not really");
    file.close();
    const QString fifo = root.filePath(QStringLiteral("x.tlvtheme"));
    // The owner may read and write it, so missing permission cannot be the reason it is refused.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = root.filePath(QStringLiteral("zero.tlvtheme"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), link));
    // Two sentences cover five cases: one for a path that exists but is not a regular file, a
    // folder included, and one for a path that is missing or whose content is no package.
    const struct {
        QString path;
        const char *sentence;
    } rows[] = {
        {fake, "Theme package could not be opened."},
        // Neither blocks: a FIFO without a writer, a device that never ends.
        {fifo, "Theme package is not a regular file."},
        {link, "Theme package is not a regular file."},
        {root.path(), "Theme package is not a regular file."},
        {root.filePath(QStringLiteral("missing.tlvtheme")), "Theme package could not be opened."},
    };
    for (const auto &row : rows) {
        const ThemePackageResult read = readNow(QUrl::fromLocalFile(row.path));
        EXPECT_FALSE(read.record) << row.path.toStdString();
        EXPECT_EQ(read.error, row.sentence) << row.path.toStdString();
    }
}

// Names the runs CallingThread and Worker, so a failure shows which mode it came from.
INSTANTIATE_TEST_SUITE_P(Threads, ThemePackageImport, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? std::string("Worker") : std::string("CallingThread"); });

} // namespace
