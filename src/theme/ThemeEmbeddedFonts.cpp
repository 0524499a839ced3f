#include "theme/ThemeEmbeddedFonts.h"

#include "theme/ThemeBackgroundWork.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QWaitCondition>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace talvenor {

namespace {

quint32 readU32(const QByteArray &data, qsizetype at)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData() + at);
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | quint32(bytes[3]);
}

quint16 readU16(const QByteArray &data, qsizetype at)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData() + at);
    return quint16((quint16(bytes[0]) << 8) | quint16(bytes[1]));
}

void writeU32(QByteArray &data, qsizetype at, quint32 value)
{
    data[at] = char(value >> 24);
    data[at + 1] = char(value >> 16);
    data[at + 2] = char(value >> 8);
    data[at + 3] = char(value);
}

void appendU16(QByteArray &data, quint16 value)
{
    data.append(char(value >> 8));
    data.append(char(value));
}

QByteArray utf16BigEndian(const QString &text)
{
    QByteArray bytes;
    for (const QChar c : text)
        appendU16(bytes, c.unicode());
    return bytes;
}

// The sum of the table's big-endian words, the table padded with zeros to whole words.
quint32 tableChecksum(const QByteArray &table)
{
    QByteArray padded = table;
    padded.append(QByteArray((4 - padded.size() % 4) % 4, '\0'));
    quint32 sum = 0;
    for (qsizetype at = 0; at < padded.size(); at += 4)
        sum += readU32(padded, at);
    return sum;
}

constexpr quint16 kWindowsPlatform = 3;
constexpr quint16 kUnicodeBmpEncoding = 1;
constexpr quint16 kEnglishUnitedStates = 0x409;
constexpr quint16 kStyleNameId = 2;

// The style name ("Bold", "Italic") from a Windows Unicode record of the naming table, or none.
QString styleNameOf(const QByteArray &font, qsizetype tableOffset, qsizetype tableLength)
{
    if (tableLength < 6)
        return {};
    const quint16 count = readU16(font, tableOffset + 2);
    const qsizetype strings = tableOffset + readU16(font, tableOffset + 4);
    for (quint16 i = 0; i < count; ++i) {
        const qsizetype record = tableOffset + 6 + qsizetype(i) * 12;
        if (record + 12 > tableOffset + tableLength)
            return {};
        if (readU16(font, record) != kWindowsPlatform || readU16(font, record + 2) != kUnicodeBmpEncoding
            || readU16(font, record + 6) != kStyleNameId)
            continue;
        const qsizetype length = readU16(font, record + 8);
        const qsizetype start = strings + readU16(font, record + 10);
        if (start + length > tableOffset + tableLength || length % 2 != 0 || length > 128)
            return {};
        QString name;
        for (qsizetype at = start; at < start + length; at += 2)
            name.append(QChar(readU16(font, at)));
        return name;
    }
    return {};
}

QByteArray namingTable(const QString &family, const QString &style)
{
    QString postScript;
    for (const QChar c : family + u'-' + style) {
        if (c.unicode() > 32 && c.unicode() < 127 && !QStringLiteral("[](){}<>/%").contains(c))
            postScript.append(c);
    }
    const std::vector<std::pair<quint16, QString>> names{
        {1, family}, {2, style}, {4, family + u' ' + style}, {6, postScript}};
    QByteArray strings;
    QByteArray table;
    appendU16(table, 0);                                    // format
    appendU16(table, quint16(names.size()));                // count
    appendU16(table, quint16(6 + names.size() * 12));       // where the strings start
    for (const auto &[id, text] : names) {
        const QByteArray encoded = utf16BigEndian(text);
        appendU16(table, kWindowsPlatform);
        appendU16(table, kUnicodeBmpEncoding);
        appendU16(table, kEnglishUnitedStates);
        appendU16(table, id);
        appendU16(table, quint16(encoded.size()));
        appendU16(table, quint16(strings.size()));
        strings.append(encoded);
    }
    return table + strings;
}

struct Registration {
    QString family;
    int id = -1;
};

