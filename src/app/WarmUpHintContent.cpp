/*
 * Paints the whole bubble in one pass, from back to front: shadow, dark body, thin light border,
 * mark and message. The shape supplies both the outline and the body rectangle, so the row moves
 * aside for the arrow on whichever edge it sits. Nothing changes after construction; the panel
 * makes a new widget for each message.
 */
#include "app/WarmUpHintContent.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace talvenor {

namespace {
constexpr double kHorizontalPadding = 13;
constexpr double kSpacing = 7;
constexpr int kFontSize = 13;
constexpr double kMinimumTextScale = 0.9;
constexpr double kShadowOffset = 4;
} // namespace

WarmUpHintContent::WarmUpHintContent(QString message, WarmUpHintMark mark, const WarmUpHintBubbleShape &shape,
                                     QWidget *parent)
    : QWidget(parent)
    , m_message(std::move(message))
    , m_mark(mark)
    , m_shape(shape)
{
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_TranslucentBackground);
}

void WarmUpHintContent::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QPainterPath outline = m_shape.path(bounds);

    // A soft shadow below the bubble: a few widening translucent copies of the outline.
    painter.setPen(Qt::NoPen);
    // The strokes are 7.5, 5 and 2.5 wide and reach half of that beyond the outline. Where all
    // three copies overlap, their alphas of about 0.093 add up to roughly 0.25.
    for (int ring = 3; ring >= 1; --ring) {
        QPainterPathStroker stroker;
        stroker.setWidth(ring * 2.5);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.28f / 3));
        painter.drawPath(stroker.createStroke(outline.translated(0, kShadowOffset)).united(outline.translated(0, kShadowOffset)));
    }
    painter.setBrush(QColor::fromRgbF(0.12f, 0.12f, 0.12f, 0.95f));
    painter.drawPath(outline);
    // The border is stroked without a brush, or the translucent fill would be laid on twice.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.18f), 1));
    painter.drawPath(outline);

    // The row: the mark, then the message, centred in the body beside the arrow.
    const QRectF row = m_shape.body(bounds).adjusted(kHorizontalPadding, 0, -kHorizontalPadding, 0);
    const double iconSize = kFontSize;
    const QRectF icon(row.left(), row.center().y() - iconSize / 2, iconSize, iconSize);
    painter.setPen(Qt::NoPen);
    QPainterPath glyph;
    // Each branch sets the disc's colour and only builds the sign, which is stroked later so that
    // it lies on top of the disc.
    if (m_mark == WarmUpHintMark::ready) {
        painter.setBrush(QColor::fromRgbF(0.2f, 0.78f, 0.35f, 0.95f));
        glyph.moveTo(icon.left() + iconSize * 0.27, icon.top() + iconSize * 0.52);
        glyph.lineTo(icon.left() + iconSize * 0.44, icon.top() + iconSize * 0.68);
        glyph.lineTo(icon.left() + iconSize * 0.74, icon.top() + iconSize * 0.35);
    } else {
        painter.setBrush(QColor::fromRgbF(0.96f, 0.65f, 0.14f, 0.95f));
        glyph.moveTo(icon.center().x(), icon.top() + iconSize * 0.24);
        glyph.lineTo(icon.center().x(), icon.top() + iconSize * 0.56);
        // A line just 0.13 long: the round caps of the 1.6 wide pen turn it into the dot.
        glyph.moveTo(icon.center().x(), icon.top() + iconSize * 0.76);
        glyph.lineTo(icon.center().x(), icon.top() + iconSize * 0.77);
    }
    painter.drawEllipse(icon);
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(glyph);

    QFont font = painter.font();
    font.setPixelSize(kFontSize);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // With the arrow on top the row runs from 13 to 195 and the mark ends at 26, which leaves 162
    // for the text.
    const QRectF textArea(icon.right() + kSpacing, row.top(), row.right() - icon.right() - kSpacing, row.height());
    const double textWidth = QFontMetricsF(font).horizontalAdvance(m_message);
    // Shrinks to at most 0.9 of its size before the text is cut.
    const double scale = textWidth > textArea.width() ? std::max(kMinimumTextScale, textArea.width() / textWidth) : 1.0;
    // The origin moves to the middle of the text's left edge, so that shrinking keeps the line
    // vertically centred.
    painter.translate(textArea.left(), textArea.center().y());
    painter.scale(scale, scale);
    // Measured in unscaled units: a text 170 wide is scaled by about 0.95 and fits whole, while
    // one 200 wide stops at 0.9 and is cut to 162 / 0.9 = 180.
    const double scaledWidth = textArea.width() / scale;
    const QString shown = QFontMetricsF(font).elidedText(m_message, Qt::ElideRight, scaledWidth);
    painter.drawText(QRectF(0, -textArea.height() / scale / 2, scaledWidth, textArea.height() / scale),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace talvenor
