// Installing the desktop integration puts a launcher entry, the theme package's file type and the
// icon theme's images where the desktop looks for them, and every image is the program's icon at
// its size.
#include "app/ApplicationIcon.h"
#include "support/PixelCounts.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

// Counts pixels with alpha above 200 of 255, so the faint antialiased rim of a rounded shape is
// left out and only nearly solid drawing counts.
int opaquePixels(const QImage &image)
{
    return testing::countPixelsWhere(image, [](QColor pixel) { return pixel.alpha() > 200; });
}

TEST(ApplicationIcon, InstallsTheLauncherEntryAndEveryIconSize)
{
    // Removed with everything installed in it when the test ends, so the paths built from it below
    // hold only during this test.
    QTemporaryDir prefix;
    QProcess install;
    // Only the install rules of this one component run, and they read the build directory, which
    // must already be built.
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), testing::buildDir(), QStringLiteral("--component"),
                                            QStringLiteral("desktop-integration"), QStringLiteral("--prefix"), prefix.path()});
    // False both when cmake cannot be started and when it takes longer than 30 seconds; the exit
    // code means something only after this has passed.
    ASSERT_TRUE(install.waitForFinished(30000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    const QDir share(prefix.filePath(QStringLiteral("share")));
    const QString name = QLatin1String(applicationIcon::kName);

    const QString entryPath = share.filePath(QStringLiteral("applications/%1.desktop").arg(name));
    ASSERT_TRUE(QFile::exists(entryPath));
    QSettings entry(entryPath, QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(entry.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
    EXPECT_EQ(entry.value(QStringLiteral("Exec")).toString(), QStringLiteral("talvenor %F")) << "opens the files it is handed";
    EXPECT_EQ(entry.value(QStringLiteral("Icon")).toString(), name) << "named as the installed images";
    // (QSettings reads the list's closing semicolon as a comment.)
    QFile entryFile(entryPath);
    ASSERT_TRUE(entryFile.open(QIODevice::ReadOnly));
    // Splitting first demands the entire line: another type in the list or a missing semicolon
    // fails, where a search in the raw text could still pass.
    EXPECT_TRUE(entryFile.readAll().split('\n').contains("MimeType=application/x-talvenor-theme;"));
    QFile fileType(share.filePath(QStringLiteral("mime/packages/%1.xml").arg(name)));
    ASSERT_TRUE(fileType.open(QIODevice::ReadOnly));
    const QByteArray type = fileType.readAll();
    EXPECT_TRUE(type.contains(R"(<mime-type type="application/x-talvenor-theme">)"));
    EXPECT_TRUE(type.contains(R"(<glob pattern="*.tlvtheme"/>)"));

    EXPECT_TRUE(QFile::exists(share.filePath(QStringLiteral("icons/hicolor/scalable/apps/%1.svg").arg(name))));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        // The first arg() fills both %1 places and the second fills %2, so size 16 reads
        // icons/hicolor/16x16/apps/ and then the name with .png.
        const QImage image(share.filePath(QStringLiteral("icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(name)));
        // A missing or undecodable file gives a null image; stopping here keeps the pixel checks
        // off it, but also leaves the remaining sizes unchecked.
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(size, size));
        // The rounded face fills most of the square; its corners stay clear.
        EXPECT_GT(opaquePixels(image), size * size / 2);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    }
}

TEST(ApplicationIcon, TheBundledImageDrawsAtAnySize)
{
    const QIcon icon = applicationIcon::icon();
    ASSERT_FALSE(icon.isNull());
    // QIcon may return a smaller pixmap than asked for when its source cannot scale up, so the
    // exact size below is a real check; over 8192 of the 16384 pixels must be nearly solid.
    const QImage large = icon.pixmap(QSize(128, 128)).toImage();
    EXPECT_EQ(large.size(), QSize(128, 128));
    EXPECT_GT(opaquePixels(large), 128 * 128 / 2);
}

} // namespace
} // namespace talvenor
