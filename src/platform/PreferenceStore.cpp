/*
 * Keeps typed values in memory beside their encoded text, and rewrites the whole suite file from
 * that text whenever a value changes. Opening runs every stored entry through decode and fills
 * both maps, or sets aside what it cannot use; if even that fails, a refusal reason blocks later
 * writes. A change goes through encode, then the file, then the two maps, and last the signal, so
 * memory never runs ahead of the disk. The two maps must hold the same keys: reads are answered
 * from one and the file is written from the other.
 */
#include "platform/PreferenceStore.h"

#include "platform/PlatformLogging.h"
#include "platform/PreferenceFileReader.h"
#include "platform/PrivateDirectory.h"
#include "platform/WholeFileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cmath>
#include <optional>

namespace talvenor {

namespace {

constexpr int kFormatVersion = 1;

// Every value is stored as {"type": ..., "value": ...}: JSON alone cannot tell an integer
// from a double, data from a string, or a date from either.
std::optional<QJsonValue> encode(const QVariant &value)
{
    // Chosen by the variant's exact type, with no attempt at conversion. The narrower integer
    // types all widen to 64 bits without loss.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QJsonObject{{"type", "bool"}, {"value", value.toBool()}};
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QJsonObject{{"type", "integer"}, {"value", value.toLongLong()}};
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        // JSON integers are kept as signed 64-bit values here. 9223372036854775807 is stored,
        // while 9223372036854775808 is turned down instead of wrapping to a negative number.
        if (v > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QJsonObject{{"type", "integer"}, {"value", qint64(v)}};
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // JSON has no NaN or infinity: they would be written as null and never read back.
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        return QJsonObject{{"type", "double"}, {"value", number}};
    }
    case QMetaType::QString:
        return QJsonObject{{"type", "string"}, {"value", value.toString()}};
    case QMetaType::QByteArray:
        return QJsonObject{{"type", "data"}, {"value", QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        // An invalid date has no ISO text, so decode could not read it back.
        if (!date.isValid())
            return std::nullopt;
        // Only the instant is kept, to the millisecond, not the zone: 14:00 at UTC+2 is stored as
        // 12:00:00.000Z.
        return QJsonObject{{"type", "date"}, {"value", date.toUTC().toString(Qt::ISODateWithMs)}};
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray items;
        for (const QVariant &item : value.toList()) {
            auto encoded = encode(item);
            // One element without a stored form fails the whole list, at any depth, so a list is
            // never saved with a gap. Maps follow the same rule.
            if (!encoded)
                return std::nullopt;
            items.append(*encoded);
        }
        return QJsonObject{{"type", "array"}, {"value", items}};
    }
    case QMetaType::QVariantMap: {
        QJsonObject entries;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            auto encoded = encode(it.value());
            if (!encoded)
                return std::nullopt;
            entries.insert(it.key(), *encoded);
        }
        return QJsonObject{{"type", "dictionary"}, {"value", entries}};
    }
    // An invalid QVariant ends here too, so "no value" cannot be stored; remove() is the way to
    // clear a key.
    default:
        return std::nullopt;
    }
}

// Inverse of encode. The type tag and the JSON kind must agree: {"type":"integer","value":"5"}
// matches no branch and gives nullopt, which load treats as undecodable.
std::optional<QVariant> decode(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const QString type = object.value("type").toString();
    const QJsonValue value = object.value("value");
    if (type == "bool" && value.isBool())
        return QVariant(value.toBool());
    // QJsonValue reports integers as doubles as well, so only the tag separates this case from the
    // next one.
    if (type == "integer" && value.isDouble())
        return QVariant(qint64(value.toInteger()));
    if (type == "double" && value.isDouble())
        return QVariant(value.toDouble());
    if (type == "string" && value.isString())
        return QVariant(value.toString());
    if (type == "data" && value.isString()) {
        // Strict decoding: by default Qt skips illegal characters, and damaged text would come
        // back as different bytes instead of as a failure.
        auto result = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
        if (!result)
            return std::nullopt;
        return QVariant(*result);
    }
    if (type == "date" && value.isString()) {
        QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (!date.isValid())
            return std::nullopt;
        return QVariant(date.toUTC());
    }
    if (type == "array" && value.isArray()) {
        QVariantList items;
        for (const QJsonValue &item : value.toArray()) {
            auto decoded = decode(item);
            // A single bad item makes the whole array undecodable, so load sets the array aside
            // complete rather than reading it with an item missing.
            if (!decoded)
                return std::nullopt;
            items.append(*decoded);
        }
        return QVariant(items);
    }
    if (type == "dictionary" && value.isObject()) {
        QVariantMap map;
        const QJsonObject entries = value.toObject();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            auto decoded = decode(it.value());
            if (!decoded)
                return std::nullopt;
            map.insert(it.key(), *decoded);
        }
        return QVariant(map);
    }
    return std::nullopt;
}

