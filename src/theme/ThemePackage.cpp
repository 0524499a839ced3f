/*
 * Turns a theme package file into a checked record and a record's parts back into a package.
 * read() walks the archive entry by entry, sorting manifest, images and font by path, and judges
 * them together once the manifest is decoded, since the manifest says which assets belong. write()
 * runs the same definition, font and image scale checks on bytes in memory before it deletes the
 * target file. Both directions meet in matchFontAsset() and writtenManifest(), so what one accepts
 * is measured as the other measures it. Failures leave as exceptions; no partial record is
 * returned.
 */
#include "theme/ThemePackage.h"

#include "theme/ThemeArchive.h"
#include "theme/ThemeFontCheck.h"
#include "theme/ThemeImageChecks.h"
#include "theme/ThemeJsonCoding.h"
#include "theme/ThemeError.h"
#include "theme/ThemeValidationError.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QSet>

namespace talvenor {

namespace {

// Being [[noreturn]], this lets code after a failed check rely on what was checked, such as the
// manifest being present.
[[noreturn]] void rejectPackage(const char *message)
{
    throw ThemeValidationError(QString::fromLatin1(message));
}

// Not a regular file, absolute, climbing out with "..", or seen before.
bool isUnsafeEntry(const ThemeArchiveEntry &entry, const QSet<QString> &seenPaths)
{
    if (entry.kind != ThemeArchiveEntry::Kind::file || entry.path.startsWith(u'/') || seenPaths.contains(entry.path))
        return true;
    // Whole components are compared, so "a/../b" is refused while "a/..b" passes this test; empty
    // parts, as in "a//b", are ignored.
    const auto components = QStringView(entry.path).split(u'/', Qt::SkipEmptyParts);
    return std::any_of(components.begin(), components.end(),
                       [](QStringView component) { return component == u".."; });
}

// Exact match against each role's package path; a path that differs only in case finds no role and
// is refused by read() as undeclared.
std::optional<ThemeAssetRole> imageRoleAt(const QString &path)
{
    for (const ThemeAssetRole role : kAllThemeAssetRoles) {
        if (path == themeAssetRole::packagePath(role))
            return role;
    }
    return std::nullopt;
}

bool isFontPath(const QString &path)
{
    return path == themePackage::fontPath(ThemeFontFormat::ttf) || path == themePackage::fontPath(ThemeFontFormat::otf);
}

template <typename Bytes>
ThemeAssetRoleSet rolesOf(const std::map<ThemeAssetRole, Bytes> &images)
{
    ThemeAssetRoleSet roles;
    for (const auto &[role, bytes] : images)
        roles.insert(role);
    return roles;
}

// Bytes that a record names in its package instead of holding them: the digest taken here is
// what they must read as when something draws them.
ThemeAssetBytes namedInPackage(const QString &filePath, const QString &entryPath, const QByteArray &bytes,
                               const QByteArray &digest, std::optional<QSizeF> pixelSize)
{
    return ThemeAssetBytes::inPackage({.packagePath = filePath,
                                       .entryPath = entryPath,
                                       .size = bytes.size(),
                                       .digest = digest,
                                       .pixelSize = pixelSize});
}

// Bytes to be written: those the asset holds, or those it names, read and checked again.
QByteArray bytesToWrite(const ThemeAssetBytes &asset)
{
    QByteArray bytes = asset.bytes();
    // No bytes from an asset that is not empty means the package it names no longer yields them,
    // so the write stops before an empty image or font could be stored.
    if (bytes.isEmpty() && !asset.isEmpty())
        throw ThemeFileError(QStringLiteral("Theme package has changed since it was opened."));
    return bytes;
}

} // namespace

QString themePackage::fontPath(ThemeFontFormat format)
{
    return QStringLiteral("assets/theme-font.") + kThemeFontFormatTable.text(format);
}

ThemeAssetRoleSet themePackage::declaredAssetRoles(const ThemeDefinition &definition)
{
    // A set, so two layers naming the same role ask for one image.
    ThemeAssetRoleSet roles;
    for (const auto &asset : {definition.capsule.background.asset, definition.capsule.foregroundDecoration.asset,
                              definition.resultPanel.background.asset,
                              definition.resultPanel.foregroundDecoration.asset}) {
        if (asset)
            roles.insert(*asset);
    }
    return roles;
}

std::optional<ThemeFontAsset> themePackage::matchFontAsset(const ThemeFontReference &font,
                                                           const std::map<QString, QByteArray> &fontsByPath)
{
    if (font.kind == ThemeFontSourceKind::system) {
        if (!fontsByPath.empty())
            rejectPackage("System font Themes cannot contain a font asset.");
        return std::nullopt;
    }
    // The order matters: the format is tested before it is dereferenced, and the count before
    // begin() is used, so an empty map is refused here too.
    if (!font.format || fontsByPath.size() != 1 || fontsByPath.begin()->first != fontPath(*font.format))
        rejectPackage("Theme package contains a missing or undeclared font asset.");
    ThemeFontAsset asset = themeFontCheck::checkFont(fontsByPath.begin()->second, *font.format);
    // checkFont() gets only the bytes and the format, so the name compared here comes from the
    // font itself, not from the manifest.
    if (asset.postScriptName != font.postScriptName)
        rejectPackage("Theme font name does not match its declared asset.");
    return asset;
}

namespace {

// The manifest as this writer puts it into a package.
QByteArray writtenManifest(const ThemeDefinition &definition)
{
    // read() measures this output and write() stores it; with different options in the two, a
    // theme could open and then fail to install.
    return themeJson::encode(definition, {.isPretty = true, .hasSortedKeys = true});
}

} // namespace

ThemeRecord themePackage::read(const QString &filePath)
{
    ThemeArchiveReader archive(filePath, kMaximumPackageBytes);
    QSet<QString> seenPaths;
    std::optional<QByteArray> manifest;
    std::map<ThemeAssetRole, QByteArray> images;
    std::map<QString, QByteArray> fonts;
    qint64 totalImageBytes = 0;
    while (archive.next()) {
        const ThemeArchiveEntry &entry = archive.entry();
        if (isUnsafeEntry(entry, seenPaths))
            rejectPackage("Theme package contains an unsafe path.");
        // With repeats refused above, the emplace calls below cannot drop a second entry of the
        // same path.
        seenPaths.insert(entry.path);
        if (entry.path == QLatin1String(kManifestPath)) {
            // The declared size is compared before extract(), so an oversized entry is refused
            // without being unpacked; the image and font branches do the same.
            if (entry.declaredSize > quint64(kMaximumManifestBytes))
                rejectPackage("Theme manifest is too large.");
            manifest = archive.extract();
        } else if (const auto role = imageRoleAt(entry.path)) {
            if (entry.declaredSize > quint64(kMaximumImageBytes))
                rejectPackage("Theme image is too large.");
            const QByteArray image = archive.extract();
            themeImageChecks::checkCanonicalPNG(image);
            totalImageBytes += image.size();
            images.emplace(*role, image);
        } else if (isFontPath(entry.path)) {
            if (entry.declaredSize > quint64(themeFontCheck::kMaximumFontBytes))
                rejectPackage("Theme font is too large.");
            fonts.emplace(entry.path, archive.extract());
        } else {
            rejectPackage("Theme package contains an undeclared file.");
        }
    }
    // At most four images of at most 4 MiB each can be held here: duplicates were refused.
    if (totalImageBytes > kMaximumTotalImageBytes || !manifest)
        rejectPackage("Theme package is incomplete or too large.");

    ThemeDefinition definition = themeJson::decode<ThemeDefinition>(*manifest);
    const ThemeAssetRoleSet storedRoles = rolesOf(images);
    // Equality covers both mistakes: an image no layer names, and a layer whose image is absent.
    if (storedRoles != declaredAssetRoles(definition))
        rejectPackage("Theme package contains an undeclared or missing asset.");
    std::optional<ThemeFontAsset> fontAsset = matchFontAsset(definition.typography.font, fonts);
    themeDefinitionValidator::validate(definition, storedRoles);
    themeImageChecks::checkImageScales(definition, images);
    // The library keeps a theme by writing it again, indented: a compact manifest within the limit
    // could otherwise open here and then be refused as too large by the install.
    if (writtenManifest(definition).size() > kMaximumManifestBytes)
        rejectPackage("Theme manifest is too large.");

    // The record names its bytes in this file rather than holding them.
    ThemeAssetData named;
    for (const auto &[role, bytes] : images) {
        const std::optional<QSize> pixels = themeImageChecks::pixelSize(bytes);
        named.emplace(role, namedInPackage(filePath, themeAssetRole::packagePath(role), bytes,
                                           QCryptographicHash::hash(bytes, QCryptographicHash::Sha256),
                                           pixels ? std::optional<QSizeF>(*pixels) : std::nullopt));
    }
    // matchFontAsset() needed the font's bytes; from here the asset keeps a reference to the entry
    // and the digest already taken.
    if (fontAsset) {
        fontAsset->data = namedInPackage(filePath, fontPath(fontAsset->format), fontAsset->data.bytes(),
                                         fontAsset->digest, std::nullopt);
    }
    return {std::move(definition), ThemeProvenance::installed, std::move(named), std::move(fontAsset)};
}

void themePackage::write(const ThemeDefinition &definition, const ThemeAssetData &assets,
                         const std::optional<ThemeFontAsset> &fontAsset, const QString &filePath)
{
    const ThemeAssetRoleSet declared = declaredAssetRoles(definition);
    std::map<ThemeAssetRole, QByteArray> images;
    for (const auto &[role, asset] : assets) {
        // Assets for roles no layer names are left out without an error; read() would refuse a
        // package that held them.
        if (declared.contains(role))
            images.emplace(role, bytesToWrite(asset));
    }
    themeDefinitionValidator::validate(definition, rolesOf(images));

    std::map<QString, QByteArray> fonts;
    // A font is not dropped like a spare image: passed along with a system font reference, it
    // makes matchFontAsset() throw.
    if (fontAsset)
        fonts.emplace(fontPath(fontAsset->format), bytesToWrite(fontAsset->data));
    const std::optional<ThemeFontAsset> font = matchFontAsset(definition.typography.font, fonts);

    qint64 totalImageBytes = 0;
    for (auto &[role, bytes] : images) {
        // Normalising replaces the bytes, so the total, the scale check and the archive all work
        // with the result rather than with what was passed in.
        bytes = themeImageChecks::normalizeImage(bytes, kMaximumImageBytes);
        totalImageBytes += bytes.size();
    }
    themeImageChecks::checkImageScales(definition, images);

    const QByteArray manifest = writtenManifest(definition);
    if (manifest.size() > kMaximumManifestBytes || totalImageBytes > kMaximumTotalImageBytes)
        rejectPackage("Theme package is too large.");

    // Nothing is deleted until the checks have passed. The images and font are in memory by now,
    // so the assets may name entries of the very file being replaced.
    QFile::remove(filePath);
    const QDateTime now = QDateTime::currentDateTime();
    ThemeArchiveWriter archive(filePath);
    archive.addFile(QString::fromLatin1(kManifestPath), manifest, now);
    for (const auto &[role, bytes] : images)
        archive.addFile(themeAssetRole::packagePath(role), bytes, now);
    if (font)
        archive.addFile(fontPath(font->format), font->data.bytes(), now);
    archive.finish();
}

} // namespace talvenor
