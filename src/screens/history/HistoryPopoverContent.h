#pragma once

#include "history/Recording.h"

#include <QList>
#include <QWidget>

#include <functional>

class QPushButton;

namespace talvenor {

class HistoryPopoverRow;

// What the history popover shows: a scrolling list of rows with a "view all" bar under it, or,
// with no recordings, the empty state alone. A snapshot: the rows do not follow later changes.
class HistoryPopoverContent : public QWidget {
    Q_OBJECT
public:
    using RecordingAction = std::function<void(const Recording &)>;

    static constexpr double kCornerRadius = 12;

    HistoryPopoverContent(const QList<Recording> &recordings, RecordingAction onCopy, RecordingAction onEdit,
                          std::function<void()> onViewAll, QWidget *parent = nullptr);

    QList<HistoryPopoverRow *> rows() const { return m_rows; }
    // Null in the empty state.
    QPushButton *viewAllButton() const { return m_viewAllButton; }
    bool isShowingEmptyState() const { return m_rows.isEmpty(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildEmptyState();
    void buildList(const QList<Recording> &recordings, const RecordingAction &onCopy, const RecordingAction &onEdit,
                   std::function<void()> onViewAll);

    QList<HistoryPopoverRow *> m_rows;
    QPushButton *m_viewAllButton = nullptr;
};

} // namespace talvenor
