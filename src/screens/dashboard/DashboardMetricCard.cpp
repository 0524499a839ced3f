/*
 * Builds one figure tile as a vertical stack of symbol, figure row and caption, and paints the
 * rounded card behind them. The constructor creates and arranges the children, and setMetric fills
 * them, both at first and on later updates. Colours are copied into the children, so changeEvent
 * hands them over again when the palette changes.
 */
#include "screens/dashboard/DashboardMetricCard.h"

#include "screens/dashboard/DashboardStyle.h"
#include "screens/dashboard/DashboardSymbol.h"
#include "screens/dashboard/FittedText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace talvenor {

DashboardMetricCard::DashboardMetricCard(const DashboardMetric &metric, QWidget *parent)
    : QWidget(parent)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(7);
    // The symbol's side equals the height of a title3 line, so it grows with the application font.
    const int symbolSize = QFontMetrics(dashboardStyle::font(DashboardTextStyle::title3)).height();
    m_symbol = new DashboardSymbolView(metric.icon, symbolSize, dashboardStyle::accent());
    stack->addWidget(m_symbol, 0, Qt::AlignLeft);

    auto *figure = new QHBoxLayout;
    figure->setSpacing(4);
    m_value = new FittedText(dashboardStyle::font(DashboardTextStyle::title, QFont::Bold), 0.7);
    m_value->setObjectName(QStringLiteral("metric-value"));
    m_value->setRollsOnChange(true);
    m_unit = new FittedText(dashboardStyle::font(DashboardTextStyle::caption, QFont::Medium), 0.7);
    m_unit->setObjectName(QStringLiteral("metric-unit"));
    m_unit->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    figure->addWidget(m_value, 0, Qt::AlignBottom);
    // The unit takes the row's spare width, which keeps the value at the left with the unit right
    // beside it.
    figure->addWidget(m_unit, 1, Qt::AlignBottom);
    stack->addLayout(figure);

    m_label = new QLabel;
    m_label->setObjectName(QStringLiteral("metric-label"));
    m_label->setFont(dashboardStyle::font(DashboardTextStyle::subheadline, QFont::Medium));
    stack->addWidget(m_label);
    // When the tile is given more height than it needs, the stretch takes it and the content stays
    // at the top.
    stack->addStretch(1);
    // Must come after the children exist, since setMetric uses them without null checks.
    setMetric(metric);
}

void DashboardMetricCard::setMetric(const DashboardMetric &metric)
{
    m_metric = metric;
    m_symbol->setName(metric.icon);
    m_value->setText(metric.value);
    // Clearing the text as well as hiding the label leaves no old unit behind when a tile changes
    // to a metric without one.
    m_unit->setText(metric.unit.value_or(QString()));
    m_unit->setVisible(metric.unit.has_value());
    m_label->setText(metric.label);
    // Assistive technology reads the tile as one element: figure, unit, caption.
    setAccessibleName(metric.value + (metric.unit ? u' ' + *metric.unit : QString()) + QStringLiteral(", ")
                      + metric.label);
    m_unit->setColour(dashboardStyle::secondary(*this));
}

void DashboardMetricCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    dashboardStyle::paintCard(painter, *this, rect(), kCornerRadius, QColor());
}

void DashboardMetricCard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        m_unit->setColour(dashboardStyle::secondary(*this));
        m_symbol->setColour(dashboardStyle::accent());
    }
    QWidget::changeEvent(event);
}

} // namespace talvenor
