#pragma once

#include <QHash>
#include <QReadWriteLock>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace talvenor {

// One preference suite: typed values that read back with the type they were written with
// (bool, integer, double, string, data, date, array, dictionary), kept in one JSON file that is
// rewritten atomically on every change. A file that cannot be read is moved aside as
// "<file>.corrupt" (never overwritten) and the suite starts empty.
// Written on the main thread; reads are safe from any thread.
class PreferenceStore : public QObject {
    Q_OBJECT
public:
    explicit PreferenceStore(QString filePath, QObject *parent = nullptr);

    QString filePath() const { return m_filePath; }

    bool contains(const QString &key) const;
    QVariant value(const QString &key, const QVariant &fallback = {}) const;
    QStringList keys() const;

    // Stores `value` and writes the suite. False when the value has no stored form or the
    // file could not be written; the value is kept in memory either way only on success.
    bool setValue(const QString &key, const QVariant &value);
    bool remove(const QString &key);

    // True when `value` has a stored form (see the class comment).
    static bool isStorable(const QVariant &value);

Q_SIGNALS:
    void valueChanged(const QString &key);

private:
    void load();
    bool save(const QVariantHash &values) const;

    QString m_filePath;
    mutable QReadWriteLock m_lock; // guards m_values
    QVariantHash m_values;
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
