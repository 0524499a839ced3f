/*
 * Turns the dashboard's figures, dates and durations into the strings it shows. The date functions
 * first reduce a moment to a day through the given DashboardCalendar and only then choose the form
 * for the language, so the calendar decides which day is named. Per-day figures are rounded by
 * std::to_chars, and only their separators and minus sign come from QLocale. Nothing is kept
 * between calls. The unit words and week-change texts come from localizedString while other
 * functions take the language as a parameter, so a caller has to pass the interface language for
 * the page to read alike.
 */
#include "screens/dashboard/DashboardTexts.h"

#include "core/LanguageManager.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace talvenor {

namespace {

// Digits with a group separator every three places from the right.
QString groupDigits(QStringView digits, const QString &separator)
{
    QString grouped;
    // One separator per three digits is an upper bound: six digits reserve room for two and use
    // one.
    grouped.reserve(digits.size() + digits.size() / 3 * separator.size());
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // For 1234567 the places left are 6 at i = 1 and 3 at i = 4, which gives 1,234,567. The
        // test i > 0 keeps 123456 from starting with a separator.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += separator;
        grouped += digits[i];
    }
    return grouped;
}

} // namespace

QString dashboardDurationText(double seconds)
{
    // Beyond the range of whole 64-bit seconds the figure is meaningless; it reads as the largest.
    qint64 whole = 0;
    // The order matters: NaN fails both comparisons and would reach the cast, which is undefined
    // for NaN and for values outside qint64. The limit 9.2e18 lies just under 2^63, about
    // 9.223e18.
    if (std::isnan(seconds) || seconds <= 0)
        whole = 0;
    else if (seconds >= 9.2e18)
        whole = std::numeric_limits<qint64>::max();
    else
        whole = qint64(seconds);
    const auto unit = [](const char *key) { return localizedString(key); };
    if (whole < 60)
        return QString::number(whole) + u' ' + unit("dashboard.seconds_unit");
    if (whole < 3600)
        return QString::number(whole / 60) + u' ' + unit("dashboard.minutes_unit");
    // 3725 seconds give 1 hour and a remainder of 125, so 2 minutes follow; 3659 leave a remainder
    // of 59 and show the hour alone.
    QString text = QString::number(whole / 3600) + u' ' + unit("dashboard.hours_unit");
    if (whole % 3600 >= 60)
        text += u' ' + QString::number(whole % 3600 / 60) + u' ' + unit("dashboard.minutes_unit");
    return text;
}

namespace {

// The English month names whatever the system's locale.
QString englishDate(const QDate &day, const QString &format)
{
    return QLocale(QLocale::English, QLocale::UnitedKingdom).toString(day, format);
}

} // namespace

QString dashboardMonthDayText(const QDateTime &date, const DashboardCalendar &calendar, AppLanguage language)
{
    const QDate day = calendar.day(date);
    // Tested before the language is looked at, so an invalid day reads the same in both forms.
    if (!day.isValid())
        return QStringLiteral("0/0");
    if (language == AppLanguage::en)
        return englishDate(day, QStringLiteral("d MMM"));
    return QString::number(day.month()) + u'/' + QString::number(day.day());
}

QString heatmapDateText(const QDateTime &date, const DashboardCalendar &calendar, AppLanguage language)
{
    const QDate day = calendar.day(date);
    if (!day.isValid())
        return QStringLiteral("0/0/0");
    if (language == AppLanguage::en)
        return englishDate(day, QStringLiteral("d MMM yyyy"));
    return QString::number(day.year()) + u'/' + QString::number(day.month()) + u'/' + QString::number(day.day());
}

QString dashboardWeekText(const QDateTime &start, const QDate &last, const DashboardCalendar &calendar,
                          AppLanguage language)
{
    const QDate first = calendar.day(start);
    // Comparing months alone is enough because the two days are less than a week apart. An invalid
    // `last` has month 0 and so never matches a valid first day.
    if (language == AppLanguage::en && first.isValid() && first.month() == last.month())
        return QString::number(first.day()) + u'–' + englishDate(last, QStringLiteral("d MMM"));
    return dashboardMonthDayText(start, calendar, language) + u'–'
           + dashboardMonthDayText(calendar.startOfDay(last), calendar, language);
}

QString formatDashboardNumber(double value, AppLanguage language)
{
    // Caught before rounding, which would turn 0.004 into 0.00 and make it look like no activity.
    if (value > 0 && value < 0.01)
        return QStringLiteral("<0.01");
    if (!std::isfinite(value))
        return dashboardMissingFigure();
    // to_chars rounds the exact binary value, an exact tie to even: 0.125 gives 0.12, 0.375 0.38.
    char buffer[400];
    // The largest finite double has 309 digits before the point; with sign, point and two decimals
    // that is 313 characters, within the 400.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (error != std::errc())
        return dashboardMissingFigure();
    QString text = QString::fromLatin1(buffer, end - buffer);
    // The sign comes off before grouping, which counts characters: "-123456" would otherwise
    // become "-,123,456".
    const bool negative = text.startsWith(u'-');
    if (negative)
        text.remove(0, 1);
    // A precision of 2 means the point is there. "1234.50" splits into "1234" and "50", the
    // fraction is trimmed to "5" and the result is 1,234.5; "1200.00" loses its whole fraction and
    // the point with it.
    const qsizetype point = text.indexOf(u'.');
    QString fraction = text.mid(point + 1);
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    const QLocale locale(language == AppLanguage::en ? QStringLiteral("en") : QStringLiteral("zh_Hans"));
    QString result = groupDigits(QStringView(text).left(point), locale.groupSeparator());
    if (!fraction.isEmpty())
        result += locale.decimalPoint() + fraction;
    // Rounding can leave a negative zero, which reads as plain 0.
    if (negative && result != QLatin1String("0"))
        result.prepend(locale.negativeSign());
    return result;
}

QString dashboardWholeNumber(qint64 value, const QLocale &locale)
{
    return locale.toString(value);
}

QString dashboardSpeedText(qint64 characters, double durationSeconds)
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // durations.
    if (!(durationSeconds > 0))
        return dashboardMissingFigure();
    // 300 characters in 90 seconds give 300 * 60 / 90 = 200. Converting to double first keeps the
    // product from overflowing an integer.
    return QString::asprintf("%.0f", double(characters) * 60.0 / durationSeconds);
}

QString weekChangeText(const DashboardWeekChange &change)
{
    switch (change.kind) {
    case DashboardWeekChange::Kind::percent:
        return QString::asprintf("%+.1f%%", change.percent);
    case DashboardWeekChange::Kind::newActivity:
        return localizedString("dashboard.week_change_new");
    case DashboardWeekChange::Kind::unavailable:
        break;
    }
    return localizedString("dashboard.week_change_unavailable");
}

} // namespace talvenor
