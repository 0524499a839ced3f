/*
 * Places keycaps in rows for a Qt layout. arrange() does the geometry on plain sizes, and
 * arrangeItems() feeds it the items' size hints. heightForWidth(), sizeHint() and setGeometry() go
 * through that same pass, so the measured height and the actual placement agree on where rows
 * break. Margins are taken off before the pass and added back after it.
 */
#include "hotkey/views/KeycapFlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace talvenor {

KeycapFlowLayout::Arrangement KeycapFlowLayout::arrange(const std::vector<QSizeF> &idealSizes,
                                                        std::optional<qreal> availableWidth, qreal spacing,
                                                        std::optional<qreal> rowSpacing)
{
    qreal limit = std::numeric_limits<qreal>::infinity();
    if (availableWidth && !std::isinf(*availableWidth))
        limit = std::max<qreal>(0, *availableWidth);
    const qreal rowGap = rowSpacing.value_or(spacing);

    Arrangement result;
    // A default QSizeF is -1 by -1, not empty, hence the explicit zero.
    result.size = QSizeF(0, 0); // no keys take no room
    result.frames.reserve(idealSizes.size());
    qreal x = 0;
    qreal y = 0;
    qreal rowHeight = 0;
    qreal widest = 0;
    for (const QSizeF &ideal : idealSizes) {
        const QSizeF size(std::min(ideal.width(), limit), ideal.height());
        // With a limit of 100, a spacing of 6 and three keys of 40 by 20, the first two sit at x 0
        // and 46. The third would end at 92 + 40 = 132, so it moves to y = 26, and the size
        // becomes 86 by 46. The test for x > 0 keeps a row's first key from wrapping.
        if (x > 0 && x + size.width() > limit) {
            y += rowHeight + rowGap;
            x = 0;
            rowHeight = 0;
        }
        result.frames.emplace_back(QPointF(x, y), size);
        // Measured before the spacing is added, so the gap after a row's last key does not count.
        widest = std::max(widest, x + size.width());
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    if (!idealSizes.empty())
        result.size = QSizeF(widest, y + rowHeight);
    return result;
}

KeycapFlowLayout::KeycapFlowLayout(qreal spacing, std::optional<qreal> rowSpacing, QWidget *parent)
    : QLayout(parent)
    , m_spacing(spacing)
    , m_rowSpacing(rowSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

KeycapFlowLayout::~KeycapFlowLayout()
{
    // takeAt() hands the item over to the caller and returns null once the list is empty, which
    // ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void KeycapFlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int KeycapFlowLayout::count() const
{
    return static_cast<int>(m_items.size());
}

QLayoutItem *KeycapFlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *KeycapFlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations KeycapFlowLayout::expandingDirections() const
{
    return {};
}

bool KeycapFlowLayout::hasHeightForWidth() const
{
    return true;
}

KeycapFlowLayout::Arrangement KeycapFlowLayout::arrangeItems(std::optional<qreal> availableWidth) const
{
    // Empty items get a zero size instead of being skipped, because setGeometry() looks up frames
    // by item index.
    std::vector<QSizeF> sizes;
    sizes.reserve(m_items.size());
    for (const QLayoutItem *item : m_items)
        sizes.emplace_back(item->isEmpty() ? QSizeF(0, 0) : QSizeF(item->sizeHint()));
    return arrange(sizes, availableWidth, m_spacing, m_rowSpacing);
}

int KeycapFlowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const auto arrangement = arrangeItems(width - margins.left() - margins.right());
    // Rounded up, so that a fraction of a pixel does not cut off the last row.
    return static_cast<int>(std::ceil(arrangement.size.height())) + margins.top() + margins.bottom();
}

QSize KeycapFlowLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const QSizeF size = arrangeItems(std::nullopt).size;
    return QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())))
           + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize KeycapFlowLayout::minimumSize() const
{
    // Any width will do: keys wrap, and a single key too wide is squeezed.
    const QMargins margins = contentsMargins();
    // The height covers one row only; what wrapping adds is reported by heightForWidth().
    int tallest = 0;
    for (const QLayoutItem *item : m_items)
        tallest = std::max(tallest, item->sizeHint().height());
    return QSize(margins.left() + margins.right(), tallest + margins.top() + margins.bottom());
}

void KeycapFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    const auto arrangement = arrangeItems(area.width());
    for (int index = 0; index < m_items.size(); ++index) {
        // Frames start at 0, 0, so they are moved to the area inside the margins.
        const QRectF frame = arrangement.frames.at(static_cast<std::size_t>(index)).translated(area.topLeft());
        m_items.at(index)->setGeometry(frame.toRect());
    }
}

} // namespace talvenor
