/*
 * Places child items in wrapping lines. The static arrange() does all the arithmetic without
 * touching a widget, and heightForWidth(), sizeHint() and setGeometry() all feed it the visible
 * items' size hints, so the height promised for a width matches the lines later laid out. The
 * layout owns its items from addItem() until takeAt() hands one back.
 */
#include "ui/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace talvenor {

FlowLayout::Arrangement FlowLayout::arrange(int availableWidth, const QList<QSize> &childSizes, int spacing)
{
    Arrangement arrangement;
    int x = 0;
    int y = 0;
    int lineHeight = 0;
    int maxX = 0;
    for (const QSize &size : childSizes) {
        // With width 100, spacing 10 and children 40, 50 and 30 wide, the second ends exactly at
        // 100 and stays; the third would start at 110, so it wraps. Testing x > 0 keeps an
        // overwide first child from leaving an empty line above it.
        if (x > 0 && availableWidth >= 0 && x + size.width() > availableWidth) {
            y += lineHeight + spacing;
            lineHeight = 0;
            x = 0;
        }
        arrangement.positions.append(QPoint(x, y));
        arrangement.sizes.append(size);
        lineHeight = std::max(lineHeight, size.height());
        x += size.width() + spacing;
        // x already includes the gap for a next child, which must not count towards the line's
        // width.
        maxX = std::max(maxX, x - spacing);
    }
    arrangement.size = QSize(maxX, y + lineHeight);
    return arrangement;
}

FlowLayout::FlowLayout(int spacing, QWidget *parent)
    : QLayout(parent)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // Deletes the layout items only; a widget held by one belongs to its parent widget.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    // Ownership passes to the caller, who must delete the item.
    return m_items.takeAt(index);
}

// Hidden children take no place, as in every other layout.
QList<QLayoutItem *> FlowLayout::visibleItems() const
{
    QList<QLayoutItem *> items;
    for (QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            items.append(item);
    }
    return items;
}

QList<QSize> FlowLayout::visibleChildSizes() const
{
    QList<QSize> sizes;
    for (QLayoutItem *item : visibleItems())
        sizes.append(item->sizeHint());
    return sizes;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // Clamped because a negative width would tell arrange() to put everything on one line.
    const int inner = std::max(0, width - margins.left() - margins.right());
    return arrange(inner, visibleChildSizes(), m_spacing).size.height() + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return arrange(-1, visibleChildSizes(), m_spacing).size.grownBy(margins);
}

// As narrow as the widest child: a narrower parent only adds lines.
QSize FlowLayout::minimumSize() const
{
    QSize widest;
    for (const QSize &size : visibleChildSizes())
        widest = widest.expandedTo(size);
    return widest.grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    // The base class stores the rectangle that geometry() returns.
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    // Fetched once, so that items, sizes and positions share the same indices.
    const QList<QLayoutItem *> items = visibleItems();
    QList<QSize> sizes;
    for (QLayoutItem *item : items)
        sizes.append(item->sizeHint());
    const Arrangement arrangement = arrange(inner.width(), sizes, m_spacing);
    for (qsizetype i = 0; i < items.size(); ++i)
        items.at(i)->setGeometry(QRect(inner.topLeft() + arrangement.positions.at(i), arrangement.sizes.at(i)));
}

} // namespace talvenor
