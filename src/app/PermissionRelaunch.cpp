/*
 * Names the parent process on the command line of a relaunched instance and checks whether a
 * running instance is that parent. childArguments writes the pid behind a marker argument,
 * parentPid reads it back strictly, and isPermissionRelaunchParent compares pid and executable.
 */
#include "app/PermissionRelaunch.h"

#include <QDir>
#include <QFileInfo>

#include <limits>

namespace talvenor::permissionRelaunch {

std::optional<qint64> parentPid(const QStringList &arguments)
{
    const qsizetype index = arguments.indexOf(QLatin1String(kParentArgument));
    // A marker that is the last argument has no value and counts as absent.
    if (index < 0 || index + 1 >= arguments.size())
        return std::nullopt;
    const QString text = arguments.at(index + 1);
    qsizetype position = 0;
    bool negative = false;
    if (position < text.size() && (text[position] == QLatin1Char('+') || text[position] == QLatin1Char('-'))) {
        negative = text[position] == QLatin1Char('-');
        ++position;
    }
    if (position == text.size())
        return std::nullopt;
    qint64 magnitude = 0;
    for (; position < text.size(); ++position) {
        const QChar c = text[position];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        magnitude = magnitude * 10 + (c.unicode() - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        // One above the maximum passes here because -2147483648 is valid; 2147483648 without the
        // sign is refused below.
        if (magnitude > qint64(std::numeric_limits<qint32>::max()) + 1)
            return std::nullopt;
    }
    const qint64 value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<qint32>::max() || value < std::numeric_limits<qint32>::min())
        return std::nullopt;
    return value;
}

bool isPermissionRelaunchParent(const QStringList &ownArguments, qint64 candidatePid,
                                const std::optional<QString> &candidateLocation,
                                const std::optional<QString> &ownLocation)
{
    const std::optional<qint64> parent = parentPid(ownArguments);
    if (!parent || *parent != candidatePid)
        return false;
    if (!candidateLocation && !ownLocation)
        return true;
    // One known and one unknown location cannot be matched, so the answer is no.
    if (!candidateLocation || !ownLocation)
        return false;
    const auto standardised = [](const QString &path) {
        // The canonical path resolves symbolic links but is empty for a file that does not exist;
        // the cleaned absolute path is compared then.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
    };
    return standardised(*candidateLocation) == standardised(*ownLocation);
}

QStringList childArguments(qint64 parentPid)
{
    return {QLatin1String(kParentArgument), QString::number(parentPid)};
}

} // namespace talvenor::permissionRelaunch
