#pragma once

#include "theme/ThemeRecord.h"

#include <QAbstractScrollArea>
#include <QList>

#include <functional>
#include <map>

namespace talvenor {

class ThemeGalleryCard;

// The gallery's cards in adaptive columns (each at least 250 wide, 14 apart, centred, rows 14
// apart, 4 around), in a list that scrolls by itself. Only the rows in view have cards, so a
// hundred themes cost as much as a screenful; every card has the same height. Main thread only.
class ThemeGalleryGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kMinimumColumnWidth = 250;
    static constexpr int kSpacing = 14;
    static constexpr int kPadding = 4;

    // Makes the card of a record; the grid places, shows and deletes it.
    using CardFactory = std::function<ThemeGalleryCard *(const ThemeRecord &record, QWidget *parent)>;

    ThemeGalleryGrid(CardFactory makeCard, QWidget *parent = nullptr);
    ~ThemeGalleryGrid() override;

    // A new list: cards of records that stay are kept unless `freshCards` asks for new ones.
    void setRecords(QList<ThemeRecord> records, bool freshCards);
    const QList<ThemeRecord> &records() const { return m_records; }
    // The cards that exist now, in the list's order.
    QList<ThemeGalleryCard *> cards() const;
    ThemeGalleryCard *cardFor(const QString &themeID) const;
    int columnCount() const;
    // Scrolls until the theme's row is in view.
    void reveal(const QString &themeID);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void layOutCards();
    int rowHeight() const;

    CardFactory m_makeCard;
    QList<ThemeRecord> m_records;
    // By index into m_records.
    std::map<int, ThemeGalleryCard *> m_cards;
    mutable int m_rowHeight = -1;
    bool m_isLayingOut = false;
};

} // namespace talvenor
