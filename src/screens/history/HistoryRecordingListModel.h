#pragma once

#include "history/Recording.h"

#include <QAbstractListModel>

namespace talvenor {

class HistoryStore;

// The history store's rows, newest first, as a list model: the card list reads the row it is
// about to show from here. Reset whenever the store's list changes. Main thread only.
class HistoryRecordingListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RecordingIdRole = Qt::UserRole + 1 };

    explicit HistoryRecordingListModel(HistoryStore &store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    // The display text, and the id under RecordingIdRole.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const Recording &recordingAt(int row) const;
    // The row of the recording with `id`; -1 when it is not listed.
    int rowOf(const QUuid &id) const;
    // The ids in list order, absent ones included.
    QList<QUuid> recordingIds() const;

private:
    HistoryStore &m_store;
};

} // namespace talvenor
