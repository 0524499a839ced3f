/*
 * Tests theme packages, the zip archives that carry a manifest, images and a font, against
 * hand-made archives and against the package writer. Small builder functions start from a valid
 * list of entries and change one thing; the parameterised test writes the result to a temporary
 * folder, reads it and compares the error message. Further tests cover the file size limit, an
 * archive that expands enormously, and write-read round trips. The last suite changes a package
 * after it was read, because a record fetches image and font bytes from the file only when asked.
 */
#include "ThemeFixtures.h"
#include "ThemeTestFiles.h"

#include "support/SystemLogCapture.h"
#include "theme/ThemeEmbeddedFonts.h"
#include "theme/ThemeFontCheck.h"
#include "theme/ThemeJsonCoding.h"
#include "theme/ThemePackage.h"
#include "theme/ThemeValidationError.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <quazip/quazip.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// A zip entry keeps the Unix mode in the upper 16 bits of its external attributes, hence the
// shift: octal 040755 is a directory with rwxr-xr-x. The 0x10 in the low part is the MS-DOS
// directory flag.
constexpr quint32 kDirectoryAttributes = (040755u << 16) | 0x10;
// Octal 0120000 is the file type of a symbolic link, 0777 its permissions.
constexpr quint32 kSymbolicLinkAttributes = 0120777u << 16;

// Encodes with indentation and sorted keys, the form the package writer uses, so its size is also
// the size the theme would have once installed.
QByteArray manifestOf(const ThemeDefinition &definition)
{
    return themeJson::encode(definition, {.isPretty = true, .hasSortedKeys = true});
}

// The entries of a valid package of the maximal record, in the order the writer uses.
QList<CraftedEntry> maximalEntries()
{
    const ThemeRecord record = maximalThemeRecord();
    // The positions are relied on below: the manifest is at the front, the images follow in role
    // order, with the capsule background at 1 and the panel background at 3, and the font is last.
    // Changing the order here would make those cases alter the wrong entry.
    QList<CraftedEntry> entries{{QStringLiteral("manifest.json"), manifestOf(record.definition)}};
    for (const auto &[role, bytes] : record.assets)
        entries.append({themeAssetRole::packagePath(role), bytes.bytes()});
    entries.append({QStringLiteral("assets/theme-font.ttf"), record.fontAsset->data.bytes()});
    return entries;
}

// The default theme's manifest alone: no images, a system font.
QList<CraftedEntry> defaultEntries()
{
    return {{QStringLiteral("manifest.json"), defaultThemeManifest()}};
}

// Turns the outcome of a read into text: the error's message, or an empty string when the package
// reads. An exception that is not a ThemeError passes through and fails the test.
QString messageOfRead(const QString &path)
{
    try {
        themePackage::read(path);
    } catch (const ThemeError &error) {
        return error.message();
    }
    return {};
}

struct CraftedCase {
    const char *name;
    // A function and not a finished list, so an archive is built only when its case runs.
    // Otherwise the rows with images and fonts of several megabytes would all be in memory
    // together.
    std::function<QList<CraftedEntry>()> entries;
    const char *message; // null: the package reads
};

class ThemeCraftedPackage : public ::testing::TestWithParam<CraftedCase> {};

TEST_P(ThemeCraftedPackage, IsRefusedWithItsMessageOrRead)
{
    const CraftedCase &row = GetParam();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("crafted.tlvtheme"));
    writeCraftedArchive(path, row.entries());
    // Taken after the archive is written and before it is read, so the package itself is in both
    // listings and only what the read adds would differ.
    const QStringList before = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(messageOfRead(path), row.message ? QString::fromLatin1(row.message) : QString());
    // Reading never writes: the folder holds the package alone, whatever the entry names said.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

// The list comes by value, so a case gets its own copy and can add to it freely.
QList<CraftedEntry> withEntry(QList<CraftedEntry> entries, CraftedEntry extra)
{
    entries.append(std::move(extra));
    return entries;
}

