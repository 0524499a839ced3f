#include "platform/CurrentThreadName.h"

#include <QByteArray>

#include <pthread.h>

namespace talvenor {

void setCurrentThreadName(const QString &name)
{
    // The system refuses a name longer than 15 bytes instead of shortening it.
    constexpr qsizetype kLongest = 15;
    QByteArray bytes = name.toUtf8();
    if (bytes.size() > kLongest) {
        qsizetype end = kLongest;
        while (end > 0 && (quint8(bytes[end]) & 0xC0) == 0x80) // never inside a character
            --end;
        bytes.truncate(end);
    }
    pthread_setname_np(pthread_self(), bytes.constData());
}

} // namespace talvenor
