#include "theme/ThemeAssetBytes.h"

#include "theme/ThemeArchive.h"
#include "theme/ThemeError.h"
#include "theme/ThemeLogging.h"

#include <QCryptographicHash>
#include <QMutex>

#include <list>

namespace talvenor {

namespace {

// A package's own limit: the entry is looked for in nothing larger.
constexpr qint64 kLargestPackageBytes = 0x2800000;
constexpr qint64 kCacheBytes = 64 << 20;
// Images (at most 4 MiB each) are asked for on every paint of every view that shows them; a font
// only when it is registered.
constexpr qint64 kLargestCachedBytes = 0x400000;

// The bytes read from packages lately, by digest, the most recent first.
class LoadedBytes {
public:
    std::optional<QByteArray> find(const QByteArray &digest)
    {
        const QMutexLocker lock(&m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->first == digest) {
                m_entries.splice(m_entries.begin(), m_entries, it);
                return m_entries.front().second;
            }
        }
        return std::nullopt;
    }

    // The bytes kept under the digest: these, or the ones another thread kept first.
    QByteArray keep(const QByteArray &digest, const QByteArray &bytes)
    {
        if (bytes.size() > kLargestCachedBytes)
            return bytes;
        const QMutexLocker lock(&m_mutex);
        for (const auto &[held, kept] : m_entries) {
            if (held == digest)
                return kept;
        }
        m_entries.emplace_front(digest, bytes);
        m_bytes += bytes.size();
        while (m_bytes > kCacheBytes && m_entries.size() > 1) {
            m_bytes -= m_entries.back().second.size();
            m_entries.pop_back();
        }
        return bytes;
    }

private:
    QMutex m_mutex;
    std::list<std::pair<QByteArray, QByteArray>> m_entries;
    qint64 m_bytes = 0;
};

LoadedBytes &loadedBytes()
{
    static LoadedBytes *shared = new LoadedBytes; // outlives the workers, see themeBackgroundWork
    return *shared;
}

void logRefusal(const ThemeAssetBytes::PackageEntry &entry, const QString &reason)
{
    qCWarning(lcTheme).noquote() << QStringLiteral("[Theme] Theme asset not used: %1 in %2 %3")
                                        .arg(entry.entryPath, entry.packagePath, reason);
}

// The entry's bytes as the package holds them now (the archive checks their CRC-32), when they
// are still the ones the reader found.
QByteArray readChecked(const ThemeAssetBytes::PackageEntry &entry)
{
    QByteArray bytes;
    try {
        ThemeArchiveReader archive(entry.packagePath, kLargestPackageBytes);
        while (archive.next()) {
            if (archive.entry().path != entry.entryPath)
                continue;
            if (archive.entry().declaredSize != quint64(entry.size)) {
                logRefusal(entry, QStringLiteral("(changed since the theme was read)"));
                return {};
            }
            bytes = archive.extract();
            break;
        }
    } catch (const ThemeError &error) {
        logRefusal(entry, u'(' + error.message() + u')');
        return {};
    }
    if (bytes.size() != entry.size || QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) != entry.digest) {
        logRefusal(entry, QStringLiteral("(changed since the theme was read)"));
        return {};
    }
    return bytes;
}

} // namespace

ThemeAssetBytes::ThemeAssetBytes(QByteArray bytes)
    : m_held(std::move(bytes))
{
}

ThemeAssetBytes ThemeAssetBytes::inPackage(PackageEntry entry)
{
    ThemeAssetBytes named;
    named.m_entry = std::make_shared<const PackageEntry>(std::move(entry));
    return named;
}

QByteArray ThemeAssetBytes::bytes() const
{
    if (!m_entry)
        return m_held;
    if (std::optional<QByteArray> cached = loadedBytes().find(m_entry->digest))
        return *cached;
    const QByteArray read = readChecked(*m_entry);
    return read.isEmpty() ? read : loadedBytes().keep(m_entry->digest, read);
}

bool ThemeAssetBytes::isAtHand() const
{
    return !m_entry || loadedBytes().find(m_entry->digest).has_value();
}

qint64 ThemeAssetBytes::size() const
{
    return m_entry ? m_entry->size : m_held.size();
}

QByteArray ThemeAssetBytes::digest() const
{
    return m_entry ? m_entry->digest : QByteArray();
}

bool operator==(const ThemeAssetBytes &a, const ThemeAssetBytes &b)
{
    if (a.m_entry && b.m_entry)
        return a.m_entry == b.m_entry || (a.m_entry->size == b.m_entry->size && a.m_entry->digest == b.m_entry->digest);
    if (!a.m_entry && !b.m_entry)
        return a.m_held == b.m_held;
    return a.size() == b.size() && a.bytes() == b.bytes();
}

} // namespace talvenor
