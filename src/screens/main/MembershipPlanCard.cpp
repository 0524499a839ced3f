/*
 * Draws a plan card and the pieces placed on it: the rolling price, the item rows and the action
 * button. Colours are worked out from the current QPalette by the two `of` functions, so painting
 * follows the desktop's look without storing colours. The card's constructor arranges the widgets
 * the caller passes in, then settles the border and text colours once they are its children.
 * Pointer events change a hover flag: the button repaints at once, while the card moves its drawn
 * border width toward the new target, by animation or in one step with reduced motion.
 */
#include "screens/main/MembershipPlanCard.h"

#include "ui/AppPalette.h"
#include "ui/BrandColors.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace talvenor {

namespace {

// Corner radii and border width are in logical pixels. The card radius is that of the outer edge;
// paintEvent reduces it for the border's centre line.
constexpr qreal kPlanCardRadius = 10;
constexpr qreal kPlanButtonRadius = 12;
constexpr int kHoveredBorder = 4;

// `top` laid over `bottom` at `opacity`, as one opaque colour.
QColor blendedOver(const QColor &top, const QColor &bottom, qreal opacity)
{
    // Each channel is a weighted mean. Black over white at 0.62 gives 0 * 0.62 + 1 * 0.38 = 0.38,
    // a dark grey. Alpha is left at its default of 1, so the result does not depend on what is
    // painted beneath.
    return QColor::fromRgbF(float(top.redF() * opacity + bottom.redF() * (1 - opacity)),
                            float(top.greenF() * opacity + bottom.greenF() * (1 - opacity)),
                            float(top.blueF() * opacity + bottom.blueF() * (1 - opacity)));
}

// Keeps the family and other traits of `base`. Setting a pixel size replaces any point size, so
// these texts do not scale with the base font's size.
QFont planFont(const QFont &base, int pixelSize, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Changes the WindowText role alone, on a copy of the label's palette, so the other roles stay as
// they were.
void setTextColour(QLabel &label, const QColor &colour)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

// The few symbols the cards use, drawn in `colour` inside `box`.
void paintPlanSymbol(QPainter &painter, const QRectF &box, const QString &name, const QColor &colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // All coordinates below are fractions of the shorter side, and the square is centred in the
    // box, so a symbol keeps its proportions in a box of any shape.
    const qreal s = std::min(box.width(), box.height());
    const QRectF square(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    if (name == QLatin1String("checkmark")) {
        painter.setPen(QPen(colour, s * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF tick[] = {square.topLeft() + QPointF(s * 0.12, s * 0.55), square.topLeft() + QPointF(s * 0.4, s * 0.82),
                                square.topLeft() + QPointF(s * 0.88, s * 0.2)};
        painter.drawPolyline(tick, 3);
    } else if (name == QLatin1String("exclamationmark.triangle.fill")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        const QPointF triangle[] = {QPointF(square.center().x(), square.top() + s * 0.05), square.bottomRight(),
                                    square.bottomLeft()};
        painter.drawPolygon(triangle, 3);
        painter.setPen(QPen(Qt::white, s * 0.12, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(square.center().x(), square.top() + s * 0.38),
                         QPointF(square.center().x(), square.top() + s * 0.66));
        // With a round cap a single point is drawn as a dot as wide as the pen, here 0.12 of the
        // symbol's side.
        painter.drawPoint(QPointF(square.center().x(), square.top() + s * 0.84));
    } else if (name == QLatin1String("pause.circle.fill")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(square);
        painter.setBrush(Qt::white);
        // The bars span 0.34 to 0.44 and 0.56 to 0.66 of the width, which puts them evenly on both
        // sides of the centre at 0.5.
        painter.drawRect(QRectF(square.left() + s * 0.34, square.top() + s * 0.28, s * 0.1, s * 0.44));
        painter.drawRect(QRectF(square.left() + s * 0.56, square.top() + s * 0.28, s * 0.1, s * 0.44));
    } else { // info.circle
        // This branch is also the fallback: a name matched by none of the tests above is drawn as
        // the info sign.
        painter.setPen(QPen(colour, s * 0.09));
        painter.drawEllipse(square.adjusted(s * 0.05, s * 0.05, -s * 0.05, -s * 0.05));
        painter.setPen(QPen(colour, s * 0.12, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(square.center().x(), square.top() + s * 0.45),
                         QPointF(square.center().x(), square.top() + s * 0.72));
        painter.drawPoint(QPointF(square.center().x(), square.top() + s * 0.28));
    }
    painter.restore();
}

// Reads its colour from the palette on every paint, so it needs no code of its own to follow a
// change of palette.
class PlanSymbol : public QWidget {
public:
    explicit PlanSymbol(QString name)
        : m_name(std::move(name))
    {
        // The 11 by 11 symbol is drawn at (2, 2), which leaves 2 pixels at the left, top and right
        // and 1 at the bottom.
        setFixedSize(15, 14);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintPlanSymbol(painter, QRectF(2, 2, 11, 11), m_name, MembershipCardColours::of(palette()).secondary);
    }

private:
    QString m_name;
};

} // namespace

// Reads the Active group explicitly, so a card looks the same when its window loses focus. The
// secondary and separator colours are mixed from text and fill and so turn with them on a dark
// desktop; the accent is the brand's and does not come from the palette.
MembershipCardColours MembershipCardColours::of(const QPalette &palette)
{
    MembershipCardColours colours;
    colours.fill = palette.color(QPalette::Active, QPalette::Base);
    colours.primary = palette.color(QPalette::Active, QPalette::Text);
    colours.secondary = blendedOver(colours.primary, colours.fill, 0.62);
    colours.accent = appPalette::brandAccent();
    colours.separator = blendedOver(colours.primary, colours.fill, 0.2);
    return colours;
}

MembershipActionColours MembershipActionColours::of(MembershipPlanActionStyle style, bool isDisabled,
                                                    const QPalette &palette)
{
    const MembershipCardColours card = MembershipCardColours::of(palette);
    const QColor gray(0x80, 0x80, 0x80);
    // Tested first so that being disabled overrides the style.
    if (isDisabled || style == MembershipPlanActionStyle::currentDisabled) {
        const QColor background = blendedOver(gray, card.fill, 0.12);
        // The text is blended over the button's own background and not over the card's fill,
        // because that is the surface it sits on. On a white card the background is 128 * 0.12 +
        // 255 * 0.88, about 240 in each channel.
        return {blendedOver(card.primary, background, 0.62), background, blendedOver(gray, card.fill, 0.25)};
    }
    if (style == MembershipPlanActionStyle::accentEnabled) {
        const QColor selection = QColor::fromRgba(brandcolors::kBrandSelection);
        return {Qt::white, selection, blendedOver(selection, card.fill, 0.9)};
    }
    // What remains is downgradeMutedEnabled: full-strength text on a faint grey, with the card's
    // separator colour as border.
    return {card.primary, blendedOver(gray, card.fill, 0.16), card.separator};
}

MembershipPriceText::MembershipPriceText(bool reduceMotion, QWidget *parent)
    : QLabel(parent)
    , m_reduceMotion(reduceMotion)
{
    setObjectName(QStringLiteral("membership-price"));
    QFont font = planFont(this->font(), 21, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    // A fixed horizontal policy holds the label at the width of its text, so the caption beside it
    // stays close to the number.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

// The animation is created by the first roll, so a null pointer simply means that nothing has
// rolled yet.
bool MembershipPriceText::isRolling() const
{
    return m_roll && m_roll->state() == QAbstractAnimation::Running;
}

void MembershipPriceText::setValue(const QString &text, std::optional<double> numericValue)
{
    // Read before the member is overwritten, since it becomes the starting point of the roll.
    const std::optional<double> previous = m_numericValue;
    m_targetText = text;
    m_numericValue = numericValue;
    // A roll still under way is stopped before the new text is set; otherwise its next frame would
    // write over that text.
    if (m_roll)
        m_roll->stop();
    // The first number has nothing to roll from and appears at once. An unchanged number also sets
    // the text directly, because the wording may differ even when the value does not.
    if (m_reduceMotion || !numericValue || !previous || *previous == *numericValue) {
        setText(text);
        return;
    }
    if (!m_roll) {
        m_roll = new QVariantAnimation(this);
        m_roll->setDuration(kRollMilliseconds);
        m_roll->setEasingCurve(QEasingCurve::InOutQuad);
        // Frames are rounded to whole numbers. Rolling from 120 to 90, a quarter of the way
        // through the time the easing has covered 0.125 of the distance, giving 116.25, shown as
        // "116".
        connect(m_roll, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            setText(QString::number(std::llround(value.toDouble())));
        });
        // The last frame is a bare rounded number, so the caller's exact text is put in place at
        // the end.
        connect(m_roll, &QVariantAnimation::finished, this, [this] { setText(m_targetText); });
    }
    // The roll starts at the value set last, also when an earlier roll was cut short before
    // reaching it.
    m_roll->setStartValue(*previous);
    m_roll->setEndValue(*numericValue);
    m_roll->start();
}

MembershipPlanItemRow::MembershipPlanItemRow(const QString &text, const QString &symbolName, QWidget *parent)
    : QWidget(parent)
    , m_symbolName(symbolName)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *symbol = new PlanSymbol(symbolName);
    symbol->setObjectName(QStringLiteral("membership-item-symbol"));
    // Top alignment keeps the symbol beside the first line when the text wraps onto several.
    row->addWidget(symbol, 0, Qt::AlignTop);
    m_text = new QLabel(text);
    m_text->setWordWrap(true);
    m_text->setFont(planFont(font(), 12, QFont::Normal));
    setTextColour(*m_text, MembershipCardColours::of(palette()).primary);
    row->addWidget(m_text, 1);
}

QString MembershipPlanItemRow::text() const
{
    return m_text->text();
}

MembershipCardActionButton::MembershipCardActionButton(const QString &title, MembershipPlanActionStyle style,
                                                       bool highlightsOnHover, QWidget *parent)
    : QAbstractButton(parent)
    , m_style(style)
    , m_highlightsOnHover(highlightsOnHover)
{
    setText(title);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFont(planFont(font(), 16, style == MembershipPlanActionStyle::accentEnabled ? QFont::Bold : QFont::DemiBold));
    // The size hint acts as the smallest width and the layout may widen the button, while its
    // height stays fixed.
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

MembershipActionColours MembershipCardActionButton::colours() const
{
    return MembershipActionColours::of(m_style, !isEnabled(), palette());
}

QSize MembershipCardActionButton::sizeHint() const
{
    // The 16 added are the 8 pixels on each side that paintEvent keeps clear of text. A short
    // accent title thus gives 120 + 16 = 136.
    const int minimum = m_style == MembershipPlanActionStyle::accentEnabled ? 120 : 90;
    return {std::max(minimum, fontMetrics().horizontalAdvance(text())) + 16, 36};
}

void MembershipCardActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MembershipActionColours colours = this->colours();
    // Pressed takes precedence over hover: the whole button turns slightly transparent and the
    // white hover layer is left out.
    const bool pressed = isDown() && isEnabled();
    QPainterPath shape;
    // The half-pixel inset centres the one-pixel border on the pixels along the edge, so it is not
    // cut off by the widget's bounds.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kPlanButtonRadius, kPlanButtonRadius);
    QColor background = colours.background;
    background.setAlphaF(pressed ? 0.88 : 1.0);
    painter.fillPath(shape, background);
    if (m_isHovered && !pressed)
        painter.fillPath(shape, QColor(255, 255, 255, int(0.08 * 255)));
    QColor border = colours.border;
    border.setAlphaF(pressed ? 0.9 : 1.0);
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);
    QColor foreground = colours.foreground;
    foreground.setAlphaF(pressed ? 0.9 : 1.0);
    painter.setPen(foreground);
    painter.setFont(font());
    painter.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignCenter, text());
}

// Remembers where the pointer is separately from whether the highlight shows. The highlight also
// needs an enabled button that allows it, and a repaint is requested just when the outcome
// changes.
void MembershipCardActionButton::setHovered(bool pointerInside)
{
    m_pointerInside = pointerInside;
    const bool hovered = pointerInside && m_highlightsOnHover && isEnabled();
    if (hovered == m_isHovered)
        return;
    m_isHovered = hovered;
    update();
}

void MembershipCardActionButton::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void MembershipCardActionButton::leaveEvent(QEvent *event)
{
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void MembershipCardActionButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    // Enabling or disabling the button under a resting pointer brings no new enter event, so the
    // highlight is worked out again from the remembered position.
    if (event->type() == QEvent::EnabledChange)
        setHovered(m_pointerInside);
}

// The widgets in `parts` become children of the card as the layouts take them in. The price
// content is added without a null check, so it must be given; the trailing content is taken in
// just when there is a period text, the card is highlighted and the content asks for it.
MembershipPlanCard::MembershipPlanCard(const Content &content, const Parts &parts, bool reduceMotion, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_reduceMotion(reduceMotion)
{
    setObjectName(QStringLiteral("membership-plan-card"));
    setAttribute(Qt::WA_Hover);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(14);
    m_title = new QLabel(content.title);
    m_title->setObjectName(QStringLiteral("membership-card-title"));
    m_title->setFont(planFont(font(), 23, QFont::Bold));
    column->addWidget(m_title);

    auto *priceRow = new QHBoxLayout;
    priceRow->setSpacing(4);
    // Baseline alignment lets the large number and the small caption stand on the same line of
    // text.
    priceRow->addWidget(parts.priceContent, 0, Qt::AlignBaseline);
    if (content.periodText) {
        m_period = new QLabel(*content.periodText);
        m_period->setObjectName(QStringLiteral("membership-card-period"));
        m_period->setFont(planFont(font(), 10, QFont::Normal));
        m_secondaryLabels.append(m_period);
        priceRow->addWidget(m_period, 0, Qt::AlignBaseline);
        priceRow->addStretch(1);
        if (content.highlighted && content.showsTrailingPriceContent && parts.trailingPriceContent)
            priceRow->addWidget(parts.trailingPriceContent);
    } else {
        priceRow->addStretch(1);
    }
    column->addLayout(priceRow);
    // Left alignment keeps the actions at their own width instead of stretching them across the
    // card.
    if (parts.actions)
        column->addWidget(parts.actions, 0, Qt::AlignLeft);
    if (content.itemsTitle) {
        m_itemsTitle = new QLabel(*content.itemsTitle);
        m_itemsTitle->setObjectName(QStringLiteral("membership-card-items-title"));
        m_itemsTitle->setFont(planFont(font(), 12, QFont::DemiBold));
        column->addWidget(m_itemsTitle);
    }
    auto *items = new QVBoxLayout;
    items->setSpacing(8);
    for (QWidget *item : parts.items)
        items->addWidget(item);
    column->addLayout(items);
    // Takes up spare height at the bottom, so the contents stay at the top of a card made taller
    // by its neighbours.
    column->addStretch(1);
    // Set directly so that the card first appears with its settled border, 1 or 0, and no
    // animation. The colours follow last because they are applied to child labels, which must be
    // in place by then.
    m_drawnBorder = borderWidth();
    applyColours();
}

// This is the target width; m_drawnBorder is the width on screen and may lag behind it while the
// animation runs.
int MembershipPlanCard::borderWidth() const
{
    if (!m_content.highlighted)
        return 1;
    return m_isHovered ? kHoveredBorder : 0;
}

QColor MembershipPlanCard::borderColour() const
{
    const MembershipCardColours colours = this->colours();
    return m_content.highlighted ? colours.accent : colours.separator;
}

void MembershipPlanCard::applyColours()
{
    const MembershipCardColours colours = this->colours();
    setTextColour(*m_title, colours.primary);
    for (QLabel *label : std::as_const(m_secondaryLabels))
        setTextColour(*label, colours.secondary);
    if (m_itemsTitle)
        setTextColour(*m_itemsTitle, colours.accent);
    // Searching the children also finds a price label nested inside a container passed as price
    // content.
    for (QLabel *price : findChildren<MembershipPriceText *>())
        setTextColour(*price, colours.primary);
}

void MembershipPlanCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Setting the labels' palettes in applyColours notifies the labels and not the card, so this
    // does not call itself again.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void MembershipPlanCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kPlanCardRadius, kPlanCardRadius);
    painter.fillPath(shape, colours().fill);
    // A pen of width 0 still draws a one-pixel line in Qt, so a border of no width has to be
    // skipped altogether.
    if (m_drawnBorder <= 0)
        return;
    // Stroked inside the edge: the border never grows the card.
    const qreal inset = m_drawnBorder / 2;
    QPainterPath inner;
    // The path runs along the middle of the stroke. At width 4 the inset is 2 and the path radius
    // 10 - 2 = 8, so the stroke's outer edge has radius 10 and meets the card's corner.
    inner.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kPlanCardRadius - inset,
                         kPlanCardRadius - inset);
    painter.setPen(QPen(borderColour(), m_drawnBorder, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(inner);
}

void MembershipPlanCard::setPointerInside(bool inside)
{
    // A card that is not highlighted never counts as hovered, so its border stays as it is.
    const bool hovered = inside && m_content.highlighted;
    if (hovered == m_isHovered)
        return;
    m_isHovered = hovered;
    if (m_reduceMotion) {
        m_drawnBorder = borderWidth();
        update();
        return;
    }
    if (!m_borderAnimation) {
        m_borderAnimation = new QVariantAnimation(this);
        m_borderAnimation->setDuration(200);
        m_borderAnimation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_borderAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_drawnBorder = value.toReal();
            update();
        });
    }
    m_borderAnimation->stop();
    // Starts from the width on screen, so a pointer that leaves halfway makes the border shrink
    // from there without a jump, for example from 2.5 to 0.
    m_borderAnimation->setStartValue(m_drawnBorder);
    // Cast to qreal because the animation needs start and end values of the same type.
    m_borderAnimation->setEndValue(qreal(borderWidth()));
    m_borderAnimation->start();
}

void MembershipPlanCard::enterEvent(QEnterEvent *event)
{
    setPointerInside(true);
    QWidget::enterEvent(event);
}

void MembershipPlanCard::leaveEvent(QEvent *event)
{
    setPointerInside(false);
    QWidget::leaveEvent(event);
}

} // namespace talvenor