QList<CraftedEntry> withDefinition(const std::function<void(ThemeDefinition &)> &change,
                                   QList<CraftedEntry> entries = maximalEntries())
{
    // Expects the manifest as the first entry. The change is made on the decoded definition and
    // encoded again, so the manifest stays well-formed and only the content under test differs.
    ThemeDefinition definition = themeJson::decode<ThemeDefinition>(entries.front().data);
    change(definition);
    entries.front().data = manifestOf(definition);
    return entries;
}

QList<CraftedEntry> withoutEntry(QList<CraftedEntry> entries, const QString &path)
{
    entries.removeIf([&path](const CraftedEntry &entry) { return entry.path == path; });
    return entries;
}

// A manifest padded with spaces to exactly `bytes` bytes.
QList<CraftedEntry> defaultWithManifestOf(qsizetype bytes)
{
    // Spaces after the closing brace are legal JSON, so the size can be set to the byte without
    // changing the theme. The requested size has to be at least that of the trimmed manifest.
    QByteArray manifest = defaultThemeManifest().trimmed();
    manifest.append(QByteArray(bytes - manifest.size(), ' '));
    return {{QStringLiteral("manifest.json"), manifest}};
}

// The default theme as compact JSON within the manifest limit, its description long enough that
// the writer's indented form of the same theme is past it.
QList<CraftedEntry> defaultWithCompactManifestPastWhatTheWriterMakes()
{
    ThemeDefinition definition = themeJson::decode<ThemeDefinition>(defaultThemeManifest());
    // The description is cleared before measuring, so the compact size covers everything except
    // the text about to be added.
    definition.themeDescription.reset();
    const qsizetype compact = themeJson::encode(definition, {.isPretty = false, .hasSortedKeys = true}).size();
    // Adding the member costs about 22 bytes for its key, quotes, colon and comma. Of the 64 held
    // back some 42 therefore remain, which keeps the compact form just under the limit while the
    // indentation pushes the other form over it.
    definition.themeDescription = QString(themePackage::kMaximumManifestBytes - compact - 64, QLatin1Char('a'));
    const QByteArray manifest = themeJson::encode(definition, {.isPretty = false, .hasSortedKeys = true});
    // These two checks guard the case itself: if the default theme grew or shrank, the archive
    // might no longer sit between the two sizes and the case would prove nothing.
    EXPECT_LE(manifest.size(), themePackage::kMaximumManifestBytes);
    EXPECT_GT(manifestOf(definition).size(), themePackage::kMaximumManifestBytes);
    return {{QStringLiteral("manifest.json"), manifest}};
}

// The default theme whose capsule background shows an image of `bytes` bytes.
QList<CraftedEntry> defaultWithImageOf(qsizetype bytes, std::optional<quint64> declared = std::nullopt)
{
    // The layer has to name the image as well, or the package would be refused for an undeclared
    // asset before its size could be judged. A declared size, when given, goes into the archive in
    // place of the real one.
    return withEntry(withDefinition([](ThemeDefinition &d) { d.capsule.background.asset = ThemeAssetRole::capsuleBackground; },
                                    defaultEntries()),
                     {QStringLiteral("assets/capsule-background.png"), pngOfSize(bytes), declared});
}

