/*
 * Paints and operates a small segmented control from a list of titles and one current index. Mouse
 * and arrow keys both go through choose, which refuses what is out of range or already chosen and
 * is the one place that emits the signal. Calls from code go through setCurrentIndex or
 * setOptions, which only update the state, the accessible description and the picture.
 */
#include "screens/dashboard/SegmentedPicker.h"

#include "screens/dashboard/DashboardStyle.h"
#include "ui/AppPalette.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace talvenor {

SegmentedPicker::SegmentedPicker(int width, QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(width, 24);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void SegmentedPicker::setOptions(const QStringList &titles)
{
    m_titles = titles;
    // A shorter list pulls the choice back to its last title: index 2 with two titles becomes 1.
    // With no titles the upper bound is held at 0, so the clamp stays valid.
    m_current = std::clamp(m_current, 0, int(std::max<qsizetype>(0, titles.size() - 1)));
    setAccessibleDescription(m_titles.value(m_current));
    update();
}

void SegmentedPicker::setCurrentIndex(int index)
{
    if (index < 0 || index >= m_titles.size())
        return;
    m_current = index;
    setAccessibleDescription(m_titles.value(m_current));
    update();
}

QRect SegmentedPicker::segmentRect(int index) const
{
    if (m_titles.isEmpty())
        return {};
    // Both edges are rounded down from the same fractions, so neighbours meet without gap or
    // overlap. Three titles at width 140 have edges at 0, 46, 93 and 140, and so widths of 46, 47
    // and 47.
    const double segment = double(width()) / m_titles.size();
    return QRect(int(index * segment), 0, int((index + 1) * segment) - int(index * segment), height());
}

void SegmentedPicker::choose(int index)
{
    if (index < 0 || index >= m_titles.size() || index == m_current)
        return;
    // The index changes before the signal, so a receiver that asks for currentIndex sees the new
    // choice.
    setCurrentIndex(index);
    Q_EMIT chosen(index);
}

void SegmentedPicker::mousePressEvent(QMouseEvent *event)
{
    for (int i = 0; i < m_titles.size(); ++i)
        if (segmentRect(i).contains(event->position().toPoint()))
            choose(i);
}

void SegmentedPicker::keyPressEvent(QKeyEvent *event)
{
    // At either end choose refuses the step, so the arrows do not wrap around. Other keys go on to
    // the base class.
    if (event->key() == Qt::Key_Left)
        choose(m_current - 1);
    else if (event->key() == Qt::Key_Right)
        choose(m_current + 1);
    else
        QWidget::keyPressEvent(event);
}

void SegmentedPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards keeps the one-pixel outline inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(frame, 6, 6);
    painter.fillPath(outline, palette().color(QPalette::Button));
    painter.setPen(QPen(appPalette::separator(*this), 1));
    painter.drawPath(outline);
    const QFont normal = dashboardStyle::font(DashboardTextStyle::caption);
    const QFont chosen = dashboardStyle::font(DashboardTextStyle::caption, QFont::DemiBold);
    for (int i = 0; i < m_titles.size(); ++i) {
        const QRectF segment = QRectF(segmentRect(i)).adjusted(2, 2, -2, -2);
        if (i == m_current) {
            QPainterPath selected;
            selected.addRoundedRect(segment, 4.5, 4.5);
            painter.fillPath(selected, palette().color(QPalette::Base));
            painter.setPen(QPen(appPalette::separator(*this), 1));
            painter.drawPath(selected);
        } else if (i > 0 && i - 1 != m_current) {
            // A divider is drawn only between two segments that are both not chosen. With three
            // titles and the first chosen, only the one before the third appears. Subtracting 2
            // undoes the inset, putting the line on the shared edge.
            painter.setPen(QPen(appPalette::separator(*this), 1));
            painter.drawLine(QPointF(segment.left() - 2, 6), QPointF(segment.left() - 2, height() - 6));
        }
        painter.setFont(i == m_current ? chosen : normal);
        painter.setPen(palette().color(QPalette::WindowText));
        // Measured with the font just set, as the chosen title is bolder and may need cutting
        // sooner.
        const QString title = QFontMetrics(painter.font()).elidedText(m_titles[i], Qt::ElideRight, int(segment.width()) - 4);
        painter.drawText(segment, Qt::AlignCenter, title);
    }
    if (hasFocus()) {
        painter.setPen(QPen(dashboardStyle::accent(0.6), 1.5));
        painter.drawRoundedRect(frame, 6, 6);
    }
}

} // namespace talvenor
