/*
 * Shows a model's rows as cards while keeping widgets only for the rows in view. layOutCards does
 * the central work: it walks the row heights from the top, binds cards to the visible rows,
 * measures them and sets the scroll range. Model resets, resizes, scrolling and a card's own
 * layout change all lead there. A card is either in m_cards under its row or hidden in
 * m_spareCards, and it moves between the two without being made again.
 */
#include "screens/history/HistoryCardList.h"

#include "screens/history/HistoryRecordingCard.h"
#include "screens/history/HistoryRecordingListModel.h"

#include <QEvent>
#include <QScrollBar>

namespace talvenor {

namespace {

// Measuring a card can change a row's height, which moves the rows after it into or out of
// view; a few passes settle it.
constexpr int kLayoutPasses = 4;

} // namespace

HistoryCardList::HistoryCardList(HistoryRecordingListModel &model, CardFactory makeCard, RowBinder showRow,
                                 QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_model(model)
    , m_makeCard(std::move(makeCard))
    , m_showRow(std::move(showRow))
{
    setObjectName(QStringLiteral("history-card-list"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    // Only a model reset is listened to, so a change in the rows reaches the list through that
    // signal.
    connect(&m_model, &QAbstractItemModel::modelReset, this, &HistoryCardList::resetRows);
    resetRows();
}

HistoryCardList::~HistoryCardList() = default;

QList<HistoryRecordingCard *> HistoryCardList::cards() const
{
    QList<HistoryRecordingCard *> shown;
    // The map is ordered by row, which gives the order from top to bottom.
    for (const auto &[row, card] : m_cards)
        shown.append(card);
    return shown;
}

void HistoryCardList::rebuildCards()
{
    // With the shown cards moved to the spares first, the loop below reaches every card there is.
    // The measured heights stay and serve until the new cards are measured.
    while (!m_cards.empty())
        setAside(m_cards.begin());
    // Later, not now: a card may be the one whose button led here.
    for (HistoryRecordingCard *card : m_spareCards)
        card->deleteLater();
    m_spareCards.clear();
    layOutCards();
}

// Rows not yet measured count as estimates, so the total shifts as cards are shown. Three such
// rows give 3 × 104 + 2 × 12 = 336.
qint64 HistoryCardList::contentHeight() const
{
    qint64 total = 0;
    for (int row = 0; row < int(m_heights.size()); ++row)
        total += heightOf(row) + (row > 0 ? kSpacing : 0);
    return total;
}

void HistoryCardList::resetRows()
{
    // The rows may be other rows now: every card is set aside, and every height measured again.
    while (!m_cards.empty())
        setAside(m_cards.begin());
    m_heights.assign(std::size_t(m_model.rowCount()), -1);
    layOutCards();
}

// Erases the entry, so the iterator passed in is no longer valid afterwards.
void HistoryCardList::setAside(std::map<int, HistoryRecordingCard *>::iterator card)
{
    card->second->hide();
    m_spareCards.push_back(card->second);
    m_cards.erase(card);
}

HistoryRecordingCard *HistoryCardList::cardForRow(int row)
{
    HistoryRecordingCard *card = nullptr;
    if (!m_spareCards.empty()) {
        card = m_spareCards.back();
        m_spareCards.pop_back();
    } else {
        card = m_makeCard(viewport());
        // Connected once, when the card is made, because a card outlives its row. The row is
        // therefore looked up when the signal arrives; a spare card matches none and no height is
        // forgotten.
        connect(card, &HistoryRecordingCard::layoutChanged, this, [this, card] {
            for (auto &[shownRow, shown] : m_cards) {
                if (shown == card)
                    m_heights[std::size_t(shownRow)] = -1;
            }
            layOutCards();
        });
    }
    m_showRow(*card, m_model.recordingAt(row));
    return card;
}

int HistoryCardList::heightOf(int row) const
{
    const int measured = m_heights[std::size_t(row)];
    return measured >= 0 ? measured : kEstimatedCardHeight;
}

void HistoryCardList::layOutCards()
{
    // Setting the scroll range below can move the scroll bar, which calls scrollContentsBy and
    // comes back here. The flag ends that nested call at once.
    if (m_isLayingOut)
        return;
    m_isLayingOut = true;
    const int width = viewport()->width();
    if (width != m_measuredWidth) {
        // Card heights depend on the width, so a new width makes every measurement worthless.
        std::fill(m_heights.begin(), m_heights.end(), -1);
        m_measuredWidth = width;
    }
    const int rows = int(m_heights.size());
    for (int pass = 0; pass < kLayoutPasses; ++pass) {
        const qint64 viewTop = verticalScrollBar()->value();
        const qint64 viewBottom = viewTop + viewport()->height();
        bool hasHeightChanged = false;
        std::map<int, HistoryRecordingCard *> inView;
        qint64 top = 0;
        for (int row = 0; row < rows && top < viewBottom; ++row) {
            const qint64 bottom = top + heightOf(row);
            // A row that is only partly in view gets a card as well. Rows above the view add their
            // height and nothing else.
            if (bottom > viewTop) {
                auto existing = m_cards.find(row);
                HistoryRecordingCard *card = nullptr;
                if (existing != m_cards.end()) {
                    card = existing->second;
                    // Taking the card out of m_cards means that whatever remains there after the
                    // loop has left the view and can be set aside.
                    m_cards.erase(existing);
                } else {
                    card = cardForRow(row);
                }
                inView.emplace(row, card);
                // heightForWidth gives no positive value for a widget without such a dependency;
                // the size hint is used then.
                const int height = card->heightForWidth(width) > 0 ? card->heightForWidth(width)
                                                                   : card->sizeHint().height();
                if (height != m_heights[std::size_t(row)]) {
                    m_heights[std::size_t(row)] = height;
                    hasHeightChanged = true;
                }
                card->setGeometry(0, int(top - viewTop), width, height);
                card->show();
            }
            // The height is read again after measuring: a first row estimated at 104 but measured
            // at 180 puts the next one at 192, not 116, in this same pass.
            top += heightOf(row) + kSpacing;
        }
        while (!m_cards.empty())
            setAside(m_cards.begin());
        m_cards = std::move(inView);

        const qint64 total = contentHeight();
        verticalScrollBar()->setPageStep(viewport()->height());
        // Content of 1000 in a viewport of 400 scrolls from 0 to 600; content that fits leaves a
        // range of 0.
        verticalScrollBar()->setRange(0, int(std::max<qint64>(0, total - viewport()->height())));
        if (!hasHeightChanged)
            break;
    }
    m_isLayingOut = false;
}

void HistoryCardList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    layOutCards();
}

void HistoryCardList::scrollContentsBy(int, int)
{
    // The cards are placed anew from the scroll value, so the distances passed in are not needed.
    layOutCards();
}

} // namespace talvenor