// One value as the suite's file holds it: "key":{"type":...,"value":...}. Kept per key, so a
// write encodes only the value it changes and copies the others' text, however large.
QByteArray fileEntry(const QString &key, const QJsonValue &encoded)
{
    // QJsonDocument does the escaping of the key. For key n and integer 5 the object is
    // {"n":{"type":"integer","value":5}}, 34 bytes, of which the middle 32 are kept for save to
    // join with commas.
    const QByteArray object = QJsonDocument(QJsonObject{{key, encoded}}).toJson(QJsonDocument::Compact);
    return object.mid(1, object.size() - 2); // without the braces around it
}

// Finds a free name but creates nothing. If suite.json.corrupt and suite.json.corrupt.1 exist, the
// result is suite.json.corrupt.2.
QString corruptFilePath(const QString &filePath)
{
    QString candidate = filePath + QStringLiteral(".corrupt");
    for (int n = 1; QFileInfo::exists(candidate); ++n)
        candidate = filePath + QStringLiteral(".corrupt.%1").arg(n);
    return candidate;
}

} // namespace

PreferenceStore::PreferenceStore(QString filePath, QObject *parent)
    : PreferenceStore(std::move(filePath), PreferenceFileReader::files(), parent)
{
}

PreferenceStore::PreferenceStore(QString filePath, const PreferenceFileReader &reader, QObject *parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
{
    // No lock is taken while loading: no other thread can know the object before its constructor
    // returns.
    load(reader);
}

// Each early return leaves the suite empty. What differs is whether writes stay allowed: they do
// when no file is left at the path, and are refused when one is still there that save would
// replace.
void PreferenceStore::load(const PreferenceFileReader &reader)
{
    const PreferenceFileReader::Result file = reader.read(m_filePath);
    if (file.status == PreferenceFileReader::Status::missing)
        return;
    if (file.status == PreferenceFileReader::Status::unreadable) {
        refuseWrites(QStringLiteral("it exists but cannot be read (") + file.error + QLatin1Char(')'));
        return;
    }
    if (file.status == PreferenceFileReader::Status::refused) {
        // As with a damaged file: whatever is there is kept aside untouched and the suite starts
        // empty, so the other suites and later changes are unaffected.
        const QString aside = corruptFilePath(m_filePath);
        // The rename has to succeed before writes may go on. QFile::rename does not overwrite, so
        // a target that appeared in the meantime also counts as a failure.
        if (!QFile::rename(m_filePath, aside)) {
            refuseWrites(file.error + QStringLiteral(" It could not be moved aside either."));
            return;
        }
        qCWarning(lcPlatform).noquote() << "[Preferences] " + file.error + " The suite starts empty; the file is kept aside as " + aside + u'.';
        return;
    }

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.bytes, &error);
    QString problem;
    if (error.error != QJsonParseError::NoError)
        problem = error.errorString();
    else if (!document.isObject() || !document.object().value("values").isObject())
        problem = QStringLiteral("not a preference suite");
    // An empty problem means the document parsed and has a "values" object; whether the single
    // entries are usable is decided one by one further down.
    if (!problem.isEmpty()) {
        const QString aside = corruptFilePath(m_filePath);
        if (!QFile::rename(m_filePath, aside)) {
            refuseWrites(QStringLiteral("it is corrupt (") + problem + QStringLiteral(") and could not be moved aside"));
            return;
        }
        qCWarning(lcPlatform).noquote() << "[Preferences] corrupt suite" << m_filePath << "(" + problem + ");"
                                        << "kept aside as " + aside;
        return;
    }

    // One value that cannot be decoded (damaged, or of a type a newer build wrote) costs only
    // itself: it is kept aside in a suite file of its own and the other values are read.
    const QJsonObject stored = document.object().value("values").toObject();
    QJsonObject undecodable;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (std::optional<QVariant> decoded = decode(it.value())) {
            m_values.insert(it.key(), *decoded);
            // The text is made anew from the decoded value, so it has the same compact form as
            // after setValue. Dereferencing encode's result relies on decode yielding only types
            // that encode accepts.
            m_fileEntries.insert(it.key(), fileEntry(it.key(), *encode(*decoded)));
        } else {
            undecodable.insert(it.key(), it.value());
        }
    }
    if (undecodable.isEmpty())
        return;
    // Reached with the readable values already in place, so they can still be read if the copy
    // fails and writes are refused. The suite file itself is not changed here; the undecodable
    // entries leave it at the next save, which knows only m_fileEntries.
    const QString aside = corruptFilePath(m_filePath);
    if (!writeDocument(aside, undecodable)) {
        // The next write would drop them for good.
        refuseWrites(QStringLiteral("values that cannot be read could not be kept aside"));
        return;
    }
    for (auto it = undecodable.begin(); it != undecodable.end(); ++it)
        qCWarning(lcPlatform).noquote() << "[Preferences] undecodable value for key" << it.key() << "in" << m_filePath
                                        << "kept aside in" << aside;
}

