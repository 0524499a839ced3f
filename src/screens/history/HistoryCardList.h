#pragma once

#include <QAbstractScrollArea>

#include <functional>
#include <map>
#include <vector>

namespace talvenor {

class HistoryRecordingCard;
class HistoryRecordingListModel;
struct Recording;

// The history's cards, newest first, 12 apart, in a list that scrolls by itself. Only the rows
// in view have a card: a card that scrolls out is kept aside and handed the next row that
// scrolls in, so a history of ten thousand rows costs as much as a screenful. A row not yet
// shown counts at an estimated height until a card has measured it. Main thread only.
class HistoryCardList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kSpacing = 12;
    static constexpr int kEstimatedCardHeight = 104;

    // Makes an empty card; the list shows a row on it with `showRow`.
    using CardFactory = std::function<HistoryRecordingCard *(QWidget *parent)>;
    using RowBinder = std::function<void(HistoryRecordingCard &card, const Recording &recording)>;

    HistoryCardList(HistoryRecordingListModel &model, CardFactory makeCard, RowBinder showRow,
                    QWidget *parent = nullptr);
    ~HistoryCardList() override;

    // The cards that exist now, top to bottom.
    QList<HistoryRecordingCard *> cards() const;
    // Drops every card and makes the ones in view anew (a setting they read when made changed).
    void rebuildCards();
    // The whole list's height as laid out so far.
    qint64 contentHeight() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void resetRows();
    void layOutCards();
    void setAside(std::map<int, HistoryRecordingCard *>::iterator card);
    HistoryRecordingCard *cardForRow(int row);
    int heightOf(int row) const;

    HistoryRecordingListModel &m_model;
    CardFactory m_makeCard;
    RowBinder m_showRow;
    // Per row: its measured height, or -1 while it has not been shown at this width.
    std::vector<int> m_heights;
    std::map<int, HistoryRecordingCard *> m_cards;
    // Hidden, waiting for a row.
    std::vector<HistoryRecordingCard *> m_spareCards;
    int m_measuredWidth = -1;
    bool m_isLayingOut = false;
};

} // namespace talvenor
