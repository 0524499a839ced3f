#include "platform/WholeFileWrite.h"

#include <QSaveFile>

namespace talvenor {

std::optional<QString> writeWholeFile(const QString &path, const QByteArray &contents)
{
    QSaveFile file(path);
    // Unbuffered: each write reaches the system at once and fails there. A buffered write fails
    // only in the flush that commit() makes, which commit() then does not count: it renames the
    // empty or cut-off file into place and reports success.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    // A disk that fills part-way takes some bytes and reports nothing; the next write names
    // the reason.
    qsizetype written = 0;
    while (written < contents.size()) {
        const qint64 step = file.write(contents.constData() + written, contents.size() - written);
        if (step <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return reason;
        }
        written += qsizetype(step);
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace talvenor
