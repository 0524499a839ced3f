// The real program with FIFOs named like theme packages: one left in its Themes folder, one
// opened from the command line. Neither has a writer, so reading either would wait for ever;
// the program starts and keeps answering on the accessibility bus.
#include "platform/AppPaths.h"
#include "platform/BundleInfo.h"
#include "platform/PreferenceStore.h"
#include "support/LaunchedProgram.h"
#include "support/ShownAccessibles.h"
#include "support/TestEnvironment.h"
#include "theme/ThemePreferenceKeys.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace talvenor;

constexpr int kStartTimeoutMs = 30000;

bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

TEST(ThemeFilesDesktop, FifosNamedLikePackagesHoldUpNeitherTheStartNorTheInterface)
{
    if (!talvenor::testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    PreferenceStore shared(talvenor::testing::LaunchedProgram::sharedPreferencesPath());
    ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.onboardingCompletedV2"), true));
    ASSERT_TRUE(shared.setValue(QLatin1String(themekeys::kSchemaV3ResetDone), true));
    const QString themes = QDir(AppPaths::fromEnvironment(QLatin1String(BundleInfo::kReleaseBundleIdentifier))
                                    .applicationSupportDirectory())
                               .filePath(QStringLiteral("%1/Themes").arg(QLatin1String(BundleInfo::kReleaseBundleIdentifier)));
    ASSERT_TRUE(QDir().mkpath(themes));
    ASSERT_TRUE(makeFifo(QDir(themes).filePath(QStringLiteral("x.tlvtheme"))));
    QTemporaryDir downloads;
    const QString opened = downloads.filePath(QStringLiteral("x.tlvtheme"));
    ASSERT_TRUE(makeFifo(opened));

    talvenor::testing::LaunchedProgram program;
    program.setArguments({opened});
    ASSERT_TRUE(program.start());
    // Up and answering on the accessibility bus: the FIFO in the folder held up no start-up read.
    const auto answers = [&] { return !talvenor::testing::shownAccessibles(program.processId()).isEmpty(); };
    ASSERT_TRUE(QTest::qWaitFor(answers, kStartTimeoutMs)) << program.output().toStdString();
    // The opened FIFO is read after the start; the interface keeps answering while and after it is.
    for (int i = 0; i < 5; ++i) {
        QTest::qWait(1000);
        EXPECT_TRUE(answers()) << "no answer " << i + 1 << " s after the start";
    }
    EXPECT_TRUE(QFileInfo(QDir(themes).filePath(QStringLiteral("x.tlvtheme"))).exists()) << "left as it was";
}

} // namespace
