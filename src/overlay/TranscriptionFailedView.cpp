/*
 * Shows a clickable row for a failed transcription or for waiting results, with a second row that
 * replaces it under the pointer. setFields() stores the state and moves one number, m_hoverBlend,
 * between 0 (resting row) and 1 (hover row); paintEvent() builds both rows afresh from the fields
 * and weighs them by it. A present pendingCount switches rows, tooltip and accessible texts
 * together to the waiting purpose. Enter and leave events go outward through handleHover(), and
 * the rows change once the hover returns in new fields.
 */
#include "overlay/TranscriptionFailedView.h"

#include "core/LanguageManager.h"
#include "overlay/CapsuleAccessibility.h"
#include "overlay/CapsuleText.h"

#include <QPainter>
#include <QVariantAnimation>

namespace talvenor {

namespace {

constexpr int kFailedHoverMilliseconds = 120;
const QString kWarningSymbol = QStringLiteral("exclamationmark.triangle.fill");
// Waiting results are texts that worked: they get no warning, and the hover names the click.
const QString kWaitingSymbol = QStringLiteral("text.quote");
const QString kOpenSymbol = QStringLiteral("arrow.up.right");

} // namespace

TranscriptionFailedView::TranscriptionFailedView(QWidget *parent)
    : QWidget(parent)
    , m_hoverFade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("capsule-failed"));
    capsuleAccessibility::setRole(*this, QAccessible::Button);
    m_hoverFade->setDuration(kFailedHoverMilliseconds);
    m_hoverFade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_hoverFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_hoverBlend = value.toDouble();
        update();
    });
}

void TranscriptionFailedView::setFields(Fields fields)
{
    // Taken before the move below, which overwrites the hover it is compared with.
    const bool hoverChanged = fields.isHovering != m_fields.isHovering;
    m_fields = std::move(fields);
    const double target = m_fields.isHovering ? 1.0 : 0.0;
    if (hoverChanged && !m_fields.reduceMotion && isVisible()) {
        m_hoverFade->stop();
        // Starts at the current blend, so a pointer that leaves midway turns the fade round
        // without a jump: from 0.4 it runs back to 0.
        m_hoverFade->setStartValue(m_hoverBlend);
        m_hoverFade->setEndValue(target);
        m_hoverFade->start();
    } else if (m_hoverFade->state() != QAbstractAnimation::Running || m_fields.reduceMotion) {
        m_hoverFade->stop();
        m_hoverBlend = target;
    }
    // Presence decides, not the number: a count of 0 still selects the waiting texts, as it does
    // in restingRow() and hoverRow().
    if (m_fields.pendingCount) {
        setAccessibleName(pendingText());
        setToolTip(localizedString("overlay.pending_results_help"));
        setAccessibleDescription(localizedString("overlay.pending_results_help"));
    } else {
        // The accessible name follows the row the pointer selects at once and does not wait for
        // the fade, so it can be ahead of what is painted.
        setAccessibleName(m_fields.isHovering ? localizedString("overlay.retry_transcription") : restingRow().text);
        setToolTip(m_fields.message.value_or(localizedString("overlay.transcription_failed")));
        setAccessibleDescription(m_fields.message.value_or(QString()));
    }
    update();
}

QString TranscriptionFailedView::pendingText() const
{
    return localizedString("overlay.pending_results").arg(m_fields.pendingCount.value_or(0));
}

TranscriptionFailedView::Row TranscriptionFailedView::restingRow() const
{
    if (m_fields.pendingCount)
        return {kWaitingSymbol, capsuleText::color(m_fields.theme.capsule.content, m_fields.theme), pendingText()};
    const QColor warning = capsuleText::color(m_fields.theme.feedback.warningIndicator, m_fields.theme);
    // The reason says what failed and what to do; without one the failure is all there is to say.
    if (m_fields.message && !m_fields.message->isEmpty())
        return {kWarningSymbol, warning, *m_fields.message};
    return {kWarningSymbol, warning, localizedString("overlay.transcription_failed")};
}

TranscriptionFailedView::Row TranscriptionFailedView::hoverRow() const
{
    const QColor content = capsuleText::color(m_fields.theme.capsule.content, m_fields.theme);
    if (m_fields.pendingCount)
        return {kOpenSymbol, content, localizedString("overlay.open_pending_results")};
    return {QStringLiteral("arrow.clockwise"), content, localizedString("overlay.retry_transcription")};
}

void TranscriptionFailedView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Each row is skipped at zero weight, so at rest exactly one is laid out and drawn. At a blend
    // of 0.25 the resting row has opacity 0.75 and the hover row 0.25.
    if (m_hoverBlend < 1) {
        painter.setOpacity(1 - m_hoverBlend);
        paintRow(painter, restingRow());
    }
    if (m_hoverBlend > 0) {
        painter.setOpacity(m_hoverBlend);
        paintRow(painter, hoverRow());
    }
}

// paintRow() and rowFrames() both build their row here and use the same inset and font, which
// keeps the reported frames in step with the drawing. A change to one of them has to be made in
// the other.
capsuleText::SymbolRow TranscriptionFailedView::symbolRow(const Row &row) const
{
    return {.symbol = row.symbol,
            .symbolColor = row.symbolColor,
            .symbolSide = capsuleSymbol::side(kSymbolPointSize),
            .spacing = kSpacing,
            .text = row.text,
            .textColor = capsuleText::color(m_fields.theme.capsule.content, m_fields.theme, 0.9),
            .minimumScale = 1.0};
}

void TranscriptionFailedView::paintRow(QPainter &painter, const Row &row)
{
    // The inset applies to both sides: a view 200 wide leaves 184 for symbol, gap and text.
    capsuleText::drawSymbolRow(painter, QRectF(rect()).adjusted(kSideSpace, 0, -kSideSpace, 0), symbolRow(row),
                               capsuleText::font(m_fields.theme, m_fields.fontAsset));
}

capsuleText::SymbolRowFrames TranscriptionFailedView::rowFrames(const Row &row) const
{
    return capsuleText::symbolRowFrames(QRectF(rect()).adjusted(kSideSpace, 0, -kSideSpace, 0), symbolRow(row),
                                        capsuleText::font(m_fields.theme, m_fields.fontAsset));
}

void TranscriptionFailedView::handleHover(bool hovering)
{
    // With interactions off, neither the pointer shape nor the callback is touched, so the root
    // hears of no hover from this view.
    if (!m_fields.interactionsEnabled)
        return;
    if (hovering)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    if (onHoverChanged)
        onHoverChanged(hovering);
}

void TranscriptionFailedView::enterEvent(QEnterEvent *event)
{
    handleHover(true);
    QWidget::enterEvent(event);
}

void TranscriptionFailedView::leaveEvent(QEvent *event)
{
    handleHover(false);
    QWidget::leaveEvent(event);
}

void TranscriptionFailedView::hideEvent(QHideEvent *event)
{
    // A capsule that goes while the pointer rests on it must not leave the hand behind.
    if (m_fields.interactionsEnabled)
        unsetCursor();
    QWidget::hideEvent(event);
}

} // namespace talvenor
