/*
 * Paints a font row from the trailing edge inwards: check mark, tag, then the two names in
 * whatever width is left. The texts and the check state come from the model's roles, and
 * sizeHint() uses the same font sizes and insets as paint(), so a change to one has to be made in
 * both.
 */
#include "theme_editor/inspectors/ThemeFontChoiceDelegate.h"

#include "theme_editor/inspectors/ThemeFontChoiceModel.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace talvenor {

namespace {

constexpr int kRowSideInset = 8;
constexpr int kRowVerticalInset = 5;
constexpr int kNameToCaption = 1;
constexpr int kCheckMarkWidth = 14;

QFont fontOfPixels(QFont font, int pixels)
{
    font.setPixelSize(pixels);
    return font;
}

} // namespace

ThemeFontChoiceDelegate::ThemeFontChoiceDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

// The height ignores the index, so every row is equally high. With line heights of 16 and 13 it is
// 5 * 2 + 16 + 1 + 13 = 40.
QSize ThemeFontChoiceDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const QFontMetrics name(fontOfPixels(option.font, 13));
    const QFontMetrics caption(fontOfPixels(option.font, 11));
    return QSize(200, kRowVerticalInset * 2 + name.height() + kNameToCaption + caption.height());
}

void ThemeFontChoiceDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

    // The view uses one painter for many rows, so pen, font and render hints are put back at the
    // end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool isSelected = option.state & QStyle::State_Selected;
    const QPalette &colours = option.palette;
    const QColor primary = colours.color(isSelected ? QPalette::HighlightedText : QPalette::Text);
    QColor secondary = primary;
    // Derived from the primary colour, so the dimmed text also follows the selection.
    secondary.setAlphaF(0.6);

    const QRect inner = option.rect.adjusted(kRowSideInset, kRowVerticalInset, -kRowSideInset, -kRowVerticalInset);
    const QFont nameFont = fontOfPixels(option.font, 13);
    const QFont captionFont = fontOfPixels(option.font, 11);
    const QFont tagFont = fontOfPixels(option.font, 10);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics captionMetrics(captionFont);
    const QFontMetrics tagMetrics(tagFont);

    // Trailing side: the check mark, then the tag before it.
    const bool isCurrent = index.data(ThemeFontChoiceModel::IsCurrentRole).toBool();
    // QRect::right() is the last pixel inside, hence the + 1. In a row 200 wide starting at 0,
    // `inner` spans 8 to 191 and the mark takes 178 to 191. The space is reserved without a mark
    // too, which keeps the tags aligned.
    const QRect checkArea(inner.right() - kCheckMarkWidth + 1, inner.top(), kCheckMarkWidth, inner.height());
    if (isCurrent) {
        QPainterPath mark;
        const QPointF centre = QRectF(checkArea).center();
        mark.moveTo(centre + QPointF(-5, 0));
        mark.lineTo(centre + QPointF(-1.5, 3.5));
        mark.lineTo(centre + QPointF(5, -4));
        painter->setPen(QPen(isSelected ? primary : colours.color(QPalette::Highlight), 1.8, Qt::SolidLine, Qt::RoundCap,
                             Qt::RoundJoin));
        painter->drawPath(mark);
    }
    const QString tag = index.data(ThemeFontChoiceModel::TagRole).toString();
    const int tagWidth = tagMetrics.horizontalAdvance(tag);
    const QRect tagArea(checkArea.left() - 8 - tagWidth, inner.top(), tagWidth, inner.height());
    painter->setFont(tagFont);
    painter->setPen(secondary);
    painter->drawText(tagArea, Qt::AlignVCenter | Qt::AlignLeft, tag);

    // Leading side: the two names, cut with an ellipsis before the tag.
    const int textWidth = std::max(0, tagArea.left() - 8 - inner.left());
    // Continuing that row, a tag 40 wide starts at 178 - 8 - 40 = 130, which leaves 130 - 8 - 8 =
    // 114 for the names. A very narrow row gives 0, not a negative width.
    const QRect nameArea(inner.left(), inner.top(), textWidth, nameMetrics.height());
    const QRect captionArea(inner.left(), nameArea.bottom() + 1 + kNameToCaption, textWidth, captionMetrics.height());
    painter->setFont(nameFont);
    painter->setPen(primary);
    painter->drawText(nameArea, Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    painter->setFont(captionFont);
    painter->setPen(secondary);
    painter->drawText(captionArea, Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(index.data(ThemeFontChoiceModel::PostScriptNameRole).toString(),
                                                Qt::ElideRight, textWidth));
    painter->restore();
}

} // namespace talvenor