// Does not consult the write refusal, because it writes to a new file and leaves the suite's own
// file and the values in memory alone.
std::optional<QString> PreferenceStore::keepAside(const QString &key, const QVariant &value) const
{
    const std::optional<QJsonValue> encoded = encode(value);
    if (!encoded)
        return std::nullopt;
    const QString aside = corruptFilePath(m_filePath);
    if (!writeDocument(aside, QJsonObject{{key, *encoded}}))
        return std::nullopt;
    return aside;
}

// The reason doubles as the flag that isWriteRefused tests, so it must not be empty. Nothing
// resets it, which makes the refusal last as long as the object.
void PreferenceStore::refuseWrites(const QString &reason)
{
    m_writeRefusal = reason;
    qCWarning(lcPlatform).noquote() << "[Preferences] suite" << m_filePath << "not loaded:" << reason;
}

// The key serves only the log message; a refusal covers the entire suite.
bool PreferenceStore::isWriteRefused(const QString &key) const
{
    if (m_writeRefusal.isEmpty())
        return false;
    if (!m_hasLoggedRefusal) {
        m_hasLoggedRefusal = true;
        qCWarning(lcPlatform).noquote() << "[Preferences] not saving" << key << "or any later change to" << m_filePath
                                        << "because" << m_writeRefusal;
    }
    return true;
}

// Used for the files kept aside. They get the same "version" and "values" layout that save writes,
// so such a file can itself be opened as a suite.
bool PreferenceStore::writeDocument(const QString &path, const QJsonObject &values)
{
    const QJsonObject document{{"version", kFormatVersion}, {"values", values}};
    return writeFile(path, QJsonDocument(document).toJson(QJsonDocument::Indented));
}

bool PreferenceStore::writeFile(const QString &path, const QByteArray &contents)
{
    // The prompts, the glossary and the usage statistics live here: a folder of our own
    // making is the user's alone.
    if (!createPrivateDirectory(QFileInfo(path).absolutePath())) {
        qCWarning(lcPlatform) << "[Preferences] cannot create the folder of" << path;
        return false;
    }
    if (const std::optional<QString> failure = writeWholeFile(path, contents)) {
        qCWarning(lcPlatform) << "[Preferences] cannot write" << path << *failure;
        return false;
    }
    return true;
}

