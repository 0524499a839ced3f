#include "platform/PreferenceFileReader.h"

#include <QFile>
#include <QFileInfo>

namespace talvenor {

PreferenceFileReader::Result PreferenceFileReader::read(const QString &filePath) const
{
    if (!QFileInfo::exists(filePath))
        return {Status::missing, {}, {}};
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {Status::unreadable, {}, file.errorString()};
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {Status::unreadable, {}, file.errorString()};
    return {Status::read, std::move(bytes), {}};
}

const PreferenceFileReader &PreferenceFileReader::files()
{
    static const PreferenceFileReader reader;
    return reader;
}

} // namespace talvenor
