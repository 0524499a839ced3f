#pragma once

#include <QHash>
#include <QJsonObject>
#include <QReadWriteLock>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace talvenor {

class PreferenceFileReader;

// One preference suite: typed values that read back with the type they were written with
// (bool, integer, double, string, data, date, array, dictionary), kept in one JSON file that is
// rewritten atomically on every change; a change encodes only its own value, so a large value
// (a full glossary) costs unrelated writes little more than copying its text. Nothing stored is lost at opening: a file that is not a
// suite is moved aside as "<file>.corrupt" (never overwriting an earlier one) and the suite
// starts empty; values that cannot be decoded are copied to such a file of their own and the
// others are read; and a file that exists but cannot be read (or set aside) is never replaced:
// every write to that suite is refused for the rest of the run.
// Written on the main thread; reads are safe from any thread.
class PreferenceStore : public QObject {
    Q_OBJECT
public:
    explicit PreferenceStore(QString filePath, QObject *parent = nullptr);
    PreferenceStore(QString filePath, const PreferenceFileReader &reader, QObject *parent = nullptr);

    QString filePath() const { return m_filePath; }

    bool contains(const QString &key) const;
    QVariant value(const QString &key, const QVariant &fallback = {}) const;
    QStringList keys() const;

    // Stores `value` and writes the suite. False, with nothing changed, when the value has no
    // stored form (NaN and infinities have none), the suite refuses writes, or the file could
    // not be written.
    bool setValue(const QString &key, const QVariant &value);
    // Removes `key` and writes the suite; false as for setValue.
    bool remove(const QString &key);
    // Keeps `value` under `key` in a suite file of its own beside this one ("<file>.corrupt",
    // never overwriting an earlier one), as values that cannot be decoded are kept at opening:
    // for a value that is stored but that its owner cannot read, before it is replaced. The
    // file's path; none when the value has no stored form or the file could not be written.
    std::optional<QString> keepAside(const QString &key, const QVariant &value) const;

    // True when `value` has a stored form (see the class comment).
    static bool isStorable(const QVariant &value);

Q_SIGNALS:
    void valueChanged(const QString &key);

private:
    void load(const PreferenceFileReader &reader);
    bool save(const QHash<QString, QByteArray> &fileEntries) const;
    void refuseWrites(const QString &reason);
    // Logs the refusal at the first refused write only.
    bool isWriteRefused(const QString &key) const;
    static bool writeDocument(const QString &path, const QJsonObject &values);
    static bool writeFile(const QString &path, const QByteArray &contents);

    QString m_filePath;
    mutable QReadWriteLock m_lock; // guards m_values
    QVariantHash m_values;
    // Each value's text in the file, by key (main thread only): a write re-encodes only its own.
    QHash<QString, QByteArray> m_fileEntries;
    QString m_writeRefusal; // why writes are refused; empty while they are allowed
    mutable bool m_hasLoggedRefusal = false;
};

// The set of suites, one file each under one folder. A suite is opened once and shared, so
// two names for the same suite (the standard store and a suite named by the program's own
// identifier) are one object.
class PreferenceSuites {
public:
    PreferenceSuites(QString directory, QString standardSuiteName);

    PreferenceStore &standard();
    PreferenceStore &suite(const QString &name);
    QString directory() const { return m_directory; }

private:
    QString m_directory;
    QString m_standardSuiteName;
    QHash<QString, std::shared_ptr<PreferenceStore>> m_suites;
};

} // namespace talvenor
