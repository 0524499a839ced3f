// The real program started over a preference file that is no preference file: a FIFO (reading
// it would wait for a writer for ever), a link to /dev/zero (reading it would never end), a
// directory and a 200 MB file. Each is set aside unread; the program comes up and answers on the
// accessibility bus, and the preference files beside it keep their values.
#include "platform/PreferenceStore.h"
#include "support/LaunchedProgram.h"
#include "support/ShownAccessibles.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace talvenor;

constexpr int kPreferenceStartTimeoutMs = 30000;

TEST(PreferenceFilesDesktop, TheProgramStartsOverAPreferenceFileThatIsNoFileAndKeepsTheOthers)
{
    if (!talvenor::testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    struct Case {
        const char *name;
        std::function<bool(const QString &)> make;
    };
    const std::vector<Case> cases{
        {"fifo", [](const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
        {"link to /dev/zero", [](const QString &path) { return QFile::link(QStringLiteral("/dev/zero"), path); }},
        {"directory", [](const QString &path) { return QDir().mkpath(path); }},
        {"200 MB", [](const QString &path) {
             QFile file(path);
             // Sparse: the size is what counts, no block is written.
             return file.open(QIODevice::WriteOnly) && file.write("{\"values\":{") == 11 && file.resize(200 * 1024 * 1024);
         }},
    };
    const QString shared = talvenor::testing::LaunchedProgram::sharedPreferencesPath();
    const QString folder = QFileInfo(shared).absolutePath();
    // Another suite of the program's preferences, which must come through untouched.
    const QString other = QDir(folder).filePath(QStringLiteral("com.mossgrin.Talvenor.debug.json"));
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        {
            PreferenceStore kept(other);
            ASSERT_TRUE(kept.setValue(QStringLiteral("kept"), 7));
        }
        ASSERT_TRUE(testCase.make(shared));

        talvenor::testing::LaunchedProgram program;
        QElapsedTimer sinceStart;
        sinceStart.start();
        ASSERT_TRUE(program.start());
        const bool answers = QTest::qWaitFor(
            [&] { return !talvenor::testing::shownAccessibles(program.processId()).isEmpty(); }, kPreferenceStartTimeoutMs);
        std::printf("%s: answering on the accessibility bus %lld ms after the start\n", testCase.name, sinceStart.elapsed());
        ASSERT_TRUE(answers) << program.output().toStdString();
        EXPECT_TRUE(program.output().contains(QStringLiteral("so it was not read"))) << program.output().toStdString();
        EXPECT_TRUE(program.stop()) << program.output().toStdString();
        PreferenceStore kept(other);
        EXPECT_EQ(kept.value(QStringLiteral("kept")), QVariant(qint64(7)));
        const QFileInfo aside(shared + QStringLiteral(".corrupt"));
        EXPECT_TRUE(aside.exists() || aside.isSymLink()) << "what was there is not kept aside";
    }
}

} // namespace
