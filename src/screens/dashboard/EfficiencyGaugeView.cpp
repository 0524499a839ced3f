/*
 * Paints an efficiency reading as a horizontal gauge and pairs it with a line of text for the case
 * without data. EfficiencySection::setReading hands the reading to the gauge, which stores it and
 * schedules a repaint. The gauge's paintEvent then asks efficiencyGaugeGeometry for the positions
 * at the current width, so no layout is kept between paints and a resize needs no handling of its
 * own. Without data the track, the 1x mark and the scale's texts are still drawn, while the speed
 * label, fill and marker are left out.
 */
#include "screens/dashboard/EfficiencyGaugeView.h"

#include "core/LanguageManager.h"
#include "screens/dashboard/DashboardStyle.h"
#include "screens/dashboard/DashboardSymbol.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace talvenor {

namespace {

void fillRounded(QPainter &painter, const QRectF &rect, const QColor &colour)
{
    QPainterPath path;
    path.addRoundedRect(rect, 5, 5);
    painter.fillPath(path, colour);
}

void drawCentred(QPainter &painter, const QPointF &centre, const QString &text)
{
    // Half of the 200 by 20 box is taken off each coordinate, so its middle falls on `centre`.
    const QRectF box(centre.x() - 100, centre.y() - 10, 200, 20);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
}

// The largest size, down to `minimumScale`, at which `text` fits `width`.
QFont fitted(QFont font, const QString &text, double width, double minimumScale)
{
    const double natural = QFontMetricsF(font).horizontalAdvance(text);
    // A text 200 wide in a width of 180 scales by 0.9; in a width of 120 the ratio 0.6 is held at
    // a minimum of 0.8, so the text is still too wide and the caller must elide it. The font must
    // be sized in points, since pointSizeF() is -1 for one set in pixels.
    if (natural > width && natural > 0)
        font.setPointSizeF(font.pointSizeF() * std::max(minimumScale, width / natural));
    return font;
}

} // namespace

EfficiencyGaugeView::EfficiencyGaugeView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("efficiency-gauge"));
    setFixedHeight(int(EfficiencyGaugeGeometry::kHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void EfficiencyGaugeView::setReading(const EfficiencyReading &reading)
{
    m_reading = reading;
    update();
}

QSize EfficiencyGaugeView::sizeHint() const
{
    return QSize(400, int(EfficiencyGaugeGeometry::kHeight));
}

void EfficiencyGaugeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const EfficiencyGaugeGeometry geometry = efficiencyGaugeGeometry(width(), m_reading.fraction);
    const QColor accent = dashboardStyle::accent();
    if (m_reading.hasData) {
        painter.setPen(accent);
        const QFont font = dashboardStyle::font(DashboardTextStyle::subheadline, QFont::DemiBold);
        // The fitted font has to be set before the text is drawn, because the elision below
        // measures with the painter's current font.
        painter.setFont(fitted(font, m_reading.speedLabel, geometry.labelFrame.width(), 0.8));
        painter.drawText(geometry.labelFrame, Qt::AlignCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(m_reading.speedLabel, Qt::ElideRight,
                                                          int(geometry.labelFrame.width())));
    }
    // Painting order decides what stays visible: the fill covers the track, the marker goes over
    // both, and the 1x mark comes after them so that a long fill cannot hide it.
    fillRounded(painter, geometry.track, dashboardStyle::accent(0.13));
    if (m_reading.hasData) {
        fillRounded(painter, geometry.fill, dashboardStyle::accent(0.76));
        // Beyond the scale the marker points on past its end instead of up at a place on it.
        const double side = 11;
        paintDashboardSymbol(painter,
                             m_reading.beyondScale ? QStringLiteral("arrowtriangle.right.fill")
                                                   : QStringLiteral("arrowtriangle.up.fill"),
                             QRectF(geometry.markerCentre.x() - side / 2, geometry.markerCentre.y() - side / 2, side, side),
                             accent);
    }
    QColor mark = palette().color(QPalette::WindowText);
    mark.setAlphaF(0.7f);
    painter.fillRect(geometry.oneTimesMark, mark);

    painter.setFont(dashboardStyle::font(DashboardTextStyle::caption2));
    painter.setPen(dashboardStyle::secondary(*this));
    drawCentred(painter, geometry.zeroTextCentre, localizedString("0x"));
    drawCentred(painter, geometry.descriptionCentre, localizedString("dashboard.efficiency_desc"));
    // The end of the scale is the user's own figure's colour when the figure lies beyond it.
    if (m_reading.beyondScale)
        painter.setPen(accent);
    // Drawn last because the accent pen set for a figure beyond the scale stays on the painter and
    // would colour the other two texts as well.
    drawCentred(painter, geometry.threeTextCentre, m_reading.scaleEndText);
}

EfficiencySection::EfficiencySection(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("efficiency-section"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    m_gauge = new EfficiencyGaugeView;
    stack->addWidget(m_gauge);
    // The label gets no text here; setReading() supplies it, so it must be called before the
    // section is shown without data.
    m_noData = new QLabel;
    m_noData->setObjectName(QStringLiteral("efficiency-no-data"));
    m_noData->setFont(dashboardStyle::font(DashboardTextStyle::caption));
    m_noData->setForegroundRole(QPalette::PlaceholderText);
    m_noData->setWordWrap(true);
    stack->addWidget(m_noData);
}

void EfficiencySection::setReading(const EfficiencyReading &reading)
{
    m_gauge->setReading(reading);
    // Looked up again with each reading, so a reading set after a language change also brings the
    // text in the new language.
    m_noData->setText(localizedString("dashboard.no_speed_data"));
    m_noData->setVisible(!reading.hasData);
    setAccessibleName(reading.accessibilityLabel);
    m_gauge->setAccessibleName(reading.accessibilityLabel);
}

} // namespace talvenor