// Renaming copies the whole font (tens of milliseconds for a large one) and is done outside the
// lock, so fonts register side by side; a digest another thread is registering is waited for
// rather than registered twice.
struct Registry {
    QMutex mutex;
    QWaitCondition settled;                   // a registration has been recorded
    QHash<QByteArray, Registration> byDigest; // guarded by mutex
    QSet<QByteArray> inProgress;              // guarded by mutex
    // Fonts asked for ahead and not started yet, and the workers taking them one after another.
    QList<ThemeFontAsset> ahead;              // guarded by mutex
    int aheadWorkers = 0;                     // guarded by mutex
};

// Each registration reads its font from its package and checks it (some 200 ms of a core for a
// 24 MiB font): two at a time leave the main thread a core on a small machine.
constexpr int kAheadWorkers = 2;

Registry &registry()
{
    static Registry *shared = new Registry; // outlives the workers, see themeBackgroundWork
    return *shared;
}

} // namespace

QByteArray themeEmbeddedFonts::renamed(const QByteArray &fontData, const QString &familyName)
{
    constexpr qsizetype kDirectoryStart = 12;
    constexpr qsizetype kRecordBytes = 16;
    if (fontData.size() < kDirectoryStart)
        return {};
    const quint32 version = readU32(fontData, 0);
    if (version != 0x00010000 && version != 0x4F54544F /* OTTO */ && version != 0x74727565 /* true */)
        return {};
    const quint16 tableCount = readU16(fontData, 4);
    if (kDirectoryStart + qsizetype(tableCount) * kRecordBytes > fontData.size())
        return {};
    qsizetype nameRecord = -1;
    for (quint16 i = 0; i < tableCount; ++i) {
        const qsizetype record = kDirectoryStart + qsizetype(i) * kRecordBytes;
        if (fontData.mid(record, 4) == "name")
            nameRecord = record;
    }
    QString style;
    if (nameRecord >= 0) {
        const qsizetype offset = readU32(fontData, nameRecord + 8);
        const qsizetype length = readU32(fontData, nameRecord + 12);
        if (offset + length <= fontData.size())
            style = styleNameOf(fontData, offset, length);
    }
    if (style.isEmpty())
        style = QStringLiteral("Regular");

    // The new table goes at the end, word-aligned; the old one stays in place, unreferenced. A
    // font without a naming table gets none: the database would not take it either way.
    if (nameRecord < 0)
        return {};
    const QByteArray table = namingTable(familyName, style);
    QByteArray result = fontData;
    result.append(QByteArray((4 - result.size() % 4) % 4, '\0'));
    const qsizetype offset = result.size();
    result.append(table);
    result.append(QByteArray((4 - result.size() % 4) % 4, '\0'));
    writeU32(result, nameRecord + 4, tableChecksum(table));
    writeU32(result, nameRecord + 8, quint32(offset));
    writeU32(result, nameRecord + 12, quint32(table.size()));
    return result;
}

QByteArray themeEmbeddedFonts::digestOf(const ThemeFontAsset &font)
{
    if (!font.digest.isEmpty())
        return font.digest;
    if (const QByteArray named = font.data.digest(); !named.isEmpty())
        return named;
    return QCryptographicHash::hash(font.data.bytes(), QCryptographicHash::Sha256);
}

namespace {

Registration registered(const QByteArray &fontData, const QByteArray &digest)
{
    const QString wanted = QLatin1String(themeEmbeddedFonts::kFamilyPrefix) + QString::fromLatin1(digest.toHex().left(12));
    const QByteArray font = themeEmbeddedFonts::renamed(fontData, wanted);
    Registration registration;
    if (font.isEmpty())
        return registration;
    registration.id = QFontDatabase::addApplicationFontFromData(font);
    const QStringList families =
        registration.id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(registration.id);
    // The database names the family from the table written above; anything else is refused.
    if (families == QStringList{wanted}) {
        registration.family = wanted;
    } else if (registration.id >= 0) {
        QFontDatabase::removeApplicationFont(registration.id);
        registration.id = -1;
    }
    return registration;
}

void announceSettled(const QByteArray &digest)
{
    ThemeFontRegistrations &announcer = themeEmbeddedFonts::registrations();
    QMetaObject::invokeMethod(&announcer, [&announcer, digest] { Q_EMIT announcer.settled(digest); }, Qt::QueuedConnection);
}

} // namespace

