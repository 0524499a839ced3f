#include "net/AccelerationRateLimit.h"

#include "core/LanguageManager.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace talvenor {

namespace {

std::optional<double> secondsFromHeader(const QByteArray &header, const QDateTime &now)
{
    // The whole text must be the number or the date: no surrounding spaces.
    const QString text = QString::fromLatin1(header);
    if (text.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const double seconds = text == text.trimmed() ? text.toDouble(&isNumber) : 0.0;
    if (isNumber && std::isfinite(seconds))
        return std::max(0.0, seconds);

    // "EEE, dd MMM yyyy HH:mm:ss z": the zone is "GMT" in every date a server sends.
    const QLocale posix(QLocale::C);
    QString withoutZone = text;
    if (withoutZone.endsWith(QLatin1String(" GMT")) || withoutZone.endsWith(QLatin1String(" UTC")))
        withoutZone.chop(4);
    QDateTime date = posix.toDateTime(withoutZone, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!date.isValid())
        return std::nullopt;
    date.setTimeSpec(Qt::UTC);
    return std::max(0.0, double(now.msecsTo(date)) / 1000.0);
}

} // namespace

std::optional<AccelerationRateLimit> AccelerationRateLimit::fromResponse(int statusCode,
                                                                         const QByteArray &retryAfterHeader,
                                                                         const QDateTime &now)
{
    if (statusCode != 429)
        return std::nullopt;
    return AccelerationRateLimit{secondsFromHeader(retryAfterHeader, now)};
}

QString AccelerationRateLimit::errorDescription() const
{
    return localizedString(QStringLiteral("error.rate_limited"));
}

} // namespace talvenor
