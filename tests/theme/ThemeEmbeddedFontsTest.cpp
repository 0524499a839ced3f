#include "ThemeTestFonts.h"
#include "support/SystemLogCapture.h"
#include "theme/ThemeBackgroundWork.h"
#include "theme/ThemeEmbeddedFonts.h"
#include "theme/ThemeFontCheck.h"
#include "theme/ThemeTokenResolution.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QSignalSpy>
#include <QPainter>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <vector>

using namespace talvenor;

namespace {

QByteArray fontFile(const char *path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A font asset made by hand, without the digest the font check works out.
ThemeFontAsset handMade(const QByteArray &bytes)
{
    ThemeFontAsset asset;
    asset.data = bytes;
    return asset;
}

// The text as the interface draws it in `font`, for a comparison pixel by pixel.
QImage rendered(const QFont &font)
{
    QImage image(320, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("v0.1.0 Talvenor"));
    painter.end();
    return image;
}

// A serif font that calls itself by the interface font's family: a theme that embeds it must not
// change a pixel of the interface, and the themed views still get the serif glyphs.
TEST(ThemeEmbeddedFonts, AFontNamedLikeTheInterfaceFontDressesOnlyTheViewsThatAskForIt)
{
    const QFont interface = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const QString interfaceFamily = QFontInfo(interface).family();
    const QByteArray serif = fontFile("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
    ASSERT_FALSE(serif.isEmpty()) << "the desktop image ships DejaVu";
    ASSERT_NE(interfaceFamily, QStringLiteral("DejaVu Serif"));
    const QByteArray spoof = themeEmbeddedFonts::renamed(serif, interfaceFamily);
    ASSERT_FALSE(spoof.isEmpty());
    // The package checks accept it: it is a sound font.
    const ThemeFontAsset asset = themeFontCheck::checkFont(spoof, ThemeFontFormat::ttf);

    QFont interfaceByName(interfaceFamily);
    interfaceByName.setPointSizeF(interface.pointSizeF());
    const QImage before = rendered(interface);
    const QImage beforeByName = rendered(interfaceByName);
    const QFont themed = themeTypography::fontFor(true, asset.postScriptName, asset, false, 13);
    EXPECT_NE(themed.family(), interfaceFamily);
    EXPECT_TRUE(themed.family().startsWith(QLatin1String(themeEmbeddedFonts::kFamilyPrefix)));

    EXPECT_EQ(rendered(interface), before) << "the interface font changed";
    EXPECT_EQ(rendered(interfaceByName), beforeByName) << "the family name now finds the theme's font";

    // The themed view draws the serif font itself.
    QFont serifInstalled(QStringLiteral("DejaVu Serif"));
    serifInstalled.setPointSizeF(13);
    QFont themedSized = themed;
    themedSized.setPointSizeF(13);
    EXPECT_EQ(rendered(themedSized), rendered(serifInstalled));
    themeEmbeddedFonts::releaseAllExcept({});
}

TEST(ThemeEmbeddedFonts, OneRegistrationPerContentReleasedWhenNoThemeKeepsIt)
{
    const QByteArray serif = fontFile("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
    const QByteArray sans = fontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    ASSERT_FALSE(serif.isEmpty());
    ASSERT_FALSE(sans.isEmpty());
    const ThemeFontAsset checkedSans = themeFontCheck::checkFont(sans, ThemeFontFormat::ttf);
    const QString serifFamily = themeEmbeddedFonts::family(handMade(serif));
    const QString sansFamily = themeEmbeddedFonts::family(checkedSans);
    ASSERT_FALSE(serifFamily.isEmpty());
    EXPECT_NE(serifFamily, sansFamily);
    EXPECT_EQ(themeEmbeddedFonts::family(handMade(serif)), serifFamily);
    // The check's digest is the bytes' own: the same font, however it came, is one registration.
    EXPECT_EQ(themeEmbeddedFonts::digestOf(handMade(sans)), checkedSans.digest);
    EXPECT_EQ(themeEmbeddedFonts::family(handMade(sans)), sansFamily);
    EXPECT_EQ(QFontDatabase::families().count(serifFamily), 1);

    themeEmbeddedFonts::releaseAllExcept({checkedSans.digest});
    EXPECT_FALSE(QFontDatabase::families().contains(serifFamily));
    EXPECT_TRUE(QFontDatabase::families().contains(sansFamily));
    // Asked for again, it comes back under the same name.
    EXPECT_EQ(themeEmbeddedFonts::family(handMade(serif)), serifFamily);
    EXPECT_TRUE(QFontDatabase::families().contains(serifFamily));
    themeEmbeddedFonts::releaseAllExcept({});
    EXPECT_FALSE(QFontDatabase::families().contains(sansFamily));
}

// A view registers its themes' fonts ahead on workers and draws at once: whichever thread gets to
// a font first registers it, the others wait for that one, so each font is registered once and
// releasing it leaves nothing of it behind.
TEST(ThemeEmbeddedFonts, FontsRegisteredAheadAreRegisteredOnceWhoeverAsksMeanwhile)
{
    const ThemeFontAsset serif =
        themeFontCheck::checkFont(fontFile("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"), ThemeFontFormat::ttf);
    const ThemeFontAsset sans = themeFontCheck::checkFont(
        fontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"), ThemeFontFormat::ttf);
    ASSERT_FALSE(serif.data.isEmpty());
    ASSERT_FALSE(sans.data.isEmpty());
    for (int round = 0; round < 5; ++round) {
        themeEmbeddedFonts::registerAhead({serif, sans, serif});
        std::vector<std::future<QStringList>> askers;
        for (int index = 0; index < 4; ++index) {
            askers.push_back(std::async(std::launch::async, [&] {
                return QStringList{themeEmbeddedFonts::family(serif), themeEmbeddedFonts::family(sans)};
            }));
        }
        const QStringList here{themeEmbeddedFonts::family(serif), themeEmbeddedFonts::family(sans)};
        ASSERT_FALSE(here.first().isEmpty());
        ASSERT_FALSE(here.last().isEmpty());
        for (auto &asker : askers)
            EXPECT_EQ(asker.get(), here);
        themeBackgroundWork::pool().waitForDone();
        themeEmbeddedFonts::releaseAllExcept({});
        EXPECT_FALSE(QFontDatabase::families().contains(here.first())) << "round " << round;
        EXPECT_FALSE(QFontDatabase::families().contains(here.last())) << "round " << round;
    }
}

// A view that asks without waiting draws in the system font, without a word of a failure, while the
// font is registered on a worker; the registration is announced on the main thread, and then the
// view's font is the theme's. A font that cannot be registered settles too, and only then warns.
TEST(ThemeEmbeddedFonts, ALookupThatDoesNotWaitGivesTheSystemFontUntilTheRegistrationIsAnnounced)
{
    themeEmbeddedFonts::releaseAllExcept({});
    const talvenor::testing::SystemLogCapture log([](const QString &line) { return line.startsWith(QStringLiteral("[Theme]")); });
    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    struct Case {
        ThemeFontAsset font;
        bool isRegistered;
    };
    ThemeFontAsset notAFont = handMade(QByteArray(4096, 'x'));
    notAFont.postScriptName = QStringLiteral("NotAFont");
    for (Case each : {Case{themeFontCheck::checkFont(fontFile("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"),
                                                     ThemeFontFormat::ttf),
                           true},
                      Case{notAFont, false}}) {
        ASSERT_FALSE(each.font.data.isEmpty());
        each.font.lookup = ThemeFontLookup::systemFontUntilRegistered;
        const auto shown = [&] { return themeTypography::fontFor(true, each.font.postScriptName, each.font, false, 13); };
        QSignalSpy settled(&themeEmbeddedFonts::registrations(), &ThemeFontRegistrations::settled);
        EXPECT_EQ(shown().family(), system.family()) << "the lookup waited for the registration";
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
        // Announcements of fonts other tests registered may come first.
        const auto isAnnounced = [&] {
            return std::any_of(settled.cbegin(), settled.cend(), [&](const QList<QVariant> &arguments) {
                return arguments.constFirst().toByteArray() == themeEmbeddedFonts::digestOf(each.font);
            });
        };
        ASSERT_TRUE(QTest::qWaitFor(isAnnounced, 10000));
        if (each.isRegistered) {
            EXPECT_EQ(shown().family(), themeEmbeddedFonts::family(each.font));
            EXPECT_NE(shown().family(), system.family());
            EXPECT_TRUE(log.lines().isEmpty());
        } else {
            EXPECT_EQ(shown().family(), system.family());
            EXPECT_EQ(log.lines().size(), 1);
        }
    }
    themeEmbeddedFonts::releaseAllExcept({});
}

// Without a digest of its check, the family follows the bytes, not the buffer they sit in: a font
// edited in place after it was asked about, or bytes the array does not own rewritten under it,
// is another font.
TEST(ThemeEmbeddedFonts, WithoutADigestTheFamilyFollowsTheBytesWhereverTheyLive)
{
    QByteArray font = talvenor::testing::paddedTrueTypeFont(QStringLiteral("EditedSans-Regular"), 64 << 10);
    const QByteArray copy = font;
    const QString first = themeEmbeddedFonts::family(handMade(font));
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(themeEmbeddedFonts::family(handMade(copy)), first);
    font[font.size() - 1] = char(font.back() ^ 0x5a);
    const QString edited = themeEmbeddedFonts::family(handMade(font));
    EXPECT_FALSE(edited.isEmpty());
    EXPECT_NE(edited, first);
    EXPECT_EQ(themeEmbeddedFonts::family(handMade(copy)), first);

    QByteArray storage(copy.constData(), copy.size());
    const QByteArray raw = QByteArray::fromRawData(storage.constData(), storage.size());
    EXPECT_EQ(themeEmbeddedFonts::family(handMade(raw)), first);
    storage[storage.size() - 1] = font.back();
    ASSERT_EQ(raw.constData(), storage.constData());
    EXPECT_EQ(themeEmbeddedFonts::family(handMade(raw)), edited);
    themeEmbeddedFonts::releaseAllExcept({});
}

TEST(ThemeEmbeddedFonts, BytesThatAreNoFontAreNotRegistered)
{
    for (const QByteArray &bytes : {QByteArray(), QByteArray("OTTO"), QByteArray("\x00\x01\x00\x00\x7f\xff", 6),
                                    QByteArray("true").append(QByteArray(200, '\xff'))}) {
        EXPECT_TRUE(themeEmbeddedFonts::renamed(bytes, QStringLiteral("X")).isEmpty()) << bytes.toHex().constData();
        EXPECT_TRUE(themeEmbeddedFonts::family(handMade(bytes)).isEmpty());
    }
    themeEmbeddedFonts::releaseAllExcept({});
}

} // namespace
