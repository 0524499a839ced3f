/*
 * Checks where the program keeps its data and where it finds its resources. Temporary folders
 * stand in for an installation, so the lookup order, the roots of an installed program and the
 * reading of BundleInfo.json can be tried without one. Two tests use the real build tree instead,
 * and depend on the resources being there. Settings from the environment win over the bundled
 * file.
 */
#include "platform/AppPaths.h"
#include "platform/Bundle.h"
#include "platform/BundleInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace talvenor;

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // In a helper a failed ASSERT returns only from the helper: the test is marked as failed but
    // runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Sets an environment variable for the length of a scope and then puts the earlier state back. The
// members are filled before the constructor's body runs, so they hold what was there before the
// change.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        // qgetenv gives an empty value both for an unset variable and for one set to nothing. The
        // flag keeps the two apart, so an unset variable is unset again.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

TEST(AppPaths, FoldersAreNamedByTheBundleIdentifierUnderTheXdgRoots)
{
    const AppPaths paths = AppPaths::fromEnvironment("com.mossgrin.Talvenor");
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    ASSERT_FALSE(dataHome.isEmpty()); // the test main gives every test program its own
    EXPECT_EQ(paths.applicationDataDirectory(), dataHome + "/com.mossgrin.Talvenor");
    EXPECT_EQ(paths.userCachesDirectory(), qEnvironmentVariable("XDG_CACHE_HOME"));
    EXPECT_EQ(paths.applicationCachesDirectory(), qEnvironmentVariable("XDG_CACHE_HOME") + "/com.mossgrin.Talvenor");
    // The preferences folder carries the plain program name, unlike the data and cache folders,
    // which carry the identifier.
    EXPECT_EQ(paths.preferencesDirectory(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/Talvenor");
}

TEST(Bundle, LooksUpRootsInOrderAndNeverLeavesThem)
{
    QTemporaryDir first, second;
    writeFile(second.filePath("VAD/silero_vad.onnx"), "model");
    writeFile(first.filePath("Themes/default.tlvtheme"), "first");
    writeFile(second.filePath("Themes/default.tlvtheme"), "second");
    writeFile(first.filePath("secret.txt"), "outside");
    // "nested" is never created, so the lookup must also get past a root that doesn't exist. The
    // model is only in the last root, while the theme is in two and must come from the earlier
    // one.
    const Bundle bundle({first.filePath("nested"), first.path(), second.path()});

    EXPECT_EQ(bundle.path("silero_vad", "onnx", "VAD"), QFileInfo(second.filePath("VAD/silero_vad.onnx")).absoluteFilePath());
    EXPECT_EQ(bundle.path("default", "tlvtheme", "Themes"), QFileInfo(first.filePath("Themes/default.tlvtheme")).absoluteFilePath());
    EXPECT_TRUE(bundle.path("missing", "wav").isEmpty());
    EXPECT_TRUE(bundle.path("../secret", "txt", "nested").isEmpty());
    EXPECT_TRUE(bundle.path("secret", "txt", "..").isEmpty());
}

TEST(Bundle, BuildTreeHasTheInstalledVoiceActivityModel)
{
    const QString model = Bundle::fromEnvironment().path("silero_vad", "onnx", "VAD");
    ASSERT_FALSE(model.isEmpty());
    // A path that isn't empty would also be given for a stub, so the size shows that real content
    // is there.
    EXPECT_GT(QFileInfo(model).size(), 1'000'000);
}

// An installed program never falls back on the trees it was built from, which a user's
// machine does not have (or someone else may have made); only a program inside its own build
// tree uses them.
TEST(Bundle, AnInstalledProgramReadsOnlyItsInstalledResources)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(QDir(prefix.path()).mkpath("bin"));
    ASSERT_TRUE(QDir(prefix.path()).mkpath("share/talvenor"));
    EXPECT_EQ(Bundle::rootsForProgramIn(prefix.filePath("bin")), QStringList{prefix.filePath("share/talvenor")});

    // The same copy without its share folder has no resources at all.
    ASSERT_TRUE(QDir(prefix.filePath("share")).removeRecursively());
    EXPECT_EQ(Bundle::rootsForProgramIn(prefix.filePath("bin")), QStringList{});
    // An unknown program folder must give no roots, and not ones relative to the current
    // directory.
    EXPECT_EQ(Bundle::rootsForProgramIn(QString()), QStringList{});
    // The sentence names the folder where the resources should be, although it was removed above.
    EXPECT_EQ(Bundle::missingResourcesSentence(prefix.filePath("bin")),
              "Talvenor cannot start: its resources are missing from " + prefix.filePath("share/talvenor")
                  + ". Install Talvenor again.");

    // This test program runs inside the build tree: the source and build resources.
    EXPECT_EQ(Bundle::programFolder(), QCoreApplication::applicationDirPath());
    const QStringList roots = Bundle::rootsForProgramIn(Bundle::programFolder());
    // Must stop the test on failure, since first() on an empty list isn't allowed.
    ASSERT_EQ(roots.size(), 2);
    EXPECT_TRUE(QFileInfo::exists(QDir(roots.first()).filePath("BundleInfo.json"))) << roots.first().toStdString();
}

TEST(BundleInfo, ReadsTheBundledFileAndEnvironmentOverridesIt)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("BundleInfo.json"),
              R"({"BFFBaseURL":"https://bff.example","BFFAudience":7,"DashScopeSocketURL":"wss://socket.example"})");
    const Bundle bundle({dir.path()});

    BundleInfo info = BundleInfo::load(bundle);
    EXPECT_EQ(info.bffBaseUrl, QString("https://bff.example"));
    // A number in the file isn't converted to text; the value counts as absent.
    EXPECT_FALSE(info.bffAudience.has_value()); // not a text
    EXPECT_FALSE(info.bffEnvironment.has_value()); // absent
    EXPECT_EQ(info.dashScopeSocketUrl, QString("wss://socket.example"));
    EXPECT_FALSE(info.dashScopeServiceUrl.has_value());
    EXPECT_FALSE(info.version.isEmpty());
    EXPECT_TRUE(info.bundleIdentifier.startsWith("com.mossgrin.Talvenor"));

    // Set only after the first load, which relies on these variables being unset. They last until
    // the end of the test and are put back in reverse order.
    ScopedEnvironment url("TALVENOR_BFF_BASE_URL", "http://127.0.0.1:9");
    ScopedEnvironment environment("TALVENOR_BFF_ENVIRONMENT", "");
    ScopedEnvironment socket("TALVENOR_DASHSCOPE_SOCKET_URL", "ws://127.0.0.1:9");
    info = BundleInfo::load(bundle);
    EXPECT_EQ(info.bffBaseUrl, QString("http://127.0.0.1:9"));
    // Set but empty is a value of its own and differs from the absent one seen in the first load.
    EXPECT_EQ(info.bffEnvironment, QString(""));
    EXPECT_EQ(info.dashScopeSocketUrl, QString("ws://127.0.0.1:9"));
}
