/*
 * Draws a checkbox whose label may wrap and tells layouts how tall it becomes at a given width.
 * One geometry routine serves the size hint, the height for a width and the painting, so measuring
 * and drawing agree. It works from the style, font and text at the time of the call, and nothing
 * is cached.
 */
#include "ui/WrappingCheckBox.h"

#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include <algorithm>

namespace talvenor {

namespace {

constexpr int kLabelFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

} // namespace

WrappingCheckBox::WrappingCheckBox(const QString &text, QWidget *parent)
    : QCheckBox(text, parent)
{
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

WrappingCheckBox::Parts WrappingCheckBox::partsFor(int width) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const int indicatorWidth = style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this);
    const int indicatorHeight = style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this);
    const int spacing = style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
    const QFontMetrics metrics = fontMetrics();
    const int labelLeft = indicatorWidth + spacing;
    // A width narrower than the indicator and its gap still leaves one pixel to wrap in, so the
    // rectangle's width can't become zero or negative. The height is practically unbounded, which
    // lets the text take as many lines as it needs.
    const QRect lines = metrics.boundingRect(QRect(0, 0, std::max(1, width - labelLeft), QWIDGETSIZE_MAX), kLabelFlags, text());
    // The indicator and the first line share their middle.
    const int firstRowHeight = std::max(indicatorHeight, metrics.height());
    return Parts{
        .indicator = QRect(0, (firstRowHeight - indicatorHeight) / 2, indicatorWidth, indicatorHeight),
        .label = QRect(labelLeft, (firstRowHeight - metrics.height()) / 2, lines.width(), lines.height()),
    };
}

QSize WrappingCheckBox::sizeHint() const
{
    const QRect whole = partsFor(maximumWidth()).whole();
    // QRect::right() and bottom() name the last pixel inside, and the parts start at 0, so adding
    // 1 gives a size: a last column of 99 means 100 wide.
    return {whole.right() + 1, whole.bottom() + 1};
}

// Layouts ask at the width they have, which may be more than the widget takes.
int WrappingCheckBox::heightForWidth(int width) const
{
    return partsFor(std::min(width, maximumWidth())).whole().bottom() + 1;
}

void WrappingCheckBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const Parts parts = partsFor(width());

    QStyleOptionButton indicator = option;
    indicator.rect = parts.indicator;
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, indicator);
    painter.drawItemText(parts.label, kLabelFlags, option.palette, isEnabled(), text(), foregroundRole());
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.rect = parts.label.adjusted(-1, 0, 1, 0) & rect();
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

bool WrappingCheckBox::hitButton(const QPoint &position) const
{
    return rect().contains(position);
}

} // namespace talvenor
