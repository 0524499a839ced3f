#include "hotkey/views/PhysicalKeycapView.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <chrono>

namespace talvenor {

namespace {

using Kind = HotkeyKeycap::Kind;

constexpr qreal kPressedScale = 0.9;
constexpr std::chrono::milliseconds kPressedLookDuration{160};
// A spring of response 0.18 s and damping 0.72 settles in about a quarter second with a
// small overshoot, which OutBack with a low overshoot comes close to.
constexpr std::chrono::milliseconds kScaleDuration{260};
constexpr qreal kScaleOvershoot = 0.8;

const QColor kPressedGreen(52, 199, 89);

// The symbol a PC keyboard prints beside a modifier's name: only Shift carries one.
QString symbolOf(Kind kind)
{
    return kind == Kind::shift ? QStringLiteral("⇧") : QString();
}

bool isModifier(Kind kind)
{
    return kind == Kind::control || kind == Kind::option || kind == Kind::shift || kind == Kind::command;
}

QFont mediumFont(qreal pixelSize)
{
    QFont font;
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(QFont::Medium);
    return font;
}

// Draws `text` on one line centred in `rect`, shrinking the font down to half its size at most
// before eliding what still does not fit.
void drawShrunkText(QPainter &painter, const QRectF &rect, const QString &text, qreal pixelSize)
{
    QFont font = mediumFont(pixelSize);
    for (qreal size = pixelSize; size >= pixelSize / 2; size -= 1) {
        font.setPixelSize(qRound(size));
        if (QFontMetricsF(font).horizontalAdvance(text) <= rect.width())
            break;
    }
    painter.setFont(font);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, Qt::AlignCenter, shown);
}

// A globe of `size` points whose bottom-left corner is at `origin`: the outline, the equator
// and one meridian ellipse.
void drawGlobe(QPainter &painter, QPointF bottomLeft, qreal size)
{
    const QRectF globe(bottomLeft.x(), bottomLeft.y() - size, size, size);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 1.2));
    painter.drawEllipse(globe);
    painter.drawEllipse(globe.adjusted(size * 0.28, 0, -size * 0.28, 0));
    painter.drawLine(QPointF(globe.left(), globe.center().y()), QPointF(globe.right(), globe.center().y()));
    painter.restore();
}

} // namespace

PhysicalKeycapView::PhysicalKeycapView(HotkeyKeycap key, bool isPressed, bool isInline, bool reduceMotion,
                                       QWidget *parent)
    : QWidget(parent)
    , m_key(std::move(key))
    , m_isPressed(isPressed)
    , m_isInline(isInline)
    , m_reduceMotion(reduceMotion)
    , m_pressedProgress(isPressed ? 1.0 : 0.0)
    , m_scale(isPressed && !reduceMotion ? kPressedScale : 1.0)
    , m_pressedAnimation(new QVariantAnimation(this))
    , m_scaleAnimation(new QVariantAnimation(this))
{
    setFixedSize(keySize(m_key.kind, m_isInline));
    setAttribute(Qt::WA_TranslucentBackground);
    m_pressedAnimation->setDuration(static_cast<int>(kPressedLookDuration.count()));
    m_pressedAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_pressedAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_pressedProgress = value.toReal();
        update();
    });
    QEasingCurve spring(QEasingCurve::OutBack);
    spring.setOvershoot(kScaleOvershoot);
    m_scaleAnimation->setDuration(static_cast<int>(kScaleDuration.count()));
    m_scaleAnimation->setEasingCurve(spring);
    connect(m_scaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_scale = value.toReal();
        update();
    });
}

QSize PhysicalKeycapView::keySize(Kind kind, bool isInline)
{
    int width = 56;
    switch (kind) {
    case Kind::control:
    case Kind::option:
        width = 60;
        break;
    case Kind::shift:
        width = 120;
        break;
    case Kind::command:
        width = 78;
        break;
    case Kind::function:
    case Kind::character:
        width = 56;
        break;
    case Kind::space:
        width = 140;
        break;
    }
    return isInline ? QSize(width / 2, 28) : QSize(width, 56);
}

QSize PhysicalKeycapView::sizeHint() const
{
    return keySize(m_key.kind, m_isInline);
}

