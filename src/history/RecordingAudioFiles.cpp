/*
 * Ties history rows to WAV files in one folder, with names built from row ids as the main link and
 * stored paths as the fallback. Lookup and removal work from a single row, while the clean-up
 * needs the complete list of rows, since a file that no given row names counts as left over.
 */
#include "history/RecordingAudioFiles.h"

#include "history/HistoryAudioFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace talvenor {

RecordingAudioFiles::RecordingAudioFiles(QString folder)
    : m_folder(std::move(folder))
{
}

std::optional<QString> RecordingAudioFiles::resolve(const RecordingAudioReference &row) const
{
    if (!row.audioFilePath)
        return std::nullopt;
    const QDir folder(m_folder);
    // The name built from the id is tried first, so a stale stored path does not matter once that
    // file exists.
    const QString own = folder.filePath(HistoryAudioFile::fileName(row.id));
    if (QFileInfo(own).isFile())
        return own;
    // An older installation may have named its files otherwise; the copy keeps that name.
    const QString copied = folder.filePath(QFileInfo(*row.audioFilePath).fileName());
    if (QFileInfo(copied).isFile())
        return copied;
    return row.audioFilePath;
}

void RecordingAudioFiles::remove(const RecordingAudioReference &row) const
{
    // Done before the path check, so a row that stores no path still loses a file kept under its
    // id.
    QFile::remove(QDir(m_folder).filePath(HistoryAudioFile::fileName(row.id)));
    if (!row.audioFilePath)
        return;
    // A stored path may lead anywhere ("Recordings/../x"): only what really lies in our folder.
    const QString folder = QFileInfo(m_folder).canonicalFilePath();
    const QFileInfo file(*row.audioFilePath);
    // Canonical paths are empty for things that do not exist; without the isEmpty() test a missing
    // folder would match a missing file.
    if (!folder.isEmpty() && file.canonicalPath() == folder)
        QFile::remove(file.absoluteFilePath());
}

QList<QUuid> RecordingAudioFiles::unnamedOwnFiles(const QList<RecordingAudioReference> &rows) const
{
    QSet<QString> named;
    for (const RecordingAudioReference &row : rows) {
        named.insert(HistoryAudioFile::fileName(row.id).toLower());
        if (row.audioFilePath)
            named.insert(QFileInfo(*row.audioFilePath).fileName().toLower());
    }
    // A UUID without braces takes 36 characters, so cutting them off a sample name leaves the
    // ending.
    const QString suffix = HistoryAudioFile::fileName(QUuid()).mid(36);
    const QDir folder(m_folder);
    QList<QUuid> unnamed;
    const QFileInfoList wavFiles =
        folder.entryInfoList({QLatin1Char('*') + suffix}, QDir::Files | QDir::Hidden, QDir::Time | QDir::Reversed);
    for (const QFileInfo &file : wavFiles) {
        const QString name = file.fileName();
        // Written by us only under the id's own upper-case form.
        const QUuid id = name.size() == 36 + suffix.size() ? QUuid::fromString(name.first(36)) : QUuid();
        // Rebuilding the name from the parsed id rejects other spellings, such as lower-case ids.
        if (id.isNull() || name != HistoryAudioFile::fileName(id) || file.isSymLink() || !file.isFile()
            || named.contains(name.toLower()))
            continue;
        unnamed.append(id);
    }
    return unnamed;
}

int RecordingAudioFiles::removeUnnamed(const QList<RecordingAudioReference> &rows) const
{
    if (isLink())
        return 0;
    const QDir folder(m_folder);
    int removed = 0;
    for (const QUuid &id : unnamedOwnFiles(rows)) {
        if (QFile::remove(folder.filePath(HistoryAudioFile::fileName(id))))
            ++removed;
    }
    return removed;
}

bool RecordingAudioFiles::isLink() const
{
    return QFileInfo(m_folder).isSymLink();
}

} // namespace talvenor
