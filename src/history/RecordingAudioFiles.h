#pragma once

#include "history/RecordingAudioReference.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace talvenor {

// The history's audio files in our own "Recordings" folder. A row's file there is named by the
// row's id, whatever path the row stores: rows carried over from an earlier installation keep
// the path of their old folder, while the launch migration copied their files into ours. Only
// files in this folder are ever removed; a stored path is no licence to delete anything else.
// Any thread; it holds nothing but the folder's path.
class RecordingAudioFiles {
public:
    explicit RecordingAudioFiles(QString folder);

    QString folder() const { return m_folder; }

    // The file to play or read for a row that has audio: our copy named by its id when there is
    // one, else our copy under the stored file's name, else the stored path. None for a row
    // without audio.
    std::optional<QString> resolve(const RecordingAudioReference &row) const;
    // Removes the row's files from our folder: the one named by its id, and the stored path when
    // it lies in the folder. A file already gone is no failure.
    void remove(const RecordingAudioReference &row) const;
    // The program's own WAV files in the folder (regular files, not links, named by a take's id
    // as the program writes it) that none of `rows` names, by id or by the file name of its
    // stored path (compared without regard to case), the least recently written first. Nothing
    // else in the folder is ours.
    QList<QUuid> unnamedOwnFiles(const QList<RecordingAudioReference> &rows) const;
    // Removes unnamedOwnFiles(); nothing when the folder itself is a link, which may lead to
    // files that are not ours. The number of files removed.
    int removeUnnamed(const QList<RecordingAudioReference> &rows) const;
    // Whether the folder is a link to another place.
    bool isLink() const;

private:
    QString m_folder;
};

} // namespace talvenor
