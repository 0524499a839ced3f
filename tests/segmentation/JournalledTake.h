#pragma once

#include "history/PendingRecordings.h"
#include "history/TakeJournal.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <optional>

namespace talvenor::testing {

// A take kept in a folder of its own while it is captured, and where its files are: for the
// tests that check what is on disk by the time audio leaves.
struct JournalledTake {
    QTemporaryDir folder;
    QUuid id = QUuid::createUuid();

    std::shared_ptr<TakeJournal> journal() const
    {
        return std::make_shared<TakeJournal>(folder.path(), id, QDateTime::currentDateTimeUtc(), std::nullopt);
    }
    qint64 journalledSamples() const
    {
        const qint64 bytes = QFileInfo(QDir(folder.path()).filePath(TakeJournal::fileName(id))).size();
        return std::max<qint64>(bytes - TakeJournal::kHeaderSize, 0) / 2;
    }
    bool hasEntry() const { return QFileInfo::exists(QDir(folder.path()).filePath(PendingRecordings::fileName(id))); }
};

} // namespace talvenor::testing