void PhysicalKeycapView::setPressed(bool isPressed)
{
    if (isPressed == m_isPressed)
        return;
    m_isPressed = isPressed;
    const qreal progress = isPressed ? 1.0 : 0.0;
    const qreal scale = isPressed && !m_reduceMotion ? kPressedScale : 1.0;
    m_pressedAnimation->stop();
    m_scaleAnimation->stop();
    if (m_reduceMotion) {
        m_pressedProgress = progress;
        m_scale = scale;
        update();
        return;
    }
    m_pressedAnimation->setStartValue(m_pressedProgress);
    m_pressedAnimation->setEndValue(progress);
    m_pressedAnimation->start();
    m_scaleAnimation->setStartValue(m_scale);
    m_scaleAnimation->setEndValue(scale);
    m_scaleAnimation->start();
}

void PhysicalKeycapView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QRectF bounds = rect();
    painter.translate(bounds.center());
    painter.scale(m_scale, m_scale);
    painter.translate(-bounds.center());

    // The shadow and glow lie inside the widget's own frame, so the key is inset by what
    // they need below and around it.
    const qreal radius = m_isInline ? 4 : 10;
    const QRectF keyRect = bounds.adjusted(0.5, 0.5, -0.5, -1.5);
    QPainterPath shape;
    shape.addRoundedRect(keyRect, radius, radius);

    if (m_pressedProgress > 0) {
        // Glow: green at 0.55 fading out over 8 points, drawn as widening translucent rings.
        for (int ring = 8; ring >= 1; --ring) {
            QColor glow = kPressedGreen;
            glow.setAlphaF(0.55 * m_pressedProgress * (1.0 - ring / 9.0) / 4.0);
            painter.setPen(QPen(glow, ring * 2.0));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(shape);
        }
    }

    // Shadow: black at 0.35, one point down.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.35));
    painter.drawPath(shape.translated(0, 1));

    QLinearGradient fill(keyRect.topLeft(), keyRect.bottomLeft());
    fill.setColorAt(0, QColor::fromRgbF(0.22f, 0.22f, 0.24f));
    fill.setColorAt(1, QColor::fromRgbF(0.11f, 0.11f, 0.12f));
    painter.setBrush(fill);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12), 0.6));
    painter.drawPath(shape);

    paintContent(painter, keyRect);

    if (m_pressedProgress > 0) {
        // Outline at 0.95 with a soft edge standing in for the blur.
        QColor soft = kPressedGreen;
        soft.setAlphaF(0.3 * m_pressedProgress);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(soft, 1.4 + 2 * 1.2));
        painter.drawPath(shape);
        QColor outline = kPressedGreen;
        outline.setAlphaF(0.95 * m_pressedProgress);
        painter.setPen(QPen(outline, 1.4));
        painter.drawPath(shape);
    }
}

void PhysicalKeycapView::paintContent(QPainter &painter, const QRectF &keyRect) const
{
    painter.setPen(Qt::white);
    const Kind kind = m_key.kind;
    // The bar carries its name: a blank wide key reads as a gap, not as a key of the hotkey.
    if (kind == Kind::space) {
        painter.setFont(mediumFont(m_isInline ? 12 : 14));
        painter.drawText(keyRect.adjusted(4, 0, -4, 0), Qt::AlignCenter, m_key.label);
        return;
    }

    if (m_isInline) {
        if (kind == Kind::function) {
            painter.setFont(mediumFont(13));
            painter.drawText(keyRect, Qt::AlignCenter, QStringLiteral("fn"));
        } else if (isModifier(kind)) {
            drawShrunkText(painter, keyRect.adjusted(2, 0, -2, 0), m_key.label, 13);
        } else {
            drawShrunkText(painter, keyRect.adjusted(2, 0, -2, 0), m_key.label, 14);
        }
        return;
    }

    const QRectF inner = keyRect.adjusted(9, 7, -9, -7);
    if (isModifier(kind)) {
        // A left key carries its marks at the trailing side, as on a real keyboard; a right key
        // and a key without side at the leading side.
        // The name alone sits at the top; under a symbol it moves to the bottom.
        const Qt::Alignment side = m_key.side == HotkeyKeycap::Side::left ? Qt::AlignRight : Qt::AlignLeft;
        const QString symbol = symbolOf(kind);
        if (!symbol.isEmpty()) {
            painter.setFont(mediumFont(16));
            painter.drawText(inner, side | Qt::AlignTop, symbol);
        }
        painter.setFont(mediumFont(symbol.isEmpty() ? 14 : 12));
        painter.drawText(inner, side | (symbol.isEmpty() ? Qt::AlignTop : Qt::AlignBottom), m_key.label);
        return;
    }
    if (kind == Kind::function) {
        painter.setFont(mediumFont(12));
        painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("fn"));
        drawGlobe(painter, inner.bottomLeft(), 14);
        return;
    }
    drawShrunkText(painter, keyRect.adjusted(4, 0, -4, 0), m_key.label, 20);
}

} // namespace talvenor
