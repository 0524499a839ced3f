#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

namespace talvenor {

// The bytes of one image or font of a theme. Either they are held here (a draft in the editor,
// an image just imported), or they are named by where they lie: an entry of an installed package
// file, with the length and SHA-256 the package reader found there. Named bytes are read from
// the package only when something asks for them, and refused (empty, with a log line) when the
// entry no longer reads as those bytes: a package replaced or edited on disk after it was read
// is never drawn unchecked. A library of large themes therefore holds none of their bytes until
// one of them is drawn.
//
// Bytes read from a package are kept in a process-wide cache of at most 64 MiB (the images drawn
// lately; a font is read afresh each time it is asked for, since it is registered once), so that
// asking again gives the same buffer and the image caches, which name bytes by their buffer, find
// their decoded pixels again. A copy is cheap: copies share what they name. Any thread.
class ThemeAssetBytes {
public:
    // Where named bytes lie, and what the reader found there.
    struct PackageEntry {
        QString packagePath;
        QString entryPath;
        qint64 size = 0;
        QByteArray digest;
        // An image's size as its header states it; none for a font.
        std::optional<QSizeF> pixelSize;
    };

    ThemeAssetBytes() = default;
    // Held bytes; implicit, so that a map of bytes by role reads as one of assets.
    ThemeAssetBytes(QByteArray bytes); // NOLINT(google-explicit-constructor)
    static ThemeAssetBytes inPackage(PackageEntry entry);

    // The bytes: held ones at once; named ones from the cache or read from the package and
    // checked (a few milliseconds a megabyte: views on the main thread ask isAtHand() first).
    // Empty when the package is gone or no longer holds them.
    QByteArray bytes() const;
    // The same bytes held here (read from the package now when they are named there).
    ThemeAssetBytes held() const { return ThemeAssetBytes(bytes()); }
    // Whether bytes() answers without reading a file.
    bool isAtHand() const;
    bool isEmpty() const { return size() == 0; }
    qint64 size() const;
    // The SHA-256 the package reader found; empty for held bytes.
    QByteArray digest() const;
    // The package entry, for named bytes.
    const PackageEntry *packageEntry() const { return m_entry.get(); }

    // Named bytes compare by their digest, held ones by their bytes; named and held by the
    // bytes the named ones read as.
    friend bool operator==(const ThemeAssetBytes &a, const ThemeAssetBytes &b);

private:
    QByteArray m_held;
    std::shared_ptr<const PackageEntry> m_entry;
};

} // namespace talvenor
