/*
 * Lays out the gallery's cards and keeps them for the rows in view only. A new list, a resize and
 * a scroll each end in layOutCards, which sets the scroll range, reuses the cards it finds in
 * m_cards, has the factory make the others and deletes those left over. m_cards is keyed by
 * position in m_records, so the two must change together, as setRecords does. layOutCards and
 * reveal share columnCount and rowHeight and must compute row positions the same way.
 */
#include "theme_editor/gallery/ThemeGalleryGrid.h"

#include "theme_editor/gallery/ThemeGalleryCard.h"

#include <QScrollBar>

#include <algorithm>

namespace talvenor {

ThemeGalleryGrid::ThemeGalleryGrid(CardFactory makeCard, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_makeCard(std::move(makeCard))
{
    setObjectName(QStringLiteral("theme-gallery-grid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the viewport's width independent of the content's height,
    // so the column count cannot flip as the bar comes and goes.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
}

ThemeGalleryGrid::~ThemeGalleryGrid() = default;

void ThemeGalleryGrid::setRecords(QList<ThemeRecord> records, bool freshCards)
{
    // Positions shift when the list changes, so the cards are regrouped by theme id and then given
    // their new index.
    std::map<QString, ThemeGalleryCard *> kept;
    for (const auto &[index, card] : m_cards) {
        if (freshCards)
            card->deleteLater();
        else
            kept.emplace(card->themeID(), card);
    }
    m_cards.clear();
    m_records = std::move(records);
    for (int index = 0; index < m_records.size(); ++index) {
        const auto found = kept.find(m_records[index].id());
        if (found != kept.end()) {
            // A kept card still shows its old fields; the new record is not passed to it here.
            m_cards.emplace(index, found->second);
            kept.erase(found);
        }
    }
    // Later, not now: the card may be the one whose button led here.
    for (const auto &[id, card] : kept) {
        card->hide();
        card->deleteLater();
    }
    layOutCards();
}

QList<ThemeGalleryCard *> ThemeGalleryGrid::cards() const
{
    QList<ThemeGalleryCard *> shown;
    for (const auto &[index, card] : m_cards)
        shown.append(card);
    return shown;
}

// Null also for a listed theme whose row is out of view; reveal brings the row, and with it the
// card, into being.
ThemeGalleryCard *ThemeGalleryGrid::cardFor(const QString &themeID) const
{
    for (const auto &[index, card] : m_cards) {
        if (card->themeID() == themeID)
            return card;
    }
    return nullptr;
}

int ThemeGalleryGrid::columnCount() const
{
    const int width = viewport()->width() - 2 * kPadding;
    // One extra spacing lets each column count as 250 + 14. A viewport 800 wide gives (792 + 14) /
    // 264 = 3 columns; one too narrow for a single column still gets 1.
    return std::max(1, (width + kSpacing) / (kMinimumColumnWidth + kSpacing));
}

// Measured on the first call that has records and then cached, so a change that alters the cards'
// height must also set m_rowHeight back to -1. Without records it returns 1 and leaves the
// measuring for later.
int ThemeGalleryGrid::rowHeight() const
{
    if (m_rowHeight < 0 && !m_records.isEmpty()) {
        // Every card has the same layout: one measured card gives the height of all.
        std::unique_ptr<ThemeGalleryCard> probe(m_makeCard(m_records.constFirst(), nullptr));
        m_rowHeight = probe->sizeHint().height();
    }
    return std::max(m_rowHeight, 1);
}

void ThemeGalleryGrid::reveal(const QString &themeID)
{
    const auto found = std::find_if(m_records.begin(), m_records.end(),
                                    [&themeID](const ThemeRecord &record) { return record.id() == themeID; });
    if (found == m_records.end())
        return;
    // With 3 columns, the record at index 7 is in row 2.
    const int row = int(found - m_records.begin()) / columnCount();
    const int top = kPadding + row * (rowHeight() + kSpacing);
    QScrollBar *bar = verticalScrollBar();
    // Moves as little as needed: a row above is aligned to the top edge, one below to the bottom
    // edge, and one fully in view stays put.
    if (top < bar->value())
        bar->setValue(top);
    else if (top + rowHeight() > bar->value() + viewport()->height())
        bar->setValue(top + rowHeight() - viewport()->height());
}

void ThemeGalleryGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    layOutCards();
}

void ThemeGalleryGrid::scrollContentsBy(int, int)
{
    // The cards are placed anew from the bar's value, so the distances passed in are not needed.
    layOutCards();
}

void ThemeGalleryGrid::layOutCards()
{
    // Setting the range below can clamp the bar's value, which calls scrollContentsBy and leads
    // back here while m_cards is being taken apart.
    if (m_isLayingOut)
        return;
    m_isLayingOut = true;
    const int columns = columnCount();
    const int available = viewport()->width() - 2 * kPadding;
    // For a viewport 800 wide with 3 columns, (792 - 28) / 3 gives cards 254 wide; they use 790,
    // so the left edge is at 5.
    const int cardWidth = std::max(kMinimumColumnWidth, (available - (columns - 1) * kSpacing) / columns);
    const int usedWidth = columns * cardWidth + (columns - 1) * kSpacing;
    const int left = std::max(kPadding, (viewport()->width() - usedWidth) / 2);
    const int height = rowHeight();
    // Rounds up: 7 records in 3 columns make 3 rows.
    const int rows = (int(m_records.size()) + columns - 1) / columns;
    const int contentHeight = rows > 0 ? 2 * kPadding + rows * height + (rows - 1) * kSpacing : 0;

    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, contentHeight - viewport()->height()));
    // Read after setRange, so a value clamped by a shorter list is already taken into account.
    const int viewTop = bar->value();
    const int viewBottom = viewTop + viewport()->height();

    std::map<int, ThemeGalleryCard *> inView;
    for (int row = 0; row < rows; ++row) {
        const int top = kPadding + row * (height + kSpacing);
        if (top + height <= viewTop || top >= viewBottom)
            continue;
        for (int column = 0; column < columns; ++column) {
            const int index = row * columns + column;
            if (index >= m_records.size())
                break;
            ThemeGalleryCard *card = nullptr;
            if (const auto existing = m_cards.find(index); existing != m_cards.end()) {
                card = existing->second;
                // Taken out of the old map, so what remains there after the loop is exactly what
                // is no longer in view.
                m_cards.erase(existing);
            } else {
                card = m_makeCard(m_records[index], viewport());
            }
            card->setGeometry(left + column * (cardWidth + kSpacing), top - viewTop, cardWidth, height);
            card->show();
            inView.emplace(index, card);
        }
    }
    // Cards that scrolled out go; a hundred themes keep only a screenful.
    for (const auto &[index, card] : m_cards) {
        // Deletion waits for the event loop, so the card is hidden now to leave the screen at
        // once.
        card->hide();
        card->deleteLater();
    }
    m_cards = std::move(inView);
    m_isLayingOut = false;
}

} // namespace talvenor
