#include "app/ThemePackageLibrary.h"
#include "platform/PreferenceStore.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeFileSystem.h"
#include "theme/ThemeJsonCoding.h"
#include "theme/ThemePackage.h"
#include "theme/ThemeStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

class ThemePackageImport : public ::testing::Test {
protected:
    QTemporaryDir m_root;
    PreferenceStore m_defaults{m_root.filePath(QStringLiteral("preferences.json"))};
    ThemeFileSystem m_files;
    ThemeStore m_store{ThemeStore::Dependencies{
        .defaults = m_defaults,
        .files = m_files,
        .themesDirectory = m_root.filePath(QStringLiteral("Themes")),
        .defaultTheme = builtInDefaultTheme::record(talvenor::testing::buildDir()
                                                    + QStringLiteral("/resources/Themes/default.tlvtheme")),
        // Nothing ships beside the Default Theme in this library.
        .preinstallPackages = {},
        .resetsEarlierScheme = false,
        .now = [] { return QDateTime::currentDateTime(); },
    }};
    StoreThemePackageLibrary m_library{m_store};

    QUrl packageOf(const QString &id)
    {
        ThemeDefinition definition = themeJson::decode<ThemeDefinition>(
            talvenor::testing::readFileBytes(talvenor::testing::sourceDir() + QStringLiteral("/resources/Themes/default/manifest.json")));
        definition.id = id;
        definition.name = QStringLiteral("Ink");
        const QString path = m_root.filePath(id + QStringLiteral(".tlvtheme"));
        themePackage::write(definition, {}, std::nullopt, path);
        return QUrl::fromLocalFile(path);
    }
};

TEST_F(ThemePackageImport, AnOpenedPackageIsReadThenInstalledIntoTheLibrary)
{
    const QUrl package = packageOf(QStringLiteral("ink"));
    const ThemePackageRecord record = m_library.read(package);
    EXPECT_EQ(record.themeID, "ink");
    EXPECT_EQ(record.name, "Ink");
    EXPECT_FALSE(m_library.containsTheme(QStringLiteral("ink")));

    EXPECT_EQ(m_library.install(package, record, false).themeID, "ink");
    EXPECT_TRUE(m_library.containsTheme(QStringLiteral("ink")));
    EXPECT_TRUE(QFile::exists(m_root.filePath(QStringLiteral("Themes/ink.tlvtheme"))));
    try {
        m_library.install(package, record, false);
        FAIL() << "installed twice";
    } catch (const ThemeImportError &error) {
        EXPECT_EQ(error.message(), "Theme already exists.");
    }
}

TEST_F(ThemePackageImport, AFileThatIsNoPackageFailsWithTheChecksMessage)
{
    const QString path = m_root.filePath(QStringLiteral("fake.tlvtheme"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("PK but not really");
    file.close();
    try {
        m_library.read(QUrl::fromLocalFile(path));
        FAIL() << "read";
    } catch (const ThemeImportError &error) {
        EXPECT_EQ(error.message(), "Theme package could not be opened.");
    }
}

} // namespace
