#pragma once

#include "core/AppLanguage.h"
#include "history/DashboardTimeRange.h"
#include "history/UsageStats.h"
#include "screens/dashboard/DashboardCalendar.h"

#include <QList>
#include <QLocale>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

namespace talvenor {

// One figure tile: a symbol, the formatted figure with its optional unit, and its caption.
struct DashboardMetric {
    QString icon; // a system-symbol name ("speedometer", "clock", ...)
    QString value;
    std::optional<QString> unit;
    QString label;

    bool operator==(const DashboardMetric &) const = default;
};

// The number of days the per-day figures divide by: 7 or 30 for those ranges; for all time the
// calendar days from the first recorded day up to today, both counted, at least 1; none for all
// time without a first recorded day.
std::optional<double> dashboardPerDayDivisor(DashboardTimeRange range, const UsageStats &stats, const QDateTime &now,
                                             const DashboardCalendar &calendar);

// The six tiles in grid order: input speed, characters a day, time saved, recordings a day,
// characters, voice duration. `systemLocale` groups the whole numbers.
QList<DashboardMetric> dashboardMetrics(DashboardTimeRange range, const UsageStats &stats, const QDateTime &now,
                                        const DashboardCalendar &calendar, AppLanguage language,
                                        const QLocale &systemLocale);

// The efficiency gauge's reading of the totals.
struct EfficiencyReading {
    bool hasData = false;      // some spoken time
    double fraction = 0;       // of the 0x to 3x scale, 0 to 1
    bool beyondScale = false;  // faster than 3x: the fill stops at the scale's end, the figure does not
    QString scaleEndText;      // "3x", or ">3x" beyond the scale
    QString multiplierText;    // "%.1f", empty without data
    QString speedLabel;        // "<your speed> · 1.5×", empty without data
    QString accessibilityLabel;
};

EfficiencyReading efficiencyReading(const UsageStats &stats, AppLanguage language);

// Where the gauge draws, in its own space of width `width` with the origin at the top left.
struct EfficiencyGaugeGeometry {
    static constexpr double kHeight = 80;
    static constexpr double kLabelHeight = 20;
    double trackWidth = 0;
    double markerX = 0;
    QRectF labelFrame;          // the speed label, following the marker but inside the gauge
    QRectF track;
    QRectF fill;                // empty without data
    QPointF markerCentre;       // the triangle under the fill's end
    QRectF oneTimesMark;
    QPointF zeroTextCentre;
    QPointF descriptionCentre;  // under the 1x mark
    QPointF threeTextCentre;
};

EfficiencyGaugeGeometry efficiencyGaugeGeometry(double width, double fraction);

} // namespace talvenor