QList<CraftedEntry> defaultWithImages(const QList<qsizetype> &sizes)
{
    QList<CraftedEntry> entries = withDefinition(
        [&sizes](ThemeDefinition &d) {
            // Runs parallel to kAllThemeAssetRoles: two capsule roles, then two panel roles. Index
            // i therefore picks both the role and the surface it belongs to, and there may be at
            // most four sizes.
            ThemeSurfaceStyle *surfaces[] = {&d.capsule, &d.capsule, &d.resultPanel, &d.resultPanel};
            for (qsizetype i = 0; i < sizes.size(); ++i) {
                // For three sizes this fills the capsule's background and foreground and the
                // panel's background, leaving the fourth role out of manifest and archive alike.
                const ThemeAssetRole role = kAllThemeAssetRoles[std::size_t(i)];
                if (themeAssetRole::isBackgroundRole(role))
                    surfaces[i]->background.asset = role;
                else
                    surfaces[i]->foregroundDecoration.asset = role;
            }
        },
        defaultEntries());
    for (qsizetype i = 0; i < sizes.size(); ++i)
        entries.append({themeAssetRole::packagePath(kAllThemeAssetRoles[std::size_t(i)]), pngOfSize(sizes[i])});
    return entries;
}

QList<CraftedEntry> maximalWithFontOf(qsizetype bytes)
{
    QList<CraftedEntry> entries = maximalEntries();
    // A reference into the list, so the padding below changes the entry itself. It relies on the
    // font being the last entry.
    QByteArray &font = entries.last().data;
    // Zeros after the font's own data do not stop it from reading, as the case at the limit shows,
    // so the length alone decides.
    font.append(QByteArray(bytes - font.size(), '\0'));
    return entries;
}

