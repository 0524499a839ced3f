// The real program with FIFOs named like theme packages: one left in its Themes folder, one
// opened from the command line. Neither has a writer, so reading either would wait for ever;
// the program starts, answers on the accessibility bus, and says why the opened one is refused.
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
constexpr auto kRefusal = "Theme package is not a regular file.";

bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool showsText(qint64 processId, const QString &text)
{
    const QList<testing::ShownAccessible> shown = testing::shownAccessibles(processId);
    return std::any_of(shown.begin(), shown.end(), [&text](const testing::ShownAccessible &object) {
        return object.name.contains(text) || object.content.contains(text);
    });
}

TEST(ThemeFilesDesktop, FifosNamedLikePackagesHoldUpNeitherTheStartNorTheInterface)
{
    if (!testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    PreferenceStore shared(testing::LaunchedProgram::sharedPreferencesPath());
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

    testing::LaunchedProgram program;
    program.setArguments({opened});
    ASSERT_TRUE(program.start());
    // The opened FIFO is read (and refused) after the start, on the library's worker; the alert
    // saying so is on the accessibility bus, so the interface is up and answering.
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsText(program.processId(), QLatin1String(kRefusal)); }, kStartTimeoutMs))
        << program.output().toStdString();
    EXPECT_TRUE(QFileInfo(QDir(themes).filePath(QStringLiteral("x.tlvtheme"))).exists()) << "left as it was";
}

} // namespace
