/*
 * Paints a term's chip and its delete cross by hand and reports a click on the cross with the
 * item's id. The tag removes nothing itself; whoever receives deleteRequested decides what happens
 * to the item and the widget. Entering and leaving only flip a flag and ask for a repaint, and
 * paintEvent picks the colours from that flag.
 */
#include "screens/main/GlossaryTag.h"

#include "core/LanguageManager.h"
#include "ui/AppPalette.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace talvenor {

namespace {

constexpr qreal kTagCornerRadius = 8;

// A small bold cross in the secondary text colour, with no button frame around it.
class TagDeleteButton : public QToolButton {
public:
    TagDeleteButton()
    {
        setCursor(Qt::PointingHandCursor);
        setFixedSize(12, 12);
        setAutoRaise(true);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor colour = palette().color(QPalette::WindowText);
        colour.setAlphaF(isDown() ? 0.9 : 0.6);
        painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
        // In the 12 by 12 button the cross runs from 3 to 9 both ways, which leaves room for the
        // round ends of the 1.6 wide strokes.
        const QRectF cross = QRectF(rect()).adjusted(3, 3, -3, -3);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    }
};

} // namespace

GlossaryTag::GlossaryTag(const QUuid &itemId, const QString &term, QWidget *parent)
    : QWidget(parent)
    , m_itemId(itemId)
{
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    m_term = new QLabel;
    // Set before the text, so a term such as "<b>x</b>" appears as typed.
    m_term->setTextFormat(Qt::PlainText);
    m_term->setText(term);
    QFont caption = m_term->font();
    caption.setPointSizeF(caption.pointSizeF() - 1);
    m_term->setFont(caption);
    m_delete = new TagDeleteButton;
    // The cross has no text, so this name tells assistive technology which term it removes. It is
    // fixed at construction; a language change needs a new tag.
    m_delete->setAccessibleName(localizedString("glossary.remove_term_fmt").arg(term));
    connect(m_delete, &QToolButton::clicked, this, [this] { Q_EMIT deleteRequested(m_itemId); });
    row->addWidget(m_term);
    row->addWidget(m_delete);
    // Keeps a layout from stretching the chip beyond its term and cross.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString GlossaryTag::term() const
{
    return m_term->text();
}

void GlossaryTag::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The border is 1 wide and centred on the path, so half a unit of inset keeps it inside. On a
    // tag 60 wide the path runs from 0.5 to 59.5 and the stroke covers 0 to 60.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kTagCornerRadius, kTagCornerRadius);
    QColor fill;
    QColor border;
    if (m_isHovering) {
        fill = appPalette::accentFill();
        border = appPalette::accentBorder();
    } else {
        fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.035);
        border = appPalette::separator(*this);
    }
    painter.fillPath(shape, fill);
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);
}

void GlossaryTag::enterEvent(QEnterEvent *event)
{
    m_isHovering = true;
    update();
    QWidget::enterEvent(event);
}

// Moving on to the cross, a child of the tag, does not count as leaving, so the accent stays while
// the user aims at it.
void GlossaryTag::leaveEvent(QEvent *event)
{
    m_isHovering = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace talvenor