// A null message means the package must read, and the limits come as pairs one byte apart: 65536
// and 65537 for the manifest, 4194304 and 4194305 for an image, 25165824 and 25165825 for the
// font. Three images of 4194304 make 12582912 and pass; four of 3200000 make 12800000 and fail,
// although each is within its own limit. The expected text matters as much as the refusal, since
// it shows which check came first.
INSTANTIATE_TEST_SUITE_P(
    Archives, ThemeCraftedPackage,
    ::testing::Values(
        CraftedCase{"maximal", maximalEntries, nullptr},
        CraftedCase{"defaultManifestAlone", defaultEntries, nullptr},
        // Unsafe entries.
        CraftedCase{"directoryEntry",
                    [] { return withEntry(maximalEntries(), {QStringLiteral("assets/"), {}, {}, {}, kDirectoryAttributes}); },
                    "Theme package contains an unsafe path."},
        CraftedCase{"climbingPath",
                    [] { return withEntry(defaultEntries(), {QStringLiteral("x/../manifest.json"), "{}"}); },
                    "Theme package contains an unsafe path."},
        CraftedCase{"climbingOutOfTheFolder",
                    [] { return withEntry(defaultEntries(), {QStringLiteral("../../evil.sh"), "#!/bin/sh"}); },
                    "Theme package contains an unsafe path."},
        CraftedCase{"absolutePath",
                    [] { return withEntry(defaultEntries(), {QStringLiteral("/manifest.json"), "{}"}); },
                    "Theme package contains an unsafe path."},
        CraftedCase{"symbolicLink",
                    [] {
                        // The entry uses a name the package format knows, so it is the link
                        // attribute that gets it refused as unsafe and not an unexpected path.
                        return withEntry(defaultEntries(),
                                         {QStringLiteral("assets/theme-font.ttf"), "/etc/passwd", {}, {},
                                          kSymbolicLinkAttributes});
                    },
                    "Theme package contains an unsafe path."},
        CraftedCase{"duplicateManifest", [] { return withEntry(defaultEntries(), defaultEntries().front()); },
                    "Theme package contains an unsafe path."},
        // Names that are not the package's own.
        CraftedCase{"dotSlashManifest",
                    [] { return withEntry(defaultEntries(), {QStringLiteral("./manifest.json"), "{}"}); },
                    "Theme package contains an undeclared file."},
        CraftedCase{"capitalManifest",
                    [] { return withEntry(defaultEntries(), {QStringLiteral("Manifest.json"), "{}"}); },
                    "Theme package contains an undeclared file."},
        CraftedCase{"doubleSlashImage",
                    [] { return withEntry(defaultEntries(), {QStringLiteral("assets//capsule-background.png"), "x"}); },
                    "Theme package contains an undeclared file."},
        CraftedCase{"readme", [] { return withEntry(defaultEntries(), {QStringLiteral("README.txt"), "hello"}); },
                    "Theme package contains an undeclared file."},
        CraftedCase{"empty", [] { return QList<CraftedEntry>{}; }, "Theme package is incomplete or too large."},
        CraftedCase{"noManifest", [] { return withoutEntry(maximalEntries(), QStringLiteral("manifest.json")); },
                    "Theme package is incomplete or too large."},
        // Size limits at their boundaries.
        CraftedCase{"manifestAtLimit", [] { return defaultWithManifestOf(65536); }, nullptr},
        CraftedCase{"manifestPastLimit", [] { return defaultWithManifestOf(65537); }, "Theme manifest is too large."},
        // A package that opens can be installed, which writes it again: one limit for both.
        CraftedCase{"manifestPastLimitOnceWritten", defaultWithCompactManifestPastWhatTheWriterMakes,
                    "Theme manifest is too large."},
        CraftedCase{"imageAtLimit", [] { return defaultWithImageOf(4194304); }, nullptr},
        CraftedCase{"imagePastLimit", [] { return defaultWithImageOf(4194305); }, "Theme image is too large."},
        CraftedCase{"imageDeclaredPastLimit", [] { return defaultWithImageOf(1000, 4194305); },
                    "Theme image is too large."},
        CraftedCase{"imagesAtTotal", [] { return defaultWithImages({4194304, 4194304, 4194304}); }, nullptr},
        CraftedCase{"imagesPastTotal", [] { return defaultWithImages({3200000, 3200000, 3200000, 3200000}); },
                    "Theme package is incomplete or too large."},
        CraftedCase{"fontAtLimit", [] { return maximalWithFontOf(25165824); }, nullptr},
        CraftedCase{"fontPastLimit", [] { return maximalWithFontOf(25165825); }, "Theme font is too large."},
        // Archives that lie.
        CraftedCase{"crcMismatch",
                    [] {
                        QList<CraftedEntry> entries = maximalEntries();
                        // The data stays intact and only the recorded checksum is wrong, so the
                        // refusal has to come from comparing the two.
                        entries.front().declaredCrc = 0xDEADBEEF;
                        return entries;
                    },
                    "Theme package is damaged."},
        CraftedCase{"declaresMoreThanItHolds",
                    [] {
                        QList<CraftedEntry> entries = defaultEntries();
                        // The archive promises 100 bytes more than it holds. Ending early must
                        // count as damage and not as a shorter manifest.
                        entries.front().declaredSize = quint64(entries.front().data.size() + 100);
                        return entries;
                    },
                    "Theme package is damaged."},
        // Images and fonts against the manifest.
        CraftedCase{"missingImage",
                    [] { return withoutEntry(maximalEntries(), QStringLiteral("assets/panel-foreground.png")); },
                    "Theme package contains an undeclared or missing asset."},
        CraftedCase{"imageNoLayerNames",
                    [] {
                        // The image is a proper PNG under a known name, but no layer of the
                        // default theme refers to it.
                        return withEntry(defaultEntries(), {QStringLiteral("assets/panel-foreground.png"), pngImage(4, 4)});
                    },
                    "Theme package contains an undeclared or missing asset."},
        CraftedCase{"fillLayerStillNamingAnAsset",
                    [] {
                        return withDefinition(
                            [](ThemeDefinition &d) {
                                // Only the asset is set and the archive carries no such image, so
                                // a name left on a layer is enough to make the file required.
                                d.resultPanel.foregroundDecoration.asset = ThemeAssetRole::panelForeground;
                            },
                            defaultEntries());
                    },
                    "Theme package contains an undeclared or missing asset."},
        CraftedCase{"jpegUnderAPngName",
                    [] {
                        QList<CraftedEntry> entries = maximalEntries();
                        QImage image(8, 8, QImage::Format_RGB32);
                        image.fill(Qt::red);
                        QByteArray jpeg;
                        QBuffer buffer(&jpeg);
                        buffer.open(QIODevice::WriteOnly);
                        image.save(&buffer, "JPEG");
                        // Entry 1 is the capsule background. It keeps its .png name, so the format
                        // must be recognised from the bytes.
                        entries[1].data = jpeg;
                        return entries;
                    },
                    "Theme packages must contain canonical PNG images."},
        CraftedCase{"bothFontsEmbedded",
                    [] {
                        // The maximal package already carries the TTF it declares. "OTTO" is the
                        // signature an OpenType font with CFF outlines begins with, so the second
                        // file looks like a font and is refused for being one too many.
                        return withEntry(maximalEntries(),
                                         {QStringLiteral("assets/theme-font.otf"), QByteArray("OTTO") + QByteArray(64, 0)});
                    },
                    "Theme package contains a missing or undeclared font asset."},
        CraftedCase{"bothFontsSystem",
                    [] {
                        return withDefinition(
                            [](ThemeDefinition &d) {
                                // The definition now asks for a system font while both font files
                                // are still present, and the message about system fonts has to win
                                // over the one about undeclared files.
                                d.typography.font = {ThemeFontSourceKind::system, QStringLiteral("DejaVuSans"), std::nullopt};
                            },
                            withEntry(maximalEntries(), {QStringLiteral("assets/theme-font.otf"), "OTTO"}));
                    },
                    "System font Themes cannot contain a font asset."},
        CraftedCase{"otfDeclaredTtfCarried",
                    [] {
                        // The manifest declares OTF but the archive holds the TTF: the declared
                        // file is missing and the present one undeclared, which share one message.
                        return withDefinition(
                            [](ThemeDefinition &d) { d.typography.font.format = ThemeFontFormat::otf; });
                    },
                    "Theme package contains a missing or undeclared font asset."},
        CraftedCase{"fontNameMismatch",
                    [] {
                        // The font file is untouched and only the name in the manifest changes, so
                        // the name has to be read from the font itself and compared.
                        return withDefinition(
                            [](ThemeDefinition &d) { d.typography.font.postScriptName = QStringLiteral("OtherSans"); });
                    },
                    "Theme font name does not match its declared asset."},
        CraftedCase{"variableFont",
                    [] {
                        QList<CraftedEntry> entries = maximalEntries();
                        // The second argument asks for a variable font; the file stays a
                        // well-formed TTF at the declared path.
                        entries.last().data = trueTypeFont(QStringLiteral("FixtureSans-Bold"), true);
                        return entries;
                    },
                    "Variable fonts are not supported."},
        CraftedCase{"manifestBreaksARule",
                    [] { return withDefinition([](ThemeDefinition &d) { d.version = QStringLiteral("1.0"); }); },
                    "Theme version must use SemVer."},
        CraftedCase{"manifestNotJson",
                    [] {
                        QList<CraftedEntry> entries = maximalEntries();
                        // The remaining entries are valid, so the message shows that the
                        // manifest's own decoding error comes through unchanged.
                        entries.front().data = "not json";
                        return entries;
                    },
                    "Theme manifest is not valid JSON."},
        CraftedCase{"scaleBeyondTheImageCap",
                    [] {
                        // The 320-pixel panel background allows 2048 / 320 = 6.4, above the rules' 4:
                        // a 1,024-pixel one allows 2.000001.
                        QList<CraftedEntry> entries = withDefinition(
                            [](ThemeDefinition &d) { d.resultPanel.background.scale = 2.5; });
                        // Entry 3 is the panel background. At a scale of 2.5 its 1024 pixels
                        // become 2560, past 2048, while the fixture's 320 would give only 800 and
                        // pass. The limit thus depends on the image and cannot be checked from the
                        // manifest alone.
                        entries[3].data = pngImage(1024, 16);
                        return entries;
                    },
                    "Scaled Theme images cannot exceed 2048pt on their longest edge."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ThemePackage, APackageOverTheFileLimitIsRefusedBeforeItIsOpened)
{
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("large.tlvtheme")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Resizing makes a file of the wanted length without composing any contents, which is enough
    // because the size is judged before anything is parsed.
    ASSERT_TRUE(file.resize(themePackage::kMaximumPackageBytes + 1));
    file.close();
    EXPECT_EQ(messageOfRead(file.fileName()), "Theme package is too large.");
    // At the limit it is opened, and fails as the archive it is not.
    ASSERT_TRUE(file.resize(themePackage::kMaximumPackageBytes));
    // The different message is the proof: one byte less gets past the size check and fails at
    // opening the archive.
    EXPECT_EQ(messageOfRead(file.fileName()), "Theme package could not be opened.");
}

TEST(ThemePackage, ABombWithLyingSizesNeverInflatesPastWhatItDeclares)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bomb.tlvtheme"));
    // 256 MiB of zeros behind a manifest that declares 1,000 bytes.
    writeBombArchive(path, QStringLiteral("manifest.json"), qint64(256) << 20, 1000);
    // Zeros compress so well that the file stays under 1 MiB, so the limit on the package file
    // cannot be what refuses it.
    ASSERT_LT(QFileInfo(path).size(), 1 << 20);
    // The peak is a high-water mark that does not fall again, so it has to be sampled right before
    // the read for the difference to belong to the read.
    const qint64 peakBefore = peakResidentBytes();
    const QString message = messageOfRead(path);
    const qint64 peakGrowth = peakResidentBytes() - peakBefore;
    // Either outcome is fine: the zeros may be cut at the declared 1,000 bytes and fail as JSON,
    // or the mismatch may be noticed first and reported as damage.
    EXPECT_TRUE(message == "Theme manifest is not valid JSON." || message == "Theme package is damaged.")
        << message.toStdString();
    // 8 MiB leaves room for ordinary allocations yet is far below the 256 MiB that full inflation
    // would take.
    EXPECT_LT(peakGrowth, qint64(8) << 20) << "peak grew by " << peakGrowth << " bytes";
    std::printf("bomb: peak resident memory grew by %lld bytes (process peak %lld bytes)\n",
                static_cast<long long>(peakGrowth), static_cast<long long>(peakResidentBytes()));
}

TEST(ThemePackage, WritingThenReadingGivesTheSameThemeAndIsStableOnASecondPass)
{
    QTemporaryDir folder;
    const ThemeRecord original = maximalThemeRecord();
    const QString first = folder.filePath(QStringLiteral("first.tlvtheme"));
    themePackage::write(original.definition, original.assets, original.fontAsset, first);
    const ThemeRecord read = themePackage::read(first);
    EXPECT_EQ(read.definition, original.definition);
    EXPECT_EQ(read.fontAsset, original.fontAsset);
    // The font's identity comes with the record, worked out where the package was read.
    ASSERT_TRUE(read.fontAsset);
    EXPECT_EQ(read.fontAsset->digest, QCryptographicHash::hash(read.fontAsset->data.bytes(), QCryptographicHash::Sha256));
    EXPECT_EQ(read.provenance, ThemeProvenance::installed);
    ASSERT_EQ(read.assets.size(), original.assets.size());
    // The bytes are not compared with the originals here, only the PNG signature and the picture's
    // dimensions, as the package may hold a different encoding of the same image.
    for (const auto &[role, asset] : read.assets) {
        const QByteArray bytes = asset.bytes();
        EXPECT_TRUE(bytes.startsWith("\x89PNG"));
        EXPECT_EQ(QImage::fromData(bytes).size(), QImage::fromData(original.assets.at(role).bytes()).size());
    }

    // What was read writes the same images and manifest again, over an existing file too.
    const QString second = folder.filePath(QStringLiteral("second.tlvtheme"));
    // Creates an empty file at the target, so this write has to replace something that already
    // exists.
    QFile(second).open(QIODevice::WriteOnly);
    themePackage::write(read.definition, read.assets, read.fontAsset, second);
    const ThemeRecord again = themePackage::read(second);
    // From the second pass on the images must match exactly: what was read from a package is
    // already in its final form, and repeated installing must not keep changing it.
    EXPECT_EQ(again.assets, read.assets);
    EXPECT_EQ(again.definition, read.definition);
    EXPECT_EQ(again.fontAsset, read.fontAsset);

    // The writer's entries: manifest first, images in role order, the font last, no folders.
    QuaZip zip(second);
    ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
    // The names are compared as an ordered list, so a folder entry or a different order fails as
    // well as a missing file.
    EXPECT_EQ(zip.getFileNameList(),
              (QStringList{"manifest.json", "assets/capsule-background.png", "assets/capsule-foreground.png",
                           "assets/panel-background.png", "assets/panel-foreground.png", "assets/theme-font.ttf"}));
}

TEST(ThemePackage, TheWriterDropsImagesNoLayerNamesAndRefusesAFontBesideASystemFont)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("out.tlvtheme"));
    const ThemeDefinition definition = defaultThemeDefinition();
    // The default theme names no image, so the one passed in is left out without an error. Had it
    // been written, the read on the next line would be refused for an undeclared asset.
    themePackage::write(definition, {{ThemeAssetRole::panelForeground, pngImage(4, 4)}}, std::nullopt, path);
    EXPECT_TRUE(themePackage::read(path).assets.empty());

    const ThemeRecord maximal = maximalThemeRecord();
    try {
        // A font is treated differently from a spare image: beside a system font it is an error
        // and is not quietly dropped.
        themePackage::write(definition, {}, maximal.fontAsset, path);
        FAIL() << "written";
    } catch (const ThemeValidationError &error) {
        EXPECT_EQ(error.message(), "System font Themes cannot contain a font asset.");
    }
}