QString themeEmbeddedFonts::family(const ThemeFontAsset &asset)
{
    const QByteArray digest = digestOf(asset);
    Registry &shared = registry();
    QMutexLocker lock(&shared.mutex);
    while (shared.inProgress.contains(digest))
        shared.settled.wait(&shared.mutex);
    if (const auto found = shared.byDigest.constFind(digest); found != shared.byDigest.cend())
        return found->family;
    shared.inProgress.insert(digest);
    lock.unlock();
    // A font named in its package is read (and checked) only now, and dropped again once the
    // font database has its renamed copy.
    const Registration registration = registered(asset.data.bytes(), digest);
    lock.relock();
    shared.inProgress.remove(digest);
    shared.byDigest.insert(digest, registration);
    shared.settled.wakeAll();
    lock.unlock();
    announceSettled(digest);
    return registration.family;
}

std::optional<QString> themeEmbeddedFonts::settledFamily(const ThemeFontAsset &asset)
{
    {
        Registry &shared = registry();
        const QMutexLocker lock(&shared.mutex);
        if (const auto found = shared.byDigest.constFind(digestOf(asset)); found != shared.byDigest.cend())
            return found->family;
    }
    registerAhead({asset});
    return std::nullopt;
}

ThemeFontRegistrations &themeEmbeddedFonts::registrations()
{
    static ThemeFontRegistrations *const announcer = [] {
        auto *made = new ThemeFontRegistrations;
        // First asked for on a worker perhaps; its signals are the main thread's.
        if (QCoreApplication *application = QCoreApplication::instance())
            made->moveToThread(application->thread());
        return made;
    }();
    return *announcer;
}

namespace {

// One worker of those registering fonts ahead: it takes the queued fonts one after another.
void registerQueuedAhead(Registry &shared)
{
    for (;;) {
        ThemeFontAsset next;
        {
            const QMutexLocker lock(&shared.mutex);
            if (shared.ahead.isEmpty()) {
                --shared.aheadWorkers;
                return;
            }
            next = shared.ahead.takeFirst();
        }
        themeEmbeddedFonts::family(next);
    }
}

} // namespace

void themeEmbeddedFonts::registerAhead(const QList<ThemeFontAsset> &fonts)
{
    Registry &shared = registry();
    int started = 0;
    {
        const QMutexLocker lock(&shared.mutex);
        for (const ThemeFontAsset &font : fonts) {
            const QByteArray digest = digestOf(font);
            const bool isQueued = std::any_of(shared.ahead.cbegin(), shared.ahead.cend(),
                                              [&digest](const ThemeFontAsset &queued) { return digestOf(queued) == digest; });
            if (!shared.byDigest.contains(digest) && !shared.inProgress.contains(digest) && !isQueued)
                shared.ahead.append(font);
        }
        while (shared.aheadWorkers < kAheadWorkers && started < shared.ahead.size()) {
            ++shared.aheadWorkers;
            ++started;
        }
    }
    for (int index = 0; index < started; ++index)
        themeBackgroundWork::pool().start([&shared] { registerQueuedAhead(shared); });
}

void themeEmbeddedFonts::releaseAllExcept(const QList<QByteArray> &keptDigests)
{
    const QSet<QByteArray> kept(keptDigests.cbegin(), keptDigests.cend());
    Registry &shared = registry();
    const QMutexLocker lock(&shared.mutex);
    for (auto it = shared.byDigest.begin(); it != shared.byDigest.end();) {
        if (kept.contains(it.key())) {
            ++it;
            continue;
        }
        if (it->id >= 0)
            QFontDatabase::removeApplicationFont(it->id);
        it = shared.byDigest.erase(it);
    }
}

} // namespace talvenor
