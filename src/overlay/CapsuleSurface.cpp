/*
 * Shows one centred row of symbol and text on a rounded background that can fill with progress.
 * The setters store the row, the progress and the danger state; the text colour is pushed into the
 * label at once, while the background and the fill are read from that state at the next paint.
 * Both are shaped by the same outline, so a change to it moves them together.
 */
#include "overlay/CapsuleSurface.h"

#include "overlay/CapsuleColors.h"
#include "ui/SettingsText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace talvenor {

CapsuleSurface::CapsuleSurface(Qt::WindowFlags flags)
    : QWidget(nullptr, flags)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(m_row.spacing);
    layout->addStretch();
    m_symbol = new CapsuleSymbol(this);
    layout->addWidget(m_symbol);
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    // The stretches either side take any width the capsule has to spare, so the symbol stays
    // beside its text.
    m_label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    layout->addWidget(m_label);
    layout->addStretch();
    applyTextColour();
}

void CapsuleSurface::setRow(const CapsuleRow &row)
{
    // Stored before applyTextColour runs, as that reads the row's opacity from m_row.
    m_row = row;
    static_cast<QHBoxLayout *>(layout())->setSpacing(row.spacing);
    m_symbol->setSymbol(row.symbol, row.symbolColor);
    m_label->setText(row.text);
    applyTextColour();
    // Has to follow the spacing change above, because the reserved width is computed from the
    // layout's spacing.
    reserveTextWidth(row.reservedTexts);
}

void CapsuleSurface::reserveTextWidth(const QStringList &texts)
{
    if (texts.isEmpty()) {
        // Lifts the minimum that an earlier row with reserved texts left behind.
        setMinimumWidth(0);
        return;
    }
    int textWidth = 0;
    for (const QString &text : texts)
        textWidth = std::max(textWidth, m_label->fontMetrics().horizontalAdvance(text));
    // Room for a symbol too: the row stays centred whichever text it shows.
    const QMargins margins = layout()->contentsMargins();
    // With a widest text of 80 pixels and a spacing of 6 this is 16 + 14 + 6 + 80 + 16 = 132.
    setMinimumWidth(margins.left() + CapsuleSymbol::kSize + layout()->spacing() + textWidth + margins.right());
}

void CapsuleSurface::setProgress(std::optional<double> fraction)
{
    // Clamped before the comparison, so a 1.2 that follows a 1.0 counts as unchanged and causes no
    // repaint.
    if (fraction)
        fraction = std::clamp(*fraction, 0.0, 1.0);
    if (fraction == m_progress)
        return;
    m_progress = fraction;
    update();
}

void CapsuleSurface::setDanger(bool danger)
{
    if (danger == m_isDanger)
        return;
    m_isDanger = danger;
    applyTextColour();
    update();
}

QPainterPath CapsuleSurface::outline() const
{
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    return capsule;
}

void CapsuleSurface::applyTextColour()
{
    QColor colour = m_isDanger ? capsulecolors::kDangerContent : capsulecolors::kContent;
    // The row's opacity multiplies the colour's own alpha: 0.8 at an opacity of 0.5 gives 0.4.
    colour.setAlphaF(float(colour.alphaF() * m_row.textOpacity));
    settingsText::setForeground(*m_label, colour);
}

void CapsuleSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath capsule = outline();
    painter.fillPath(capsule, m_isDanger ? capsulecolors::kDangerBackground : capsulecolors::kBackground);
    if (m_progress && *m_progress > 0) {
        // The fill is the capsule's own shape cut at the fraction, so its leading end keeps the
        // rounded corners.
        painter.setClipPath(capsule);
        const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
        const qreal filled = width() * *m_progress;
        // At a fraction of 0.25 a 200-pixel capsule fills from 0 to 50, or from 150 to 200 in a
        // right-to-left layout.
        const QRectF area(rightToLeft ? width() - filled : 0, 0, filled, height());
        painter.fillRect(area, capsulecolors::kProgress);
    }
}

} // namespace talvenor