TEST(ThemePackage, TheWriterRefusesAManifestOverItsLimit)
{
    QTemporaryDir folder;
    ThemeDefinition definition = defaultThemeDefinition();
    // 70,000 characters exceed the manifest limit of 65,536 bytes on their own, whatever the rest
    // of the theme takes.
    definition.themeDescription = QString(70000, u'x');
    try {
        themePackage::write(definition, {}, std::nullopt, folder.filePath(QStringLiteral("out.tlvtheme")));
        FAIL() << "written";
    } catch (const ThemeValidationError &error) {
        // The writer's message speaks of the package, whereas the reader says "Theme manifest is
        // too large." for a manifest past the limit.
        EXPECT_EQ(error.message(), "Theme package is too large.");
    }
}

} // namespace

namespace {

// What happens to an installed package after it was read, and whether the record's bytes are
// still drawn from it.
struct PackageChangeCase {
    const char *name;
    // Gets the path of the package that was read and a second, different record, which only the
    // replacing case uses.
    std::function<void(const QString &path, ThemeRecord other)> change;
    bool isKept;
};

class ThemePackageChangedOnDisk : public ::testing::TestWithParam<PackageChangeCase> {};

// A record read from a package holds none of its images' or font's bytes: they are read from the
// file when asked for, and refused (with a log line) once the file no longer holds what the
// reader checked, so a swapped package is never drawn or registered unchecked.
TEST_P(ThemePackageChangedOnDisk, RecordsReadTheirBytesFromThePackageAndRefuseChangedOnes)
{
    // Static, so it carries on from case to case within the process and gives each one its own
    // number.
    static int round = 0;
    ++round;
    // Bytes of their own in each case: the bytes read lately are remembered by their digest.
    const auto recordIn = [](int shade) {
        ThemeRecord record = maximalThemeRecord();
        const QString face = QStringLiteral("FixtureSans-Round%1").arg(shade);
        // The name in the manifest has to change together with the font's, or the package would be
        // refused for a name mismatch before the test begins.
        record.definition.typography.font.postScriptName = face;
        record.fontAsset = themeFontCheck::checkFont(trueTypeFont(face), ThemeFontFormat::ttf);
        // The number doubles as the red channel, so the picture's first pixel later tells which
        // record the bytes came from.
        record.assets[ThemeAssetRole::capsuleBackground] = pngImage(190, 44, QColor(shade, 20, 30));
        return record;
    };
    const ThemeRecord written = recordIn(round);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("theme.tlvtheme"));
    themePackage::write(written.definition, written.assets, written.fontAsset, path);
    // Read before the change, so this record has been checked against the original file and
    // remembers only that state.
    const ThemeRecord read = themePackage::read(path);
    ASSERT_TRUE(read.fontAsset);

