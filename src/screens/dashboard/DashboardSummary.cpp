/*
 * Turns the usage totals into what the dashboard shows: the figure tiles, the efficiency reading
 * and the positions inside the gauge. The time, calendar and language come in as arguments, and no
 * result is kept between calls. dashboardMetrics takes its day count from dashboardPerDayDivisor,
 * while efficiencyReading gives a fraction from 0 to 1, the form efficiencyGaugeGeometry works
 * with.
 */
#include "screens/dashboard/DashboardSummary.h"

#include "core/LanguageManager.h"
#include "screens/dashboard/DashboardTexts.h"

#include <QRegularExpression>

#include <algorithm>

namespace talvenor {

namespace {

// A table text used as a printf format for one double. Only "%f" with an optional precision is
// filled in (and "%%" read as "%"), so a text with any other conversion cannot read past the
// one argument.
QString formatWithOneDouble(const QString &format, double value)
{
    // Group 1 is what follows the percent sign and group 2 the precision digits, so "%.1f" gives
    // ".1f" and "1". A three-digit precision does not match and stays in the text as written.
    static const QRegularExpression conversion(QStringLiteral("%(%|(?:\\.(\\d{1,2}))?f)"));
    QString text;
    qsizetype from = 0;
    bool filled = false;
    for (auto it = conversion.globalMatch(format); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Copies the plain text between the previous match and this one. With the value 1.5, "%.1f
        // of 100%%" becomes "1.5 of 100%".
        text.append(QStringView(format).mid(from, match.capturedStart() - from));
        from = match.capturedEnd();
        if (match.captured(1) == QLatin1String("%")) {
            text += u'%';
        } else if (!filled) {
            // Six decimals is printf's own default for a bare "%f".
            const int precision = match.captured(2).isEmpty() ? 6 : match.captured(2).toInt();
            text += QString::asprintf("%.*f", precision, value);
            filled = true;
        } else {
            // There is just one value to give out, so a second "%f" is left as it stands.
            text += match.captured(0);
        }
    }
    // Adds what follows the last match, or the whole format when nothing matched.
    return text.append(QStringView(format).mid(from));
}

} // namespace

std::optional<double> dashboardPerDayDivisor(DashboardTimeRange range, const UsageStats &stats, const QDateTime &now,
                                             const DashboardCalendar &calendar)
{
    switch (range) {
    case DashboardTimeRange::week:
        return 7.0;
    case DashboardTimeRange::month:
        return 30.0;
    case DashboardTimeRange::all:
        break;
    }
    // Without a first recording there is no span to divide by, and the per-day tiles then show the
    // missing figure.
    if (!stats.firstRecordedDate)
        return std::nullopt;
    const QDate first = calendar.day(*stats.firstRecordedDate);
    const QDate today = calendar.day(now);
    if (!first.isValid() || !today.isValid())
        return 1.0;
    // From the 1st to the 10th is 9 days apart, plus 1 to count both ends, so 10. A first day
    // later than today would give zero or less and is raised to 1, which keeps the divisor above
    // zero.
    return double(std::max<qint64>(1, first.daysTo(today) + 1));
}

QList<DashboardMetric> dashboardMetrics(DashboardTimeRange range, const UsageStats &stats, const QDateTime &now,
                                        const DashboardCalendar &calendar, AppLanguage language,
                                        const QLocale &systemLocale)
{
    const std::optional<double> divisor = dashboardPerDayDivisor(range, stats, now, calendar);
    // Shared by the characters and recordings tiles, so both divide by the same number of days:
    // 700 characters in the week range are 100 a day.
    const auto perDay = [&](double total) {
        return divisor ? formatDashboardNumber(total / *divisor, language) : dashboardMissingFigure();
    };
    const auto text = [](const char *key) { return localizedString(key); };
    return {
        {QStringLiteral("speedometer"), dashboardSpeedText(stats.totalCharacters, stats.totalDurationSeconds),
         text("dashboard.chars_per_minute_unit"), text("dashboard.input_speed")},
        {QStringLiteral("text.alignleft"), perDay(double(stats.totalCharacters)), text("dashboard.chars_per_day_unit"),
         text("dashboard.output_per_day")},
        {QStringLiteral("clock.arrow.circlepath"), dashboardDurationText(stats.timeSavedSeconds), std::nullopt,
         text("dashboard.estimated_time_saved")},
        {QStringLiteral("waveform"), perDay(double(stats.recordingCount)), text("dashboard.recordings_per_day_unit"),
         text("dashboard.recordings_per_day")},
        {QStringLiteral("doc.text"), dashboardWholeNumber(stats.totalCharacters, systemLocale),
         text("dashboard.chars_unit"), text("dashboard.output_characters")},
        {QStringLiteral("clock"), dashboardDurationText(stats.totalDurationSeconds), std::nullopt,
         text("dashboard.total_voice_duration")},
    };
}

EfficiencyReading efficiencyReading(const UsageStats &stats, AppLanguage language)
{
    EfficiencyReading reading;
    reading.scaleEndText = localizedString("3x");
    // Written as a negation so that NaN also lands here. The reading keeps its defaults, with
    // fraction 0 and no speed texts.
    if (!(stats.totalDurationSeconds > 0)) {
        reading.accessibilityLabel = localizedString("dashboard.no_speed_data");
        return reading;
    }
    const double multiplier = stats.efficiencyMultiplier;
    reading.hasData = true;
    // A multiplier of 1.5 fills half the scale and 4 fills it completely, while zero or less
    // leaves it empty.
    reading.fraction = multiplier <= 0 ? 0.0 : multiplier > 3 ? 1.0 : multiplier / 3.0;
    reading.beyondScale = multiplier > 3;
    if (reading.beyondScale)
        reading.scaleEndText.prepend(u'>');
    // Uses the uncapped multiplier, so at 4.2 the gauge is full but the text still says 4.2.
    reading.multiplierText = QString::asprintf("%.1f", multiplier);
    reading.speedLabel = localizedString("dashboard.your_speed") + QStringLiteral(" · ") + reading.multiplierText
                         + (language == AppLanguage::en ? QStringLiteral("×") : QStringLiteral(" 倍"));
    reading.accessibilityLabel =
        formatWithOneDouble(localizedString("dashboard.efficiency_accessibility_format"), multiplier);
    return reading;
}

EfficiencyGaugeGeometry efficiencyGaugeGeometry(double width, double fraction)
{
    EfficiencyGaugeGeometry geometry;
    const double f = std::clamp(fraction, 0.0, 1.0);
    // Leaves 8 units free on both sides, so a gauge 256 wide has a 240-wide track. At fraction 0.5
    // the marker then stands at 8 + 120 = 128.
    const double track = std::max(0.0, width - 16);
    geometry.trackWidth = track;
    geometry.markerX = 8 + f * track;
    const double labelWidth = std::min(width, 190.0);
    // Keeps the label inside the gauge. At width 256 the label is 190 wide and its centre stays
    // between 95 and 161, so a marker at 8 gives 95 and one at 248 gives 161. Below 190 the label
    // takes the full width and stays centred.
    const double labelCentre = std::min(width - labelWidth / 2, std::max(geometry.markerX, labelWidth / 2));
    geometry.labelFrame = QRectF(labelCentre - labelWidth / 2, 11 - EfficiencyGaugeGeometry::kLabelHeight / 2,
                                 labelWidth, EfficiencyGaugeGeometry::kLabelHeight);
    geometry.track = QRectF(width / 2 - track / 2, 33 - 5, track, 10);
    // Shares the track's left edge and top, since 128 - 120 is also 8 at width 256 and 33 - 5 is
    // 28. A change to one rectangle needs the same change in the other.
    geometry.fill = QRectF(8, 28, f * track, 10);
    geometry.markerCentre = QPointF(geometry.markerX, 50);
    // The scale ends at 3x, so 1x lies a third of the way along. With a 240-wide track that is 80
    // + 8 = 88, and taking off 1 centres the 2-wide mark there, above the description.
    geometry.oneTimesMark = QRectF(track / 3 + 8 - 1, 28, 2, 10);
    geometry.zeroTextCentre = QPointF(10, 71);
    geometry.descriptionCentre = QPointF(track / 3 + 8, 71);
    geometry.threeTextCentre = QPointF(width - 10, 71);
    return geometry;
}

} // namespace talvenor
