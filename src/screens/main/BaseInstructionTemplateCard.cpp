/*
 * Draws a selectable card with a title, a description and a check mark as one custom-painted
 * button. heightForWidth() and paintEvent() each work out the same layout from the same constants
 * and fonts, so a change to spacing or line limits must be made in both. The selected state comes
 * in through the constructor and the hover state from the enter and leave events; together they
 * pick the colours.
 */
#include "screens/main/BaseInstructionTemplateCard.h"

#include "ui/AppPalette.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace talvenor {

namespace {

constexpr int kCardPadding = 16;
constexpr int kCardSpacing = 8;
constexpr int kCheckSize = 16;
constexpr qreal kCardCornerRadius = 14;

// Derives the weaker shades from the window text colour, so they follow the palette.
QColor primaryAt(const QWidget &widget, qreal opacity)
{
    QColor colour = widget.palette().color(QPalette::WindowText);
    colour.setAlphaF(opacity);
    return colour;
}

} // namespace

BaseInstructionTemplateCard::BaseInstructionTemplateCard(const QString &title, const QString &description,
                                                         bool isSelected, QWidget *parent)
    : QAbstractButton(parent)
    , m_description(description)
    , m_isSelected(isSelected)
{
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(description);
    // A click only emits the button's signal and does not flip any state; the look depends on
    // m_isSelected.
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // Without this flag a layout would not ask heightForWidth(), and wrapped titles would not get
    // their extra height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QFont BaseInstructionTemplateCard::titleFont() const
{
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() + 1);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont BaseInstructionTemplateCard::descriptionFont() const
{
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() - 1);
    return font;
}

QSize BaseInstructionTemplateCard::sizeHint() const
{
    return {180, heightForWidth(180)};
}

QSize BaseInstructionTemplateCard::minimumSizeHint() const
{
    return {120, kMinimumHeight};
}

// The title takes up to two lines and the description keeps room for three.
int BaseInstructionTemplateCard::heightForWidth(int width) const
{
    // Kept at 1 or more, so a very narrow width cannot give the description a negative one.
    const int inner = std::max(1, width - 2 * kCardPadding);
    const QFontMetrics titleMetrics(titleFont());
    const QFontMetrics descriptionMetrics(descriptionFont());
    // The 10000 is just a height large enough for wrapping to be limited by width alone. The title
    // gives up the check mark's width and a gap of 8, as in paintEvent().
    const QRect titleBounds =
        titleMetrics.boundingRect(QRect(0, 0, inner - kCheckSize - 8, 10000), Qt::TextWordWrap, text());
    const int titleHeight = std::min(titleBounds.height(), 2 * titleMetrics.lineSpacing());
    const QRect descriptionBounds =
        descriptionMetrics.boundingRect(QRect(0, 0, inner, 10000), Qt::TextWordWrap, m_description);
    // The inner minimum cannot exceed three lines and the outer maximum cannot go below them, so
    // this is three lines for any description, which keeps the room equal between cards.
    const int descriptionHeight = std::max(std::min(descriptionBounds.height(), 3 * descriptionMetrics.lineSpacing()),
                                           3 * descriptionMetrics.lineSpacing());
    // With a title of 18 and description lines of 14 this is 32 + 18 + 8 + 42 = 100, unless
    // kMinimumHeight is larger.
    return std::max(kMinimumHeight,
                    2 * kCardPadding + std::max(titleHeight, kCheckSize) + kCardSpacing + descriptionHeight);
}

void BaseInstructionTemplateCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const qreal lineWidth = m_isSelected ? 1.4 : 1.0;
    // A pen straddles its path, so the shape is inset by half the line width, 0.7 when selected,
    // to keep the outline inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2),
                         kCardCornerRadius, kCardCornerRadius);
    QColor fill;
    QColor outline;
    if (m_isSelected) {
        fill = appPalette::accentFill();
        outline = appPalette::brandAccent();
    } else {
        fill = primaryAt(*this, m_isHovering ? 0.06 : 0.04);
        outline = primaryAt(*this, m_isHovering ? 0.24 : 0.12);
    }
    painter.fillPath(shape, fill);
    painter.setPen(QPen(outline, lineWidth));
    painter.drawPath(shape);

    const QRect inner = rect().adjusted(kCardPadding, kCardPadding, -kCardPadding, -kCardPadding);
    // QRect::right() is the last pixel inside, hence the + 1. On a card 180 wide, inner spans 16
    // to 163 and the circle covers 148 to 163.
    const QRect check(inner.right() - kCheckSize + 1, inner.top() + 1, kCheckSize, kCheckSize);
    if (m_isSelected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(appPalette::brandAccent());
        painter.drawEllipse(check);
        // The tick uses the palette's base colour to stand out from the accent-filled circle.
        painter.setPen(QPen(palette().color(QPalette::Base), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF tick[] = {QPointF(check.left() + 4.5, check.center().y() + 0.5),
                                QPointF(check.left() + 7, check.center().y() + 3),
                                QPointF(check.right() - 3.5, check.top() + 5)};
        painter.drawPolyline(tick, 3);
    } else {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(primaryAt(*this, 0.62 * 0.55), 1.4));
        painter.drawEllipse(QRectF(check).adjusted(0.7, 0.7, -0.7, -0.7));
    }

    const QFontMetrics titleMetrics(titleFont());
    // On a card 180 wide this is 148 - 16 - 8 = 124, the same wrapping width heightForWidth()
    // measures with.
    const QRect titleRect(inner.left(), inner.top(), inner.width() - kCheckSize - 8, 2 * titleMetrics.lineSpacing());
    painter.setFont(titleFont());
    painter.setPen(palette().color(QPalette::WindowText));
    QRect titleUsed;
    painter.drawText(titleRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text(), &titleUsed);
    // Starts below the title's real height, counted as two lines at most and as the check mark's
    // height at least, so a one-line title leaves no gap for a second line.
    const int descriptionTop = inner.top() + std::max(std::min(titleUsed.height(), titleRect.height()), kCheckSize)
                               + kCardSpacing;
    const QFontMetrics descriptionMetrics(descriptionFont());
    painter.setFont(descriptionFont());
    painter.setPen(primaryAt(*this, 0.62));
    painter.drawText(QRect(inner.left(), descriptionTop, inner.width(), 3 * descriptionMetrics.lineSpacing()),
                     Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_description);
}

void BaseInstructionTemplateCard::enterEvent(QEnterEvent *event)
{
    // The flag is set before update(), because the repaint reads it to choose fill and outline.
    m_isHovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void BaseInstructionTemplateCard::leaveEvent(QEvent *event)
{
    m_isHovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace talvenor