    SystemLogCapture log([](const QString &line) { return line.startsWith(QStringLiteral("[Theme] Theme asset not used")); });
    // Adding 100 keeps the other record apart from every round: in round 3 it is 103, a different
    // colour and a different font name, so its bytes cannot be mistaken for the original's.
    GetParam().change(path, recordIn(100 + round));

    // The file is opened here and not at the read above, which is why a change made in between can
    // be noticed at all.
    const QByteArray background = read.assets.at(ThemeAssetRole::capsuleBackground).bytes();
    const QString family = themeEmbeddedFonts::family(*read.fontAsset);
    if (GetParam().isKept) {
        // The colour comes from this round's record, so bytes left over from an earlier round
        // would show.
        EXPECT_EQ(QImage::fromData(background).pixelColor(0, 0), QColor(round, 20, 30));
        EXPECT_EQ(read.fontAsset->data.bytes(), written.fontAsset->data.bytes());
        EXPECT_FALSE(family.isEmpty());
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
    } else {
        // Refusal is quiet for the caller: empty bytes and an empty family name and no exception,
        // with the log line as the only trace.
        EXPECT_TRUE(background.isEmpty());
        EXPECT_TRUE(read.fontAsset->data.bytes().isEmpty());
        EXPECT_TRUE(family.isEmpty()) << "a font that is no longer the one checked was registered";
        EXPECT_FALSE(log.lines().isEmpty());
        EXPECT_TRUE(log.lines().constFirst().contains(path)) << log.lines().constFirst().toStdString();
    }
    // Nothing is named to be kept, so this round's font does not stay registered while the next
    // case runs.
    themeEmbeddedFonts::releaseAllExcept({});
}

