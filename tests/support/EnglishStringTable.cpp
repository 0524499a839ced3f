/*
 * Looks up one key in a JSON table of the source tree, reading the file anew on each call.
 */
#include "support/EnglishStringTable.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace talvenor::testing {

QString englishText(const QString &table, const QString &key)
{
    QFile file(QDir(sourceDir()).filePath(QStringLiteral("resources/en.lproj/") + table));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Invalid JSON, a missing key and a value that is not a string all end as an empty string
    // here.
    return QJsonDocument::fromJson(file.readAll()).object().value(key).toString();
}

} // namespace talvenor::testing
