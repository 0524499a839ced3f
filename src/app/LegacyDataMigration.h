#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace talvenor {

// Fills the application's data folder (the history store "Talvenor.sqlite" with its "-wal" and
// "-shm" companions, and the "Recordings" folder) from the other build's folder and from the
// older products' folders. It only copies: the sources stay as they are. A store is never
// replaced in place: the new set is copied beside it, checked, and only then swapped in, with
// the replaced set kept in a backup folder.
//
// A source that can never be copied (a link to nothing, a FIFO, an unreadable file, a store
// that is not SQLite) is skipped with one log line and counts as done; only failures that a
// later attempt could mend (writing the copy) make a step fail. Temporary entries left by a
// run that was killed part-way are removed when the next run starts.
class LegacyDataMigration {
public:
    struct Folders {
        QString applicationSupport; // empty when unknown: nothing is migrated
        QString home;
    };

    static constexpr auto kStoreFileName = "Talvenor.sqlite";
    static constexpr auto kRecordingsFolderName = "Recordings";

    // `targetFolderName` is the application's folder under Application Support.
    explicit LegacyDataMigration(Folders folders, QString targetFolderName = QStringLiteral("com.mossgrin.Talvenor"));

    // True when nothing is left that another attempt could copy; failures are logged and the
    // later steps still run.
    bool run();

    // Latest modification time among a folder's "Talvenor.sqlite", "-wal" and "-shm".
    static std::optional<QDateTime> storeDate(const QString &folder);
    // Copies `<source>/<sourceBase>{,-wal,-shm}` to `<target>/Talvenor.sqlite{,-wal,-shm}`
    // through a checked temporary set; the target's current set moves to a backup folder. True
    // also when the set is skipped for good.
    static bool replaceStoreSet(const QString &sourceFolder, const QString &sourceBaseName, const QString &targetFolder);
    // Copies each entry of `source` that `destination` lacks; existing entries are kept. False
    // when an entry could not be copied but might be at another attempt.
    static bool mergeRecordings(const QString &source, const QString &destination);

private:
    bool adoptNewestSiblingStore(const QString &target);
    bool copyLegacyStore(const QString &legacyFolder, const QString &target);

    Folders m_folders;
    QString m_targetFolderName;
};

} // namespace talvenor