// The unchanged row is the control: without it, a reader that refused everything would pass the
// other three.
INSTANTIATE_TEST_SUITE_P(
    Changes, ThemePackageChangedOnDisk,
    ::testing::Values(PackageChangeCase{"unchanged", [](const QString &, ThemeRecord) {}, true},
                      PackageChangeCase{"removed", [](const QString &path, ThemeRecord) { QFile::remove(path); }, false},
                      PackageChangeCase{"replacedByAnotherVersion",
                                        [](const QString &path, ThemeRecord other) {
                                            // The replacement is a valid package in its own right,
                                            // so it can only be refused by comparing it with what
                                            // was checked at the read, not by validating it again.
                                            themePackage::write(other.definition, other.assets, other.fontAsset, path);
                                        },
                                        false},
                      PackageChangeCase{"cutShort",
                                        [](const QString &path, ThemeRecord) {
                                            QFile file(path);
                                            // ASSERT_TRUE returns from the enclosing function,
                                            // which works because the lambda returns nothing; it
                                            // leaves the lambda only, and the test carries on.
                                            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                                            // Half the file remains at the same path, so the
                                            // package still exists but can no longer supply the
                                            // contents that were checked.
                                            file.resize(file.size() / 2);
                                        },
                                        false}),
    [](const ::testing::TestParamInfo<PackageChangeCase> &info) { return std::string(info.param.name); });

} // namespace