// Takes the proposed entries as an argument instead of reading m_fileEntries, so that a caller can
// adopt them only after the write succeeded.
bool PreferenceStore::save(const QHash<QString, QByteArray> &fileEntries) const
{
    QStringList keys = fileEntries.keys();
    // QHash has no stable order; sorting gives the same values the same file text each time.
    keys.sort();
    qsizetype size = 64;
    for (const QByteArray &entry : fileEntries)
        size += entry.size() + 1;
    QByteArray contents;
    // The size is an estimate that avoids repeated reallocation; the array still grows if the text
    // is longer.
    contents.reserve(size);
    contents += "{\"version\":" + QByteArray::number(kFormatVersion) + ",\"values\":{";
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (i > 0)
            contents += ",\n";
        contents += fileEntries.value(keys[i]);
    }
    contents += "}}\n";
    return writeFile(m_filePath, contents);
}

bool PreferenceStore::contains(const QString &key) const
{
    QReadLocker locker(&m_lock);
    return m_values.contains(key);
}

QVariant PreferenceStore::value(const QString &key, const QVariant &fallback) const
{
    QReadLocker locker(&m_lock);
    return m_values.value(key, fallback);
}

QStringList PreferenceStore::keys() const
{
    QReadLocker locker(&m_lock);
    QStringList result = m_values.keys();
    result.sort();
    return result;
}

bool PreferenceStore::isStorable(const QVariant &value)
{
    return encode(value).has_value();
}

// Nothing in memory changes until save has succeeded, so a failed write leaves readers with the
// value that the file still holds.
bool PreferenceStore::setValue(const QString &key, const QVariant &value)
{
    auto encoded = encode(value);
    if (!encoded) {
        qCWarning(lcPlatform) << "[Preferences] value of type" << value.typeName() << "for" << key << "has no stored form";
        return false;
    }
    if (isWriteRefused(key))
        return false;
    // Copying the hash shares the entries' bytes through Qt's implicit sharing, so a large
    // neighbour is not duplicated at this step.
    QHash<QString, QByteArray> entries = m_fileEntries;
    entries.insert(key, fileEntry(key, *encoded));
    if (!save(entries))
        return false;
    m_fileEntries = std::move(entries);
    {
        // Store what reads back, so the in-memory value has the same type as after a restart.
        QWriteLocker locker(&m_lock);
        // An int 5 is read back as a qint64, and a QStringList as a QVariantList.
        m_values.insert(key, *decode(*encoded));
    }
    // Emitted after the write lock is released: the lock is not recursive, so a directly connected
    // slot that calls value() would otherwise deadlock. Setting an equal value also emits.
    Q_EMIT valueChanged(key);
    return true;
}

bool PreferenceStore::remove(const QString &key)
{
    if (isWriteRefused(key))
        return false;
    // Removing an absent key succeeds without a write or a signal. On a suite that refuses writes
    // it fails, since the refusal is tested first.
    if (!m_values.contains(key)) // only the main thread writes, so reading unlocked is safe here
        return true;
    QHash<QString, QByteArray> entries = m_fileEntries;
    entries.remove(key);
    if (!save(entries))
        return false;
    m_fileEntries = std::move(entries);
    {
        QWriteLocker locker(&m_lock);
        m_values.remove(key);
    }
    Q_EMIT valueChanged(key);
    return true;
}

PreferenceSuites::PreferenceSuites(QString directory, QString standardSuiteName)
    : m_directory(std::move(directory))
    , m_standardSuiteName(std::move(standardSuiteName))
{
}

PreferenceStore &PreferenceSuites::standard()
{
    return suite(m_standardSuiteName);
}

PreferenceStore &PreferenceSuites::suite(const QString &name)
{
    // The name becomes the file name plus ".json". Entries are never dropped and the hash holds
    // only pointers, so a returned reference survives later insertions.
    auto &slot = m_suites[name];
    if (!slot)
        slot = std::make_shared<PreferenceStore>(QDir(m_directory).filePath(name + QStringLiteral(".json")));
    return *slot;
}

} // namespace talvenor
