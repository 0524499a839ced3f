#include "screens/history/HistoryRecordingListModel.h"

#include "history/HistoryStore.h"

namespace talvenor {

HistoryRecordingListModel::HistoryRecordingListModel(HistoryStore &store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
{
    // The store replaces its whole list on every change; so does the model. The reset is
    // announced before the list changes nowhere, so it is one signal after the fact.
    connect(&store, &HistoryStore::recordingsChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int HistoryRecordingListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_store.recordings().size());
}

QVariant HistoryRecordingListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Recording &recording = recordingAt(index.row());
    if (role == Qt::DisplayRole)
        return recording.preferredText();
    if (role == RecordingIdRole)
        return recording.id;
    return {};
}

const Recording &HistoryRecordingListModel::recordingAt(int row) const
{
    return m_store.recordings().at(row);
}

int HistoryRecordingListModel::rowOf(const QUuid &id) const
{
    const QList<Recording> &rows = m_store.recordings();
    for (int row = 0; row < rows.size(); ++row) {
        if (rows.at(row).id == id)
            return row;
    }
    return -1;
}

QList<QUuid> HistoryRecordingListModel::recordingIds() const
{
    QList<QUuid> ids;
    ids.reserve(m_store.recordings().size());
    for (const Recording &recording : m_store.recordings())
        ids.append(recording.id);
    return ids;
}

} // namespace talvenor
